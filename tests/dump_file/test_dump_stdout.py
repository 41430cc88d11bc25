#!/usr/bin/env python3
"""A dump file with the inode number of the run's standard output, on another
file system, is another file: the dump is written.

The tool refuses a dump file that is its own standard output, and tells by
the device and the inode number together. Two fresh tmpfs mounts give their
first files the same inode number, so standard output is the first file of
one mount and the dump file the first of the other; the check fails when the
fixture does not give them the same number (the case would show nothing).
The same two roots tell whether the walk of an absolute path finds the root
directory by its device and inode number: a tmpfs mounted on the root of
another has the inode number of the directory above it. Needs root to mount;
otherwise the checks are skipped. Runs the real qirtcli
against our libvmkmgmt.so, as tests/lib/qirt_run.py runs it, and prints one
line per check and the tally line.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scaffold  # noqa: E402

STEERING_TEXT = "FT 0x1 level 0\n"
SCENARIO = '{"callbacks": {"STEERING_DUMP": {"text": "FT 0x1 level 0\\n"}, "RESOURCE_DUMP": {"segments": [5]}}}'

# (what, arguments before the path, name of the dump file, what the file holds: its text or its size,
#  what standard output holds after the envelope's line)
DUMPS = [
    ("steering dump", ["-n", "vmnic4", "-t", "-f"], "dump.txt", STEERING_TEXT,
     "sw_ver buff start\n\nsw_ver buff end\n\n</output>\n"),
    ("resource dump", ["-n", "vmnic4", "-D", "0x1000", "-f"], "dump.bin", 5, "<string></string></output>\n"),
]


def mount_tmpfs(where):
    """None, or why the mount failed."""
    proc = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "qirt-dump-test", where],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return None if proc.returncode == 0 else proc.stdout.decode("utf-8", "replace").strip() or "mount failed"


def check_dump(tool, work, dump):
    """What is wrong with one dump whose file has the inode number of standard output elsewhere, or None."""
    what, args, name, want, want_out = dump
    out_dir, dump_dir = os.path.join(work, "out"), os.path.join(work, "dump")
    out_path, dump_path = os.path.join(out_dir, "out.xml"), os.path.join(dump_dir, name)
    with open(out_path, "wb") as out:
        proc = tool.run(args + [dump_path], env=scaffold.scenario_env(work), cwd=work, stdout=out)
    problems = []
    out_st, dump_st = os.stat(out_path), os.stat(dump_path) if os.path.exists(dump_path) else None
    if dump_st is None:
        return "no dump file"
    if out_st.st_ino != dump_st.st_ino or out_st.st_dev == dump_st.st_dev:
        return (f"the fixture: standard output is inode {out_st.st_ino} of device {out_st.st_dev}, "
                f"the dump file inode {dump_st.st_ino} of device {dump_st.st_dev}")
    if proc.returncode != 0:
        problems.append(f"exit status {proc.returncode}")
    with open(out_path, "r", encoding="utf-8", errors="replace") as f:
        out_text = f.read()
    if out_text != scaffold.header() + want_out:
        problems.append(f"standard output: {out_text!r}")
    if isinstance(want, int):
        if dump_st.st_size != want:
            problems.append(f"the dump file holds {dump_st.st_size} bytes, not {want}")
    else:
        with open(dump_path, "r", encoding="utf-8", errors="replace") as f:
            got = f.read()
        if got != want:
            problems.append(f"the dump file holds {got!r}")
    return "; ".join(problems) or None


def check_root_from_nested_mount(tool, work):
    """What is wrong with a dump into an absolute path from the root of a tmpfs mounted on the root of
    another (both roots have the same inode number, so only the devices tell them apart), or None."""
    inner = os.path.join(work, "out", "inner")
    os.mkdir(inner)
    why = mount_tmpfs(inner)
    if why:
        return f"cannot mount a tmpfs: {why}"
    try:
        if os.stat(inner).st_ino != os.stat(os.path.join(work, "out")).st_ino:
            return "the fixture: the two roots have different inode numbers"
        target = os.path.join(work, "dump", "abs.txt")
        proc = tool.run(["-n", "vmnic4", "-t", "-f", target],
                        env=scaffold.scenario_env(work), cwd=inner)
        with open(target, "r") if os.path.exists(target) else open(os.devnull) as f:
            got = f.read()
        if proc.returncode != 0 or got != STEERING_TEXT:
            return f"exit status {proc.returncode}, the file holds {got!r}, output {proc.stdout!r}"
        return None
    finally:
        subprocess.run(["umount", inner])


def main():
    _, tool, tally = scaffold.start(__doc__)
    for dump in DUMPS:
        with scaffold.Work("qirt-dump-stdout-", SCENARIO) as work:
            run_dump(tool, tally, work, dump)
    return tally.summary()


def run_dump(tool, tally, work, dump):
    """The checks of one dump in work, each a line of tally."""
    name = f"{dump[0]}: the dump file has the inode number of standard output on another file system"
    mounted = []
    try:
        why = None
        for sub in ("out", "dump"):
            os.mkdir(os.path.join(work, sub))
            why = mount_tmpfs(os.path.join(work, sub))
            if why:
                break
            mounted.append(os.path.join(work, sub))
        if why:
            tally.skip(name, f"cannot mount a tmpfs: {why}")
            return
        problem = check_dump(tool, work, dump)
        tally.check(problem is None, name, problem or "")
        if dump is DUMPS[0]:
            name = "an absolute path from the root of a file system mounted on the root of another"
            problem = check_root_from_nested_mount(tool, work)
            tally.check(problem is None, name, problem or "")
    finally:
        for where in reversed(mounted):
            subprocess.run(["umount", where])


if __name__ == "__main__":
    sys.exit(main())
