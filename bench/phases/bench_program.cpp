/*
 * Measures preloader.exe from outside, starting it from the current folder each time. It records
 * the seconds until its progress window can be found, then the seconds from a posted click on the
 * window's IDCANCEL button to the process's end, with the click sent once a chosen step shows.
 * Start builds the path, WaitForProgress polls for the window, and StopLatency polls ShownStep
 * until the wanted step, then clicks and waits. Every measurement ends the process it started
 * before the next one begins.
 */
#include <windows.h>
#include <stdio.h>
#include <algorithm>
#include <vector>

#include "resource.h"
#include "../tests/program/observe.h"

// The exe observed from outside, in the current folder (a game folder with
// the stand-in launcher): start-up to a visible progress window, and "Stop"
// latency from the click to the process's end in each step.

static const int RUNS = 5;

static double Now()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart / frequency.QuadPart;
}

static void Print(const char *name, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    // Once sorted, the middle element is the median: of 5 runs it is index 2, the third; of 2 runs
    // it is index 1, the slower one.
    printf("%-34s %8.3f %8.3f %8.3f\n", name, t[t.size() / 2], t.front(), t.back());
    fflush(stdout);
}

static PROCESS_INFORMATION Start()
{
    wchar_t folder[MAX_PATH], exe[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    wsprintfW(exe, L"%s\\preloader.exe", folder);
    return StartIn(exe, folder);
}

static HWND WaitForProgress(const PROCESS_INFORMATION &program)
{
    for (;;) {
        HWND progress = FindProcessWindow(program.dwProcessId, PROGRESS_CAPTION);
        // This is null when the process ended before any window was found, so the loop never keeps
        // waiting on a process that is gone.
        if (progress || WaitForSingleObject(program.hProcess, 0) != WAIT_TIMEOUT)
            return progress;
        Sleep(1);
    }
}

// Seconds from the click to the end, clicked once `step` shows (after the
// launch step when `inTick`).
static double StopLatency(int step, bool inTick)
{
    PROCESS_INFORMATION program = Start();
    HWND progress = WaitForProgress(program);
    bool watching = false;
    for (;;) {
        int shown = ShownStep(progress);
        // This latches once the launch step has shown, so with inTick the files step only counts
        // when it shows again after launch.
        watching = watching || shown == IDC_STEP_LAUNCH;
        if (shown == step && (!inTick || watching))
            break;
        Sleep(1);
    }
    // The clock starts before the post, so the time the click waits in the program's queue is part
    // of the latency.
    double start = Now();
    PostMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
    WaitForSingleObject(program.hProcess, INFINITE);
    double latency = Now() - start;
    CloseHandle(program.hProcess);
    CloseHandle(program.hThread);
    return latency;
}

int main()
{
    std::vector<double> startup;
    for (int i = 0; i < RUNS; i++) {
        double start = Now();
        PROCESS_INFORMATION program = Start();
        HWND progress = WaitForProgress(program);
        startup.push_back(Now() - start);
        PostMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
        WaitForSingleObject(program.hProcess, INFINITE);
        CloseHandle(program.hProcess);
        CloseHandle(program.hThread);
    }
    Print("start-up to progress window", startup);

    static const struct {
        const char *name;
        int step;
        bool inTick;
        int runs;
    } phases[] = {
        {"Stop: memory step", IDC_STEP_MEMORY, false, RUNS},
        {"Stop: reading files", IDC_STEP_FILES, false, RUNS},
        {"Stop: watching", IDC_STEP_LAUNCH, false, RUNS},
        {"Stop: during a tick", IDC_STEP_FILES, true, 2},
    };
    for (const auto &phase : phases) {
        std::vector<double> latency;
        for (int i = 0; i < phase.runs; i++)
            latency.push_back(StopLatency(phase.step, phase.inTick));
        Print(phase.name, latency);
    }
    return 0;
}
