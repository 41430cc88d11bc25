#!/usr/bin/env python3
"""The ELF policy of the deliverables: what a host's loader and C library accept, read from the binary.

  elf_policy.py --machine x86_64|aarch64 [--readelf R] [--objdump O] [--expect-breach KIND ...] BINARY

Prints what the binary holds: the ELF machine, the highest symbol version it needs from each
library, its NEEDED entries, RPATH/RUNPATH, PIE, RELRO, BIND_NOW, the GNU_STACK flags, its
fortified C library calls, whether it exports a stack guard word or hook, what of the C++ runtime
it defines, and instructions beyond the processor's baseline. Then one line per breach of the
policy:

  machine         not a 64-bit ELF file for the processor
  glibc-version   a symbol version newer than GLIBC_2.17 (or a private one)
  needed          NEEDED other than exactly libvmkmgmt.so and libc.so.6, what the tool
                  needs: any other library (libpthread.so.0, libdl.so.2, libm.so.6, the
                  loader, a C++ runtime) is one more to find, map and relocate in every run
  rpath, runpath  any RPATH or RUNPATH: the platform's library comes from the host's path
  pie             not a position-independent executable
  relro           no GNU_RELRO segment
  bind-now        no immediate binding (BIND_NOW): RELRO is then partial
  exec-stack      no GNU_STACK segment, or an executable one
  fortify         no fortified call (__*_chk) of _FORTIFY_SOURCE
  guard-exported  __stack_chk_guard or __stack_chk_fail defined and exported: the C library and
                  other libraries would bind to the tool's copy instead of their own
  import          a C library function or object imported that is not in IMPORTS, the one list
                  of what the tool asks of the host's C library (and through it of its
                  kernel): a new import is a decision, written there with why the host has it
  cxx-runtime     a definition of the C++ runtime (its symbol table read): the unwinder,
                  exception handling, the demangler or run-time type information, none of
                  which the tool uses (it throws and catches nothing and asks no type)
  isa             an instruction beyond the baseline (x86-64 with SSE2; armv8-a)

Exit status 0 when the binary meets the policy, 1 when it breaks it. With --expect-breach (a
fixture that must break the policy), 0 when the binary breaks it and each named kind is among
the breaches, 1 otherwise.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from qirt_run import PROCESSORS  # noqa: E402

GLIBC_BASELINE = (2, 17)
# What the tool needs, each of them: the platform's library and the C library.
NEEDED = ("libvmkmgmt.so", "libc.so.6")

# What the release binaries import from the C library (symbols of a GLIBC_ version), by why a
# host has it. Both binaries' imports are among these; one may import less than the other.
IMPORT_GROUPS = (
    ("the C runtime's start and end, its error number, standard streams and option scanner, and "
     "the process's auxiliary vector (AT_RANDOM, the frame guards' seed; glibc 2.16)",
     "__libc_start_main __errno_location abort exit getauxval stdout stderr optarg optind getopt_long"),
    ("memory, strings, numbers and formatting: no system call",
     "malloc calloc realloc free memcpy memset memchr memmem bcmp strlen strnlen strcmp strncmp strncpy "
     "strcspn strerror strtol strtoul __isoc99_sscanf snprintf fprintf setvbuf fwrite_unlocked fflush fclose "
     "__memcpy_chk __vsnprintf_chk"),
    ("esxcli's forms: the answer kept in memory until the run ends (POSIX 2008, glibc 2.x: no system call)",
     "open_memstream"),
    ("the support bundle's every-uplink form: a child per uplink, ended by an alarm (fork, wait4, alarm and "
     "rt_sigaction are Linux 2.0's; the host's own shell and vm-support start a child for every command "
     "they run; no public trace of them on ESXi was found)",
     "fork waitpid alarm signal _exit"),
    ("system calls that the oldest Linux interfaces have and ESXi's own programs make (an strace on "
     "ESXi 7.0.3 shows open, read, fstat: openssl/openssl issue 21860)",
     "open close read write dup2 fcntl ftruncate getpid geteuid clock_gettime __fxstat"),
    ("the dump file's walk: Linux 2.6.16 (docs/decisions.md, what the tool needs of the host's kernel); "
     "__fxstat and __fxstatat are glibc 2.17's fstat and fstatat",
     "openat readlinkat __fxstatat"),
    ("optional: the dump goes on where they fail (flock: no lock; fstatfs: no /proc)", "flock fstatfs"),
    ("the system log (syslog(3))", "openlog syslog closelog"),
)
IMPORTS = {name: why for why, names in IMPORT_GROUPS for name in names.split()}

# Instructions beyond x86-64's baseline (SSE2): SSE3, SSSE3, SSE4.1/4.2, POPCNT, LZCNT, BMI1/2,
# MOVBE, ADX, AES, PCLMUL, SHA, CMPXCHG16B, RDRAND/RDSEED; every VEX/EVEX (v...) instruction and
# the ymm/zmm registers. TZCNT is left out: it is REP BSF, which compilers emit for the baseline.
X86_BEYOND = set("""
addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup fisttp monitor mwait
pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw pshufb
psignb psignw psignd
blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw packusdw pblendvb
pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd pmaxud pmaxuw
pminsb pminsd pminud pminuw pmovsxbw pmovsxbd pmovsxbq pmovsxwd pmovsxwq pmovsxdq pmovzxbw
pmovzxbd pmovzxbq pmovzxwd pmovzxwq pmovzxdq pmuldq pmulld ptest roundpd roundps roundsd roundss
crc32 pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq popcnt lzcnt
andn bextr blsi blsmsk blsr bzhi mulx pdep pext rorx sarx shlx shrx movbe adcx adox
aesenc aesenclast aesdec aesdeclast aesimc aeskeygenassist pclmulqdq
sha1rnds4 sha1nexte sha1msg1 sha1msg2 sha256rnds2 sha256msg1 sha256msg2 cmpxchg16b rdrand rdseed
""".split())
X86_PREFIXES = {"lock", "rep", "repz", "repnz", "repe", "repne", "cs", "ds", "es", "fs", "gs", "ss",
                "data16", "addr32", "bnd", "notrack", "xacquire", "xrelease"}
# Beyond armv8-a: LSE atomics, CRC32, RDM, dot product, complex numbers, JSCVT, RCPC, the flag
# manipulation and rounding of v8.5, the cryptographic extensions, PAC outside the hint space, SVE.
A64_BEYOND = re.compile(
    r"^((casp?|swp|ld(add|clr|eor|set|[su]max|[su]min)|st(add|clr|eor|set|[su]max|[su]min))(a|l|al)?(b|h)?"
    r"|crc32c?[bhwx]|sqrdml[as]h|(us|su|s|u)dot|fcmla|fcadd|fjcvtzs|ldapr[bh]?|ldapur\w*|stlur\w*"
    r"|cfinv|axflag|xaflag|frint(32|64)[xz]|aes(e|d|mc|imc)|sha(1[chmp]|1su[01]|256h2?|256su[01]|512\w+)"
    r"|sm[34]\w*|eor3|bcax|rax1|xar|pac(i[ab]|d[ab]|ga|iza|izb|dza|dzb)|aut(i[ab]|d[ab]|iza|izb|dza|dzb)"
    r"|reta[ab]|bra[ab]z?|blra[ab]z?|ereta[ab]|ldra[ab]|xpac[id])$")
# What only the C++ runtime defines, by the part it belongs to.
CXX_RUNTIME = (
    ("unwinder", re.compile(r"_Unwind_\w+|__unw_\w+|__libunwind_\w+")),
    ("exceptions", re.compile(r"__cxa_(allocate|free|throw|rethrow|begin_catch|end_catch|get_exception_ptr"
                              r"|current_exception_type|call_unexpected|bad_cast|bad_typeid)\w*"
                              r"|__gxx_personality\w*|_ZSt9terminatev|_ZSt13set_terminate\w*")),
    ("demangler", re.compile(r"__cxa_demangle|\w*itanium_demangle\w*")),
    ("RTTI", re.compile(r"_ZTI\w+|_ZTS\w+")),
)

# The C runtime's out-of-line atomics choose their LSE instruction or the armv8-a loop at run time,
# by what the processor has: their LSE instructions are not beyond the baseline.
DISPATCHED = re.compile(r"^__aarch64_(cas|swp|ldadd|ldclr|ldeor|ldset)\d+_(relax|acq|rel|acq_rel)$")


def run(cmd):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {proc.stderr.decode('utf-8', 'replace').strip()}")
    return proc.stdout.decode("utf-8", "replace")


def header(text, name):
    m = re.search(r"^\s*" + re.escape(name) + r":\s*(.*?)\s*$", text, re.M)
    return m.group(1) if m else ""


def version_key(name):
    m = re.fullmatch(r"GLIBC_(\d+(?:\.\d+)*)", name)
    return tuple(int(p) for p in m.group(1).split(".")) if m else None


def version_needs(text):
    """{library: [version names]} from readelf -V's .gnu.version_r section."""
    needs = {}
    section = re.search(r"Version needs section '\.gnu\.version_r'.*?(?=\n\S|\Z)", text, re.S)
    lib = None
    for line in (section.group(0).splitlines() if section else []):
        m = re.search(r"File: (\S+)", line)
        if m:
            lib = m.group(1)
            needs.setdefault(lib, [])
            continue
        m = re.search(r"Name: (\S+)", line)
        if m and lib is not None:
            needs[lib].append(m.group(1))
    return needs


