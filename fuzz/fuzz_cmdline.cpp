/*
 * fuzz_cmdline.cpp: command lines. The input is the command line after the
 * program name, its words separated by NUL bytes; the tool parses it and runs
 * what it asks for against the simulated driver's embedded default.
 */
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::runTool(fuzz::splitWords(data, size, '\0'));
    return 0;
}
