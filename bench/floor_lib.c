/*
 * floor_lib.c: the library of the benchmark's floor program. It stands for
 * the platform library at its cheapest: one function, which writes a record
 * back into the caller's memory the way an OUT parameter comes back.
 */
#include <stddef.h>
#include <string.h>

__attribute__((visibility("default"))) void qirtcli_bench_floor_receive(void *record, size_t size)
{
    memset(record, 0, size);
}
