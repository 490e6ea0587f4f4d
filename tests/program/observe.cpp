/*
 * Watches another process's windows from outside: it finds a top-level window by process id and
 * caption, reads which step line is enabled or checked, reads the progress bar and a control's
 * text, and starts a process, optionally inside a job. Every message sent to the other process
 * goes through Ask. Ask has a timeout, so a busy or hung target gives a fallback value instead of
 * blocking the watcher. EnabledStep looks only at window-manager state, while ShownStep also sends
 * BM_GETCHECK.
 */
#include <windows.h>
#include <commctrl.h>

#include "resource.h"
#include "observe.h"

// Another process may be busy for a moment between its pumps.
static const UINT ANSWER_TIMEOUT_MS = 5000;

// Gives back fallback when the target is judged hung or does not reply within ANSWER_TIMEOUT_MS;
// for example, BarPosition then yields -1.
static LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT fallback)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, ANSWER_TIMEOUT_MS, &result))
        return fallback;
    return (LRESULT)result;
}

struct Search {
    DWORD pid;
    const wchar_t *caption;
    HWND found;
};

static BOOL CALLBACK Match(HWND window, LPARAM lParam)
{
    Search *search = (Search *)lParam;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t caption[256] = L"";
    GetWindowTextW(window, caption, ARRAYSIZE(caption));
    // Visible only once WM_INITDIALOG has filled it in.
    if (pid != search->pid || lstrcmpW(caption, search->caption) != 0 || !IsWindowVisible(window))
        return TRUE;
    search->found = window;
    // Returning FALSE stops EnumWindows at the first match; found stays NULL when nothing matches.
    return FALSE;
}

HWND FindProcessWindow(DWORD pid, const wchar_t *caption)
{
    Search search = {pid, caption, NULL};
    EnumWindows(Match, (LPARAM)&search);
    return search.found;
}

static const int steps[] = {IDC_STEP_MEMORY, IDC_STEP_FILES, IDC_STEP_LAUNCH};

int EnabledStep(HWND progress)
{
    // Lines are tried as memory, files, launch, so if several are enabled the earliest one is
    // reported.
    for (int step : steps) {
        HWND line = GetDlgItem(progress, step);
        if (line && IsWindowEnabled(line))
            return step;
    }
    return 0;
}

int ShownStep(HWND progress)
{
    for (int step : steps) {
        HWND line = GetDlgItem(progress, step);
        if (line && IsWindowEnabled(line) && Ask(line, BM_GETCHECK, 0, 0, 0) == BST_CHECKED)
            return step;
    }
    return 0;
}

const wchar_t *StepName(int step)
{
    switch (step) {
    case IDC_STEP_MEMORY: return L"Initializing memory";
    case IDC_STEP_FILES: return L"Reading files";
    case IDC_STEP_LAUNCH: return L"Launching the game";
    }
    return L"(none)";
}

int BarPosition(HWND progress)
{
    return (int)Ask(GetDlgItem(progress, IDC_PROGRESS), PBM_GETPOS, 0, 0, -1);
}

int BarMaximum(HWND progress)
{
    // With FALSE, PBM_GETRANGE answers with the range's upper limit.
    return (int)Ask(GetDlgItem(progress, IDC_PROGRESS), PBM_GETRANGE, FALSE, 0, -1);
}

void ControlText(HWND dialog, int id, wchar_t *text, int capacity)
{
    // Cleared first, so the buffer still holds an empty string when the message times out.
    text[0] = L'\0';
    Ask(GetDlgItem(dialog, id), WM_GETTEXT, capacity, (LPARAM)text, 0);
}

PROCESS_INFORMATION StartIn(const wchar_t *exe, const wchar_t *folder, HANDLE job)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    wchar_t commandLine[MAX_PATH + 2];
    // Quoting keeps a path with spaces as one argument; the path must fit in MAX_PATH characters.
    wsprintfW(commandLine, L"\"%s\"", exe);
    // Suspended until it is in the job, so that nothing it starts escapes.
    DWORD flags = job ? CREATE_SUSPENDED : 0;
    // On failure the structure comes back zeroed, so callers test hProcess for NULL.
    if (!CreateProcessW(exe, commandLine, NULL, NULL, FALSE, flags, NULL, folder, &startup, &process))
        return {};
    if (job) {
        AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
    }
    return process;
}
