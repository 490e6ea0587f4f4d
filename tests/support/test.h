#pragma once
#include <windows.h>

// Checks in the manner of Wine's conformance tests: a failed ok() prints
// where and what; the run ends with "N passed, M failed".
void ok_(const char *file, int line, bool condition, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
#define ok(condition, ...) ok_(__FILE__, __LINE__, (condition), __VA_ARGS__)

// The running case cannot run on this build: says so in the line that CTest
// reads as a skip. Only a case run alone may skip; in a run of several cases
// a skip would hide the others, so there it counts as a failure.
void skip(const char *reason);

// A job whose processes all end when its last handle closes.
HANDLE CreateKillOnCloseJob();

struct TestCase {
    const char *name;
    void (*run)();
};

// Runs the case named in argv[1], or every case but those named after
// "--except", or every case. Every process that the run starts, and those
// they start, end with it. Returns the exit code.
int RunTests(int argc, char **argv, const TestCase *tests, int count);
#define RUN_TESTS(argc, argv, tests) RunTests((argc), (argv), (tests), sizeof(tests) / sizeof((tests)[0]))
