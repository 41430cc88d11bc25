#!/usr/bin/env python3
"""The instruction check and the NEEDED rule of elf_policy.py, on canned input.

The instruction check on disassembly lines as objdump writes them: x86-64 objdump separates an
instruction from its operands with blanks, AArch64's with a tab; each row is a function of canned
lines and what the check must find in it. The NEEDED rule on lists of NEEDED entries: exactly
libvmkmgmt.so and libc.so.6, in any order.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "lib")]
import elf_policy  # noqa: E402
import qirt_run  # noqa: E402

CASES = [
    # (what, machine, disassembly, found, chosen at run time)
    ("x86-64 baseline code", "x86_64",
     "0000000000001000 <f>:\n    1000:\tmov    %rsp,%rbp\n    1003:\tpxor   %xmm0,%xmm0\n    1007:\tret\n",
     {}, {}),
    ("an AVX instruction", "x86_64",
     "0000000000001000 <f>:\n    1000:\tvmovdqu %ymm0,(%rdi)\n", {"vmovdqu": 1}, {}),
    ("a ymm register in an operand", "x86_64",
     "0000000000001000 <f>:\n    1000:\tpxor   %ymm1,%ymm2\n", {"pxor": 1}, {}),
    ("armv8-a baseline code", "aarch64",
     "0000000000002000 <f>:\n    2000:\tldr\tx1, [sp]\n    2004:\tadd\tx2, sp, #0x8\n    2008:\tret\n",
     {}, {}),
    ("an LSE atomic in the tool's code", "aarch64",
     "0000000000002000 <f>:\n    2000:\tldaddal\tw0, w1, [x2]\n", {"ldaddal": 1}, {}),
    ("an SVE register in an operand", "aarch64",
     "0000000000002000 <f>:\n    2000:\tadd\tz0.d, z1.d, z2.d\n", {"add": 1}, {}),
    ("an LSE atomic in the run-time dispatched helper", "aarch64",
     "0000000000002000 <__aarch64_ldadd4_acq>:\n    2000:\tldadda\tw16, w0, [x1]\n", {}, {"ldadda": 1}),
]

NEEDED_CASES = [
    # (what, NEEDED entries, breaches)
    ("what the tool needs", ["libvmkmgmt.so", "libc.so.6"], []),
    ("the same in the other order", ["libc.so.6", "libvmkmgmt.so"], []),
    ("libpthread.so.0 besides", ["libvmkmgmt.so", "libpthread.so.0", "libc.so.6"],
     ["NEEDED libpthread.so.0: neither libvmkmgmt.so nor libc.so.6"]),
    ("libdl.so.2 and libm.so.6 besides", ["libvmkmgmt.so", "libc.so.6", "libdl.so.2", "libm.so.6"],
     ["NEEDED libdl.so.2: neither libvmkmgmt.so nor libc.so.6",
      "NEEDED libm.so.6: neither libvmkmgmt.so nor libc.so.6"]),
    ("the loader named", ["libvmkmgmt.so", "libc.so.6", "ld-linux-x86-64.so.2"],
     ["NEEDED ld-linux-x86-64.so.2: neither libvmkmgmt.so nor libc.so.6"]),
    ("no libvmkmgmt.so", ["libc.so.6"], ["libvmkmgmt.so not NEEDED"]),
    ("no C library", ["libvmkmgmt.so"], ["libc.so.6 not NEEDED"]),
]


def main():
    tally = qirt_run.Tally()
    for what, machine, disassembly, found, dispatched in CASES:
        got = elf_policy.beyond_baseline(machine, disassembly)
        tally.check(got == (found, dispatched), what, f"got {got}, expected {(found, dispatched)}")
    for what, needed, breaches in NEEDED_CASES:
        got = elf_policy.needed_breaches(needed)
        tally.check(got == breaches, f"NEEDED, {what}", f"got {got}, expected {breaches}")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
