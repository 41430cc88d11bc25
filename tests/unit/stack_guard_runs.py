#!/usr/bin/env python3
"""Starts the unit test program several times: every run has a stack guard word of its own.

  stack_guard_runs.py [--wrapper=CMD] PROGRAM

Each run prints "stack guard word: 0x..." (test StackGuard.StartUpWordIsTheKernelsRandomBytes).
One line per check, then "N passed, N failed".
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import qirt_run  # noqa: E402

RUNS = 4


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wrapper", default="", help="command (a CMake list) that runs the program")
    ap.add_argument("program")
    opts = ap.parse_args()
    program = qirt_run.Tool(opts.program, wrapper=opts.wrapper)
    tally = qirt_run.Tally()
    words = []
    for _ in range(RUNS):
        proc = program.run(["--gtest_filter=StackGuard.StartUpWordIsTheKernelsRandomBytes"],
                           stderr=subprocess.STDOUT, text=True)
        m = re.search(r"^stack guard word: (0x[0-9a-f]+)$", proc.stdout, re.M)
        if proc.returncode != 0 or m is None:
            tally.fail(f"run {len(words) + 1}: exit status {proc.returncode}, word {m.group(1) if m else None}",
                       proc.stdout)
            return tally.summary()
        words.append(m.group(1))
    print("words:", " ".join(words))
    tally.check(len(set(words)) == len(words), f"{RUNS} runs, {RUNS} guard words",
                f"{RUNS} runs share a guard word")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
