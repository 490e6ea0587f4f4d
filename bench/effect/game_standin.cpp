#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Stands in for the game starting: reads client_gamelogic.dat from the
// current folder from start to end with ReadFile, 1 MiB at a time, and
// builds its own working set of WORKING_SET_MIB as it goes, a byte written
// in every page, in step with the file, as a game fills its memory from its
// data. Then it is ready; it prints the seconds that took, the MiB read, and
// what the system paged meanwhile: major faults, MiB read from disks (swap
// included), pages swapped in and out (from Linux's /proc/vmstat under
// Wine, -1 elsewhere). Given a QUIT_FILE, it then keeps its memory until
// that file exists, as a game keeps running.
// usage: game_standin [WORKING_SET_MIB [QUIT_FILE]]

static const DWORD CHUNK = 1024 * 1024;
static const SIZE_T PAGE = 4096;

struct Paging {
    long long majorFaults, kibReadFromDisk, swappedIn, swappedOut;
};

static Paging ReadPaging()
{
    Paging paging = {-1, -1, -1, -1};
    FILE *vmstat = fopen("Z:\\proc\\vmstat", "r");
    if (!vmstat)
        return paging;
    char name[64];
    long long value;
    while (fscanf(vmstat, "%63s %lld", name, &value) == 2) {
        if (!strcmp(name, "pgmajfault"))
            paging.majorFaults = value;
        else if (!strcmp(name, "pgpgin"))
            paging.kibReadFromDisk = value;
        else if (!strcmp(name, "pswpin"))
            paging.swappedIn = value;
        else if (!strcmp(name, "pswpout"))
            paging.swappedOut = value;
    }
    fclose(vmstat);
    return paging;
}

static long long Since(long long before, long long after)
{
    return before < 0 || after < 0 ? -1 : after - before;
}

int main(int argc, char **argv)
{
    SIZE_T workingSet = argc > 1 ? (SIZE_T)atoi(argv[1]) * CHUNK : 0;
    const char *quitFile = argc > 2 ? argv[2] : NULL;
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Paging before = ReadPaging();

    HANDLE file = CreateFileW(L"client_gamelogic.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
        printf("cannot open client_gamelogic.dat: error %lu\n", GetLastError());
        return 1;
    }
    BYTE *memory = workingSet ? (BYTE *)VirtualAlloc(NULL, workingSet, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE) : NULL;
    if (workingSet && !memory) {
        printf("cannot allocate %lu MiB: error %lu\n", (unsigned long)(workingSet / CHUNK), GetLastError());
        return 1;
    }
    static BYTE buffer[CHUNK];
    ULONGLONG total = 0;
    SIZE_T touched = 0;
    DWORD got;
    while (ReadFile(file, buffer, CHUNK, &got, NULL) && got > 0) {
        total += got;
        // As much of the working set as the share of the file read so far.
        SIZE_T due = size.QuadPart ? (SIZE_T)(workingSet * (double)total / size.QuadPart) : workingSet;
        for (; touched < due; touched += PAGE)
            memory[touched] = buffer[(touched / PAGE) % CHUNK];
    }
    for (; touched < workingSet; touched += PAGE)
        memory[touched] = 1;
    CloseHandle(file);

    Paging after = ReadPaging();
    QueryPerformanceCounter(&end);
    long long kibRead = Since(before.kibReadFromDisk, after.kibReadFromDisk);
    printf("%.3f %llu %lld %lld %lld %lld\n", (double)(end.QuadPart - start.QuadPart) / frequency.QuadPart, total / CHUNK,
           Since(before.majorFaults, after.majorFaults), kibRead < 0 ? -1 : kibRead / 1024,
           Since(before.swappedIn, after.swappedIn), Since(before.swappedOut, after.swappedOut));
    fflush(stdout);
    while (quitFile && GetFileAttributesA(quitFile) == INVALID_FILE_ATTRIBUTES)
        Sleep(100);
    return 0;
}
