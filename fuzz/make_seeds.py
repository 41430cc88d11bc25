#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (fuzz/corpus/<target>/), named by their content.

  cmdline: the command line of every golden case (tests/cases/*.case), words separated by NUL bytes.
  driver:  for each operation a command line, then a line feed, then hostile-driver scripts
           (libvmkmgmt/sim_hostile.cpp): honest, the second call failing by result and by status,
           every record and text block filled with 0xff, patched, or cut short; the string-buffer
           descriptor sent back moved, resized or nulled.
  both:    runs whose first, second block fails (a first word "@N", see fuzz/fuzz_harness.h);
           dumps into the files of the harness's directory, -u with -n.
  driver:  also dumps that the driver keeps going with empty pieces, as many as end them and one fewer.

Run it from anywhere; existing seeds are kept (a name is the hash of the content). The corpora also
hold inputs the fuzzers found that add coverage, merged in with
  build/asan/fuzz/qirtcli_fuzz_<target> -merge=1 fuzz/corpus/<target> <the fuzzer's corpus>

  make_seeds.py --check --qirtcli build/asan/qirtcli --lib-dir build/asan
checks the command lines below against the tool itself (tests/lib/qirt_run.py, OptionTable): between
them they use every option of each of its option tables that it does not refuse, and none that no
table has; and every seed made from them is in the corpora. One line per check, then the tally.
"""
import argparse
import getopt
import glob
import hashlib
import os
import re
import shlex
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# One command line per operation and form.
DRIVER_LINES = [
    "-u", "-u -i", "-n vmnic4 -i", "-n vmnic4 -l", "-n vmnic4 -s", "-n vmnic4 -c", "-n vmnic4 -a",
    "-n vmnic4 -r", "-n vmnic4 -q", "-n vmnic4 -m", "-n vmnic4 -o", "-n vmnic4 -g", "-n vmnic4 -R -1",
    "-n vmnic4 -R 3", "-n vmnic4 -v 1", "-n vmnic4 --conn-track-hw -1", "-n vmnic4 --conn-track-vmk 3",
    "-n vmnic4 -S e", "-n vmnic4 -S q", "-n vmnic4 -S d", "-n vmnic4 -t -f ste.txt", "-n vmnic4 -D 5 -f rsc.bin",
    "-n vmnic4 -d -D 5 -f rsc.bin", "-n vmnic4 -D m", "-n vmnic4 -D M -I 2", "-n vmnic4 -j", "-n vmnic4 -F g",
    "-n vmnic4 -F x", "-n vmnic4 -F c", "-F g", "-F x", "-F c", "-n vmnic4 -T e", "-n vmnic4 -T d",
    "-n vmnic4 -T s", "-T s", "-A x", "-A t", "-e 0", "-e 0x1f", "-C", "-p 0000:3b:00.1",
    "-w 1 -x 0000:3b:00.0", "-n vmnic4 -E -p R_ROCE_NP -q", "-n vmnic4 -E -p R_ROCE_RP -g",
    "-n vmnic4 -E -p R_ROCE_NP -e", "-n vmnic4 -E -p R_ROCE_NP -d", "-n vmnic4 -E -p R_ROCE_NP -s -m 2",
    "-n vmnic5 -E -p R_ROCE_NP --stats-get", "-n vmnic5 -E -p R_ROCE_RP --stats-clr",
    "-n vmnic4 -i -l -s -c -a -r -q -m -o -g -j", "-h", "-n vmnic4 -E -h",
    "-n vmnic4 -D 0x1000 -I 1 -J 2 -O 3 -P 4 -V 5 -f rsc.bin",
    "-n vmnic4 -E -p R_ROCE_NP -s -t 1 --cnp-dscp 2 -m 1 -p 3",
    "-n vmnic4 -E -p R_ROCE_RP -s -r 1 -a 0 -T 300 -B 32000 -t 2 -R 40000 -A 5 -H 50 -g 11 -f 50 -m 1 -c 2 "
    "--dce-tcp-g 1000 -D 3 -p 4 -i 1000",
]
# The dump files of the harness's directory (fuzz/fuzz_harness.h) and -u with -n; for both targets.
DUMP_FILE_LINES = [
    "-n vmnic4 -t -f theirs", "-n vmnic4 -D 5 -f theirs", "-n vmnic4 -t -f locked", "-n vmnic4 -D 5 -f locked",
    "-n vmnic4 -t -f stdout", "-n vmnic4 -d -D 5 -f stdout", "-n vmnic4 -t -f mine", "-n vmnic4 -D 5 -f mine",
    "-n vmnic4 -u -S e", "-n vmnic5 -u -T s",
]
DRIVER_LINES += DUMP_FILE_LINES

# Scripts: the first call (the start-up's uplink list) is answered honestly unless said otherwise.
SCRIPTS = [
    b"",
    b"\x01",                       # the uplink list fails
    b"\x03\x03\xff",               # the uplink list all 0xff: 255 names without terminators
    b"\x03\x00\x01\x00\x04\x00\xff",  # the uplink list's count patched to 255 (one byte at 1024)
    b"\x00\x01",                   # the second call fails
    b"\x00\x02",                   # the second call: status VMK_OK forced
    b"\x00\x06",                   # the second call: status VMK_LIMIT_EXCEEDED
    b"\x00\x0a",                   # the second call: status VMK_NOT_SUPPORTED
    b"\x00\x0e",                   # the second call: status VMK_IS_ENABLED
    b"\x00\x12",                   # the second call: status VMK_IS_DISABLED
    b"\x00\x03\x03\xff\x03\xff\x03\xff",   # every parameter of the second call 0xff
    b"\x00\x03\x00\x02\x41",               # after the Param record a string buffer: all "A", written = bufferSize
    b"\x00\x03\x00\x06\x41\xff\xff\xff\xff",  # the block all "A", written = 0xffffffff
    b"\x00\x07\x00\x03\x00\x03\x00",   # second call: the records all 0, status VMK_LIMIT_EXCEEDED
    b"\x00\x03\x00\x01\x0d\x00\x1b[31m\xff\xc3\xa9\x00<&>\n",  # text: an escape, 0xff, a valid character
    b"\x00" + b"\x03\x03\xff\x03\xff\x03\xff" * 8,  # eight calls of all 0xff
    b"\x00" + b"\x00" * 8 + b"\x01",               # the tenth call fails
]

# The string-buffer descriptor the driver sends back, moved, resized or nulled (E & 8, 16, 32 in
# libvmkmgmt/sim_hostile.cpp); the tool must describe its own block again on its next call.
# RESOURCE_DUMP and RESOURCE_MENU: the Param record, the request, then the descriptor.
RSC_LINES = ["-n vmnic4 -D 5 -f rsc.bin", "-n vmnic4 -d -D 0x1000 -f rsc.bin", "-n vmnic4 -D m", "-n vmnic4 -D M"]
RSC_SCRIPTS = [
    b"\x00\x03\x00\x00\x10\x00\x00\x01\x00",      # bufferSize 65536
    b"\x00\x03\x00\x00\x10\xff\xff\xff\xff",      # bufferSize 0xffffffff
    b"\x00\x03\x00\x00\x08\x00\xf0",              # buffer 4096 bytes before the block
    b"\x00\x03\x00\x00\x08\x00\x10",              # buffer at the block's end
    b"\x00\x03\x00\x00\x20" + b"\x00" * 8,         # buffer null
    b"\x00\x03\x00\x00\x1c\x00\x10\x00\x00\x10\x00\x00\x00\x01\x00",  # written 4096, moved, 65536
    b"\x00" + b"\x03\x00\x00\x10\x00\x00\x01\x00" * 4,  # every call: bufferSize 65536
]
# The driver-rendered reports: the Param record (after an IN request for some), then the descriptor;
# with status VMK_LIMIT_EXCEEDED and text written the tool asks again with a larger block.
REPORT_LINES = ["-n vmnic4 -o", "-n vmnic4 -m", "-n vmnic4 -g", "-n vmnic4 -R -1", "-n vmnic4 -v 1"]
REPORT_SCRIPTS = [
    b"\x00\x03\x00\x10\x00\x00\x01\x00",                          # bufferSize 65536
    b"\x00\x07\x00\x14\x01\x00\x00\x00\x00\x00\x10\x00",          # too small, bufferSize 1 MiB
    b"\x00\x07\x00\x2c\x01\x00\x00\x00\x00\x00" + b"\x00" * 8,    # too small, buffer null
]

# Empty pieces with the more flag set, as many as end a dump in the fuzz build (8) and one fewer.
# Steering: the Param record kept, the chunk all NUL, the flag 1. Resource dump: the Param record
# kept, moreSegs (byte 40 of the request) 1, written 0, and the verdict VMK_OK.
EMPTY_STEERING = b"\x03\x00\x03\x00\x03\x01"
EMPTY_SEGMENT = b"\x27\x00\x01\x28\x00\x00\x01\x04\x00\x00\x00\x00\x00\x00\x00\x00"
EMPTY_PIECES = [("-n vmnic4 -t -f ste.txt", EMPTY_STEERING), ("-n vmnic4 -D 0x1000 -f rsc.bin", EMPTY_SEGMENT)]

# Runs whose N-th block fails ("@N" first), with the honest driver and with one that asks for more room.
BLOCK_LINES = [
    "@1 -n vmnic4 -D 5 -f rsc.bin", "@1 -n vmnic4 -D m", "@1 -n vmnic4 -D M -I 2", "@1 -n vmnic4 -R -1",
    "@2 -n vmnic4 -R -1", "@1 -n vmnic4 -g", "@1 -n vmnic4 -v 1", "@1 -n vmnic4 --conn-track-vmk 3", "@1 -n vmnic4 -o",
    "@1 -n vmnic4 -m", "@1 -C", "@2 -C", "@1 -n vmnic4 -C", "@1 -n " + "v" * 600, "@1 -n vmnic4 -I " + "5" * 600 + "k",
]
BLOCK_SCRIPTS = [b"", b"\x00\x06", b"\x00\x06\x06\x06"]


def case_seeds():
    """(target, bytes): the command line of every golden case."""
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "cases", "*.case"))):
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            for line in f:
                m = re.match(r"^args:\s?(.*)$", line.rstrip("\n"))
                if not m:
                    continue
                try:
                    words = shlex.split(m.group(1))
                except ValueError:
                    continue
                words = [w.replace("@WORKDIR@/", "").replace("@WORKDIR@", "x") for w in words]
                yield "cmdline", "\0".join(words).encode("utf-8", "surrogateescape")


def line_seeds():
    """(target, bytes): the seeds made from the command lines above."""
    for line in DRIVER_LINES:
        for script in SCRIPTS:
            yield "driver", line.encode() + b"\n" + script
    for lines, scripts in ((RSC_LINES, RSC_SCRIPTS), (REPORT_LINES, REPORT_SCRIPTS)):
        for line in lines:
            for script in scripts:
                yield "driver", line.encode() + b"\n" + script
    for line, piece in EMPTY_PIECES:
        for count in (7, 8):
            yield "driver", line.encode() + b"\n\x00" + piece * count
    for line in DUMP_FILE_LINES:
        yield "cmdline", line.replace(" ", "\0").encode()
    for line in BLOCK_LINES:
        yield "cmdline", line.replace(" ", "\0").encode()
        for script in BLOCK_SCRIPTS:
            yield "driver", line.encode() + b"\n" + script


def seed_path(target, data):
    return os.path.join(ROOT, "fuzz", "corpus", target, hashlib.sha1(data).hexdigest()[:16])


def write(target, data):
    os.makedirs(os.path.dirname(seed_path(target, data)), exist_ok=True)
    with open(seed_path(target, data), "wb") as f:
        f.write(data)


# --- the check ------------------------------------------------------------------------------------

def all_lines():
    """Every command line the seeds are made of, as words (without a first "@N")."""
    lines = DRIVER_LINES + RSC_LINES + REPORT_LINES + [line for line, _ in EMPTY_PIECES] + BLOCK_LINES
    return [[w for w in shlex.split(line) if not re.fullmatch(r"@\d+", w)] for line in lines]


class Tables:
    """The tool's option tables (qirt_run.OptionTable) as a scanner of command lines: which row of
    which table each option of a line is, the words before -E read as main options, the rest as ECN
    options up to -s, the rest as the set-parameters of the protocol given with -p."""

    def __init__(self, tables):
        self.tables = {t.table: t for t in tables}
        self.main, self.ecn = self.tables["main"], self.tables["ecn"]

    @staticmethod
    def getopt_tables(table):
        shortopts = "".join(letter + (":" if arg else "") for name, letter, arg, long_only, _ in table.rows
                            if letter and not long_only)
        return shortopts, [name + ("=" if arg else "") for name, _, arg, _, _ in table.rows if name]

    @staticmethod
    def row_of(table, opt):
        for row in table.rows:
            if (opt.startswith("--") and row[0] == opt[2:]) or (not opt.startswith("--") and row[1] == opt[1:]
                                                                 and not row[3]):
                return row
        return None

    def scan(self, table, words):
        """(the rows the words use, [(option, argument)])."""
        parsed, _ = getopt.gnu_getopt(words, *self.getopt_tables(table))
        return [(table.table, self.row_of(table, opt)) for opt, _ in parsed], parsed

    def rows_of(self, words):
        """The (table, row) of each option of a command line; getopt.GetoptError for a word no table takes."""
        ecn_word = self.ecn.prefix[0]
        cut = words.index(ecn_word) if ecn_word in words else len(words)
        used, _ = self.scan(self.main, words[:cut + 2])
        if cut == len(words):
            return used
        # Every word after -E is the ECN scan's; the word after its -s is the first set-parameter
        # (the scan of -s reads it again).
        ecn = words[cut + 1:]
        params = [t for t in self.tables.values() if t.prefix[:1] == [ecn_word] and len(t.prefix) == 4]
        set_word = params[0].prefix[3] if params else None
        end = ecn.index(set_word) if set_word in ecn else len(ecn)
        rows, parsed = self.scan(self.ecn, ecn[:end + 2])
        used += rows
        if end < len(ecn):
            protocol_row = self.row_of(self.ecn, params[0].prefix[1])
            protocol = next((arg for opt, arg in parsed if self.row_of(self.ecn, opt) == protocol_row), None)
            table = next((t for t in params if t.prefix[2] == protocol), None)
            if table is None:
                raise getopt.GetoptError(f"{set_word} after the protocol {protocol!r}, which has no set-parameters")
            used += self.scan(table, ecn[end + 1:])[0]
        return used


def check(opts):
    sys.path.insert(0, os.path.join(ROOT, "tests", "lib"))
    import qirt_run
    tally = qirt_run.Tally()
    tables = qirt_run.option_tables(qirt_run.Tool.from_args(opts))
    for table in tables:
        for text in table.unclear:
            tally.fail(f"the tool's {table.table} table: an unclear answer", text)
    scanner = Tables(tables)
    used, wrong = set(), []
    for words in all_lines():
        try:
            used |= set(scanner.rows_of(words))
        except getopt.GetoptError as e:
            wrong.append(f"{' '.join(words)}: {e}")
    tally.check(not wrong, "every option of the command lines is the tool's", "\n".join(wrong))
    for table in tables:
        missing = [" ".join(t for t in table.row_text(row)) for row in table.rows
                   if not row[4] and (table.table, row) not in used]
        tally.check(not missing, f"the command lines use every option of the tool's {table.table} table",
                    "no command line uses " + ", ".join(missing))
    absent = sorted({os.path.relpath(seed_path(t, d), ROOT) for t, d in line_seeds()
                     if not os.path.exists(seed_path(t, d))})
    tally.check(not absent, "every seed made from the command lines is in the corpora",
                f"{len(absent)} missing (run fuzz/make_seeds.py), e.g. {', '.join(absent[:3])}")
    return tally.summary()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--check", action="store_true", help="check the command lines against the tool")
    ap.add_argument("--qirtcli", help="the tool (--check)")
    ap.add_argument("--lib-dir", help="the directory of its libvmkmgmt.so (--check)")
    ap.add_argument("--wrapper", default="", help="command (a CMake list) that runs the tool (--check)")
    ap.add_argument("--wrapper-env-option", default="")
    opts = ap.parse_args()
    if opts.check:
        if not opts.qirtcli:
            ap.error("--check needs --qirtcli")
        return check(opts)
    for target, data in list(case_seeds()) + list(line_seeds()):
        write(target, data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
