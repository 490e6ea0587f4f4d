/*
 * Tests the pass that warms the game's data file, WarmDataFile, against fixture files in a fresh
 * temp folder: the progress-bar messages it sends, the step it leaves selected, and that it leaves
 * no mapped views or handles behind. PagedBytes builds each fixture so that the first bytes of its
 * pages fix the checksum the pass shows at the end. Hooks set in OnBarMessage run at chosen bar
 * updates to slow the pass, truncate the file, or fault outside the view. main also runs the
 * process as a child, chosen by its first argument, for the cases that must end a process or show
 * the fatal dialog. Cases that need a small address space skip without one.
 */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "resource.h"
#include "preload/data_warming.h"
#include "ui/progress_bar.h"
#include "ui/progress_window.h"
#include "../program/observe.h"
#include "../support/fixtures.h"
#include "../support/test.h"

// Fixture files: the first byte of page k is firstBytes[k] (0 beyond the
// list); the other bytes vary, so that a read off the page start changes the
// checksum.
static std::vector<BYTE> PagedBytes(size_t size, std::vector<BYTE> firstBytes)
{
    std::vector<BYTE> bytes(size);
    // The pattern mixes the byte index with the page number, so every byte of a page differs from
    // its first byte; a pass that read at a wrong offset would produce a different checksum.
    for (size_t i = 0; i < size; i++)
        bytes[i] = (BYTE)(i * 131 + (i / 4096) * 29 + 17);
    // The bound page * 4096 < size also covers a last partial page: 65537 bytes give pages 0 to
    // 16, and page 16 holds one byte.
    for (size_t page = 0; page * 4096 < size; page++)
        bytes[page * 4096] = page < firstBytes.size() ? firstBytes[page] : 0;
    return bytes;
}

// Returns 1, 2, ..., pages. Used as first bytes, this gives a known XOR: 1 ^ ... ^ 16 = 16.
static std::vector<BYTE> Counting(int pages)
{
    std::vector<BYTE> bytes;
    for (int i = 1; i <= pages; i++)
        bytes.push_back((BYTE)i);
    return bytes;
}

// PBM_SETRANGE32 carries the minimum in wParam and the maximum in lParam, so only lParam is set.
static BarMessage Range(int maximum)
{
    return {PBM_SETRANGE32, 0, (LPARAM)maximum};
}

static BarMessage Pos(int position)
{
    return {PBM_SETPOS, (WPARAM)position, 0};
}

static void test_walk()
{
    static const struct {
        const char *name;
        size_t size;
        std::vector<BYTE> firstBytes;
        std::vector<BarMessage> expected;
    } tests[] = {
        {"1 byte", 1, {0x5A}, {Range(4), Pos(0), Range(0x5A), Pos(0x5A)}},
        // 1 ^ 2 ^ ... ^ 16 = 16
        {"64 KiB", 65536, Counting(16), {Range(64), Pos(0), Range(16), Pos(16)}},
        // 1 ^ 2 ^ ... ^ 17 = 1
        {"64 KiB + 1", 65537, Counting(17), {Range(68), Pos(0), Range(68), Pos(64), Range(1), Pos(1)}},
        {"checksum 0", 8192, {0x33, 0x33}, {Range(8), Pos(0), Range(0), Pos(0)}},
        // The walk never shows a full bar; only the final update does.
        {"192 KiB", 196608, {0x80}, {Range(192), Pos(0), Range(192), Pos(64), Range(192), Pos(128), Range(0x80), Pos(0x80)}},
    };
    // One window serves every row, and each row gets its own temp folder and fixture.
    HWND window = CreateProgressWindow();
    for (const auto &test : tests) {
        std::wstring folder = EnterTempFolder();
        WriteFixture(folder + L"\\" + DATA_FILE_NAME, PagedBytes(test.size, test.firstBytes));
        // Each fixture is walked twice, once shown and once silent. These files all succeed, so
        // both runs must send the same messages.
        for (bool silent : {false, true}) {
            // The baselines are taken before each of the two runs, so a leak in either run shows
            // up on its own.
            int views = CountMappedViews();
            DWORD handles = HandleCount();
            // Another step is selected first, so the check on CurrentStep proves the pass itself
            // moved to IDC_STEP_FILES.
            SelectStep(window, IDC_STEP_LAUNCH);
            RecordBar(window);
            WarmDataFile(window, silent);
            char context[64];
            wsprintfA(context, "%s%s", test.name, silent ? ", silent" : "");
            CheckBarMessages(context, test.expected);
            ok(CurrentStep == IDC_STEP_FILES, "%s: step %d", context, CurrentStep);
            ok(CountMappedViews() == views, "%s: %d views left mapped", context, CountMappedViews() - views);
            ok(HandleCount() == handles, "%s: handles %lu after, %lu before", context, HandleCount(), handles);
        }
        LeaveTempFolder(folder);
    }
    DestroyWindow(window);
}

