/*
 * policy_fixture.c: a program that breaks every rule of the ELF policy it can
 * (tests/elf_policy.py), so that the check shows it names each breach.
 * Built without PIE, RELRO and immediate binding, with an executable stack,
 * an RPATH, the C++ runtime as a shared library, an exported stack guard
 * word and hook, and one AVX2 instruction.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

uintptr_t __stack_chk_guard = 0x5a5a5a5a5a5a5a00u;

void __stack_chk_fail(void)
{
    abort();
}

int main(int argc, char **argv)
{
    (void)argv;
    if (argc > 1) {
        __asm__ volatile("vpxor %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
    }
    printf("%lu\n", (unsigned long)__stack_chk_guard);
    return 0;
}
