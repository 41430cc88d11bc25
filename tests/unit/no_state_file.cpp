/*
 * The unit tests drive the simulated driver inside their own process and
 * expect it as it is at start: they never read or write a state file, however
 * they are run (QIRT_SIM_STATE is set before any test can call the driver).
 */
#include <stdlib.h>

namespace {

struct NoStateFile {
    NoStateFile()
    {
        setenv("QIRT_SIM_STATE", "off", 1);
    }
};

const NoStateFile kNoStateFile;

} // namespace
