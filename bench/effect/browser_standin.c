// Stands in for a browser left open on the player's PC: it fills MIB of
// memory of its own, says so by creating READY_FILE, and then sits idle.
// At every SIGUSR1 the player comes back to it: it reads a word of every
// page and prints how long that took and the major faults it cost, as
// "back <ms> <major faults>". Built for Linux (the virtual machine's), not
// for Windows: the browser is the player's own, not the game's.
// usage: browser_standin MIB READY_FILE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>

static volatile sig_atomic_t asked;

static void OnUsr1(int signal)
{
    (void)signal;
    asked = 1;
}

static double Milliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

static long MajorFaults(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_majflt;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    size_t bytes = (size_t)atoi(argv[1]) << 20, words = bytes / 8, pageWords = 4096 / 8;
    uint64_t *data = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return 3;
    // Every word differs, so that no page is all zeros.
    for (size_t i = 0; i < words; i++)
        data[i] = i * 0x9E3779B97F4A7C15ull + 1;
    // SIGUSR1 is held back except while it waits, so none can come between
    // its look at the flag and the wait, and be missed.
    sigset_t usr1, waiting;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &waiting);
    sigdelset(&waiting, SIGUSR1);
    struct sigaction action = {.sa_handler = OnUsr1};
    sigaction(SIGUSR1, &action, NULL);
    FILE *ready = fopen(argv[2], "w");
    if (!ready)
        return 3;
    fclose(ready);
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (;;) {
        while (!asked)
            sigsuspend(&waiting);
        asked = 0;
        double start = Milliseconds();
        long faults = MajorFaults();
        const volatile uint64_t *view = data;
        for (size_t i = 0; i < words; i += pageWords)
            (void)view[i];
        printf("back %.1f %ld\n", Milliseconds() - start, MajorFaults() - faults);
    }
}
