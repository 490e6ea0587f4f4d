/*
 * Shared helpers for the UI tests. They build the real progress window, record the messages its
 * bar receives through a subclass, and read back what the controls show. They also manage
 * throwaway folders and child processes, and fill the address space so that mapping code can be
 * run out of room. The bar record is file-level state: RecordBar must be called on a window before
 * RecordedBar, BarPaints or CheckBarMessages say anything about it, and each call empties the
 * record. FillAddressSpace creates its section, reserves and maps every free range, then frees the
 * requested holes and a few spare ranges; ReleaseAddressSpace gives all of it back. Setup failures
 * are reported through ok().
 */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>

#include "resource.h"
#include "ui/app_instance.h"
#include "ui/progress_window.h"
#include "fixtures.h"
#include "../program/observe.h"
#include "test.h"

// The smallest range the fill reserves or maps: the halving loops in ReserveFreeRanges and
// MapFreeRanges stop below it.
const SIZE_T GRANULARITY = 64 * 1024;
// Half of what a 32-bit or a 64-bit process can have.
const SIZE_T LARGEST_RANGE = (SIZE_T)1 << (sizeof(void *) == 8 ? 46 : 31);

HWND CreateProgressWindow()
{
    InitCommonControls();
    // The dialog template is loaded from AppInstance, so it has to be set before
    // CreateDialogParamW; the test program's own module carries IDD_PROGRESS.
    AppInstance = GetModuleHandleW(NULL);
    HWND window = CreateDialogParamW(AppInstance, MAKEINTRESOURCEW(IDD_PROGRESS), NULL, ProgressDlgProc, 0);
    ok(window != NULL, "progress window not created: error %lu", GetLastError());
    return window;
}

// Messages recorded since the last RecordBar, in arrival order; OnBarMessage is handed the last
// element.
static std::vector<BarMessage> barRecord;
static int barPaints;
// The bar's procedure from before the subclass; RecordingBarProc passes every message on to it.
static WNDPROC barProc;
void (*OnBarMessage)(const BarMessage &message);

// Records before forwarding, but calls OnBarMessage only after the control has handled the
// message, so a callback already sees the bar at its new range or position.
static LRESULT CALLBACK RecordingBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
        barPaints++;
    bool ours = message == PBM_SETRANGE32 || message == PBM_SETPOS;
    if (ours)
        barRecord.push_back({message, wParam, lParam});
    LRESULT result = CallWindowProcW(barProc, bar, message, wParam, lParam);
    if (ours && OnBarMessage)
        OnBarMessage(barRecord.back());
    return result;
}

void RecordBar(HWND window)
{
    HWND bar = GetDlgItem(window, IDC_PROGRESS);
    // Without this check a second call would get RecordingBarProc back as the old procedure, and
    // every message would then be forwarded to itself without end.
    if ((WNDPROC)GetWindowLongPtrW(bar, GWLP_WNDPROC) != RecordingBarProc)
        barProc = (WNDPROC)SetWindowLongPtrW(bar, GWLP_WNDPROC, (LONG_PTR)RecordingBarProc);
    barRecord.clear();
    barPaints = 0;
}

int BarPaints()
{
    return barPaints;
}

const std::vector<BarMessage> &RecordedBar()
{
    return barRecord;
}

static const char *BarMessageName(UINT message)
{
    return message == PBM_SETRANGE32 ? "PBM_SETRANGE32" : message == PBM_SETPOS ? "PBM_SETPOS" : "?";
}

static void DumpBarMessages(const char *title, const std::vector<BarMessage> &list)
{
    printf("  %s (%u):\n", title, (unsigned)list.size());
    // Lists no more than 40 entries, so a long record does not flood the output.
    for (size_t i = 0; i < list.size() && i < 40; i++)
        printf("    %s %lld %lld\n", BarMessageName(list[i].message), (long long)list[i].wParam,
               (long long)list[i].lParam);
}

