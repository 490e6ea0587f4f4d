#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "resource.h"
#include "ui/app_instance.h"
#include "launch/launcher_watch.h"
#include "preload/data_warming.h"
#include "preload/memory_clearing.h"
#include "ui/message_pump.h"
#include "ui/progress_window.h"

// The program's own phases on a real progress window, side by side with bare
// loops that do the same system work without a window. Run in a game folder
// that holds client_gamelogic.dat. Prints one line per measurement:
//   name  median  min  max  (seconds, over BENCH_RUNS runs)

// Runs per measurement: BENCH_RUNS, or 5.
static int Runs()
{
    const char *runs = getenv("BENCH_RUNS");
    return runs && atoi(runs) > 0 ? atoi(runs) : 5;
}

static double Now()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart / frequency.QuadPart;
}

static double Median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

static void Print(const char *name, const std::vector<double> &t)
{
    printf("%-34s %8.3f %8.3f %8.3f\n", name, Median(t), *std::min_element(t.begin(), t.end()),
           *std::max_element(t.begin(), t.end()));
    fflush(stdout);
}

// Processor seconds of this process, user and kernel.
static double ProcessorTime()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    ULARGE_INTEGER k = {{kernel.dwLowDateTime, kernel.dwHighDateTime}};
    ULARGE_INTEGER u = {{user.dwLowDateTime, user.dwHighDateTime}};
    return (k.QuadPart + u.QuadPart) / 1e7;
}

// The bar's drawings: every WM_PAINT that reaches the bar, and the time
// spent in it.
static WNDPROC barProc;
static int barPaints;
static double barPaintSeconds;

static LRESULT CALLBACK PaintCountingProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return CallWindowProcW(barProc, bar, message, wParam, lParam);
    double start = Now();
    LRESULT result = CallWindowProcW(barProc, bar, message, wParam, lParam);
    barPaints++;
    barPaintSeconds += Now() - start;
    return result;
}

struct Contender {
    const char *name;
    std::function<void()> work;
    std::vector<double> seconds = {}, processor = {}, paints = {}, paintSeconds = {};
};

// Runs the contenders in turn, round after round, so that a drift of the machine
// touches all of them alike.
static void SideBySide(std::vector<Contender> contenders, bool withProcessorTime)
{
    for (int i = 0; i < Runs(); i++) {
        for (Contender &c : contenders) {
            barPaints = 0;
            barPaintSeconds = 0;
            double start = Now(), processor = ProcessorTime();
            c.work();
            c.seconds.push_back(Now() - start);
            c.processor.push_back(ProcessorTime() - processor);
            c.paints.push_back(barPaints);
            c.paintSeconds.push_back(barPaintSeconds);
        }
    }
    for (const Contender &c : contenders) {
        Print(c.name, c.seconds);
        if (withProcessorTime) {
            std::string name = std::string(c.name) + " (CPU)";
            Print(name.c_str(), c.processor);
        }
        if (Median(c.paints) > 0) {
            std::string name = std::string(c.name) + ": drawings";
            printf("%-34s %8.0f %8.0f %8.0f\n", name.c_str(), Median(c.paints),
                   *std::min_element(c.paints.begin(), c.paints.end()), *std::max_element(c.paints.begin(), c.paints.end()));
            name = std::string(c.name) + ": drawing s";
            Print(name.c_str(), c.paintSeconds);
        }
    }
}

// What an update costs beside the system work, at the least: nothing, a drain
// of the (empty) queue, or the bar's two messages to a window that ignores
// them and a drain. Nothing is drawn.
enum UpdateKind { NO_UPDATE, DRAIN, MESSAGES_AND_DRAIN };
static HWND sink;

static void Update(UpdateKind update, int position, int maximum)
{
    if (update == MESSAGES_AND_DRAIN) {
        SendMessageW(sink, PBM_SETRANGE32, 0, maximum);
        SendMessageW(sink, PBM_SETPOS, position, 0);
    }
    if (update != NO_UPDATE)
        PumpMessages();
}

// The memory phase's system work: the same section, views and writes, with
// an update after each view.
static void BareMemoryLoop(UpdateKind update)
{
    const DWORD VIEW = 1024 * 1024, COUNT = 1280;
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, VIEW * COUNT, NULL);
    static void *views[1280];
    for (DWORD i = 0; i < COUNT; i++) {
        views[i] = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, i << 20, VIEW);
        if (!views[i])
            break;
        volatile BYTE *bytes = (volatile BYTE *)views[i];
        for (DWORD offset = 0; offset < VIEW; offset += 1024)
            bytes[offset] = 1;
        Update(update, COUNT - i, COUNT);
    }
    for (DWORD i = 0; i < COUNT; i++) {
        UnmapViewOfFile(views[i]);
        views[i] = NULL;
    }
    CloseHandle(section);
}

