/*
 * fuzz_harness.h: runs qirtcli in the fuzzer's process, one command line at
 * a time, against the simulated driver, and checks what every run must hold
 * whatever the input:
 *
 *   - the exit status is 0, 1 or 64;
 *   - once the envelope opened, standard output from its first line on is
 *     one well-formed XML document (xml_check.h) that ends with the
 *     envelope's closing line: every element opened is closed, no byte XML
 *     cannot carry;
 *   - no file descriptor stays open after the run;
 *   - (by the sanitizers and the fuzzer) no invalid access, undefined
 *     behaviour or lost block.
 *
 * The tool's blocks (new (std::nothrow), qirtcli_zeroed_block) above 256 KiB
 * fail, as on a host with little memory: the driver's answers choose the size
 * of some blocks (the CR dump's arrays, a growing report), and the tool must
 * take the failure; it also keeps the runs short. A first word "@N" (N up to three
 * digits) is not given to the tool: the N-th block of the run fails.
 *
 * The run's working directory is a private temporary directory, emptied
 * after every run, and every "/" of the command line becomes "_", so the
 * dump files of -f can land nowhere else. It is sticky and writable by
 * everyone, and every run finds there the files of the dump-file rules
 * (src/qirtcli_en_mgmt_dump_file.h), for a -f to name:
 *
 *   victim   a file of known content;
 *   theirs   a link to victim that belongs to another user (nobody; only
 *            when the fuzzer runs as root): never followed, so victim must
 *            keep its content;
 *   mine     the fuzzer's own link to mine.out: followed;
 *   locked   a file of known content that the harness holds locked, as a
 *            dump in another run would: a dump into it fails, and it must
 *            keep its content;
 *   stdout   a link to the run's standard output: refused.
 *
 * The fuzz build of the tool ends a dump after 8 empty pieces in a row
 * (QIRTCLI_DUMP_EMPTY_PIECES_MAX) instead of 1000, so that the hostile
 * driver, which answers at most SIM_HOSTILE_MAX_CALLS_PER_CALLBACK calls
 * of one callback, can reach that end.
 */
#ifndef QIRTCLI_FUZZ_HARNESS_H
#define QIRTCLI_FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace fuzz {

/*
 * Runs qirtcli with these words after the program name (less a first "@N") and returns its exit
 * status; aborts with a message when a check fails.
 */
int runTool(const std::vector<std::string> &line);

/* Splits bytes into words at every separator byte (at most kMaxWords words). */
std::vector<std::string> splitWords(const uint8_t *data, size_t size, char separator);

const size_t kMaxWords = 64;

} // namespace fuzz

#endif
