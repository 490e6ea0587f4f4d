#include <windows.h>
#include <stdio.h>

#include "app/memory_check.h"

// Prints what GlobalMemoryStatusEx reports, in MiB, and whether the
// program's start-up would warn of too little memory with it.

int main()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        printf("GlobalMemoryStatusEx failed: error %lu\n", GetLastError());
        return 1;
    }
    const DWORDLONG MIB = 1024 * 1024;
    printf("ullTotalPhys %llu ullAvailPhys %llu ullTotalPageFile %llu ullAvailPageFile %llu (MiB); warning: %s\n",
           status.ullTotalPhys / MIB, status.ullAvailPhys / MIB, status.ullTotalPageFile / MIB,
           status.ullAvailPageFile / MIB, IsShortOfMemory(status.ullTotalPhys) ? "yes" : "no");
    return 0;
}
