#!/usr/bin/env python3
"""The instruction check and the NEEDED rule of elf_policy.py, on canned input.

The instruction check on disassembly lines as objdump writes them: x86-64 objdump separates an
instruction from its operands with blanks, AArch64's with a tab; each row is a function of canned
lines and what the check must find in it. The NEEDED rule on lists of NEEDED entries: exactly
libvmkmgmt.so and libc.so.6, in any order. The C++ runtime rule on symbol tables as readelf
writes them: only definitions count.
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

IMPORT_CASES = [
    # (what, dynamic symbols (name, version, defined), breaches)
    ("the walk's calls and the platform's library", [("openat", "GLIBC_2.4", False), ("readlinkat", "GLIBC_2.4", False),
                                                    ("vmk_MgmtUserInit", "", False), ("main", "", True)], []),
    ("a call the list does not name", [("openat", "GLIBC_2.4", False), ("statx", "GLIBC_2.28", False),
                                       ("fstatat64", "GLIBC_2.33", False)],
     ["fstatat64: imported from the C library, not in the policy's IMPORTS",
      "statx: imported from the C library, not in the policy's IMPORTS"]),
    ("a function the binary defines itself is no import", [("getrandom", "GLIBC_2.25", True)], []),
]

SYMTAB = "   Num:    Value          Size Type    Bind   Vis      Ndx Name\n"
CXX_CASES = [
    # (what, symbol table rows, parts found)
    ("the C library's own __cxa names, undefined", [
        "    1: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND __cxa_atexit@GLIBC_2.2.5 (2)",
        "    2: 0000000000000000     0 FUNC    WEAK   DEFAULT  UND __cxa_finalize@GLIBC_2.2.5 (2)"], {}),
    ("the tool's own functions and a vtable", [
        "   10: 0000000000001000    64 FUNC    GLOBAL DEFAULT   14 main",
        "   11: 0000000000003000    24 OBJECT  WEAK   DEFAULT   20 _ZTVN12_GLOBAL__N_14FileE"], {}),
    ("libc++abi and libunwind linked in", [
        "   20: 0000000000001000   120 FUNC    GLOBAL HIDDEN    14 _Unwind_RaiseException",
        "   21: 0000000000001100    40 FUNC    LOCAL  DEFAULT   14 __unw_getcontext",
        "   22: 0000000000001200   300 FUNC    GLOBAL DEFAULT   14 __gxx_personality_v0",
        "   23: 0000000000001300    30 FUNC    GLOBAL DEFAULT   14 __cxa_throw",
        "   24: 0000000000001400   900 FUNC    GLOBAL DEFAULT   14 __cxa_demangle",
        "   25: 0000000000001500   100 FUNC    LOCAL  DEFAULT   14 _ZN12_GLOBAL__N_116itanium_demangle4Node5printERNS_12OutputBufferE",
        "   26: 0000000000004000    16 OBJECT  GLOBAL DEFAULT   20 _ZTISt9exception",
        "   27: 0000000000004010    13 OBJECT  GLOBAL DEFAULT   16 _ZTSSt9exception"],
     {"unwinder": 2, "exceptions": 2, "demangler": 2, "RTTI": 2}),
    ("the runtime's names referred to but not defined", [
        "   30: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND __cxa_begin_catch",
        "   31: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND _Unwind_Resume"], {}),
]


def main():
    tally = qirt_run.Tally()
    for what, machine, disassembly, found, dispatched in CASES:
        got = elf_policy.beyond_baseline(machine, disassembly)
        tally.check(got == (found, dispatched), what, f"got {got}, expected {(found, dispatched)}")
    for what, needed, breaches in NEEDED_CASES:
        got = elf_policy.needed_breaches(needed)
        tally.check(got == breaches, f"NEEDED, {what}", f"got {got}, expected {breaches}")
    for what, syms, breaches in IMPORT_CASES:
        got = elf_policy.import_breaches(elf_policy.c_imports(syms))
        tally.check(got == breaches, f"imports, {what}", f"got {got}, expected {breaches}")
    for what, rows, parts in CXX_CASES:
        got = elf_policy.cxx_runtime(SYMTAB + "\n".join(rows) + "\n")
        tally.check(got == parts, f"C++ runtime, {what}", f"got {got}, expected {parts}")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
