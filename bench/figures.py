"""The figures of a run of qirtcli that do not drift from run to run: the one place bench/run and
bench/baseline take them from.

- readelf(path, *flags), file_figures(path): what is read from an ELF file (NEEDED, bytes of
  text, relocations in the file); imports(path): the symbols it takes from shared libraries;
  sizes(path): its loaded bytes (text, data, bss).
- loader_relocations(cmd, env): what the loader applies in one run (LD_DEBUG=statistics).
- system_calls(cmd, env, workdir): {system call: count} of one run (strace -f).
- instructions(cmd, env): the instructions one run executes from its execve to its exit
  (valgrind's callgrind).
- dump_args(kind, path), dump_scenario(kind, size): the command line of a steering or a resource
  dump into path and the scenario of one of size bytes; counters_scenario(n): a scenario of n
  ring counters for -n vmnic4 -r.
- peak_rss_kib(cmd, env, workdir): the peak resident memory of one run (GNU time).
- page_faults(cmd, env): its minor and major page faults; rusage(cmd, env): its exit status and
  rusage (wait4).

Every run is made with its standard output and error on /dev/null (the instructions' and system
calls' tools write their own reports elsewhere), in cwd when given, and without address-space
randomization (personality ADDR_NO_RANDOMIZE, inherited through execve; fixed_addresses()): where
the loader and the heap land then changes nothing the figures count. cmd_line(cmd, env, cwd) is the shell form of a
command, for a message that shows how to make it again.
"""
import contextlib
import ctypes
import os
import re
import shlex
import shutil
import subprocess

ADDR_NO_RANDOMIZE = 0x0040000
_LIBC = ctypes.CDLL(None, use_errno=True)
GNU_TIME = "/usr/bin/time"


@contextlib.contextmanager
def fixed_addresses():
    """Runs started inside start without address-space randomization: the flag is this process's
    personality, which its children inherit and execve applies; it is put back afterwards."""
    current = _LIBC.personality(0xffffffff)
    changed = current != -1 and not current & ADDR_NO_RANDOMIZE and _LIBC.personality(
        current | ADDR_NO_RANDOMIZE) != -1
    try:
        yield
    finally:
        if changed:
            _LIBC.personality(current)


def run(cmd, env, cwd=None, stderr=subprocess.DEVNULL):
    """The completed process of cmd: output discarded, standard error as asked."""
    with fixed_addresses():
        return subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=stderr, text=True)


def cmd_line(cmd, env=None, cwd=None, show_env=()):
    """The command as a shell line: cd DIR && NAME=VALUE... CMD (the variables of show_env only)."""
    words = [f"{k}={shlex.quote(env[k])}" for k in show_env if env and k in env] + [shlex.quote(c) for c in cmd]
    line = " ".join(words)
    return f"cd {shlex.quote(cwd)} && {line}" if cwd else line


# ---- What is run -----------------------------------------------------------------------------

# A dump of each kind: the words before the file's path, and the callback whose size the scenario sets.
DUMPS = {
    "steering": (["-n", "vmnic4", "-t", "-f"], "STEERING_DUMP"),
    "resource": (["-n", "vmnic4", "-D", "0x1000", "-f"], "RESOURCE_DUMP"),
}


def dump_args(kind, path):
    return DUMPS[kind][0] + [path]


def dump_scenario(kind, size):
    return {"callbacks": {DUMPS[kind][1]: {"totalSize": size}}}


def counters_scenario(n):
    """n ring counters (rx0_packets, rx0_bytes, tx0_packets, ...), each with its own value."""
    names = []
    for i in range(n):
        ring, kind = divmod(i, 4)
        names.append(f"{('rx', 'rx', 'tx', 'tx')[kind]}{ring}_{('packets', 'bytes')[kind % 2]}")
    values = [(i * 7919 + 12345) * (i + 1) for i in range(n)]
    return {"callbacks": {
        "GET_STAT_COUNT": {"fields": {"actualSize": n}},
        "GET_STAT_STRINGS": {"fields": {"actualSize": n, "strings": names}},
        "GET_STAT_COUNTERS": {"fields": {"actualSize": n, "counters": values}},
    }}


# ---- Read from the file ----------------------------------------------------------------------

