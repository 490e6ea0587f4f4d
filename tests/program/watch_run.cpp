#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "resource.h"
#include "observe.h"

// Starts preloader.exe from the current folder and prints what its progress
// window shows as it changes: the step, and the bar at every tenth of its
// range. Ends with the program's exit code, which it also returns.
// With WATCH_RUN_PAUSE_MS set, the program is held that long once in each
// step, a moment after the step shows, so that a picture can be taken of it
// however short the step is; a line "paused: <step>" says when.
// WATCH_RUN_POLL_MS (20) is how often it looks: a machine slowed to a PC's
// pace sets it as many times longer, or the looking alone takes a share of
// the slowed processor that it would never take of a PC's.

// Long enough for the step's new look to be drawn and reach the screen. The
// program runs at a twentieth of its speed meanwhile: a cached file can be read
// in a fraction of a second, and the step would be over before its picture.
static const DWORD SETTLE_MS = 400;
static const DWORD SLICE_RUN_MS = 1, SLICE_STOP_MS = 19;

static void Throttle(HANDLE thread, DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        SuspendThread(thread);
        Sleep(SLICE_STOP_MS);
        ResumeThread(thread);
        Sleep(SLICE_RUN_MS);
    }
}

static void PauseInStep(const PROCESS_INFORMATION &program, HWND progress, int step, DWORD pauseMs, double seconds)
{
    SuspendThread(program.hThread);
    // Read from the window manager's side: the suspended program answers no message.
    if (IsWindowEnabled(GetDlgItem(progress, step))) {
        printf("%6.1f s  paused: %ls\n", seconds, StepName(step));
        fflush(stdout);
        Sleep(pauseMs);
    }
    ResumeThread(program.hThread);
}

int main()
{
    wchar_t folder[MAX_PATH], exe[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    wsprintfW(exe, L"%s\\preloader.exe", folder);
    PROCESS_INFORMATION program = StartIn(exe, folder);
    if (!program.hProcess) {
        printf("cannot start %ls: error %lu\n", exe, GetLastError());
        return 2;
    }
    wchar_t pause[16] = L"";
    GetEnvironmentVariableW(L"WATCH_RUN_PAUSE_MS", pause, ARRAYSIZE(pause));
    DWORD pauseMs = wcstoul(pause, NULL, 10);
    wchar_t poll[16] = L"20";
    GetEnvironmentVariableW(L"WATCH_RUN_POLL_MS", poll, ARRAYSIZE(poll));
    DWORD pollMs = wcstoul(poll, NULL, 10);
    int shownStep = -1, shownTenth = -1;
    bool paused[IDC_STEP_LAUNCH + 1] = {};
    bool dialogShown = false;
    DWORD start = GetTickCount();
    while (WaitForSingleObject(program.hProcess, pollMs) == WAIT_TIMEOUT) {
        HWND progress = FindProcessWindow(program.dwProcessId, PROGRESS_CAPTION);
        if (!progress)
            continue;
        double seconds = (GetTickCount() - start) / 1000.0;
        int step = ShownStep(progress);
        if (step != shownStep) {
            printf("%6.1f s  step: %ls\n", seconds, StepName(step));
            fflush(stdout);
            shownStep = step;
            shownTenth = -1;
            if (pauseMs && step && !paused[step]) {
                paused[step] = true;
                Throttle(program.hThread, SETTLE_MS);
                PauseInStep(program, progress, step, pauseMs, (GetTickCount() - start) / 1000.0);
            }
        }
        int position = BarPosition(progress), maximum = BarMaximum(progress);
        int tenth = maximum > 0 && position >= 0 ? position * 10 / maximum : -1;
        if (tenth != shownTenth && tenth >= 0) {
            printf("%6.1f s  bar: %d of %d\n", seconds, position, maximum);
            shownTenth = tenth;
        }
        HWND dialog = FindProcessWindow(program.dwProcessId, ERROR_CAPTION);
        if (dialog && !dialogShown) {
            wchar_t message[1000];
            ControlText(dialog, IDC_MESSAGE, message, ARRAYSIZE(message));
            printf("%6.1f s  error dialog: %ls\n", seconds, message);
            dialogShown = true;
        }
        fflush(stdout);
    }
    DWORD code = 0;
    GetExitCodeProcess(program.hProcess, &code);
    printf("%6.1f s  exit code: %lu\n", (GetTickCount() - start) / 1000.0, code);
    return (int)code;
}
