#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Stands in for the game starting: reads client_gamelogic.dat from the
// current folder with ReadFile and builds its own working set of
// WORKING_SET_MIB as it goes, a byte written in every page, in step with
// what it has read, as a game fills its memory from its data. It reads
// either the whole file from start to end, 1 MiB at a time (a sweep), or,
// with --scatter, records spread over the file in an order unrelated to
// their position, as a game reads its archive in the order its world needs
// them: each record 16 to 256 KiB (log-uniform, as compressed textures,
// meshes and sounds run), together about SHARE_PERCENT of the file. The
// records come from a fixed seed, so every start reads the same ones. Then
// it is ready; it prints the seconds that took, the MiB read, and what the
// system paged meanwhile: major faults, MiB read from disks (swap included),
// pages swapped in and out (from Linux's /proc/vmstat under Wine, -1
// elsewhere). Given a QUIT_FILE, it then keeps its memory until that file
// exists, as a game keeps running.
// usage: game_standin [--scatter SHARE_PERCENT] [WORKING_SET_MIB [QUIT_FILE]]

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

// The game's memory, filled in step with its reading.
struct WorkingSet {
    BYTE *memory;
    SIZE_T size, touched;
};

static void FillWorkingSet(WorkingSet *set, double shareDone)
{
    SIZE_T due = (SIZE_T)(set->size * shareDone);
    for (; set->touched < due && set->touched < set->size; set->touched += PAGE)
        set->memory[set->touched] = (BYTE)set->touched;
}

static ULONGLONG ReadSweep(HANDLE file, ULONGLONG size, WorkingSet *set)
{
    static BYTE buffer[CHUNK];
    ULONGLONG total = 0;
    DWORD got;
    while (ReadFile(file, buffer, CHUNK, &got, NULL) && got > 0) {
        total += got;
        FillWorkingSet(set, size ? (double)total / size : 1.0);
    }
    return total;
}

struct Record {
    ULONGLONG offset;
    DWORD length;
};

// xorshift64: the same records on every run and every system.
static ULONGLONG Random(ULONGLONG *state)
{
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    return *state;
}

static double Uniform(ULONGLONG *state)
{
    return (Random(state) >> 11) * (1.0 / 9007199254740992.0);
}

static ULONGLONG ReadScattered(HANDLE file, ULONGLONG size, int sharePercent, WorkingSet *set)
{
    const double MIN_RECORD = 16 * 1024, MAX_RECORD = 256 * 1024;
    ULONGLONG state = 0x9E3779B97F4A7C15ull;
    // Walk the file as a row of records of random sizes and keep each with
    // the share's chance, then shuffle what was kept.
    SIZE_T capacity = (SIZE_T)(size / (SIZE_T)MIN_RECORD) + 1, count = 0;
    Record *records = (Record *)HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(Record));
    ULONGLONG wanted = 0;
    for (ULONGLONG offset = 0; offset < size;) {
        DWORD length = (DWORD)(MIN_RECORD * pow(MAX_RECORD / MIN_RECORD, Uniform(&state))) & ~(DWORD)4095;
        if (length > size - offset)
            length = (DWORD)(size - offset);
        if (Uniform(&state) * 100 < sharePercent) {
            records[count++] = {offset, length};
            wanted += length;
        }
        offset += length;
    }
    for (SIZE_T i = count; i > 1; i--) {
        SIZE_T j = (SIZE_T)(Random(&state) % i);
        Record swap = records[i - 1];
        records[i - 1] = records[j];
        records[j] = swap;
    }
    static BYTE buffer[(SIZE_T)MAX_RECORD];
    ULONGLONG total = 0;
    for (SIZE_T i = 0; i < count; i++) {
        LARGE_INTEGER at;
        at.QuadPart = (LONGLONG)records[i].offset;
        DWORD got = 0;
        if (!SetFilePointerEx(file, at, NULL, FILE_BEGIN) || !ReadFile(file, buffer, records[i].length, &got, NULL))
            break;
        total += got;
        FillWorkingSet(set, wanted ? (double)total / wanted : 1.0);
    }
    HeapFree(GetProcessHeap(), 0, records);
    return total;
}

int main(int argc, char **argv)
{
    int sharePercent = 0;
    if (argc > 2 && !strcmp(argv[1], "--scatter")) {
        sharePercent = atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    WorkingSet set = {NULL, argc > 1 ? (SIZE_T)atoi(argv[1]) * CHUNK : 0, 0};
    const char *quitFile = argc > 2 ? argv[2] : NULL;
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Paging before = ReadPaging();

    HANDLE file = CreateFileW(L"client_gamelogic.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, sharePercent ? FILE_FLAG_RANDOM_ACCESS : FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
        printf("cannot open client_gamelogic.dat: error %lu\n", GetLastError());
        return 1;
    }
    set.memory = set.size ? (BYTE *)VirtualAlloc(NULL, set.size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE) : NULL;
    if (set.size && !set.memory) {
        printf("cannot allocate %lu MiB: error %lu\n", (unsigned long)(set.size / CHUNK), GetLastError());
        return 1;
    }
    ULONGLONG total = sharePercent ? ReadScattered(file, size.QuadPart, sharePercent, &set)
                                   : ReadSweep(file, size.QuadPart, &set);
    FillWorkingSet(&set, 1.0);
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