enum Setup { MISSING, EMPTY, DIRECTORY, HELD_WITHOUT_READ_SHARING, HELD_FOR_WRITING_SHARED, ONE_MIB };

// Returns a handle that the caller must close after the pass, or NULL when nothing is held. A
// failed CreateFileW returns INVALID_HANDLE_VALUE, which is why callers test for both.
static HANDLE Prepare(const std::wstring &folder, Setup setup)
{
    std::wstring path = folder + L"\\" + DATA_FILE_NAME;
    switch (setup) {
    case MISSING:
        return NULL;
    case EMPTY:
        WriteFixture(path, {});
        return NULL;
    case DIRECTORY:
        CreateDirectoryW(path.c_str(), NULL);
        return NULL;
    case HELD_WITHOUT_READ_SHARING:
        WriteFixture(path, PagedBytes(4096, {7}));
        // A share mode of 0 denies every other open, so the pass's own open of the file for
        // reading fails.
        return CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    case HELD_FOR_WRITING_SHARED:
        WriteFixture(path, PagedBytes(4096, {7}));
        // The holder shares reading, so the pass still opens and maps the file and shows checksum
        // 7, as the row in test_silent_failures expects.
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    case ONE_MIB:
        WriteFixture(path, PagedBytes(1024 * 1024, {1}));
        return NULL;
    }
    return NULL;
}

