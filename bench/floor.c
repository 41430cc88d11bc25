/*
 * floor.c: what one run of qirtcli cannot cost less than. A process that
 * loads one shared library besides the C library and calls it; given a
 * size in bytes, it also has the library write that many bytes into fresh
 * memory of its own, as the -r statistics records come back whole.
 *
 *   qirtcli_bench_floor [BYTES]
 */
#include <stdio.h>
#include <stdlib.h>

void qirtcli_bench_floor_receive(void *record, size_t size);

int main(int argc, char **argv)
{
    const size_t size = argc > 1 ? strtoul(argv[1], NULL, 10) : 0;
    if (size == 0) {
        char byte = 1;
        qirtcli_bench_floor_receive(&byte, sizeof(byte));
        return byte;
    }
    char *record = malloc(size);
    if (record == NULL) {
        fprintf(stderr, "qirtcli_bench_floor: cannot allocate %zu bytes\n", size);
        return 1;
    }
    qirtcli_bench_floor_receive(record, size);
    const int status = record[size - 1];
    free(record);
    return status;
}