def dynamic_symbols(text):
    """(name, version, defined) of each dynamic symbol."""
    syms = []
    for line in text.splitlines():
        f = line.split()
        if len(f) < 8 or not f[0].rstrip(":").isdigit():
            continue
        name, _, version = f[7].partition("@")
        syms.append((name, version.lstrip("@"), f[6] != "UND"))
    return syms


def cxx_runtime(text):
    """{part: number of symbols} of the C++ runtime that a readelf --syms listing defines."""
    found = {}
    for line in text.splitlines():
        f = line.split()
        if len(f) < 8 or not f[0].rstrip(":").isdigit() or f[6] == "UND":
            continue
        name = f[7].partition("@")[0]
        for part, pattern in CXX_RUNTIME:
            if pattern.fullmatch(name):
                found[part] = found.get(part, 0) + 1
                break
    return found


def c_imports(syms):
    """The C library's functions and objects a binary imports: its undefined symbols of a GLIBC_ version."""
    return sorted({name for name, version, defined in syms if not defined and version.startswith("GLIBC_")})


def import_breaches(imports):
    """What breaks the import rule in a binary's C library imports, one text each."""
    return [f"{name}: imported from the C library, not in the policy's IMPORTS" for name in imports
            if name not in IMPORTS]


def needed_breaches(needed):
    """What breaks the NEEDED rule in a binary's NEEDED entries, one text each."""
    found = [f"NEEDED {lib}: neither libvmkmgmt.so nor libc.so.6" for lib in needed if lib not in NEEDED]
    found += [f"{lib} not NEEDED" for lib in NEEDED if lib not in needed]
    return found