// Silent passes that fail show nothing, leave the bar alone and hold nothing.
static void test_silent_failures()
{
    static const struct {
        const char *name;
        Setup setup;
        std::vector<BarMessage> expected;
    } tests[] = {
        {"missing", MISSING, {}},
        {"empty", EMPTY, {}},
        {"directory", DIRECTORY, {}},
        {"held without read sharing", HELD_WITHOUT_READ_SHARING, {}},
        {"held for writing, shared", HELD_FOR_WRITING_SHARED, {Range(4), Pos(0), Range(7), Pos(7)}},
    };
    HWND window = CreateProgressWindow();
    for (const auto &test : tests) {
        std::wstring folder = EnterTempFolder();
        HANDLE holder = Prepare(folder, test.setup);
        int views = CountMappedViews();
        DWORD handles = HandleCount();
        SelectStep(window, IDC_STEP_LAUNCH);
        RecordBar(window);
        WarmDataFile(window, true);
        CheckBarMessages(test.name, test.expected);
        ok(CurrentStep == IDC_STEP_FILES, "%s: step %d", test.name, CurrentStep);
        ok(CountMappedViews() == views, "%s: %d views left mapped", test.name, CountMappedViews() - views);
        ok(HandleCount() == handles, "%s: handles %lu after, %lu before", test.name, HandleCount(), handles);
        if (holder && holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        LeaveTempFolder(folder);
    }
    DestroyWindow(window);
}

// A pass of many updates draws the bar at most once per period, besides the
// window's first painting and the step change. Each update is made to take
// a while, as on a slow disk, so that the pass spans several periods.
static void SlowUpdate(const BarMessage &message)
{
    // 2 ms per update over 512 updates makes the pass last longer than several repaint periods.
    if (message.message == PBM_SETPOS)
        Sleep(2);
}

static void test_drawings()
{
    const int KIB = 32 * 1024;
    HWND window = CreateProgressWindow();
    std::wstring folder = EnterTempFolder();
    WriteFixture(folder + L"\\" + DATA_FILE_NAME, PagedBytes(KIB * 1024, {1}));
    RecordBar(window);
    OnBarMessage = SlowUpdate;
    DWORD start = GetTickCount();
    WarmDataFile(window, true);
    DWORD elapsed = GetTickCount() - start;
    OnBarMessage = NULL;
    ok(RecordedBar().size() == 2 * (KIB / 64) + 2, "%u bar messages", (unsigned)RecordedBar().size());
    // The bound on paints grows with the time the pass took, not with the 1026 messages.
    ok(BarPaints() <= (int)(elapsed / BAR_REPAINT_MS) + 3, "%d drawings in %lu ms, expected at most one per %lu ms",
       BarPaints(), elapsed, BAR_REPAINT_MS);
    LeaveTempFolder(folder);
    DestroyWindow(window);
}

// The file shrinks under a running pass (a Linux process truncates it): the
// next page faults, and the pass ends as when its view cannot be mapped.
static std::wstring truncateAt64KiB;

static void TruncateAt64KiB(const BarMessage &message)
{
    // The hook fires only once: clearing the path keeps later updates from truncating the file
    // again.
    if (message.message == PBM_SETPOS && message.wParam == 64 && !truncateAt64KiB.empty()) {
        // The file is cut to one page, so the pages from 64 KiB on now lie past its end.
        TruncateFromLinux(truncateAt64KiB, 4096);
        truncateAt64KiB.clear();
    }
}

// Shared by the in-process test and the warm child. It leaves OnBarMessage set, and the caller
// must clear it.
static void StartTruncatedPass(const std::wstring &folder)
{
    std::wstring path = folder + L"\\" + DATA_FILE_NAME;
    WriteFixture(path, PagedBytes(1024 * 1024, {1}));
    truncateAt64KiB = path;
    OnBarMessage = TruncateAt64KiB;
}

static void test_truncated_while_reading()
{
    HWND window = CreateProgressWindow();
    std::wstring folder = EnterTempFolder();
    int views = CountMappedViews();
    DWORD handles = HandleCount();
    SelectStep(window, IDC_STEP_LAUNCH);
    RecordBar(window);
    StartTruncatedPass(folder);
    WarmDataFile(window, true);
    OnBarMessage = NULL;
    // No final display: the walk did not finish.
    CheckBarMessages("truncated", {Range(1024), Pos(0), Range(1024), Pos(64)});
    ok(CurrentStep == IDC_STEP_FILES, "step %d", CurrentStep);
    ok(CountMappedViews() == views, "%d views left mapped", CountMappedViews() - views);
    ok(HandleCount() == handles, "handles %lu after, %lu before", HandleCount(), handles);
    LeaveTempFolder(folder);
    DestroyWindow(window);
}

// A fault outside the pass's view is not the pass's to handle: it must
// reach the process's unhandled-exception filter as before.
static volatile ULONG_PTR strayAddress = 16;

// The write goes to a fixed low address that no view of the pass covers. volatile keeps the
// compiler from dropping it.
static void FaultOutsideTheView(const BarMessage &message)
{
    if (message.message == PBM_SETPOS && message.wParam == 64)
        *(volatile int *)strayAddress = 1;
}

// 77 is the code test_stray_fault waits for. It can only come from here, so it proves the fault
// got past the pass's own handler.
static LONG WINAPI ExitOnUnhandled(EXCEPTION_POINTERS *)
{
    ExitProcess(77);
}

// The fixture is written into the current folder, which the parent set with EnterTempFolder.
// Returning 42 would mean the pass came back normally.
static int RunStrayFaultChild()
{
    SetUnhandledExceptionFilter(ExitOnUnhandled);
    HWND window = CreateProgressWindow();
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    WriteFixture(std::wstring(folder) + L"\\" + DATA_FILE_NAME, PagedBytes(1024 * 1024, {1}));
    RecordBar(window);
    OnBarMessage = FaultOutsideTheView;
    WarmDataFile(window, true);
    return 42;
}

static void test_stray_fault()
{
    std::wstring folder = EnterTempFolder();
    HANDLE child = StartSelf("stray-fault-child");
    // STILL_ACTIVE means the child had not exited within 20 s, so it is killed.
    DWORD code = WaitExitCode(child, 20000);
    ok(code == 77, "exit code %lu, expected 77 from the unhandled-exception filter", code);
    if (code == STILL_ACTIVE)
        TerminateProcess(child, 99);
    CloseHandle(child);
    LeaveTempFolder(folder);
}

// A view that cannot be placed: the address space is full but for lone
// ranges smaller than the file.
static const SIZE_T NO_ROOM_FILE_SIZE = 1024 * 1024;

static void test_view_does_not_fit()
{
    if (SkipWithoutSmallAddressSpace())
        return;
    HWND window = CreateProgressWindow();
    std::wstring folder = EnterTempFolder();
    WriteFixture(folder + L"\\" + DATA_FILE_NAME, PagedBytes(NO_ROOM_FILE_SIZE, {1}));
    int views = CountMappedViews();
    DWORD handles = HandleCount();
    RecordBar(window);
    // No holes are left, and RoomForViews confirms that not even one 1 MiB view fits. The result
    // is checked only after the release, so the reporting runs with the address space given back.
    FilledSpace filled = FillAddressSpace(0, 0);
    int room = RoomForViews(filled, NO_ROOM_FILE_SIZE, 1);
    WarmDataFile(window, true);
    ReleaseAddressSpace(filled);
    ok(room == 0, "room for a view of the file before the pass");
    // A silent pass that cannot map its view sends no bar message at all.
    CheckBarMessages("no room", {});
    ok(CountMappedViews() == views, "%d views left mapped", CountMappedViews() - views);
    ok(HandleCount() == handles, "handles %lu after, %lu before", HandleCount(), handles);
    LeaveTempFolder(folder);
    DestroyWindow(window);
}

// A pass that is not silent reports through the fatal dialog, in a child
// whose current folder is the test's. Exit code 43: the address space was
// not as full as the setup needs.
static int RunWarmChild(const char *setup)
{
    // With the setup "none", the child relies on the file the parent prepared. "truncated" writes
    // its own 1 MiB file and hooks the truncation. Returning 42 means the non-silent pass returned
    // instead of ending the process through the dialog.
    HWND window = CreateProgressWindow();
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    FilledSpace filled;
    if (!strcmp(setup, "truncated")) {
        RecordBar(window);
        StartTruncatedPass(folder);
    } else if (!strcmp(setup, "no-room")) {
        filled = FillAddressSpace(0, 0);
        // The parent sees this as a wrong exit code, which tells it the address space was not full
        // enough.
        if (RoomForViews(filled, NO_ROOM_FILE_SIZE, 1) != 0)
            return 43;
    }
    WarmDataFile(window, false);
    return 42;
}

// setup is prepared by the parent in the folder, childSetup becomes the child's second argument,
// and message is the dialog text expected.
struct ReportedFailure {
    Setup setup;
    const char *childSetup;
    const wchar_t *message;
};

static void CheckReportedFailure(unsigned i, const ReportedFailure &test)
{
    std::wstring folder = EnterTempFolder();
    HANDLE holder = Prepare(folder, test.setup);
    char arguments[64];
    wsprintfA(arguments, "warm-child %s", test.childSetup);
    HANDLE child = StartSelf(arguments);
    DWORD pid = GetProcessId(child);
    HWND dialog = WaitForWindow(pid, ERROR_CAPTION, 20000);
    // The progress window already exists once the dialog is up, so a short wait is enough.
    HWND progress = WaitForWindow(pid, PROGRESS_CAPTION, 1000);
    ok(dialog != NULL, "%u: no error dialog", i);
    if (dialog) {
        std::wstring message = WindowText(GetDlgItem(dialog, IDC_MESSAGE));
        ok(message == test.message, "%u: message '%ls', expected '%ls'", i, message.c_str(), test.message);
        StepState files = ReadStep(progress, IDC_STEP_FILES);
        ok(files.enabled && files.checked, "%u: \"Reading files\" not shown under the dialog", i);
        // Posted rather than sent, so the test does not wait on the child's modal dialog to handle
        // the click.
        PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    }
    DWORD code = WaitExitCode(child, 20000);
    // Dismissing the dialog must end the child with 1.
    ok(code == 1, "%u: exit code %lu, expected 1", i, code);
    if (code == STILL_ACTIVE)
        TerminateProcess(child, 99);
    CloseHandle(child);
    if (holder && holder != INVALID_HANDLE_VALUE)
        CloseHandle(holder);
    LeaveTempFolder(folder);
}

static void test_reported_failures()
{
    // An empty file opens but cannot be mapped, which gives the mapping message. A directory fails
    // at the open, like a missing file. In the last row the parent prepares nothing: the child
    // writes and truncates the file, and the fault mid-pass is reported like a view that cannot be
    // mapped.
    static const ReportedFailure tests[] = {
        {MISSING, "none", L"Can't open file 'client_gamelogic.dat'\n"},
        {EMPTY, "none", L"Can't open mapping for file 'client_gamelogic.dat'\n"},
        {DIRECTORY, "none", L"Can't open file 'client_gamelogic.dat'\n"},
        {MISSING, "truncated", L"Can't map file 'client_gamelogic.dat'\n"},
    };
    for (unsigned i = 0; i < ARRAYSIZE(tests); i++)
        CheckReportedFailure(i, tests[i]);
}

static void test_reported_no_room()
{
    if (SkipWithoutSmallAddressSpace())
        return;
    // ONE_MIB makes the file as large as NO_ROOM_FILE_SIZE, the size the child checks room for.
    CheckReportedFailure(0, {ONE_MIB, "no-room", L"Can't map file 'client_gamelogic.dat'\n"});
}

int main(int argc, char **argv)
{
    // The child roles are checked before the test table, so a child runs only its own role.
    if (argc > 1 && !strcmp(argv[1], "stray-fault-child"))
        return RunStrayFaultChild();
    if (argc > 2 && !strcmp(argv[1], "warm-child"))
        return RunWarmChild(argv[2]);
    static const TestCase tests[] = {
        {"walk", test_walk},
        {"silent_failures", test_silent_failures},
        {"drawings", test_drawings},
        {"truncated_while_reading", test_truncated_while_reading},
        {"stray_fault", test_stray_fault},
        {"view_does_not_fit", test_view_does_not_fit},
        {"reported_failures", test_reported_failures},
        {"reported_no_room", test_reported_no_room},
    };
    return RUN_TESTS(argc, argv, tests);
}
