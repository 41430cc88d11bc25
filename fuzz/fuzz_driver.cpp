/*
 * fuzz_driver.cpp: driver answers. The input is a command line (words
 * separated by blanks) up to the first line feed, then the script of the
 * hostile driver (libvmkmgmt/sim_hostile.cpp), which decides the result, the
 * status and the bytes of every answer of the run, the start-up's uplink list
 * included.
 */
#include <string.h>

#include "fuzz_harness.h"
#include "sim_hostile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *eol = static_cast<const uint8_t *>(memchr(data, '\n', size));
    const size_t lineLen = eol != nullptr ? static_cast<size_t>(eol - data) : size;
    const uint8_t *script = eol != nullptr ? eol + 1 : data + size;
    sim_SetHostileInput(script, size - (eol != nullptr ? lineLen + 1 : lineLen));
    fuzz::runTool(fuzz::splitWords(data, lineLen, ' '));
    sim_SetHostileInput(nullptr, 0);
    return 0;
}
