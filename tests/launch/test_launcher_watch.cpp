#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "resource.h"
#include "launch/launcher_watch.h"
#include "preload/data_warming.h"
#include "ui/progress_window.h"
#include "../support/fixtures.h"
#include "../support/test.h"

// Ticks of the re-warm timer, run in-process: the callback called as the
// timer would call it, and the timer itself, made due by the test.

static std::vector<BYTE> DataFile(size_t size)
{
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (BYTE)(i * 131 + (i / 4096) * 29 + 17);
    return bytes;
}

static void Tick(HWND window)
{
    OnRewarmTimer(window, WM_TIMER, REWARM_TIMER_ID, GetTickCount());
}

// The timer's tick, run by the drain of a running pass as it would be when
// that pass outlasts the period: the test makes the tick due at a chosen
// update, so that the drain right after it dispatches the tick.
static const int NEST_FILE_KIB = 1024;

static int ticksRun;
static size_t barMessagesBeforeTick;
static int stepAfterTick;

static void CALLBACK TickOnce(HWND window, UINT message, UINT_PTR id, DWORD time)
{
    KillTimer(window, id);
    ticksRun++;
    barMessagesBeforeTick = RecordedBar().size();
    OnRewarmTimer(window, message, id, time);
    stepAfterTick = CurrentStep;
}

static void MakeTickDue(HWND window)
{
    SetTimer(window, REWARM_TIMER_ID, USER_TIMER_MINIMUM, TickOnce);
    DWORD start = GetTickCount();
    while (!(HIWORD(GetQueueStatus(QS_TIMER)) & QS_TIMER) && GetTickCount() - start < 10000)
        MsgWaitForMultipleObjects(0, NULL, FALSE, 100, QS_TIMER);
    ok(HIWORD(GetQueueStatus(QS_TIMER)) & QS_TIMER, "the tick did not fall due");
}

// The bar messages of one whole pass over DataFile(kib * 1024).
static std::vector<BarMessage> WholePass(int kib)
{
    std::vector<BYTE> bytes = DataFile(kib * 1024);
    BYTE checksum = 0;
    for (size_t page = 0; page < bytes.size(); page += 4096)
        checksum ^= bytes[page];
    std::vector<BarMessage> pass;
    for (int position = 0; position < kib; position += 64) {
        pass.push_back({PBM_SETRANGE32, 0, kib});
        pass.push_back({PBM_SETPOS, (WPARAM)position, 0});
    }
    pass.push_back({PBM_SETRANGE32, 0, checksum});
    pass.push_back({PBM_SETPOS, checksum, 0});
    return pass;
}

static HWND nestWindow;
static FilledSpace nestFilled;
static bool nestNoRoom;

static void NestAtFirstUpdate(const BarMessage &message)
{
    size_t count = RecordedBar().size();
    if (message.message != PBM_SETPOS)
        return;
    if (count == 2) {
        if (nestNoRoom) {
            nestFilled = FillAddressSpace(0, 0);
            ok(RoomForViews(nestFilled, NEST_FILE_KIB * 1024, 1) == 0, "room for a view of the file before the nested pass");
        }
        MakeTickDue(nestWindow);
    } else if (count == 4) {
        ReleaseAddressSpace(nestFilled);
    }
}

// The outer pass is a tick as the watch's drain runs it; the inner one runs
// from the outer pass's first drain. With `noRoom`, the address space is
// full while the inner pass runs: it finds no room for its view and returns
// at once, and the outer one goes on.
static void CheckNestedTick(bool noRoom)
{
    nestWindow = CreateProgressWindow();
    nestNoRoom = noRoom;
    std::wstring folder = EnterTempFolder();
    WriteFixture(folder + L"\\" + DATA_FILE_NAME, DataFile(NEST_FILE_KIB * 1024));
    int views = CountMappedViews();
    DWORD handles = HandleCount();
    RecordBar(nestWindow);
    ticksRun = 0;
    stepAfterTick = 0;
    OnBarMessage = NestAtFirstUpdate;
    Tick(nestWindow);
    OnBarMessage = NULL;
    ReleaseAddressSpace(nestFilled);

    std::vector<BarMessage> whole = WholePass(NEST_FILE_KIB), expected(whole.begin(), whole.begin() + 2);
    if (!noRoom)
        expected.insert(expected.end(), whole.begin(), whole.end());
    expected.insert(expected.end(), whole.begin() + 2, whole.end());
    CheckBarMessages(noRoom ? "nested, no room" : "nested", expected);
    ok(ticksRun == 1, "%d ticks ran inside the pass, expected 1", ticksRun);
    ok(barMessagesBeforeTick == 2, "the tick ran after %u bar messages, expected 2", (unsigned)barMessagesBeforeTick);
    ok(stepAfterTick == IDC_STEP_LAUNCH, "step %d after the nested tick", stepAfterTick);
    ok(CurrentStep == IDC_STEP_LAUNCH, "step %d, expected \"Launching the game\"", CurrentStep);
    ok(CountMappedViews() == views, "%d views left mapped", CountMappedViews() - views);
    ok(HandleCount() == handles, "handles %lu after, %lu before", HandleCount(), handles);
    LeaveTempFolder(folder);
    DestroyWindow(nestWindow);
}