void CheckBarMessages(const char *context, const std::vector<BarMessage> &expected)
{
    const std::vector<BarMessage> &got = barRecord;
    size_t mismatch = 0;
    // Walks both lists in step up to the first entry that differs. For example, if got has 3
    // entries and expected has the first 2 of them, mismatch stops at 2, same is false, and the
    // message reads "differ at 2: got 3 messages, expected 2".
    while (mismatch < got.size() && mismatch < expected.size() && got[mismatch].message == expected[mismatch].message &&
           got[mismatch].wParam == expected[mismatch].wParam && got[mismatch].lParam == expected[mismatch].lParam)
        mismatch++;
    bool same = mismatch == got.size() && mismatch == expected.size();
    ok(same, "%s: bar messages differ at %u: got %u messages, expected %u", context, (unsigned)mismatch,
       (unsigned)got.size(), (unsigned)expected.size());
    if (!same) {
        DumpBarMessages("got", got);
        DumpBarMessages("expected", expected);
    }
}

int DrawnPosition(HWND bar)
{
    // Takes the procedure from the window class, not from the window, so the answer comes from the
    // progress control itself and never passes through RecordingBarProc or any subclass the
    // program installed.
    WNDPROC control = (WNDPROC)GetClassLongPtrW(bar, GCLP_WNDPROC);
    return (int)CallWindowProcW(control, bar, PBM_GETPOS, 0, 0);
}

StepState ReadStep(HWND window, int step)
{
    HWND line = GetDlgItem(window, step);
    // IsWindowEnabled returns a BOOL, which is compared with FALSE to make it a bool.
    return {IsWindowEnabled(line) != FALSE, SendMessageW(line, BM_GETCHECK, 0, 0) == BST_CHECKED};
}

int CountMappedViews()
{
    int views = 0;
    MEMORY_BASIC_INFORMATION region;
    const BYTE *address = NULL;
    const BYTE *lastBase = NULL;
    // Walks the address space from zero region by region. One view can span several consecutive
    // regions that share its AllocationBase, and lastBase makes it count once.
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.Type == MEM_MAPPED && region.AllocationBase != lastBase) {
            views++;
            lastBase = (const BYTE *)region.AllocationBase;
        }
        const BYTE *next = (const BYTE *)region.BaseAddress + region.RegionSize;
        // Stops where BaseAddress plus RegionSize wraps around at the top of the address space.
        if (next <= address)
            break;
        address = next;
    }
    return views;
}

DWORD HandleCount()
{
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

std::wstring MakeTempFolder()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static unsigned serial;
    for (;;) {
        wchar_t path[MAX_PATH];
        // The process id keeps parallel test programs apart, and the serial keeps calls within one
        // process apart; names that already exist are passed over.
        swprintf(path, MAX_PATH, L"%lspreloader-test-%lu-%u", base, GetCurrentProcessId(), serial++);
        if (CreateDirectoryW(path, NULL))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            // On any other error the path is still returned even though no folder was made there,
            // after ok() has reported the failure.
            ok(false, "cannot create a temporary folder: error %lu", GetLastError());
            return path;
        }
    }
}

void WriteFixture(const std::wstring &path, const std::vector<BYTE> &bytes)
{
    // CREATE_ALWAYS replaces an existing file. For an empty vector nothing is written, and written
    // stays 0, which still matches the size.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ok(file != INVALID_HANDLE_VALUE, "cannot create %ls: error %lu", path.c_str(), GetLastError());
    DWORD written = 0;
    if (!bytes.empty())
        WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    ok(written == bytes.size(), "%ls: wrote %lu of %u bytes", path.c_str(), written, (unsigned)bytes.size());
    CloseHandle(file);
}

void RemoveFolder(const std::wstring &folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring path = folder + L"\\" + found.cFileName;
            // Depth first: files are deleted, subfolders other than "." and ".." are emptied
            // recursively, and then the folder itself goes. Errors are ignored, so
            // RemoveDirectoryW fails silently if anything is left.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(path.c_str());
            else if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L".."))
                RemoveFolder(path);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

std::wstring EnterTempFolder()
{
    std::wstring folder = MakeTempFolder();
    SetCurrentDirectoryW(folder.c_str());
    return folder;
}

