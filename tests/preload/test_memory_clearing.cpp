#include <windows.h>
#include <commctrl.h>
#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include "resource.h"
#include "preload/memory_clearing.h"
#include "ui/progress_bar.h"
#include "ui/progress_window.h"
#include "../support/fixtures.h"
#include "../support/test.h"

static const int VIEW_COUNT = 1280;
static const SIZE_T VIEW_SIZE = 1024 * 1024;

// Views mapped beside the baseline, counted when the bar reaches chosen positions.
static int baselineViews;
static int viewsAt1280 = -1, viewsAt640 = -1, viewsAt1 = -1;

static void CountViewsAtPositions(const BarMessage &message)
{
    if (message.message != PBM_SETPOS)
        return;
    if (message.wParam == 1280)
        viewsAt1280 = CountMappedViews() - baselineViews;
    else if (message.wParam == 640)
        viewsAt640 = CountMappedViews() - baselineViews;
    else if (message.wParam == 1)
        viewsAt1 = CountMappedViews() - baselineViews;
}

static void test_full_run()
{
    HWND window = CreateProgressWindow();
    RecordBar(window);
    baselineViews = CountMappedViews();
    DWORD handles = HandleCount();
    OnBarMessage = CountViewsAtPositions;

    DWORD start = GetTickCount();
    ClearMemory(window);
    DWORD elapsed = GetTickCount() - start;

    OnBarMessage = NULL;
    std::vector<BarMessage> expected;
    for (int i = 0; i < VIEW_COUNT; i++) {
        expected.push_back({PBM_SETRANGE32, 0, VIEW_COUNT});
        expected.push_back({PBM_SETPOS, (WPARAM)(VIEW_COUNT - i), 0});
    }
    CheckBarMessages("full run", expected);
    // Every view stays mapped until the last one is written.
    ok(viewsAt1280 == 1, "%d views mapped at the first report, expected 1", viewsAt1280);
    ok(viewsAt640 == 641, "%d views mapped at position 640, expected 641", viewsAt640);
    ok(viewsAt1 == VIEW_COUNT, "%d views mapped at the last report, expected %d", viewsAt1, VIEW_COUNT);
    ok(CountMappedViews() == baselineViews, "%d views left mapped", CountMappedViews() - baselineViews);
    ok(HandleCount() == handles, "handles %lu after, %lu before", HandleCount(), handles);
    ok(CurrentStep == IDC_STEP_MEMORY, "step %d, expected %d", CurrentStep, IDC_STEP_MEMORY);
    ok(SendMessageW(GetDlgItem(window, IDC_PROGRESS), PBM_GETPOS, 0, 0) == 1, "bar does not end at 1");
    // 1280 updates draw the bar at most once per period: besides the
    // window's first painting and the step change.
    ok(BarPaints() <= (int)(elapsed / BAR_REPAINT_MS) + 3, "%d drawings in %lu ms, expected at most one per %lu ms",
       BarPaints(), elapsed, BAR_REPAINT_MS);
    DestroyWindow(window);
}

// No room for the views: the address space is filled but for `holes` ranges
// of 1 MiB, so views 0 to holes - 1 map and the next one fails. With no
// hole, not even view 0 maps, as when the section cannot be created.
static void test_no_room()
{
    if (SkipWithoutSmallAddressSpace())
        return;
    static const int tests[] = {0, 1, 5};
    HWND window = CreateProgressWindow();
    for (int holes : tests) {
        char context[32];
        wsprintfA(context, "%d holes", holes);
        RecordBar(window);
        int views = CountMappedViews();
        DWORD handles = HandleCount();
        FilledSpace filled = FillAddressSpace(holes, VIEW_SIZE);
        int room = RoomForViews(filled, VIEW_SIZE, holes + 1);
        ok(room == holes, "%s: room for %d views of 1 MiB before the phase", context, room);
        ClearMemory(window);
        ReleaseAddressSpace(filled);
        std::vector<BarMessage> expected;
        for (int i = 0; i < holes; i++) {
            expected.push_back({PBM_SETRANGE32, 0, VIEW_COUNT});
            expected.push_back({PBM_SETPOS, (WPARAM)(VIEW_COUNT - i), 0});
        }
        CheckBarMessages(context, expected);
        ok(CountMappedViews() == views, "%s: %d views left mapped", context, CountMappedViews() - views);
        ok(HandleCount() == handles, "%s: handles %lu after, %lu before", context, HandleCount(), handles);
        ok(CurrentStep == IDC_STEP_MEMORY, "%s: step %d", context, CurrentStep);
        ok(!FindWindowW(NULL, L"Error"), "%s: a message was shown", context);
    }
    DestroyWindow(window);
}

