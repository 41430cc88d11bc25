#!/usr/bin/env python3
"""Two runs into one dump file: the second fails at once and leaves the file
alone, and the first run's file is whole.

The first run is a resource dump with -d. Its first request line, which it
prints once the file is open (and locked), is read from its standard output;
then the output is left unread until the end: the debug lines fill the pipe and
the run stops in the middle of its dump, holding the file's lock, until its
output is read. So the second run meets a dump that is being written, and the
test waits on the first run's own output and its end, never on a time. Runs
the real qirtcli against our libvmkmgmt.so in a fresh directory, as
tests/lib/qirt_run.py runs it. Prints one line per check and "N passed, N
failed".
"""
import hashlib
import os
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scaffold  # noqa: E402

TOOL = None
DUMP_SIZE = 16 * 1024 * 1024  # 4096 segments: their debug lines are far more than a pipe holds
SCENARIO = '{"callbacks": {"RESOURCE_DUMP": {"totalSize": %d}}}' % DUMP_SIZE


class Failure(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failure(what)


def environment(work, log=None):
    """The scenario of the work directory, and a call log there when named."""
    return scaffold.scenario_env(work, **({"QIRT_SIM_LOG": os.path.join(work, log)} if log else {}))


def run(args, work, log=None):
    proc = TOOL.run(shlex.split(args), env=environment(work, log), cwd=work)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def calls(work, log, cb):
    with open(os.path.join(work, log)) as f:
        return sum(1 for line in f if line.startswith(f"invoke cb={cb} "))


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


# The line the resource dump prints with -d before each request, the first one once the file is open.
REQUEST_LINE = b"Resource Dump Request Info\n"


class BlockedDump:
    """The first run, its file open: started, and its output read up to its first request line. The
    rest is left unread, so that the run stops in the middle of its dump, holding the lock."""

    def __init__(self, work, path):
        argv, env = TOOL.command(shlex.split(f"-n vmnic4 -d -D 0x1000 -f {path}"), environment(work))
        self.proc = subprocess.Popen(argv, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, bufsize=0)
        self.out = b""
        while REQUEST_LINE not in self.out:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                self.finish()
                raise Failure(f"the first dump ended before its first request, exit status {self.proc.returncode}: "
                              f"{self.out.decode('utf-8', 'replace')[-300:]!r}")
            self.out += chunk

    def finish(self):
        """Reads the rest of the output to the run's end: its status and whole output."""
        rest, _ = self.proc.communicate()
        self.out += rest
        return self.proc.returncode, self.out.decode("utf-8", "replace")


def finish(first):
    rc, out = first.finish()
    expect(rc == 0, f"the first dump: exit status {rc}")
    expect(out.endswith("</string></output>\n"), "the first dump's output is not whole")


def check_second_dumps_fail_and_first_is_whole(work):
    """A steering dump and a resource dump into a file being dumped: refused, no call, nothing changed."""
    first = BlockedDump(work, "same.bin")
    try:
        before = os.path.getsize(os.path.join(work, "same.bin"))
        rc, out = run("-n vmnic4 -t -f same.bin", work, "steering.log")
        expect(rc == 1, f"the steering dump: exit status {rc}")
        expect(out == scaffold.header() + "Resource temporarily unavailable \n"
               "ERROR: Failed opening the given file, please check requirements)\n"
               "ERROR: en_mgmt_SteeringDump failed\n</output>\n", f"the steering dump printed {out!r}")
        expect(calls(work, "steering.log", 34) == 0, "the refused steering dump called the driver")
        rc, out = run("-n vmnic5 -D 0x1001 -f same.bin", work, "resource.log")
        expect(rc == 1, f"the second resource dump: exit status {rc}")
        expect(out == scaffold.header() + "<string>ERROR: Fail to open same.bin for writing (Resource temporarily unavailable))\n"
               "ERROR: Fail to invoke kernel callback (-1)\n</string>ERROR: en_mgmt_ResourceDump failed\n</output>\n",
               f"the second resource dump printed {out!r}")
        expect(calls(work, "resource.log", 46) == 0, "the refused resource dump called the driver")
        # Not truncated: the file is at least as long as before the refused runs.
        expect(os.path.getsize(os.path.join(work, "same.bin")) >= before, "a refused run truncated the file")
    finally:
        if first.proc.returncode is None:
            finish(first)
    # The first dump's file is whole: the same bytes as the same dump made alone.
    rc, _ = run("-n vmnic4 -D 0x1000 -f alone.bin", work)
    expect(rc == 0, f"the dump alone: exit status {rc}")
    expect(os.path.getsize(os.path.join(work, "same.bin")) == DUMP_SIZE,
           f"the first dump's file holds {os.path.getsize(os.path.join(work, 'same.bin'))} bytes, not {DUMP_SIZE}")
    expect(digest(os.path.join(work, "same.bin")) == digest(os.path.join(work, "alone.bin")),
           "the first dump's file differs from the same dump made alone")


def check_lock_ends_with_the_dump(work):
    """Once the first dump has ended, the file is free for the next one."""
    finish(BlockedDump(work, "next.bin"))
    rc, out = run("-n vmnic4 -t -f next.bin", work)
    expect(rc == 0, f"the steering dump after the first: exit status {rc}, {out!r}")
    expect(os.path.getsize(os.path.join(work, "next.bin")) > 0, "the steering dump wrote nothing")


def check_unlocked_file_is_truncated(work):
    """A file nobody dumps into is truncated and written as before."""
    with open(os.path.join(work, "old.bin"), "wb") as f:
        f.write(b"x" * (DUMP_SIZE + 100))
    rc, _ = run("-n vmnic4 -D 0x1000 -f old.bin", work)
    expect(rc == 0, f"exit status {rc}")
    expect(os.path.getsize(os.path.join(work, "old.bin")) == DUMP_SIZE, "the old file was not truncated")


CHECKS = [check_second_dumps_fail_and_first_is_whole, check_lock_ends_with_the_dump, check_unlocked_file_is_truncated]


def main():
    global TOOL
    _, TOOL, tally = scaffold.start(__doc__)
    for check in CHECKS:
        with scaffold.Work("qirt-lock-", SCENARIO) as work:
            try:
                check(work)
                tally.ok(check.__doc__.strip())
            except Failure as e:
                tally.fail(check.__doc__.strip(), str(e))
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