void LeaveTempFolder(const std::wstring &folder)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The folder cannot be removed while it is this process's current directory, so the current
    // directory is moved to the temporary folder first.
    SetCurrentDirectoryW(temp);
    RemoveFolder(folder);
}

HANDLE StartSelf(const char *arguments)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    wchar_t commandLine[2 * MAX_PATH];
    // The program's own path is quoted so that spaces in it survive; the arguments follow as
    // given.
    swprintf(commandLine, 2 * MAX_PATH, L"\"%ls\" %hs", self, arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessW(self, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
    ok(started, "cannot start child '%s': error %lu", arguments, GetLastError());
    // Only the process handle is kept. If the start failed, process is still zeroed and NULL is
    // returned.
    CloseHandle(process.hThread);
    return process.hProcess;
}

DWORD WaitExitCode(HANDLE process, DWORD timeoutMs)
{
    // STILL_ACTIVE marks a timeout. With a timeout of 0 this only polls, which is how test_dialog
    // checks that a child is still running.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    return code;
}

HWND WaitForWindow(DWORD pid, const wchar_t *caption, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND found = FindProcessWindow(pid, caption);
        // Looks at least once, even with a timeout of 0, and then every 20 ms until the timeout
        // has passed; it returns NULL if no window appeared.
        if (found || GetTickCount() - start > timeoutMs)
            return found;
        Sleep(20);
    }
}

std::wstring WindowText(HWND window)
{
    wchar_t text[1024] = L"";
    // SMTO_ABORTIFHUNG and the 5 s limit keep a hung window in another process from blocking the
    // test. On failure the buffer stays empty and so does the result; longer texts are cut to 1023
    // characters.
    SendMessageTimeoutW(window, WM_GETTEXT, ARRAYSIZE(text), (LPARAM)text, SMTO_ABORTIFHUNG, 5000, NULL);
    return text;
}

bool TruncateFromLinux(const std::wstring &path, ULONGLONG size)
{
    // Wine's own export: the Linux name of a Windows path.
    typedef char *(CDECL * UnixFileName)(const wchar_t *);
    // Looked up at run time, so the program still loads outside Wine; there this reports a failure
    // and returns false.
    UnixFileName unixFileName = (UnixFileName)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    ok(unixFileName != NULL, "not running under Wine: cannot truncate from Linux");
    if (!unixFileName)
        return false;
    char *unixPath = unixFileName(path.c_str());
    wchar_t commandLine[2 * MAX_PATH];
    swprintf(commandLine, ARRAYSIZE(commandLine), L"/usr/bin/truncate -s %llu \"%hs\"", size, unixPath);
    HeapFree(GetProcessHeap(), 0, unixPath);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Wine starts a Linux program given by its Linux path.
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        ok(false, "cannot run truncate: error %lu", GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The truncation runs in a separate process, so the new size is polled: up to 500 looks 10 ms
    // apart, about 5 s.
    for (int wait = 0; wait < 500; wait++) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
            ((ULONGLONG)data.nFileSizeHigh << 32 | data.nFileSizeLow) == size)
            return true;
        Sleep(10);
    }
    ok(false, "%ls not truncated to %llu bytes", path.c_str(), size);
    return false;
}

// Wherever the system will place it, largest first.
static void ReserveFreeRanges(std::vector<void *> &blocks)
{
    // Sizes halve from LARGEST_RANGE down to 64 KiB, and each size is reserved until the system
    // refuses. On 32-bit this runs through 16 sizes, 2 GiB down to 64 KiB, leaving no free range
    // of 64 KiB or more that a reservation could take.
    for (SIZE_T size = LARGEST_RANGE; size >= GRANULARITY; size /= 2) {
        while (void *block = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS))
            blocks.push_back(block);
    }
}

// Views of a section that commits nothing, in case the system places views
// where it places no reservation.
static void MapFreeRanges(HANDLE section, std::vector<void *> &views)
{
    for (SIZE_T size = LARGEST_RANGE; size >= GRANULARITY; size /= 2) {
        while (void *view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, size))
            views.push_back(view);
    }
}