// Wine backs the section with a sparse file in its server folder under
// /tmp; run through in_small_tmp.sh, /tmp is a tmpfs too small for the
// section, and a write faults once it is full. The views written before
// fill it, and the step gives the room back.
static void test_small_store()
{
    ULARGE_INTEGER before, after;
    if (!GetDiskFreeSpaceExW(L"Z:\\tmp\\", &before, NULL, NULL) ||
        before.QuadPart >= (ULONGLONG)VIEW_COUNT * VIEW_SIZE) {
        skip("/tmp has room for the whole section: run this case through in_small_tmp.sh");
        return;
    }
    int roomMiB = (int)(before.QuadPart / VIEW_SIZE);
    HWND window = CreateProgressWindow();
    RecordBar(window);
    int views = CountMappedViews();
    DWORD handles = HandleCount();

    ClearMemory(window);

    const std::vector<BarMessage> &recorded = RecordedBar();
    int written = (int)recorded.size() / 2;
    // Wine's own files in the folder may take a little of the room meanwhile.
    ok(written <= roomMiB && written >= roomMiB - 8, "%d views written into %d MiB of room", written, roomMiB);
    std::vector<BarMessage> expected;
    for (int i = 0; i < written; i++) {
        expected.push_back({PBM_SETRANGE32, 0, VIEW_COUNT});
        expected.push_back({PBM_SETPOS, (WPARAM)(VIEW_COUNT - i), 0});
    }
    CheckBarMessages("small store", expected);
    ok(CountMappedViews() == views, "%d views left mapped", CountMappedViews() - views);
    ok(HandleCount() == handles, "handles %lu after, %lu before", HandleCount(), handles);
    GetDiskFreeSpaceExW(L"Z:\\tmp\\", &after, NULL, NULL);
    ok(after.QuadPart + 2 * VIEW_SIZE >= before.QuadPart, "%llu KiB of /tmp free after the step, %llu before",
       after.QuadPart / 1024, before.QuadPart / 1024);
    ok(CurrentStep == IDC_STEP_MEMORY, "step %d, expected %d", CurrentStep, IDC_STEP_MEMORY);
    ok(!FindWindowW(NULL, L"Error"), "a message was shown");
    DestroyWindow(window);
}

