#!/usr/bin/env python3
"""Checks what a build delivers, independently of what the programs print.

  check_elf.py --readelf READELF --machine aarch64 \\
      --executable build/qirtcli --needed libvmkmgmt.so --library build/libvmkmgmt.so

The executable must be a 64-bit ELF executable for the processor (the machine readelf names,
qirt_run.PROCESSORS), dynamically linked (it asks for a program interpreter) and must need
every --needed library; each --library must be a shared object for the same machine. One line
per check, then "N passed, N failed".
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import qirt_run  # noqa: E402


def readelf(tool, path):
    proc = subprocess.run([tool, "--file-header", "--program-headers", "--dynamic", "--wide", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        return None, proc.stderr.decode("utf-8", "replace").strip()
    return proc.stdout.decode("utf-8", "replace"), ""


def header(text, name):
    m = re.search(r"^\s*" + re.escape(name) + r":\s*(.*?)\s*$", text, re.M)
    return m.group(1) if m else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--machine", required=True, choices=sorted(qirt_run.PROCESSORS),
                    help="the processor the binaries are for")
    ap.add_argument("--executable", required=True)
    ap.add_argument("--needed", action="append", default=[])
    ap.add_argument("--library", action="append", default=[])
    opts = ap.parse_args()
    want_machine = qirt_run.PROCESSORS[opts.machine].readelf_machine

    results = []  # (ok, what)

    def check(ok, what):
        results.append((ok, what))

    def common(path, want_types):
        text, err = readelf(opts.readelf, path)
        if text is None:
            check(False, f"{path}: readelf failed: {err}")
            return None
        check(header(text, "Class") == "ELF64", f"{path}: class {header(text, 'Class')!r}, expected ELF64")
        machine = header(text, "Machine")
        check(machine == want_machine, f"{path}: machine {machine!r}, expected {want_machine!r}")
        kind = header(text, "Type").split(" ")[0]
        check(kind in want_types, f"{path}: type {kind!r}, expected one of {', '.join(want_types)}")
        return text

    text = common(opts.executable, ("EXEC", "DYN"))
    if text is not None:
        interp = re.search(r"\[Requesting program interpreter: ([^\]]+)\]", text)
        check(interp is not None and interp.group(1).startswith("/"),
              f"{opts.executable}: dynamically linked (interpreter {interp.group(1) if interp else None})")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", text)
        for lib in opts.needed:
            check(lib in needed, f"{opts.executable}: needs {lib} (needs {', '.join(needed) or 'nothing'})")
    for lib in opts.library:
        common(lib, ("DYN",))

    tally = qirt_run.Tally()
    for ok, what in results:
        tally.check(ok, what)
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
