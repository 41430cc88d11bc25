#!/usr/bin/env python3
"""Dump files where the golden cases cannot set the scene: the mode of a new
file under the run's umask, a terminal whose reader starts late, another
user's pipe of root's group, a working directory in another mount namespace,
and a kernel that cannot tell /proc's file system.

Each check runs the real qirtcli against our libvmkmgmt.so in a fresh
directory (tests/dump_file/scaffold.py) and waits on events only: the run's
end, its output, or the run asleep in a write (its /proc status); no time
decides an outcome. The tests run as root. Prints one line per check and the
tally line.
"""
import hashlib
import os
import pty
import pwd
import re
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scaffold  # noqa: E402

MIB = 1 << 20
SCENARIO = ('{"callbacks": {"STEERING_DUMP": {"text": "FT 0x1 level 0\\n"}, '
            '"RESOURCE_DUMP": {"totalSize": %d}}}' % MIB)
STEERING = ["-n", "vmnic4", "-t", "-f"]
RESOURCE = ["-n", "vmnic4", "-D", "0x1000", "-f"]
REFUSED = "Permission denied \nERROR: Failed opening the given file, please check requirements)\n"
# The host's number of write(2), for /proc/PID/syscall (an emulated tool's write is the emulator's).
WRITE_SYSCALL = {"x86_64": 1, "aarch64": 64}[os.uname().machine]


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failure(what)


def out_of(proc):
    return proc.stdout.decode("utf-8", "replace")


def check_new_file_modes(tool, work):
    """A new dump file is 0600 under the umasks 000 and 022; an existing file keeps its mode"""
    for umask in (0o000, 0o022):
        for dump, name in ((STEERING, f"steer-{umask:03o}.txt"), (RESOURCE, f"rsc-{umask:03o}.bin")):
            proc = tool.run(dump + [name], env=scaffold.scenario_env(work), cwd=work,
                            preexec_fn=lambda: os.umask(umask))
            expect(proc.returncode == 0, f"{name}: exit status {proc.returncode}, {out_of(proc)!r}")
            mode = stat.S_IMODE(os.stat(os.path.join(work, name)).st_mode)
            expect(mode == 0o600, f"{name}, umask {umask:03o}: mode {mode:04o}, not 0600")
    old = os.path.join(work, "old.txt")
    with open(old, "w") as f:
        f.write("old\n")
    os.chmod(old, 0o644)
    proc = tool.run(STEERING + ["old.txt"], env=scaffold.scenario_env(work), cwd=work)
    expect(proc.returncode == 0, f"old.txt: exit status {proc.returncode}")
    mode = stat.S_IMODE(os.stat(old).st_mode)
    expect(mode == 0o644, f"old.txt: mode {mode:04o}, not the 0644 it had")


