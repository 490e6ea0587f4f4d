// Stands in for a player's other program, a browser left open: it holds MIB
// of data of its own, looks at a word of every page every 200 ms, and on
// SIGUSR1 checks all of it and exits 0 if it is intact. Given a FILE, it
// also reads a byte of each of its pages every 200 ms, as a desktop's
// programs keep running their code: pages that the kernel counts as
// available but must read back if it drops them. Built for the virtual
// machine's Linux, not for Windows.
// usage: other_program MIB READY_FILE [FILE]
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

static volatile sig_atomic_t asked;

static void OnUsr1(int signal)
{
    (void)signal;
    asked = 1;
}

static uint64_t Expected(size_t word)
{
    return word * 0x9E3779B97F4A7C15ull + 1;
}

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    size_t bytes = (size_t)atoi(argv[1]) << 20, words = bytes / 8, pageWords = 4096 / 8;
    uint64_t *data = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return 3;
    for (size_t i = 0; i < words; i++)
        data[i] = Expected(i);
    const volatile char *file = NULL;
    size_t fileBytes = 0;
    if (argc == 4) {
        int fd = open(argv[3], O_RDONLY);
        struct stat status;
        if (fd < 0 || fstat(fd, &status) != 0)
            return 3;
        fileBytes = (size_t)status.st_size;
        file = mmap(NULL, fileBytes, PROT_READ, MAP_SHARED, fd, 0);
        if (file == MAP_FAILED)
            return 3;
    }
    signal(SIGUSR1, OnUsr1);
    FILE *ready = fopen(argv[2], "w");
    fclose(ready);

    struct timespec period = {0, 200 * 1000 * 1000};
    while (!asked) {
        for (size_t i = 0; i < words; i += pageWords) {
            if (data[i] != Expected(i)) {
                printf("other program: word %zu changed\n", i);
                return 1;
            }
        }
        for (size_t offset = 0; offset < fileBytes; offset += 4096)
            (void)file[offset];
        nanosleep(&period, NULL);
    }
    for (size_t i = 0; i < words; i++) {
        if (data[i] != Expected(i)) {
            printf("other program: word %zu changed\n", i);
            return 1;
        }
    }
    printf("other program: %s MiB intact\n", argv[1]);
    return 0;
}
