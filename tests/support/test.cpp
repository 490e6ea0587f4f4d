/*
 * A small test harness. ok_ counts passes and failures and prints each failure with its file name
 * and line; skip reports a case that cannot run; RunTests picks cases from the command line, runs
 * them in table order and prints the totals. RunTests first places the process in a kill-on-close
 * job. It also records the running case's name and whether that case runs alone, both of which
 * skip reads.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "test.h"

static int passed, failed;
static const char *currentCase;
static bool aloneInRun;

void ok_(const char *file, int line, bool condition, const char *format, ...)
{
    if (condition) {
        passed++;
        return;
    }
    failed++;
    // Only '/' is treated as a separator, so a path written with backslashes is printed whole.
    const char *name = strrchr(file, '/');
    printf("%s:%d: Test failed: ", name ? name + 1 : file, line);
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

void skip(const char *reason)
{
    if (aloneInRun)
        printf("skipped: %s: %s\n", currentCase, reason);
    else
        ok(false, "%s skips (%s) in a run of several cases: run it as a test of its own", currentCase, reason);
    fflush(stdout);
}

HANDLE CreateKillOnCloseJob()
{
    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// Processes that outlive a test hold its output pipe, and the test runner
// then waits for them: whatever this run starts is ended when it ends.
static void EndDescendantsWithRun()
{
    HANDLE job = CreateKillOnCloseJob();
    ok(AssignProcessToJobObject(job, GetCurrentProcess()), "cannot join a job: error %lu", GetLastError());
    // The handle stays open until the process ends, and the job's processes with it.
}

static bool Excepted(const char *name, int argc, char **argv)
{
    // The names to leave out start after "--except" in argv[1].
    for (int i = 2; i < argc; i++)
        if (!strcmp(argv[i], name))
            return true;
    return false;
}

static bool Known(const char *name, const TestCase *tests, int count)
{
    for (int i = 0; i < count; i++)
        if (!strcmp(tests[i].name, name))
            return true;
    return false;
}

int RunTests(int argc, char **argv, const TestCase *tests, int count)
{
    EndDescendantsWithRun();
    // With no arguments every case runs. "prog dialog" runs only that case. "prog --except dialog"
    // runs all the others, and a name after "--except" that matches no case counts as a failure.
    bool except = argc > 1 && !strcmp(argv[1], "--except");
    const char *only = argc > 1 && !except ? argv[1] : NULL;
    aloneInRun = only != NULL;
    for (int i = 2; except && i < argc; i++)
        ok(Known(argv[i], tests, count), "no case named '%s' to leave out", argv[i]);
    int ran = 0;
    for (int i = 0; i < count; i++) {
        if ((only && strcmp(only, tests[i].name)) || (except && Excepted(tests[i].name, argc, argv)))
            continue;
        printf("%s\n", tests[i].name);
        fflush(stdout);
        currentCase = tests[i].name;
        tests[i].run();
        ran++;
    }
    // Fails if an argv[1] name matches no case, and also if every case was excepted.
    ok(ran > 0, "no case named '%s'", only ? only : "");
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
