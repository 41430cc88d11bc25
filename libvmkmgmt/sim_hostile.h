/*
 * sim_hostile.h: the hostile driver, a test-only mode of the simulated
 * driver in which a script of bytes (a fuzzer's input) decides every answer.
 *
 * sim_SetHostileInput(data, size) arms the mode for one run of the tool and
 * starts a new run (call counts start again); sim_SetHostileInput(nullptr, 0)
 * turns it off. The bytes are read in call order; once they are used up the
 * driver answers honestly again. The script is described in sim_hostile.cpp.
 */
#ifndef SIM_HOSTILE_H
#define SIM_HOSTILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sim_SetHostileInput(const uint8_t *data, size_t size);

/* How many calls one callback gets in one run before the hostile driver answers every further one with failure. */
#define SIM_HOSTILE_MAX_CALLS_PER_CALLBACK 64

#ifdef __cplusplus
}
#endif

#endif /* SIM_HOSTILE_H */
