/*
 * qirtcli_stack_guard.h: the guard word of the tool's frame guards. The word
 * itself (__stack_chk_guard) and the hook (__stack_chk_fail) are the
 * compiler's names, hidden in the tool; this is how the word is made.
 */
#ifndef QIRTCLI_STACK_GUARD_H
#define QIRTCLI_STACK_GUARD_H

#include <stdint.h>

/* Stack protection: where the guard word of the tool's frame guards came from, best first. */
enum {
    STACK_GUARD_AT_RANDOM = 0, /* the kernel's random bytes for the process (AT_RANDOM) */
    STACK_GUARD_URANDOM = 1,   /* the kernel's random device */
    STACK_GUARD_MIXED = 2      /* the clocks, the process id and addresses, mixed */
};

/*
 * Makes a guard word from the first source that works: the 16 bytes at
 * atRandom (NULL: none), else the device urandomPath, else the mix. Its low
 * byte is zero. Returns the source, one of STACK_GUARD_*.
 */
int stack_guard_word(const unsigned char *atRandom, const char *urandomPath, uintptr_t *word);

#endif /* QIRTCLI_STACK_GUARD_H */