static void test_nested_tick()
{
    CheckNestedTick(false);
}

static void test_nested_tick_no_room()
{
    if (SkipWithoutSmallAddressSpace())
        return;
    CheckNestedTick(true);
}

// Many ticks of each outcome leave the handles and views as the first left them.
enum Outcome { SUCCESS, MISSING, EMPTY, TRUNCATED, NO_ROOM };

static std::wstring truncatePath;

static void TruncateAt64KiB(const BarMessage &message)
{
    if (message.message == PBM_SETPOS && message.wParam == 64 && !truncatePath.empty()) {
        TruncateFromLinux(truncatePath, 4096);
        truncatePath.clear();
    }
}

static void TickWith(HWND window, const std::wstring &folder, Outcome outcome)
{
    std::wstring path = folder + L"\\" + DATA_FILE_NAME;
    FilledSpace filled;
    RecordBar(window);
    if (outcome == TRUNCATED) {
        WriteFixture(path, DataFile(256 * 1024));
        truncatePath = path;
        OnBarMessage = TruncateAt64KiB;
    } else if (outcome == NO_ROOM) {
        filled = FillAddressSpace(0, 0);
        ok(RoomForViews(filled, 1024 * 1024, 1) == 0, "room for a view of the file before the tick");
    }
    Tick(window);
    OnBarMessage = NULL;
    ReleaseAddressSpace(filled);
    // Each outcome must really be the one named.
    size_t updates = RecordedBar().size();
    bool completed = updates >= 2 && RecordedBar()[updates - 2].lParam != 256;
    ok((outcome == SUCCESS) == completed, "outcome %d: pass %s", outcome, completed ? "completed" : "did not complete");
    ok((outcome == TRUNCATED) == (updates == 4), "outcome %d: %u bar messages", outcome, (unsigned)updates);
}

struct TickRow {
    const char *name;
    Outcome outcome;
    size_t fileSize;  // of the file in the folder; -1: none
};

static void CheckManyTicks(const TickRow &test)
{
    const int TICKS = 100;
    HWND window = CreateProgressWindow();
    std::wstring folder = EnterTempFolder();
    if (test.fileSize != (size_t)-1)
        WriteFixture(folder + L"\\" + DATA_FILE_NAME, DataFile(test.fileSize));
    TickWith(window, folder, test.outcome);
    int views = CountMappedViews();
    DWORD handles = HandleCount();
    for (int i = 0; i < TICKS; i++)
        TickWith(window, folder, test.outcome);
    ok(CountMappedViews() == views, "%s: %d more views after %d ticks", test.name, CountMappedViews() - views, TICKS);
    ok(HandleCount() == handles, "%s: handles %lu after %d ticks, %lu after the first", test.name, HandleCount(),
       TICKS, handles);
    ok(CurrentStep == IDC_STEP_LAUNCH, "%s: step %d", test.name, CurrentStep);
    LeaveTempFolder(folder);
    DestroyWindow(window);
}

static void test_many_ticks()
{
    static const TickRow tests[] = {
        {"success", SUCCESS, 256 * 1024},
        {"missing file", MISSING, (size_t)-1},
        {"empty file", EMPTY, 0},
        {"truncated while read", TRUNCATED, 256 * 1024},
    };
    for (const TickRow &test : tests)
        CheckManyTicks(test);
}

static void test_many_ticks_no_room()
{
    if (SkipWithoutSmallAddressSpace())
        return;
    CheckManyTicks({"view does not fit", NO_ROOM, 1024 * 1024});
}

int main(int argc, char **argv)
{
    static const TestCase tests[] = {
        {"nested_tick", test_nested_tick},
        {"nested_tick_no_room", test_nested_tick_no_room},
        {"many_ticks", test_many_ticks},
        {"many_ticks_no_room", test_many_ticks_no_room},
    };
    return RUN_TESTS(argc, argv, tests);
}
