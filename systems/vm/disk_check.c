// Checks the hard-disk model from inside the guest: reads its system disk
// with O_DIRECT, so that neither the page cache nor the kernel's read-ahead
// stands between, and prints what each kind of read cost beside what the
// model's formula gives for the same reads, one tab-separated line a row:
// "name, measured, formula, unit".
//   in order        4 KiB reads in order, which the model serves from its
//                   read-ahead at almost no cost
//   sequential      MB/s over 256 MiB in 1 MiB reads, and through the page
//                   cache (the kernel's own read-ahead, as programs read)
//   random 4 KiB / 64 KiB within the first 1 GiB (a game's file), and
//   across the whole system disk: mean ms over ROUNDS reads
//   with a SWAP_DEVICE, which the model places at the end of the disk:
//   64 KiB reads taking turns between the two, each a long seek
// The expected time of a read is a seek by the distance from where the last
// one ended (0.8 + 11.5 sqrt(x) + 4.7 x ms, x the distance over the whole
// disk of DISK_GB) plus half a revolution at 7200 rpm, then its bytes at
// 150 MB/s. Built for the guest's Linux.
// usage: disk_check DEVICE DISK_GB ROUNDS [SWAP_DEVICE]
#define _GNU_SOURCE
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <linux/fs.h>
#include <time.h>
#include <unistd.h>

static const double RATE = 150e6, HALF_REV_MS = 60e3 / 7200 / 2;
static double diskBytes;

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

static double ExpectedMs(uint64_t head, uint64_t at, size_t length)
{
    double transfer = length / RATE * 1e3;
    if (at == head)
        return transfer;
    double x = fabs((double)at - (double)head) / diskBytes;
    return 0.8 + 11.5 * sqrt(x) + 4.7 * x + HALF_REV_MS + transfer;
}

static uint64_t state = 0x2545F4914F6CDD1Dull;
static uint64_t Random(void)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

static char *buffer;

static void ReadFrom(int fd, uint64_t at, size_t length)
{
    if (pread(fd, buffer, length, (off_t)at) != (ssize_t)length) {
        perror("pread");
        exit(1);
    }
}

static int fd;
static void ReadAt(uint64_t at, size_t length)
{
    ReadFrom(fd, at, length);
}

static void Report(const char *name, double measured, double expected, const char *unit)
{
    printf("%s\t%.3f\t%.3f\t%s\n", name, measured, expected, unit);
}

static int OpenDevice(const char *path, uint64_t *size)
{
    int device = open(path, O_RDONLY | O_DIRECT);
    if (device < 0 || ioctl(device, BLKGETSIZE64, size) < 0) {
        perror(path);
        exit(1);
    }
    return device;
}

// Random reads of LENGTH, aligned to it, within the first SPAN bytes.
static void RandomReads(const char *name, uint64_t span, size_t length, int rounds)
{
    uint64_t head = 0;
    ReadAt(head, length);
    head += length;
    double measured = 0, expected = 0;
    for (int i = 0; i < rounds; i++) {
        uint64_t at = Random() % (span / length) * length;
        double start = Now();
        ReadAt(at, length);
        measured += (Now() - start) * 1e3;
        expected += ExpectedMs(head, at, length);
        head = at + length;
    }
    Report(name, measured / rounds, expected / rounds, "ms");
}

// 64 KiB reads taking turns between the system disk, at the start of the
// model's disk, and swap, at its end.
static void AcrossToSwap(int swap, uint64_t systemSize, uint64_t swapSize, int rounds)
{
    const size_t LENGTH = 65536;
    uint64_t swapStart = (uint64_t)diskBytes - swapSize, head = 0;
    ReadAt(0, LENGTH);
    head = LENGTH;
    double measured = 0, expected = 0;
    for (int i = 0; i < rounds; i++) {
        int toSwap = i % 2 == 0;
        uint64_t at = Random() % ((toSwap ? swapSize : systemSize) / LENGTH) * LENGTH;
        uint64_t position = toSwap ? swapStart + at : at;
        double start = Now();
        ReadFrom(toSwap ? swap : fd, at, LENGTH);
        measured += (Now() - start) * 1e3;
        expected += ExpectedMs(head, position, LENGTH);
        head = position + LENGTH;
    }
    Report("64 KiB, system and swap in turn", measured / rounds, expected / rounds, "ms");
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: disk_check DEVICE DISK_GB ROUNDS [SWAP_DEVICE]\n");
        return 2;
    }
    diskBytes = atof(argv[2]) * 1e9;
    int rounds = atoi(argv[3]);
    uint64_t device = 0;
    fd = OpenDevice(argv[1], &device);
    if (posix_memalign((void **)&buffer, 4096, 1 << 20))
        return 1;

    // After one read that puts the head there.
    const uint64_t IN_ORDER_AT = 2ull << 30;
    ReadAt(IN_ORDER_AT, 4096);
    double inOrderStart = Now();
    for (int i = 1; i <= rounds; i++)
        ReadAt(IN_ORDER_AT + (uint64_t)i * 4096, 4096);
    Report("4 KiB reads in order", (Now() - inOrderStart) * 1e3 / rounds, 4096 / RATE * 1e3, "ms");

    const uint64_t SEQUENTIAL = 256ull << 20, START = 1ull << 30;
    ReadAt(START - (1 << 20), 1 << 20);
    double start = Now();
    for (uint64_t at = START; at < START + SEQUENTIAL; at += 1 << 20)
        ReadAt(at, 1 << 20);
    double seconds = Now() - start;
    Report("sequential, 1 MiB reads", SEQUENTIAL / seconds / 1e6, RATE / 1e6, "MB/s");

    // The same through the page cache, dropped first.
    int buffered = open(argv[1], O_RDONLY), drop = open("/proc/sys/vm/drop_caches", O_WRONLY);
    if (buffered < 0 || drop < 0 || write(drop, "3", 1) != 1) {
        perror("page cache");
        return 1;
    }
    start = Now();
    for (uint64_t at = START; at < START + SEQUENTIAL; at += 1 << 20)
        ReadFrom(buffered, at, 1 << 20);
    seconds = Now() - start;
    Report("sequential, through the cache", SEQUENTIAL / seconds / 1e6, RATE / 1e6, "MB/s");

    RandomReads("random 4 KiB, within 1 GiB", 1ull << 30, 4096, rounds);
    RandomReads("random 64 KiB, within 1 GiB", 1ull << 30, 65536, rounds);
    RandomReads("random 4 KiB, whole system disk", device, 4096, rounds);
    RandomReads("random 64 KiB, whole system disk", device, 65536, rounds);
    if (argc > 4) {
        uint64_t swapSize = 0;
        int swap = OpenDevice(argv[4], &swapSize);
        AcrossToSwap(swap, device, swapSize, rounds);
    }
    return 0;
}