static SIZE_T ReservedSize(void *block)
{
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(block, &region, sizeof region);
    // For a fresh reservation all pages are in one state, so the first region's size is the size
    // of the whole block.
    return region.RegionSize;
}

// The system allocates while the code under test runs, and loads DLLs as
// it first draws some controls: the top of a few large blocks is given back,
// less than a view of 1 MiB, the least that a test asks the room for. Each
// spare range lies between the rest of its own block and whatever was
// reserved above it, so none joins another into a larger range.
static void LeaveSpareRanges(std::vector<void *> &blocks)
{
    const int SPARE_RANGES = 16;
    // 1 MiB minus 64 KiB, which is 960 KiB: too small for any 1 MiB view a test maps, but room for
    // the system's own small allocations.
    const SIZE_T SPARE_SIZE = 1024 * 1024 - GRANULARITY;
    int spared = 0;
    for (size_t i = 0; i < blocks.size() && spared < SPARE_RANGES; i++) {
        SIZE_T size = ReservedSize(blocks[i]);
        // A block must hold at least two spares, 1920 KiB, so that what is reserved again stays
        // larger than the gap it leaves.
        if (size < 2 * SPARE_SIZE)
            continue;
        VirtualFree(blocks[i], 0, MEM_RELEASE);
        // Reserved again at the same base but shorter, which leaves the top free. A 4 MiB block,
        // for example, becomes 3136 KiB reserved with 960 KiB free above it.
        blocks[i] = VirtualAlloc(blocks[i], size - SPARE_SIZE, MEM_RESERVE, PAGE_NOACCESS);
        ok(blocks[i] != NULL, "cannot reserve a block again: error %lu", GetLastError());
        spared++;
    }
}

FilledSpace FillAddressSpace(int holes, SIZE_T holeSize)
{
    FilledSpace space;
    // Made first: with the address space full, Wine cannot create a section.
    space.section = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READONLY | SEC_RESERVE,
                                       (DWORD)((ULONGLONG)LARGEST_RANGE >> 32), (DWORD)LARGEST_RANGE, NULL);
    ok(space.section != NULL, "cannot create a section to fill the address space with: error %lu", GetLastError());
    std::vector<void *> kept;
    // The holes are reserved before the fill and released after it, so the fill cannot take them
    // and they become free ranges of exactly holeSize.
    for (int i = 0; i < holes; i++)
        kept.push_back(VirtualAlloc(NULL, holeSize, MEM_RESERVE, PAGE_NOACCESS));
    ReserveFreeRanges(space.reserved);
    if (space.section)
        MapFreeRanges(space.section, space.views);
    LeaveSpareRanges(space.reserved);
    for (void *block : kept)
        VirtualFree(block, 0, MEM_RELEASE);
    return space;
}

void ReleaseAddressSpace(FilledSpace &space)
{
    // The views are unmapped and the blocks released before the section handle closes. Resetting
    // space afterwards turns a second release into a no-op.
    for (void *view : space.views)
        UnmapViewOfFile(view);
    for (void *block : space.reserved)
        VirtualFree(block, 0, MEM_RELEASE);
    if (space.section)
        CloseHandle(space.section);
    space = FilledSpace();
}

int RoomForViews(const FilledSpace &space, SIZE_T size, int limit)
{
    std::vector<void *> views;
    // Maps views of the same section from offset 0 until the system refuses or limit is reached,
    // then unmaps them all, so the space is left as it was. Without a section the answer is 0.
    while (space.section && (int)views.size() < limit) {
        void *view = MapViewOfFile(space.section, FILE_MAP_READ, 0, 0, size);
        if (!view)
            break;
        views.push_back(view);
    }
    for (void *view : views)
        UnmapViewOfFile(view);
    return (int)views.size();
}

bool SkipWithoutSmallAddressSpace()
{
    // On 32-bit this returns false, meaning the case should run.
    if (sizeof(void *) == 4)
        return false;
    // Wine keeps a protection byte per page of all it reserves: filling a
    // 64-bit address space takes more memory than the machine has.
    skip("needs a 32-bit address space to fill");
    return true;
}
