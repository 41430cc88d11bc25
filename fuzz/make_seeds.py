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
"""
import glob
import hashlib
import os
import re
import shlex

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
    "-n vmnic4 -i -l -s -c -a -r -q -m -o -g -j",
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


def write(target, data):
    d = os.path.join(ROOT, "fuzz", "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
        f.write(data)


def main():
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
                write("cmdline", "\0".join(words).encode("utf-8", "surrogateescape"))
    for line in DRIVER_LINES:
        for script in SCRIPTS:
            write("driver", line.encode() + b"\n" + script)
    for lines, scripts in ((RSC_LINES, RSC_SCRIPTS), (REPORT_LINES, REPORT_SCRIPTS)):
        for line in lines:
            for script in scripts:
                write("driver", line.encode() + b"\n" + script)
    for line, piece in EMPTY_PIECES:
        for count in (7, 8):
            write("driver", line.encode() + b"\n\x00" + piece * count)
    for line in DUMP_FILE_LINES:
        write("cmdline", line.replace(" ", "\0").encode())
    for line in BLOCK_LINES:
        write("cmdline", line.replace(" ", "\0").encode())
        for script in BLOCK_SCRIPTS:
            write("driver", line.encode() + b"\n" + script)


if __name__ == "__main__":
    main()