def asleep_in_write(pid):
    """The process (or the emulator that runs it) sleeps in write(2)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return state == "S" and call == str(WRITE_SYSCALL)


def check_terminal_read_late(tool, work):
    """A resource dump of 1 MiB to a terminal whose reader starts only once the run sleeps in a write arrives whole"""
    proc = tool.run(RESOURCE + ["alone.bin"], env=scaffold.scenario_env(work), cwd=work)
    expect(proc.returncode == 0, f"the dump into a file: exit status {proc.returncode}")
    with open(os.path.join(work, "alone.bin"), "rb") as f:
        want = f.read()
    expect(len(want) == MIB, f"the dump into a file holds {len(want)} bytes")
    master, slave = pty.openpty()
    try:
        tty.setraw(slave)  # the bytes as written: no newline becomes CR LF
        argv, env = tool.command(RESOURCE + [os.ttyname(slave)], scaffold.scenario_env(work))
        run = subprocess.Popen(argv, env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        # The reader starts late: once the run has filled the terminal and sleeps in its write, or has
        # ended (a descriptor left non-blocking fails the write at once).
        pidfd = os.pidfd_open(run.pid)
        try:
            while not asleep_in_write(run.pid) and not select.select([pidfd], [], [], 0.01)[0]:
                pass
            got = b""
            ended = False
            while True:
                ready = select.select([master] + ([] if ended else [pidfd]), [], [], 0 if ended else None)[0]
                if pidfd in ready:
                    ended = True
                if master not in ready:
                    if ended and pidfd not in ready:
                        break
                    continue
                chunk = os.read(master, 65536)
                if not chunk:
                    break
                got += chunk
        finally:
            os.close(pidfd)
        out, _ = run.communicate()
        expect(run.returncode == 0, f"exit status {run.returncode} after {len(got)} bytes: "
                                    f"{out.decode('utf-8', 'replace')!r}")
        expect(got == want, f"the terminal got {len(got)} bytes, not the {len(want)} of the dump")
    finally:
        os.close(master)
        os.close(slave)


def check_group_pipe(tool, work):
    """Another user's pipe of root's group in a sticky world-writable directory is refused at once, unwritten"""
    nobody = pwd.getpwnam("nobody").pw_uid
    pub = os.path.join(work, "pub")
    os.mkdir(pub)
    os.chmod(pub, 0o1777)
    fifo = os.path.join(pub, "pipe")
    os.mkfifo(fifo, 0o660)
    os.chown(fifo, nobody, 0)
    # Read by this script, so that a run that opens it does not wait: what it wrote shows.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        proc = tool.run(STEERING + ["pub/pipe"], env=scaffold.scenario_env(work), cwd=work)
        try:
            written = os.read(reader, 65536)
        except BlockingIOError:
            written = b""
    finally:
        os.close(reader)
    expect(proc.returncode == 1 and REFUSED in out_of(proc), f"exit status {proc.returncode}, {out_of(proc)!r}")
    expect(written == b"", f"the pipe was written: {written[:80]!r}")


def check_root_of_another_namespace(tool, work):
    """With the working directory in another user's mount namespace, /tmp/.../steer.txt is the real one"""
    nobody = pwd.getpwnam("nobody").pw_uid
    # A directory of /tmp, and a file of root's outside /tmp that the other user's link leads to.
    real = tempfile.mkdtemp(prefix="qirt-dump-ns-", dir="/tmp")
    try:
        victims = tempfile.mkdtemp(prefix="qirt-dump-ns-", dir="/var/tmp")
    except OSError as e:
        os.rmdir(real)
        raise Failure(f"no directory outside /tmp: {e}")
    try:
        victim = os.path.join(victims, "victim")
        with open(victim, "w") as f:
            f.write("root data\n")
        target = os.path.join(real, "x", "steer.txt")
        os.mkdir(os.path.dirname(target))
        # The other user: its own /tmp in a namespace of its own, where the same name is its link.
        script = (f"mount -t tmpfs none /tmp && mkdir -p {os.path.dirname(target)} && "
                  f"ln -s {victim} {target} && cd /tmp && echo ready && exec cat")

        def as_nobody():
            os.setgroups([])
            os.setgid(nobody)
            os.setuid(nobody)

        other = subprocess.Popen(["unshare", "-Urm", "sh", "-c", script], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=as_nobody)
        try:
            line = other.stdout.readline()
            if line != b"ready\n":
                other.stdin.close()
                other.wait()
                raise Failure(f"no mount namespace of another user: {other.stderr.read().decode('utf-8', 'replace')!r}")
            proc = tool.run(STEERING + [target], env=scaffold.scenario_env(work), cwd=f"/proc/{other.pid}/cwd")
        finally:
            if other.poll() is None:
                other.stdin.close()
                other.wait()
        with open(victim) as f:
            expect(f.read() == "root data\n", "the other user's link was followed: root's file was written")
        expect(proc.returncode == 0, f"exit status {proc.returncode}, {out_of(proc)!r}")
        expect(os.path.isfile(target) and not os.path.islink(target), f"{target} was not made")
        with open(target) as f:
            expect(f.read() == "FT 0x1 level 0\n", f"{target} does not hold the dump")
    finally:
        for path in (os.path.join(real, "x", "steer.txt"), os.path.join(real, "x"), real,
                     os.path.join(victims, "victim"), victims):
            try:
                (os.rmdir if os.path.isdir(path) and not os.path.islink(path) else os.unlink)(path)
            except OSError:
                pass


