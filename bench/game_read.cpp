#include <windows.h>
#include <stdio.h>

// Stands in for the game loading its data: reads client_gamelogic.dat from
// the current folder from start to end with ReadFile, 1 MiB at a time, and
// prints the seconds it took and the MiB read.

static const DWORD CHUNK = 1024 * 1024;

int main()
{
    HANDLE file = CreateFileW(L"client_gamelogic.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("cannot open client_gamelogic.dat: error %lu\n", GetLastError());
        return 1;
    }
    static BYTE buffer[CHUNK];
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    ULONGLONG total = 0;
    DWORD got;
    while (ReadFile(file, buffer, CHUNK, &got, NULL) && got > 0)
        total += got;
    QueryPerformanceCounter(&end);
    CloseHandle(file);
    printf("%.3f %llu\n", (double)(end.QuadPart - start.QuadPart) / frequency.QuadPart, total / CHUNK);
    return 0;
}