def readelf(path, *flags):
    proc = subprocess.run(["readelf", "--wide"] + list(flags) + [path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        raise RuntimeError(proc.stderr.strip() or f"readelf exit status {proc.returncode}")
    return proc.stdout


def sizes(path):
    """{"text", "data", "bss": bytes} of an ELF file, as size(1) counts them: text is every section
    loaded and not writable (code, read-only data, the dynamic symbols and relocations, unwind
    tables), data every loaded writable one with bytes in the file, bss the loaded writable ones
    without."""
    found = {"text": 0, "data": 0, "bss": 0}
    for line in readelf(path, "--section-headers").splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+(\S*)", line)
        if not m or "A" not in m.group(4):
            continue
        size = int(m.group(3), 16)
        if "W" not in m.group(4):
            found["text"] += size if m.group(2) != "NOBITS" else 0
        elif m.group(2) == "NOBITS":
            found["bss"] += size
        else:
            found["data"] += size
    return found


def file_figures(path):
    """(NEEDED entries, bytes of text, relocations in the file) of an ELF file."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf(path, "--dynamic"))
    relocs = sum(1 for line in readelf(path, "--relocs").splitlines() if re.match(r"^[0-9a-f]{8,}\s", line))
    return needed, sizes(path)["text"], relocs


def imports(path):
    """The symbols the file takes from shared libraries (undefined in its dynamic symbol table),
    with their versions, sorted."""
    names = set()
    for line in readelf(path, "--dyn-syms").splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) >= 8 and fields[0].endswith(":") and fields[6] == "UND" and fields[7]:
            names.add(re.sub(r" \(\d+\)$", "", " ".join(fields[7:])))
    return sorted(names)


# ---- One run ---------------------------------------------------------------------------------

def loader_relocations(cmd, env, cwd=None):
    """(symbol, relative) relocations the loader applies in one run: symbol relocations (with
    those of lazy binding, the final count) and relative ones; None when the run fails."""
    proc = run(cmd, dict(env, LD_DEBUG="statistics"), cwd, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        return None
    err = proc.stderr
    final = re.findall(r"final number of relocations: (\d+)", err)
    symbol = final or re.findall(r"\bnumber of relocations: (\d+)", err)
    relative = re.findall(r"number of relative relocations: (\d+)", err)
    if not symbol or not relative:
        return None
    return int(symbol[-1]), int(relative[-1])


def rusage(cmd, env, cwd=None):
    """(exit status, rusage from wait4) of one run."""
    devnull = os.open(os.devnull, os.O_RDWR)
    try:
        with fixed_addresses():
            proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdin=devnull, stdout=devnull, stderr=devnull)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        os.close(devnull)
    return proc.returncode, usage


def peak_rss_command(cmd, report):
    return [GNU_TIME, "-f", "%x %M", "-o", report] + cmd if os.access(GNU_TIME, os.X_OK) else None


def peak_rss_kib(cmd, env, workdir, cwd=None):
    """(exit status, peak resident memory in KiB) of one run, None for the peak without GNU time
    (apt-get install time). A process's peak survives its execve, so the run is started by a
    small process, GNU time, whose own peak (about 1 MiB) is all it passes on; one started from
    this script would carry the script's."""
    report = os.path.join(workdir, "time.txt")
    timed = peak_rss_command(cmd, report)
    if timed is None:
        return rusage(cmd, env, cwd)[0], None
    rc = run(timed, env, cwd).returncode
    try:
        with open(report) as f:
            status, peak = f.read().split()[-2:]
        return int(status), int(peak)
    except (OSError, ValueError):
        return rc, None


def page_faults(cmd, env, cwd=None):
    """Minor and major page faults of one run; None when it fails."""
    rc, usage = rusage(cmd, env, cwd)
    return usage.ru_minflt + usage.ru_majflt if rc == 0 else None


def strace_command(cmd, log):
    strace = shutil.which("strace")
    return None if strace is None else [strace, "-f", "-qq", "-o", log] + cmd


def system_calls(cmd, env, workdir, cwd=None):
    """{system call: count} of one run, from strace -f; None when strace is missing or the run
    fails. The log is written into workdir."""
    log = os.path.join(workdir, "strace.txt")
    traced = strace_command(cmd, log)
    if traced is None or run(traced, env, cwd).returncode != 0:
        return None
    calls = {}
    with open(log) as f:
        for line in f:
            m = re.match(r"^(?:\d+\s+)?([a-z_0-9]+)\(", line)
            if m:
                calls[m.group(1)] = calls.get(m.group(1), 0) + 1
    return calls


def instructions_command(cmd):
    valgrind = shutil.which("valgrind")
    return None if valgrind is None else [valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd


def instructions(cmd, env, cwd=None):
    """The instructions one run executes from its execve to its exit, the loader's included,
    counted by valgrind's callgrind (None without valgrind or when the run fails): they repeat to
    the instruction where times do not."""
    counted = instructions_command(cmd)
    if counted is None:
        return None
    proc = run(counted, env, cwd, stderr=subprocess.PIPE)
    found = re.search(r"Collected : (\d+)", proc.stderr)
    return int(found.group(1)) if proc.returncode == 0 and found else None