// The data pass's system work: one read per page of a view of the file,
// with an update every 64 KiB.
static BYTE BareWalk(UpdateKind update)
{
    HANDLE file = CreateFileW(DATA_FILE_NAME, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
    CloseHandle(file);
    const BYTE *view = (const BYTE *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        printf("cannot map %ls whole: error %lu\n", DATA_FILE_NAME, GetLastError());
        exit(1);
    }
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(view, &region, sizeof region);
    BYTE checksum = 0;
    for (SIZE_T offset = 0; offset < region.RegionSize; offset += 4096) {
        checksum ^= ReadViewByte(view, offset);
        if (offset % 65536 == 0)
            Update(update, (int)(offset / 1024), (int)(region.RegionSize / 1024));
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return checksum;
}

// One pass each, the cache evicted by the caller before every run.
static double ColdPass(const char *mode, HWND window)
{
    double start = Now();
    if (!strcmp(mode, "cold-program"))
        WarmDataFile(window, true);
    else
        BareWalk(!strcmp(mode, "cold-drains") ? MESSAGES_AND_DRAIN : NO_UPDATE);
    return Now() - start;
}

// Microseconds per call of each piece of an update, over as many updates
// as a pass over 1 GiB makes, against the real bar and against the sink.
static void TimePieces(HWND window, HWND bar)
{
    const int COUNT = 16384, MAXIMUM = 1048576;
    struct Piece {
        const char *name;
        std::function<void(int)> call;
    } pieces[] = {
        {"update: ShowProgress", [&](int i) { ShowProgress(window, i * 64, MAXIMUM); }},
        {"update: range to the bar", [&](int) { SendMessageW(bar, PBM_SETRANGE32, 0, MAXIMUM); }},
        {"update: position to the bar", [&](int i) { SendMessageW(bar, PBM_SETPOS, i * 64, 0); }},
        {"update: range to the sink", [&](int) { SendMessageW(sink, PBM_SETRANGE32, 0, MAXIMUM); }},
        {"update: position to the sink", [&](int i) { SendMessageW(sink, PBM_SETPOS, i * 64, 0); }},
        {"update: empty drain", [&](int) { PumpMessages(); }},
        {"update: GetTickCount", [&](int) { GetTickCount(); }},
    };
    for (const Piece &piece : pieces) {
        std::vector<double> t;
        for (int run = 0; run < Runs(); run++) {
            double start = Now();
            for (int i = 0; i < COUNT; i++)
                piece.call(i);
            t.push_back((Now() - start) / COUNT * 1e6);
        }
        Print((std::string(piece.name) + " (us)").c_str(), t);
    }
}

int main(int argc, char **argv)
{
    InitCommonControls();
    AppInstance = GetModuleHandleW(NULL);
    HWND window = CreateDialogParamW(AppInstance, MAKEINTRESOURCEW(IDD_PROGRESS), NULL, ProgressDlgProc, 0);
    HWND bar = GetDlgItem(window, IDC_PROGRESS);
    barProc = (WNDPROC)SetWindowLongPtrW(bar, GWLP_WNDPROC, (LONG_PTR)PaintCountingProc);
    WNDCLASSW sinkClass = {};
    sinkClass.lpfnWndProc = DefWindowProcW;
    sinkClass.hInstance = AppInstance;
    sinkClass.lpszClassName = L"BenchSink";
    RegisterClassW(&sinkClass);
    sink = CreateWindowW(L"BenchSink", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, window, NULL, AppInstance, NULL);
    const char *mode = argc > 1 ? argv[1] : "";
    if (!strncmp(mode, "cold-", 5)) {
        printf("%.3f\n", ColdPass(mode, window));
        return 0;
    }
    if (!strcmp(mode, "memory"))
        SideBySide({{"memory: bare loop", [] { BareMemoryLoop(NO_UPDATE); }},
                    {"memory: bare loop + drains", [] { BareMemoryLoop(DRAIN); }},
                    {"memory: loop + messages + drains", [] { BareMemoryLoop(MESSAGES_AND_DRAIN); }},
                    {"memory: ClearMemory", [&] { ClearMemory(window); }}},
                   false);
    if (!strcmp(mode, "pieces"))
        TimePieces(window, bar);
    if (!strcmp(mode, "warm")) {
        BareWalk(NO_UPDATE);  // a warm cache for every run
        SideBySide({{"warm pass: bare walk", [] { BareWalk(NO_UPDATE); }},
                    {"warm pass: bare walk + drains", [] { BareWalk(DRAIN); }},
                    {"warm pass: walk + messages + drains", [] { BareWalk(MESSAGES_AND_DRAIN); }},
                    {"warm pass: WarmDataFile", [&] { WarmDataFile(window, true); }}},
                   true);
    }
    return 0;
}
