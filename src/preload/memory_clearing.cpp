#include <windows.h>

#include "resource.h"
#include "preload/memory_clearing.h"
#include "preload/view_guard.h"
#include "ui/progress_window.h"

const DWORD VIEW_SIZE = 1024 * 1024;
const DWORD VIEW_COUNT = 1280;
const DWORD SECTION_SIZE = VIEW_COUNT * VIEW_SIZE;
const DWORD WRITE_STRIDE = 1024;
// Left to the system: on a 2 GiB Linux PC, with less the kernel drops the
// pages that running programs' code lives in, and the step crawls.
const DWORD RESERVE_MIB = 256;
const DWORD MAX_VIEWS_BETWEEN_CHECKS = 64;

DWORD SpareMiB(const PERFORMANCE_INFORMATION &info, bool physicalOnly)
{
    SIZE_T pagesLeft = info.CommitTotal < info.CommitLimit ? info.CommitLimit - info.CommitTotal : 0;
    if (physicalOnly && info.PhysicalAvailable < pagesLeft)
        pagesLeft = info.PhysicalAvailable;
    DWORDLONG leftMiB = (DWORDLONG)pagesLeft * info.PageSize / VIEW_SIZE;
    return leftMiB > RESERVE_MIB ? (DWORD)(leftMiB - RESERVE_MIB) : 0;
}

DWORD ViewsBeforeNextCheck(DWORD spareMiB)
{
    DWORD views = spareMiB / 2;
    if (views < 1)
        return 1;
    return views < MAX_VIEWS_BETWEEN_CHECKS ? views : MAX_VIEWS_BETWEEN_CHECKS;
}

// Windows commits the whole section when it creates it, so the page file
// backs every page and what is left to commit only falls when others commit
// more. Under Wine the section commits nothing: every page written goes to a
// file in Wine's server folder, which on a tmpfs only swap can take back, and
// Linux kills another program when it cannot swap as fast as the step
// writes (it did with 700 MiB of swap free). So there swap does not count.
static bool UnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != NULL;
}

// GetPerformanceInfo asks the system every time; Wine's GlobalMemoryStatusEx
// answers from a cache for a second, in which the step writes hundreds of MiB.
static DWORD QuerySpareMiB(bool physicalOnly)
{
    PERFORMANCE_INFORMATION info = {};
    info.cb = sizeof info;
    // Not known: the step goes on as it always did.
    if (!GetPerformanceInfo(&info, sizeof info))
        return VIEW_COUNT;
    return SpareMiB(info, physicalOnly);
}

static void TouchView(void *view)
{
    // volatile: every write must reach the view, or the system is
    // never made to supply the page.
    volatile BYTE *bytes = (volatile BYTE *)view;
    for (DWORD offset = 0; offset < VIEW_SIZE; offset += WRITE_STRIDE)
        bytes[offset] = 1;
}

// False when a write faulted. Windows commits the section when it is created,
// but Wine backs it with a sparse file in its server folder, and a write fails
// once the file system holding that file is full.
static bool TouchGuarded(void *view)
{
    ViewGuard guard;
    GuardView(&guard, view, VIEW_SIZE);
    bool touched = __builtin_setjmp(guard.jump) == 0;
    if (touched)
        TouchView(view);
    UnguardView(&guard);
    return touched;
}

void ClearMemory(HWND window)
{
    SelectStep(window, IDC_STEP_MEMORY);

    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, SECTION_SIZE, NULL);

    // Separate 1 MiB views: no single free range of 1280 MiB is needed.
    void *views[VIEW_COUNT];
    for (DWORD i = 0; i < VIEW_COUNT; i++)
        views[i] = NULL;

    bool physicalOnly = UnderWine();
    DWORD nextCheck = 0;
    for (DWORD i = 0; i < VIEW_COUNT; i++) {
        // Asked again once the step has written half of what was spare, so
        // the step alone never eats into the reserve.
        if (i == nextCheck) {
            DWORD spare = QuerySpareMiB(physicalOnly);
            if (spare == 0)
                break;
            nextCheck = i + ViewsBeforeNextCheck(spare);
        }
        void *view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, i << 20, VIEW_SIZE);
        if (view == NULL)
            break;
        views[i] = view;
        if (!TouchGuarded(view))
            break;
        ShowProgress(window, VIEW_COUNT - i, VIEW_COUNT);
    }

    // Null entries stand for views never mapped; unmapping them is harmless.
    for (DWORD i = 0; i < VIEW_COUNT; i++)
        UnmapViewOfFile(views[i]);
    CloseHandle(section);
}