def check_proc_unknown(tool, work, opts):
    """A kernel that cannot tell /proc's file system: /proc/self/fd/1 is a link as any, refused, the output unwritten"""
    fstatfs_refused = scaffold.qirt_run.Tool(opts.qirtcli, opts.lib_dir, opts.wrapper, opts.wrapper_env_option,
                                             opts.kernel_shim, "fstatfs-enosys")
    proc = fstatfs_refused.run(STEERING + ["/proc/self/fd/1"], env=scaffold.scenario_env(work), cwd=work)
    out = out_of(proc)
    expect(proc.returncode == 1, f"exit status {proc.returncode}, {out!r}")
    expect("sw_ver buff start" not in out and "FT 0x1" not in out, f"the dump reached standard output: {out!r}")
    expect("is the standard output" not in out, f"the shim did not refuse fstatfs: {out!r}")


def check_system_calls(tool, work, opts):
    """The walk's system calls through links, a dot-dot and an absolute path: no O_PATH, no empty name"""
    # Under qemu-user, the emulator's own -strace shows the program's calls (strace would show qemu's).
    emulated = bool(tool.wrapper)
    if emulated and not os.path.basename(tool.wrapper[0]).startswith("qemu-"):
        raise Skip(f"no trace of the calls of a program under {tool.wrapper[0]}")
    if not emulated and not shutil.which("strace"):
        raise Skip("no strace")
    os.makedirs(os.path.join(work, "d", "e"))
    os.symlink("d/e", os.path.join(work, "l"))
    os.symlink(os.path.join(work, "l", "..", "e", "out.txt"), os.path.join(work, "abs"))
    log = os.path.join(work, "strace.log")
    argv, env = tool.command(STEERING + ["abs"], scaffold.scenario_env(work))
    if "ASAN_OPTIONS" in env:  # LeakSanitizer cannot work under a tracer
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    if emulated:
        argv = argv[:1] + ["-strace"] + argv[1:]
    else:
        argv = ["strace", "-f", "-qq", "-o", log, "-e", "trace=%file,%desc"] + argv
    proc = subprocess.run(argv, env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    expect(proc.returncode == 0, f"exit status {proc.returncode}: {out_of(proc)!r} {proc.stderr[-300:]!r}")
    with open(os.path.join(work, "d", "e", "out.txt")) as f:
        expect(f.read() == "FT 0x1 level 0\n", "d/e/out.txt does not hold the dump")
    if emulated:
        lines = proc.stderr.decode("utf-8", "replace").splitlines()
    else:
        with open(log) as f:
            lines = f.read().splitlines()
    # The tool's own calls: from its open of the working directory's path on (the loader's come before).
    start = next((i for i, line in enumerate(lines) if re.search(r'open(at)?\(AT_FDCWD, ?"\.",', line)), None)
    expect(start is not None, "no open of the working directory in the trace")
    walk = lines[start:]
    forbidden = [line for line in walk if "O_PATH" in line or "statx(" in line]
    if opts.oldest_calls:
        # (qemu writes the flag as its number)
        forbidden += [line for line in walk if "AT_EMPTY_PATH" in line or re.search(r"fstatat.*,0x1000\)", line)]
    expect(not forbidden, "calls a host may lack:\n" + "\n".join(forbidden[:10]))
    used = sorted({m.group(1) for line in walk for m in [re.match(r"\d+\s+(\w+)\(", line)] if m})
    print(f"    system calls of the run: {' '.join(used)}")


CHECKS = [check_system_calls, check_new_file_modes, check_terminal_read_late, check_group_pipe, check_root_of_another_namespace,
          check_proc_unknown]


def main():
    opts, tool, tally = scaffold.start(__doc__, lambda ap: ap.add_argument(
        "--oldest-calls", action="store_true",
        help="the tool's C library is the hosts' (glibc 2.17): no call with an empty name (AT_EMPTY_PATH) either"))
    for check in CHECKS:
        name = check.__doc__.strip()
        if check is check_proc_unknown and not opts.kernel_shim:
            tally.skip(name, "no --kernel-shim")
            continue
        print(f"run: {name}")
        sys.stdout.flush()
        with scaffold.Work("qirt-dump-checks-", SCENARIO) as work:
            try:
                check(tool, work, opts) if check in (check_proc_unknown, check_system_calls) else check(tool, work)
                tally.ok(name)
            except Skip as e:
                tally.skip(name, str(e))
            except Failure as e:
                tally.fail(name, str(e))
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
