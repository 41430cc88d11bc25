/*
 * sim_state.h: what the simulated driver keeps from one run to the next.
 *
 * A real driver keeps its sniffer, tracer, ECN settings and cleaned counters
 * while the host runs; ours keeps them in a state file. The store holds one
 * JSON value per scope (an uplink name, or "adapter 0000:3b:00") and key (the
 * feature: "sniffer", "fwTracer", ...), in a section of the file for the
 * driver it describes (the embedded default, or a scenario by its path).
 *
 * Where the file is (QIRT_SIM_STATE):
 *   unset or empty  the embedded default keeps its state in
 *                   $XDG_RUNTIME_DIR/qirtcli-sim/state.json (else
 *                   /tmp/qirtcli-sim-<uid>/state.json); a run with a scenario
 *                   named (QIRT_SIM_SCENARIO) keeps none: each such run starts
 *                   from what the scenario says
 *   "off"           no state is kept: every run starts afresh
 *   "on"            the default file, for a scenario too
 *   anything else   the path of the state file
 *
 * The file is read on the first call of a handler that keeps state, never
 * in a run that makes no such call. From then on the run holds an exclusive
 * lock (flock on "<file>.lock") until the process ends, so the read, the
 * changes and the writes of concurrent runs never interleave. A change is
 * written at once, through "<file>.tmp" renamed over the file, so the file
 * is always whole. The directory the library makes is 0700, the files 0600;
 * a symbolic link, a file or directory of another user, or a state file that
 * is not the library's JSON stops the run with a message on standard error
 * and exit status 2, as a broken scenario does.
 */
#ifndef SIM_STATE_H
#define SIM_STATE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "sim_driver.h"

namespace sim {
namespace state {

/* The value kept for key under scope, or nullptr (also when no state is kept). */
const json *get(const std::string &scope, const char *key);

/* Keeps value for key under scope; the file is rewritten when the value differs from the one kept. */
void put(const std::string &scope, const char *key, const json &value);

/* A record kept by its field names: applied over *record when one is kept (returns whether one was). */
bool getRecord(const std::string &scope, const char *key, const FieldTable &table, void *record, uint32_t size);
void putRecord(const std::string &scope, const char *key, const FieldTable &table, const void *record, uint32_t size);

/* Bytes kept as a hex string: copied when one of exactly size bytes is kept (returns whether one was). */
bool getBytes(const std::string &scope, const char *key, void *data, size_t size);
void putBytes(const std::string &scope, const char *key, const void *data, size_t size);

/* A text or a flag kept for key under scope: copied when one is kept (returns whether one was); a kept value of another
 * type is badValue. */
bool getText(const std::string &scope, const char *key, std::string &text);
bool getFlag(const std::string &scope, const char *key, bool &flag);
/* Keeps a text, a flag or a number for key under scope, as put does. */
void putText(const std::string &scope, const char *key, const std::string &text);
void putFlag(const std::string &scope, const char *key, bool flag);
void putNumber(const std::string &scope, const char *key, uint64_t number);

/* Stops the run: the value kept for key under scope is not one the driver keeps. */
[[noreturn]] void badValue(const std::string &scope, const char *key);

/* The scope of an adapter: "adapter ssss:bb:dd". */
std::string adapterScope(const qirt_en_MgmtIFPciAddr &pci);

} // namespace state
} // namespace sim

#endif /* SIM_STATE_H */