def beyond_baseline(machine, disassembly):
    """({instruction: count} beyond the baseline, {instruction: count} of those in run-time dispatched helpers)."""
    found = {}
    dispatched = {}
    function = ""
    for line in disassembly.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            function = m.group(1)
            continue
        into = dispatched if DISPATCHED.match(function) else found
        parts = line.split("\t")
        if len(parts) < 2 or not re.match(r"^\s*[0-9a-f]+:$", parts[0]):
            continue
        # x86-64 objdump puts a blank between an instruction and its operands, AArch64's a tab.
        words = " ".join(parts[1:]).split()
        if machine == "x86_64":
            while words and words[0] in X86_PREFIXES:
                words = words[1:]
            if not words:
                continue
            op = words[0]
            operands = " ".join(words[1:])
            base = op[:-1] if op[-1:] in "bwlq" and op not in X86_BEYOND else op
            if ((op.startswith("v") and op not in ("verr", "verw")) or op in X86_BEYOND or base in X86_BEYOND
                    or re.search(r"%[yz]mm", operands)):
                into[op] = into.get(op, 0) + 1
        else:
            if not words:
                continue
            op = words[0].split(".")[0]
            operands = " ".join(words[1:])
            if A64_BEYOND.match(op) or re.search(r"\bz\d+\.[bhsdq]\b", operands):
                into[op] = into.get(op, 0) + 1
    return found, dispatched


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--machine", required=True, choices=sorted(PROCESSORS))
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--objdump", help="an objdump that disassembles the machine's code")
    ap.add_argument("--expect-breach", action="append", default=[], metavar="KIND")
    ap.add_argument("binary")
    opts = ap.parse_args()
    objdump = opts.objdump or PROCESSORS[opts.machine].objdump

    try:
        text = run([opts.readelf, "--file-header", "--program-headers", "--dynamic", "--version-info",
                    "--dyn-syms", "--wide", opts.binary])
    except (RuntimeError, OSError) as e:
        print(f"elf_policy: {e}")
        return 1

    breaches = []  # (kind, what)

    def breach(kind, what):
        breaches.append((kind, what))

    print(f"{opts.binary}:")
    elf_class, machine, kind = header(text, "Class"), header(text, "Machine"), header(text, "Type").split(" ")[0]
    print(f"  ELF machine: {machine} ({elf_class}, type {kind})")
    if elf_class != "ELF64" or machine != PROCESSORS[opts.machine].readelf_machine:
        breach("machine", f"{elf_class} {machine}, expected ELF64 {PROCESSORS[opts.machine].readelf_machine}")

    needs = version_needs(text)
    syms = dynamic_symbols(text)
    print("  highest symbol version per library:")
    for lib, names in needs.items():
        glibc = sorted((n for n in names if version_key(n)), key=version_key)
        others = sorted(n for n in names if not version_key(n))
        print(f"    {lib}: {' '.join(glibc[-1:] + others)}")
        for name in names:
            key = version_key(name)
            if key is not None and key <= GLIBC_BASELINE:
                continue
            users = sorted({s for s, v, defined in syms if v == name and not defined})
            if key is not None or name.startswith("GLIBC_"):
                breach("glibc-version", f"{lib}: {name} (needed by {', '.join(users) or '?'}), newer than "
                       f"GLIBC_{'.'.join(map(str, GLIBC_BASELINE))}")

    imports = c_imports(syms)
    print(f"  C library imports: {' '.join(imports) or 'none'}")
    for what in import_breaches(imports):
        breach("import", what)

    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", text)
    print(f"  NEEDED: {' '.join(needed) or 'none'}")
    for what in needed_breaches(needed):
        breach("needed", what)

    for tag in ("RPATH", "RUNPATH"):
        paths = re.findall(r"\(" + tag + r"\)\s+Library (?:rpath|runpath): \[([^\]]*)\]", text)
        print(f"  {tag}: {' '.join(paths) or 'none'}")
        for p in paths:
            breach(tag.lower(), f"{tag} {p}")

    flags = " ".join(re.findall(r"\((?:FLAGS|FLAGS_1)\)\s+(?:Flags: )?(.*)", text)).split()
    pie = kind == "DYN" and "PIE" in flags
    print(f"  PIE: {'yes' if pie else 'no'} (type {kind}, flags {' '.join(flags) or 'none'})")
    if not pie:
        breach("pie", f"type {kind}, FLAGS_1 {' '.join(flags) or 'none'}: not a position-independent executable")
    relro = re.search(r"^\s*GNU_RELRO\s", text, re.M) is not None
    bind_now = "BIND_NOW" in flags or "NOW" in flags
    print(f"  RELRO: {'full' if relro and bind_now else 'partial' if relro else 'none'}"
          f" (GNU_RELRO {'yes' if relro else 'no'}, BIND_NOW {'yes' if bind_now else 'no'})")
    if not relro:
        breach("relro", "no GNU_RELRO segment")
    if not bind_now:
        breach("bind-now", "no BIND_NOW: lazy binding, partial RELRO")
    stack = re.search(r"^\s*GNU_STACK\s+(?:\S+\s+){5}([RWE ]+?)\s+(?:0x)?[0-9a-f]+\s*$", text, re.M)
    stack_flags = stack.group(1).replace(" ", "") if stack else None
    print(f"  GNU_STACK: {stack_flags or 'none'}")
    if stack_flags is None or "E" in stack_flags:
        breach("exec-stack", f"GNU_STACK {stack_flags or 'missing'}: executable stack")

    fortified = sorted({s for s, _, defined in syms if not defined and re.fullmatch(r"__\w+_chk", s)
                        and s != "__stack_chk_fail"})
    print(f"  fortified calls: {' '.join(fortified) or 'none'}")
    if not fortified:
        breach("fortify", "no fortified call (__*_chk): not built with _FORTIFY_SOURCE")
    exported = sorted({s for s, _, defined in syms if defined and s in ("__stack_chk_guard", "__stack_chk_fail")})
    print(f"  stack guard word and hook exported: {' '.join(exported) or 'no'}")
    for s in exported:
        breach("guard-exported", f"{s} exported: libraries bind to it instead of the C library's")

    try:
        symtab = run([opts.readelf, "--syms", "--wide", opts.binary])
    except (RuntimeError, OSError) as e:
        print(f"elf_policy: {e}")
        return 1
    runtime = cxx_runtime(symtab)
    print(f"  C++ runtime defined: {' '.join(f'{part} ({n})' for part, n in runtime.items()) or 'none'}")
    for part, n in runtime.items():
        breach("cxx-runtime", f"{n} symbols of the C++ runtime's {part}")

    if any(k == "machine" for k, _ in breaches):
        beyond, dispatched = {}, {}
        print("  instructions: not read (another machine's code)")
    else:
        try:
            disassembly = run([objdump, "--disassemble", "--no-show-raw-insn", opts.binary])
        except (RuntimeError, OSError) as e:
            print(f"elf_policy: {e}")
            return 1
        beyond, dispatched = beyond_baseline(opts.machine, disassembly)
        print(f"  instructions beyond the {opts.machine} baseline: "
              f"{' '.join(f'{op} ({n})' for op, n in sorted(beyond.items())) or 'none'}"
              + (f"; chosen at run time only: {' '.join(f'{op} ({n})' for op, n in sorted(dispatched.items()))}"
                 if dispatched else ""))
    for op, n in sorted(beyond.items()):
        breach("isa", f"{n} x {op}: beyond the {opts.machine} baseline")

    for kind_, what in breaches:
        print(f"BREACH {kind_}: {what}")
    kinds = {k for k, _ in breaches}
    if opts.expect_breach:
        missing = [k for k in opts.expect_breach if k not in kinds]
        if breaches and not missing:
            print(f"policy broken, as expected ({', '.join(opts.expect_breach)})")
            return 0
        print(f"policy: expected breaches not found: {', '.join(missing) if breaches else 'no breach at all'}")
        return 1
    print("policy: met" if not breaches else f"policy: broken ({len(breaches)} breaches)")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