// What is spare above the reserve, from the figures in pages, and how many
// views the step writes before it asks again. Under Wine swap does not count:
// only the physical memory available.
static void test_spare()
{
    static const struct {
        SIZE_T limit, total, available, pageSize;
        bool physicalOnly;
        DWORD spareMiB, viewsBeforeCheck;
    } tests[] = {
        {1000, 2000, 100000, 4096, false, 0, 1},                 // total above the limit: nothing spare
        {300000, 300000, 100000, 4096, false, 0, 1},             // all committed
        {65536, 0, 0, 4096, false, 0, 1},                        // exactly the reserve left
        {65536 + 256, 0, 0, 4096, false, 1, 1},                  // 1 MiB beyond it
        {65536 + 768, 0, 0, 4096, false, 3, 1},
        {96768, 0, 0, 8192, false, 500, 64},                     // larger pages
        {65536 + 100 * 256 + 100, 0, 0, 4096, false, 100, 50},   // a part of a MiB is not counted
        {3u * 1024 * 1024, 0, 0, 4096, false, 12032, 64},        // 12 GiB left: beyond 32 bits in bytes
        // 2 GiB of memory and 1 GiB of swap, 700 MiB of memory available
        {786432, 10240, 179200, 4096, false, 2776, 64},          // swap counts
        {786432, 10240, 179200, 4096, true, 444, 64},            // it does not
        {786432, 10240, 65536, 4096, true, 0, 1},                // only the reserve left in memory
        {786432, 720896, 179200, 4096, true, 0, 1},              // commit the lower of the two
        {96768, 0, 3u * 1024 * 1024, 8192, true, 500, 64},
    };
    for (size_t i = 0; i < ARRAYSIZE(tests); i++) {
        PERFORMANCE_INFORMATION info = {};
        info.cb = sizeof info;
        info.CommitLimit = tests[i].limit;
        info.CommitTotal = tests[i].total;
        info.PhysicalAvailable = tests[i].available;
        info.PageSize = tests[i].pageSize;
        DWORD spare = SpareMiB(info, tests[i].physicalOnly);
        ok(spare == tests[i].spareMiB, "row %u: %lu MiB spare, expected %lu", (unsigned)i, spare,
           tests[i].spareMiB);
        DWORD views = ViewsBeforeNextCheck(spare);
        ok(views == tests[i].viewsBeforeCheck, "row %u: next check after %lu views, expected %lu", (unsigned)i,
           views, tests[i].viewsBeforeCheck);
    }
}

// Run through in_low_memory.sh, the system tells Wine that less than the
// reserve is left in memory, though plenty of swap is free: the step writes
// nothing, as when the section cannot be had, and says nothing.
static void test_low_memory()
{
    PERFORMANCE_INFORMATION info = {};
    GetPerformanceInfo(&info, sizeof info);
    if (SpareMiB(info, true) > 0) {
        skip("the system has more memory than the reserve: run this case through in_low_memory.sh");
        return;
    }
    ok(SpareMiB(info, false) > 0, "%lu MiB spare with swap, expected more than 0", SpareMiB(info, false));
    HWND window = CreateProgressWindow();
    RecordBar(window);
    int views = CountMappedViews();
    DWORD handles = HandleCount();

    ClearMemory(window);

    CheckBarMessages("low memory", {});
    ok(CountMappedViews() == views, "%d views left mapped", CountMappedViews() - views);
    ok(HandleCount() == handles, "handles %lu after, %lu before", HandleCount(), handles);
    ok(CurrentStep == IDC_STEP_MEMORY, "step %d, expected %d", CurrentStep, IDC_STEP_MEMORY);
    ok(!FindWindowW(NULL, L"Error"), "a message was shown");
    DestroyWindow(window);
}

// In a child: "Stop" clicked while the phase runs ends the process with 0
// at the next drain; 42 would mean the phase ran on to its end.
static HWND childWindow;

static void ClickStopInChild(const BarMessage &message)
{
    if (message.message == PBM_SETPOS && message.wParam == 1000)
        PostMessageW(GetDlgItem(childWindow, IDCANCEL), BM_CLICK, 0, 0);
}

static int RunStopChild()
{
    childWindow = CreateProgressWindow();
    RecordBar(childWindow);
    OnBarMessage = ClickStopInChild;
    ClearMemory(childWindow);
    return 42;
}

static void test_stop()
{
    HANDLE child = StartSelf("stop-child");
    DWORD code = WaitExitCode(child, 60000);
    ok(code == 0, "exit code %lu, expected 0", code);
    CloseHandle(child);
}

int main(int argc, char **argv)
{
    if (argc > 1 && !strcmp(argv[1], "stop-child"))
        return RunStopChild();
    static const TestCase tests[] = {
        {"full_run", test_full_run},
        {"no_room", test_no_room},
        {"stop", test_stop},
        {"small_store", test_small_store},
        {"spare", test_spare},
        {"low_memory", test_low_memory},
    };
    return RUN_TESTS(argc, argv, tests);
}
