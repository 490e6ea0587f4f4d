// Samples a Linux machine's memory every PERIOD_MS for a timeline: one line
// per sample, "<ms since the epoch> <MemFree> <Cached> <MemAvailable>
// <swap used> <FILE's pages in the cache>", all in KiB, until it is killed.
// The file's pages are counted with mincore, which brings none of them in.
// usage: sampler FILE PERIOD_MS
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

static long long Meminfo(const char *text, const char *name)
{
    const char *line = strstr(text, name);
    return line ? atoll(line + strlen(name)) : -1;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    int fd = open(argv[1], O_RDONLY);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0)
        return 3;
    size_t size = (size_t)status.st_size, pages = (size + 4095) / 4096;
    void *file = mmap(NULL, size, PROT_READ, MAP_SHARED, fd, 0);
    unsigned char *resident = malloc(pages);
    if (file == MAP_FAILED || !resident)
        return 3;
    long period = atol(argv[2]);
    struct timespec pause = {period / 1000, period % 1000 * 1000000};
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (;;) {
        char text[8192];
        FILE *meminfo = fopen("/proc/meminfo", "r");
        size_t length = meminfo ? fread(text, 1, sizeof text - 1, meminfo) : 0;
        if (meminfo)
            fclose(meminfo);
        text[length] = 0;
        size_t inCache = 0;
        if (mincore(file, size, resident) == 0)
            for (size_t i = 0; i < pages; i++)
                inCache += resident[i] & 1;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        printf("%lld %lld %lld %lld %lld %zu\n", now.tv_sec * 1000LL + now.tv_nsec / 1000000,
               Meminfo(text, "\nMemFree:"), Meminfo(text, "\nCached:"), Meminfo(text, "\nMemAvailable:"),
               Meminfo(text, "\nSwapTotal:") - Meminfo(text, "\nSwapFree:"), inCache * 4);
        nanosleep(&pause, NULL);
    }
}
