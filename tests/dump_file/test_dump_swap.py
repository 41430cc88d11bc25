#!/usr/bin/env python3
"""A dump file's name that changes between the look and the open: what is
opened is looked at again, and the rules hold for it.

A user who can write a sticky directory can put an entry under a free name,
or its owner can replace its own, at the moment the tool opens the name.
tests/dump_file/kernel_shim.c (LD_PRELOAD) does so at that very open, so each
case meets the race every time, without any timing: it renames a prepared
entry ("swap.0", "swap.1", ...) over the name just before the tool's open.
Each case plants its directory "pub" (sticky and writable by everyone), runs
a steering dump into pub/out and checks what the run printed and what every
entry holds. The tests run as root (the entries' owners). Prints one line per
case and the tally line.
"""
import os
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scaffold  # noqa: E402

SCENARIO = '{"callbacks": {"STEERING_DUMP": {"text": "FT 0x1 level 0\\n"}}}'
DUMP = b"FT 0x1 level 0\n"
NOBODY = 65534


def refused(text):
    return f"{text} \nERROR: Failed opening the given file, please check requirements)\n"


def file_of(uid, text):
    def make(path):
        with open(path, "w") as f:
            f.write(text)
        os.chown(path, uid, uid)
    return make


def pipe_of(uid):
    def make(path):
        os.mkfifo(path)
        os.chown(path, uid, uid)
    return make


def dir_of(uid):
    def make(path):
        os.mkdir(path)
        os.chown(path, uid, uid)
    return make


def link_of(uid, target):
    def make(path):
        os.symlink(target, path)
        os.chown(path, uid, uid, follow_symlinks=False)
    return make


# (what the case shows, which open the entries are put at, pub/out before the run (None: free), the
#  entries swap.0, swap.1, ... put in its place one at each such open, the error text (None: the dump
#  is written into what pub/out is at the end), the entries that must keep what they hold, and what
#  follows pub/out in the path (default: nothing))
CASES = [
    ("another user's pipe put under the free name as the file is made is looked at and refused",
     "create", None, [pipe_of(NOBODY)], "Permission denied", []),
    ("the user's own file put under the free name as the file is made is opened and written",
     "create", None, [file_of(0, "mine\n")], None, []),
    ("another user's file put in place of the file looked at is refused, and keeps what it holds",
     "open", file_of(0, "old\n"), [file_of(NOBODY, "theirs\n")], "Permission denied", ["out"]),
    ("another user's link put in place of the file looked at is refused, not followed into a pipe",
     "open", file_of(0, "old\n"), [link_of(NOBODY, "../pipe")], "Permission denied", []),
    ("the user's own pipe put in place of a file looked at fails at once when it has no reader",
     "open", file_of(0, "old\n"), [pipe_of(0)], "No such device or address", []),
    ("a name that changes eight times in a row is looked at again each time, and written",
     "open", file_of(0, "old\n"), [file_of(0, f"swap {k}\n") for k in range(8)], None, []),
    ("a name that changes a ninth time fails",
     "open", file_of(0, "old\n"), [file_of(0, f"swap {k}\n") for k in range(9)], "Resource temporarily unavailable",
     ["out"]),
    ("the user's own link that grows as its text is read is read whole, and the dump goes where it now leads",
     "readlink", link_of(0, "a"), [link_of(0, "a-longer-name")], None, []),
    ("a link that a file replaces as its text is read is looked at again, and the file is written",
     "readlink", link_of(0, "a"), [file_of(0, "mine\n")], None, []),
    ("another user's link put in place of a directory as the walk enters it is judged, not followed",
     "enter", dir_of(0), [link_of(NOBODY, "../elsewhere")], "Permission denied", [], "/f"),
    ("the user's own link put in place of a directory as the walk enters it is followed, as a link",
     "enter", dir_of(0), [link_of(0, "../elsewhere")], None, [], "/f"),
]


def entry(path):
    st = os.lstat(path)
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            return ("file", st.st_uid, f.read())
    return (stat.S_IFMT(st.st_mode), st.st_uid, os.readlink(path) if stat.S_ISLNK(st.st_mode) else None)


def run_case(tool, shim, work, case):
    """What is wrong, or None."""
    _, at, before, swaps, error, kept = case[:6]
    rest = case[6] if len(case) > 6 else ""
    pub = os.path.join(work, "pub")
    os.mkdir(pub)
    os.chmod(pub, 0o1777)
    os.mkfifo(os.path.join(work, "pipe"))  # the link's target: a pipe nobody reads
    os.mkdir(os.path.join(work, "elsewhere"))  # and a directory
    if before:
        before(os.path.join(pub, "out"))
    for k, make in enumerate(swaps):
        make(os.path.join(pub, f"swap.{k}"))
    # What a kept entry holds: the last swap is what pub/out is once the swaps are done.
    want_kept = entry(os.path.join(pub, f"swap.{len(swaps) - 1}")) if kept else None
    env = scaffold.scenario_env(work, LD_PRELOAD=shim, QIRT_SWAP_NAME="out", QIRT_SWAP_AT=at,
                                QIRT_SWAP_TIMES=str(len(swaps)))
    proc = tool.run(["-n", "vmnic4", "-t", "-f", "pub/out" + rest], env=env, cwd=work, timeout=60)
    out = proc.stdout.decode("utf-8", "replace")
    problems = []
    if error is not None:
        if proc.returncode != 1 or refused(error) not in out:
            problems.append(f"expected {error!r}: exit status {proc.returncode}, output {out!r}")
    else:
        # What pub/out (and the rest of the path) is at the end, through its links.
        written = os.path.realpath(os.path.join(pub, "out") + rest)
        got = entry(written) if os.path.lexists(written) else None
        if proc.returncode != 0 or got is None or got[:1] != ("file",) or got[2] != DUMP:
            problems.append(f"expected the dump in {os.path.relpath(written, work)}: exit status {proc.returncode}, "
                            f"output {out!r}, it holds {got}")
    for name in kept:
        got = entry(os.path.join(pub, name))
        if got != want_kept:
            problems.append(f"pub/{name} holds {got}, not {want_kept}")
    left = sorted(n for n in os.listdir(pub) if n.startswith("swap."))
    if left:
        problems.append(f"the race was not met: {left} left")
    return "; ".join(problems) or None


def main():
    opts, tool, tally = scaffold.start(__doc__)
    if not opts.kernel_shim:
        raise SystemExit("test_dump_swap.py: --kernel-shim is needed")
    for case in CASES:
        with scaffold.Work("qirt-dump-swap-", SCENARIO) as work:
            try:
                problem = run_case(tool, opts.kernel_shim, work, case)
                tally.check(problem is None, case[0], problem or "")
            except subprocess.TimeoutExpired:
                tally.fail(case[0], "the run did not end: it waits for a reader of a pipe")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
