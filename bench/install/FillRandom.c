/* Writes COUNT files of SIZE bytes each, named PREFIX0.bin, PREFIX1.bin, ..., of
 * pseudo-random bytes that nothing compresses and no file system keeps sparse: a fixed
 * xorshift64* generator, so the same call gives the same files, at the speed of the disk.
 *   fill-random PREFIX COUNT SIZE */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: fill-random PREFIX COUNT SIZE\n");
        return 2;
    }
    const long count = atol(argv[2]);
    const long long size = atoll(argv[3]);
    static uint64_t buffer[1 << 17]; /* 1 MB */
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (long i = 0; i < count; ++i) {
        char name[4096];
        snprintf(name, sizeof(name), "%s%ld.bin", argv[1], i);
        FILE* file = fopen(name, "wb");
        if (!file) {
            perror(name);
            return 1;
        }
        for (long long left = size; left > 0;) {
            for (size_t k = 0; k < sizeof(buffer) / sizeof(buffer[0]); ++k) {
                state ^= state >> 12;
                state ^= state << 25;
                state ^= state >> 27;
                buffer[k] = state * 0x2545F4914F6CDD1Dull;
            }
            const size_t n = left < (long long)sizeof(buffer) ? (size_t)left : sizeof(buffer);
            if (fwrite(buffer, 1, n, file) != n) {
                perror(name);
                return 1;
            }
            left -= (long long)n;
        }
        if (fclose(file) != 0) {
            perror(name);
            return 1;
        }
    }
    return 0;
}
