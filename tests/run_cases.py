#!/usr/bin/env python3
"""Golden-case runner: the real qirtcli against the simulated driver.

A case file holds cases; each starts with a line "=== <name>" and is made of
keyword lines and blocks. Block lines start with "|" (the rest of the line is
the text, tabs and trailing blanks included); a block line "\\ no newline"
says that the text before it does not end in a newline; a block line
"<<name" stands for the text of tests/cases/snippets/name (a long text that
several cases print, such as the usage), and "<<envelope" for the envelope's
opening line, '<?xml version="1.0"?><output xmlns:esxcli="NS">' with the NS
of --namespace (the build's; so does a line "<<envelope" in a snippet). A case
whose subject is the envelope itself writes it out instead.

  args: -n vmnic4 -l          command line, split like a shell does. A case may have several:
                              each is a run of its own (its own directory, setup and all) checked
                              against the one expectation of the case, and named by its line
                              ("NAME [line N: ARGS]") in the report; a comment line above it may
                              say what it shows. Not in a case with "then:" runs
  scenario: two_uplinks.json  a scenario of tests/scenarios (default: none)
  scenario-json: {...}        an inline scenario on one line
  setup: mkdir -m 1777 pub    a shell command (/bin/sh -e) run in the run's directory before the run
                              (repeatable, in order), e.g. to plant files and links; the tests run as
                              root, so it may chown them to another user (chown -h nobody pub/link)
  env: NAME=value             an extra environment variable (repeatable); @WORKDIR@ is the
                              run's directory, @LIBDIR@ that of our libvmkmgmt.so,
                              @ALTLIBDIR@ that of the second, minimal libvmkmgmt.so
  ulimit-v: 65536             address-space limit in KiB for the run (--no-rlimit skips the case)
  ulimit-f: 64                file-size limit in KiB for the run, which starts with SIGXFSZ ignored:
                              a write past it is cut short, the next fails with EFBIG
  stdout-to: /dev/full        standard output goes to this file instead (a relative name is in the
                              run's directory), or "closed": the run starts with descriptor 1 closed;
                              either way the output is not captured
                              or "reader-gone": a pipe whose reading end is already closed
                              or "full-pipe": a non-blocking pipe, full when the run starts, emptied
                              once while the run is held at its fifo (below); the output checked is
                              what the run wrote into it
  sigpipe: ignored            the run starts with SIGPIPE ignored (default: its default action)
  stdin-from: closed          the run starts with descriptor 0 closed (default: /dev/null)
  stderr-to: closed           the run starts with descriptor 2 closed (its error is not captured)
  fifo: rsc.bin 2457600       that file of the run's directory is a FIFO, read by the runner while
                              the run writes it. The runner pauses after that many bytes: a run that
                              writes more than those and the 64 KiB the FIFO holds waits there (it
                              is held); then the held-fd lines are read and a full-pipe is emptied,
                              and the runner reads on. Afterwards the file holds what the run wrote
                              (for file, file-size, file-sha256)
  held-fd: 0 /dev/null        what descriptor 0 of the held run is open on (/proc/PID/fd/0);
                              @WORKDIR@ is the run's directory
  exit: 0                     the exit status (negative: killed by that signal)
  stdout:                     the exact standard output (block)
  stdout-part:                lines standard output must hold, consecutive and whole (block,
                              repeatable): for a case about one part of a document
  stderr:                     the exact standard error (block; default: not checked)
  stderr-contains: text       a text standard error must contain
  syslog:                     the exact system-log calls (block; default: none)
  requests:                   the request log, line by line (block); "*" matches anything
  request-bytes: cb=31#1 p2@66 1c000080
                              bytes of a parameter the tool sent: the #k-th call (default 1)
                              of a callback, parameter number, offset, hex bytes
  request-count: cb=34 3      number of calls of a callback
  file: out.txt               the exact content of a file in the run's directory (block)
  file-size: out.txt 8200     the size of such a file
  file-sha256: out.txt <hex>  its SHA-256
  no-file: out.txt            no such file may exist
  xml: no                     do not check the output for well-formed XML
  then: query sees it         the case goes on with another run of the tool in the same directory:
                              the lines after it are that run's args and checks (its output is
                              checked like a case's); the case's scenario, scenario-json and env
                              apply to it, its own env lines after them

The simulated driver keeps no state between runs (QIRT_SIM_STATE=off) unless
a case names a state file, e.g. "env: QIRT_SIM_STATE=@WORKDIR@/state" with a
"then:" run that sees what the first run left.

Every run whose output opens the envelope must print one well-formed XML
document (checked with xmllint). With --valgrind every run is made under
valgrind's memcheck: an invalid access, a use of uninitialised memory, a
definitely or indirectly lost block or a file descriptor the tool opened and
left open at exit fails the case (cases with ulimit-v are skipped: the
checker needs a large address space). Set QIRT_UPDATE_GOLDEN=1 to rewrite the
stdout blocks and exit lines from what the binary printed (stdout-part blocks
stay as they are; the envelope's line is written "<<envelope" unless the block
had it written out; a case whose command lines print different outputs is
left as it is and fails).

The runner waits on events only: the run's pipes and FIFO as they fill and its
end (its pidfd). A run that sleeps writing to the full pipe of "stdout-to:
full-pipe" before it is held at its fifo waits for the runner, which waits for
the fifo: while it keeps that pipe full, the runner looks at a quiet run's
state (/proc/PID/wchan and syscall) and fails a run found asleep on it. There
is no timeout: a run that hangs by itself is ended by the caller's
(ctest --timeout).

The tool runs as tests/lib/qirt_run.py runs it: its clean environment, the
library of --lib-dir, through --wrapper with --wrapper-env-option.
"""
import argparse
import fnmatch
import hashlib
import os
import re
import resource
import shlex
import shutil
import signal
import select
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import qirt_run  # noqa: E402

NO_NEWLINE = "\\ no newline"
ENVELOPE_LINE = "<<envelope"
envelope = None  # the envelope's opening line, from --namespace


def envelope_of(namespace):
    return f'<?xml version="1.0"?><output xmlns:esxcli="{namespace}">'


class Case:
    def __init__(self, name, start):
        self.name = name
        self.start = start
        self.keys = []  # (key, value)
        self.blocks = {}  # key -> text
        self.block_ranges = {}  # key -> (first line, end line) of the block in the file
        self.exit_line = None
        self.parts = []  # the stdout-part blocks
        self.parent = None  # the case a "then:" run continues
        self.args_lines = []  # (line number, args) of each command line

    def get(self, key, default=None):
        for k, v in self.keys:
            if k == key:
                return v
        return default

    def all(self, key):
        return [v for k, v in self.keys if k == key]


def parse_cases(path):
    with open(path, "r", encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    cases = []
    case = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("=== "):
            case = Case(line[4:].strip(), i)
            cases.append(case)
            i += 1
            continue
        if case is None or line.strip() == "" or line.startswith("#"):
            i += 1
            continue
        m = re.match(r"^([a-z0-9-]+):\s?(.*)$", line)
        if not m:
            raise SystemExit(f"{path}:{i + 1}: cannot read line: {line!r}")
        key, value = m.group(1), m.group(2)
        if (key in ("stdout", "stdout-part", "stderr", "syslog", "requests") and value == "") or key == "file":
            first = i + 1
            j = first
            parts = []
            no_newline = False
            while j < len(lines) and (lines[j].startswith("|") or lines[j] == NO_NEWLINE or lines[j].startswith("<<")):
                if lines[j] == NO_NEWLINE:
                    no_newline = True
                elif lines[j] == ENVELOPE_LINE:
                    parts.append(envelope)
                elif lines[j].startswith("<<"):
                    parts.extend(snippet(lines[j][2:].strip()).splitlines())
                else:
                    parts.append(lines[j][1:])
                j += 1
            text = "".join(p + "\n" for p in parts)
            if no_newline and text.endswith("\n"):
                text = text[:-1]
            if key == "stdout-part":
                case.parts.append(text)
                i = j
                continue
            block_key = key if key != "file" else "file:" + value
            case.blocks[block_key] = text
            case.block_ranges[block_key] = (first, j)
            if key == "file":
                case.keys.append((key, value))
            i = j
            continue
        if key == "then":
            step = Case(f"{case.name} / then {value}", i)
            step.parent = case.parent or case
            case = step
            cases.append(case)
            i += 1
            continue
        if key == "args":
            case.args_lines.append((i + 1, value))
            i += 1
            continue
        if key == "exit":
            case.exit_line = i
        case.keys.append((key, value))
        i += 1
    for case in cases:
        if len(case.args_lines) > 1 and (case.parent or any(c.parent is case for c in cases)):
            raise SystemExit(f"{path}:{case.start + 1}: several args lines in a case with then: runs")
    return lines, cases


SNIPPETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases", "snippets")


def snippet(name):
    if name == ENVELOPE_LINE[2:]:
        raise SystemExit(f"{SNIPPETS}: a snippet may not be called {name}")
    with open(os.path.join(SNIPPETS, name), "r", encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    return "".join(envelope + "\n" if line.rstrip("\n") == ENVELOPE_LINE else line for line in text.splitlines(True))


def render_block(text, with_envelope=True):
    """The block lines of text: snippets by name, the envelope's line as <<envelope (unless
    with_envelope is false: a block that writes it out)."""
    if text == "":
        return []
    out = []
    body = text[:-1] if text.endswith("\n") else text
    parts = body.split("\n")
    names = sorted(os.listdir(SNIPPETS)) if os.path.isdir(SNIPPETS) else []
    i = 0
    while i < len(parts):
        for name in names:
            snip = snippet(name).splitlines()
            if snip and parts[i:i + len(snip)] == snip:
                out.append("<<" + name)
                i += len(snip)
                break
        else:
            out.append(ENVELOPE_LINE if with_envelope and parts[i] == envelope else "|" + parts[i])
            i += 1
    if not text.endswith("\n"):
        out.append(NO_NEWLINE)
    return out


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path, "r", encoding="utf-8", errors="surrogateescape") as f:
        return f.read().splitlines()


def decode_param(text):
    m = re.match(r"^([0-9a-f]*)(?:\+(\d+)z)?$", text)
    if not m:
        return None
    data = bytes.fromhex(m.group(1))
    if m.group(2):
        data += bytes(int(m.group(2)))
    return data


def xml_part(out):
    start = out.find("<?xml")
    return None if start < 0 else out[start:]


def check_xml(text, schema=""):
    cmd = ["xmllint", "--noout"] + (["--schema", schema] if schema else []) + ["-"]
    proc = subprocess.run(cmd, input=text.encode("utf-8", "surrogateescape"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode == 0, proc.stderr.decode("utf-8", "replace")


def run_setup(case, workdir):
    for command in case.all("setup"):
        proc = subprocess.run(["/bin/sh", "-ec", command], cwd=workdir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if proc.returncode != 0:
            raise SystemExit(f"{case.name}: setup failed: {command}\n{proc.stdout.decode('utf-8', 'replace')}")


class Run:
    """What a run left: its status, output, error, request log, system log, memcheck log, and the
    targets of the descriptors that held-fd names (read while the run was held at its FIFO), and why
    the runner ended it, if it did."""

    def __init__(self, rc, out, err, log, syslog, memcheck_log, held_fds, stuck=None):
        self.rc, self.out, self.err = rc, out, err
        self.log, self.syslog, self.memcheck_log, self.held_fds = log, syslog, memcheck_log, held_fds
        self.stuck = stuck  # why the runner ended the run, if it did


def full_pipe():
    """A pipe whose writing end is non-blocking and full: (reading end, writing end, bytes in it)."""
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    filled = 0
    for size in (65536, 4096, 1):
        try:
            while True:
                filled += os.write(writer, b"\0" * size)
        except BlockingIOError:
            pass
    return reader, writer, filled


# While the runner keeps a pipe of the run full (stdout-to: full-pipe before the hold), a run that
# sleeps writing to it waits for the runner, and nothing tells the runner so: a writer asleep on a
# pipe raises no event. So while it keeps the pipe full, after each quiet interval of this many
# milliseconds the runner looks at what the run sleeps in; the time decides nothing, a run found
# elsewhere is waited for on.
LOOK_MS = 200


def sleeps_writing_to(pid, reader):
    """Whether process pid sleeps in a write to the pipe whose reading end is reader."""
    try:
        with open(f"/proc/{pid}/wchan") as f:  # pipe_write; anon_pipe_write or fifo_pipe_write since 6.x
            if not f.read().strip().endswith("pipe_write"):
                return False
        with open(f"/proc/{pid}/syscall") as f:
            fd = int(f.read().split()[1], 16)  # the first argument of a write: the descriptor
        return os.stat(f"/proc/{pid}/fd/{fd}").st_ino == os.fstat(reader).st_ino
    except (OSError, ValueError, IndexError):
        return False


def collect(proc, pipes, fifo=None, want=0, at_hold=None, held_back=None):
    """Reads the run's pipes ({descriptor: list to fill}) as they fill and waits for the run's end
    (its pidfd), on events only. With fifo (a descriptor), reads the run's FIFO too, but stops at
    `want` bytes: the run, which writes more than those and what the FIFO holds, cannot go on, it is
    held; then at_hold() runs, the pipe held back (a descriptor the runner kept full: its reading
    end) joins the pipes (held_back: its list), and the runner reads on. Returns the FIFO's bytes
    and, for a run asleep on the pipe held back, why it failed (the run is killed)."""
    poller = select.poll()
    readers = dict(pipes)
    data = bytearray()
    held = fifo is None
    stuck = None
    pidfd = os.pidfd_open(proc.pid)
    try:
        for fd in readers:
            poller.register(fd, select.POLLIN)
        if fifo is not None:
            poller.register(fifo, select.POLLIN)
        poller.register(pidfd, select.POLLIN)
        ended = False

        def read(fd, into, size=1 << 16):
            """Reads what is there into `into`: False at the end of the file."""
            try:
                chunk = os.read(fd, size)
            except BlockingIOError:
                return True
            into.append(chunk)
            return chunk != b""

        fifo_data = []
        while readers or not ended:
            looking = held_back is not None and not held and not ended
            events = poller.poll(LOOK_MS if looking else None)
            if not events and looking and sleeps_writing_to(proc.pid, held_back[0]):
                stuck = ("the run sleeps writing to its standard output, a full pipe, before it is held "
                         "at its fifo (it should fail at once)")
                proc.kill()
            for fd, _ in events:
                if fd == pidfd:
                    poller.unregister(pidfd)
                    proc.wait()
                    ended = True
                elif fd == fifo:
                    if not read(fifo, fifo_data, (1 << 16) if held else want - len(data)):
                        poller.unregister(fifo)  # its writer closed it
                        fifo = None
                    data += b"".join(fifo_data)
                    fifo_data.clear()
                elif not read(fd, readers[fd]):
                    poller.unregister(fd)
                    del readers[fd]
            if not held and len(data) >= want:
                held = True
                at_hold()
                if held_back is not None:
                    os.set_blocking(held_back[0], False)
                    readers[held_back[0]] = held_back[1]
                    poller.register(held_back[0], select.POLLIN)
            if ended and fifo is not None:  # what the run left in its FIFO, if it opened it
                while True:
                    try:
                        chunk = os.read(fifo, 1 << 16)
                    except BlockingIOError:  # another writer holds it open
                        break
                    if not chunk:
                        break
                    data += chunk
                poller.unregister(fifo)
                fifo = None
        if not held:  # the run ended before it was held
            at_hold()
    finally:
        os.close(pidfd)
    return bytes(data), stuck


def run_case(case, opts, workdir, args_text):
    run_setup(case, workdir)
    root = case.parent or case
    log_path = os.path.join(workdir, ".requests.log")
    syslog_path = os.path.join(workdir, ".syslog.log")
    for p in (log_path, syslog_path):  # left by the run a "then:" run follows
        if os.path.exists(p):
            os.remove(p)
    env = {"LD_PRELOAD": opts.syslog_shim, "QIRT_SIM_LOG": log_path, "QIRT_SYSLOG_CAPTURE": syslog_path}
    scenario = root.get("scenario")
    if scenario:
        env["QIRT_SIM_SCENARIO"] = os.path.join(opts.scenarios, scenario)
    inline = root.get("scenario-json")
    if inline:
        p = os.path.join(workdir, ".scenario.json")
        with open(p, "w") as f:
            f.write(inline)
        env["QIRT_SIM_SCENARIO"] = p
    for e in root.all("env") + (case.all("env") if case.parent else []):
        k, _, v = e.partition("=")
        env[k] = v.replace("@WORKDIR@", workdir).replace("@ALTLIBDIR@", opts.alt_lib_dir).replace("@LIBDIR@", opts.lib_dir)
    args = [a.replace("@WORKDIR@", workdir) for a in shlex.split(args_text)]
    memcheck_log = os.path.join(workdir, ".valgrind.log")
    log_fd = None
    if opts.valgrind:
        log_fd = os.open(memcheck_log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    cmd, env = opts.tool.command(args, env, memcheck=log_fd)
    limit = case.get("ulimit-v")
    file_limit = case.get("ulimit-f")
    stdout_to = case.get("stdout-to")
    stdin_from = case.get("stdin-from")
    stderr_to = case.get("stderr-to")
    closed = [fd for fd, closes in ((0, stdin_from == "closed"), (1, stdout_to == "closed"), (2, stderr_to == "closed"))
              if closes]
    ignore_sigpipe = case.get("sigpipe") == "ignored"
    if stdin_from not in (None, "closed") or stderr_to not in (None, "closed"):
        raise SystemExit(f"{case.name}: stdin-from, stderr-to: only 'closed' is known")
    fifo = case.get("fifo")
    if (stdout_to == "full-pipe" or case.all("held-fd")) and not fifo:
        raise SystemExit(f"{case.name}: stdout-to: full-pipe and held-fd need a fifo: line")

    def preexec():
        if limit:
            kb = int(limit)
            resource.setrlimit(resource.RLIMIT_AS, (kb * 1024, kb * 1024))
        if file_limit:
            kb = int(file_limit)
            resource.setrlimit(resource.RLIMIT_FSIZE, (kb * 1024, kb * 1024))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        for fd in closed:  # after the standard descriptors were set up, before the exec
            os.close(fd)
        if ignore_sigpipe:
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)

    out_file = None
    pipe_reader = None
    filled = 0
    if stdout_to is None:
        stdout = subprocess.PIPE
    elif stdout_to == "closed":
        stdout = subprocess.DEVNULL
    elif stdout_to == "reader-gone":
        reader, writer = os.pipe()
        os.close(reader)
        out_file = os.fdopen(writer, "wb")
        stdout = out_file
    elif stdout_to == "full-pipe":
        pipe_reader, writer, filled = full_pipe()
        out_file = os.fdopen(writer, "wb")
        stdout = out_file
    else:
        out_file = open(os.path.join(workdir, stdout_to.replace("@WORKDIR@", workdir)), "wb")
        stdout = out_file
    popen = dict(cwd=workdir, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                 stderr=subprocess.DEVNULL if stderr_to == "closed" else subprocess.PIPE,
                 preexec_fn=preexec, pass_fds=() if log_fd is None else (log_fd,))
    held_fds = {}
    fifo_fd = None
    try:
        if fifo:
            name, want = fifo.rsplit(None, 1)
            path = os.path.join(workdir, name)
            os.mkfifo(path)
            fifo_fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)  # the run's open then does not wait
        proc = subprocess.Popen(cmd, **popen)
        if out_file is not None:  # the run's copy is its own now
            out_file.close()
            out_file = None
        outs, errs, drained = [], [], []
        pipes = {f.fileno(): into for f, into in ((proc.stdout, outs), (proc.stderr, errs)) if f is not None}

        def at_hold():
            for item in case.all("held-fd"):
                fd = item.split(None, 1)[0]
                try:
                    held_fds[fd] = os.readlink(f"/proc/{proc.pid}/fd/{fd}")
                except OSError as e:
                    held_fds[fd] = f"none ({e.strerror})"

        try:
            data, stuck = collect(proc, pipes, fifo_fd, int(want) if fifo else 0, at_hold,
                                  None if pipe_reader is None else (pipe_reader, drained))
        finally:
            if proc.returncode is None:  # the runner itself failed
                proc.kill()
                proc.wait()
            for f in (proc.stdout, proc.stderr):
                if f is not None:
                    f.close()
        rc = proc.returncode
        if fifo:
            os.close(fifo_fd)
            fifo_fd = None
            os.remove(path)
            with open(path, "wb") as f:  # what the run wrote, for file, file-size and file-sha256
                f.write(data)
        out = b"".join(outs) if pipe_reader is None else b"".join(drained)[filled:]
        err = b"".join(errs)
    finally:
        if fifo_fd is not None:
            os.close(fifo_fd)
        if out_file is not None:
            out_file.close()
        if pipe_reader is not None:
            os.close(pipe_reader)
        if log_fd is not None:
            os.close(log_fd)
    return Run(rc, out.decode("utf-8", "surrogateescape"), err.decode("utf-8", "surrogateescape"),
               read_log(log_path), read_log(syslog_path), read_log(memcheck_log), held_fds, stuck)


def check_case(case, opts, workdir, result):
    rc, out, err, log, syslog = result.rc, result.out, result.err, result.log, result.syslog
    failures = [] if result.stuck is None else [result.stuck]
    if opts.valgrind:
        found = qirt_run.memcheck_findings(rc, result.memcheck_log)
        if found:
            failures.append("valgrind: " + "; ".join(found) + ":\n" + "\n".join(result.memcheck_log))
    want_exit = case.get("exit")
    if want_exit is None:
        failures.append("the case gives no exit status")
    elif int(want_exit) != rc:
        failures.append(f"exit status {rc}, expected {want_exit}")
    if "stdout" in case.blocks and case.blocks["stdout"] != out:
        failures.append("standard output differs:\n" + diff(case.blocks["stdout"], out))
    for part in case.parts:
        if not has_lines(out, part):
            failures.append("standard output lacks these lines:\n" + part + "in:\n" + out)
    for item in case.all("held-fd"):
        fd, want = item.split(None, 1)
        want = want.replace("@WORKDIR@", os.path.realpath(workdir))
        if result.held_fds.get(fd) != want:
            failures.append(f"descriptor {fd} of the held run: {result.held_fds.get(fd)}, expected {want}")
    if "stderr" in case.blocks and case.blocks["stderr"] != err:
        failures.append("standard error differs:\n" + diff(case.blocks["stderr"], err))
    for text in case.all("stderr-contains"):
        if text not in err:
            failures.append(f"standard error lacks {text!r}: {err!r}")
    want_syslog = case.blocks.get("syslog", "")
    got_syslog = "".join(l + "\n" for l in syslog)
    if want_syslog != got_syslog:
        failures.append("system log differs:\n" + diff(want_syslog, got_syslog))
    if "requests" in case.blocks:
        want = case.blocks["requests"].splitlines()
        if len(want) != len(log) or not all(fnmatch.fnmatchcase(g, w) for w, g in zip(want, log)):
            failures.append("request log differs:\n" + diff("".join(w + "\n" for w in want),
                                                            "".join(g + "\n" for g in log)))
    for item in case.all("request-count"):
        m = re.match(r"^cb=(\d+)\s+(\d+)$", item)
        n = sum(1 for l in log if l.startswith(f"invoke cb={m.group(1)} "))
        if n != int(m.group(2)):
            failures.append(f"{n} calls of callback {m.group(1)}, expected {m.group(2)}")
    for item in case.all("request-bytes"):
        m = re.match(r"^cb=(\d+)(?:#(\d+))?\s+p(\d)@(\d+)\s+([0-9a-fA-F]+)$", item)
        if not m:
            failures.append(f"bad request-bytes: {item}")
            continue
        calls = [l for l in log if l.startswith(f"invoke cb={m.group(1)} ") and " -> " in l]
        k = int(m.group(2) or 1)
        if len(calls) < k:
            failures.append(f"request-bytes {item}: only {len(calls)} calls")
            continue
        fields = dict(f.split("=", 1) for f in calls[k - 1].split(" -> ")[0].split()[1:])
        data = decode_param(fields.get("p" + m.group(3), ""))
        want = bytes.fromhex(m.group(5))
        off = int(m.group(4))
        if data is None or data[off:off + len(want)] != want:
            got = None if data is None else data[off:off + len(want)].hex()
            failures.append(f"request-bytes {item}: got {got}")
    for name in case.all("file"):
        path = os.path.join(workdir, name)
        want = case.blocks.get("file:" + name, "")
        if not os.path.exists(path):
            failures.append(f"file {name} was not written")
            continue
        with open(path, "rb") as f:
            got = f.read().decode("utf-8", "surrogateescape")
        if got != want:
            failures.append(f"file {name} differs:\n" + diff(want, got))
    for item in case.all("file-size"):
        name, size = item.rsplit(None, 1)
        path = os.path.join(workdir, name)
        got = os.path.getsize(path) if os.path.exists(path) else None
        if got != int(size):
            failures.append(f"file {name}: size {got}, expected {size}")
    for item in case.all("file-sha256"):
        name, digest = item.rsplit(None, 1)
        path = os.path.join(workdir, name)
        if not os.path.exists(path):
            failures.append(f"file {name} was not written")
            continue
        with open(path, "rb") as f:
            got = hashlib.sha256(f.read()).hexdigest()
        if got != digest:
            failures.append(f"file {name}: sha256 {got}, expected {digest}")
    for name in case.all("no-file"):
        if os.path.exists(os.path.join(workdir, name)):
            failures.append(f"file {name} exists")
    if case.get("xml", "yes") != "no":
        part = xml_part(out)
        if part is not None:
            ok, msg = check_xml(part, opts.schema)
            if not ok:
                failures.append("output is not well-formed XML:\n" + msg)
    return failures


def has_lines(out, part):
    """Whether part appears in out as whole lines."""
    if part == "":
        return True
    text = "\n" + out
    return ("\n" + part) in text if part.endswith("\n") else text.endswith("\n" + part)


def diff(want, got):
    import difflib
    lines = difflib.unified_diff(want.splitlines(True), got.splitlines(True), "expected", "actual", n=2)
    return "".join(l if l.endswith("\n") else l + "\\ no newline\n" for l in lines)


def update_file(path, lines, cases, results):
    """Rewrites the stdout blocks and exit lines of the cases from their results (one per command
    line, all alike)."""
    edits = []  # (start, end, new lines)
    for case, result in zip(cases, results):
        rc, out = result.rc, result.out
        if "stdout" in case.block_ranges:
            first, end = case.block_ranges["stdout"]
            written_out = "|" + envelope in lines[first:end]
            edits.append((first, end, render_block(out, with_envelope=not written_out)))
        if case.exit_line is not None:
            edits.append((case.exit_line, case.exit_line + 1, [f"exit: {rc}"]))
    for first, end, new in sorted(edits, reverse=True):
        lines[first:end] = new
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines))


def main():
    global envelope
    ap = argparse.ArgumentParser()
    qirt_run.add_arguments(ap)
    ap.add_argument("--syslog-shim", required=True)
    ap.add_argument("--scenarios", required=True)
    ap.add_argument("--alt-lib-dir", default="")
    ap.add_argument("--namespace", required=True,
                    help="the namespace URI of the build's envelope, for <<envelope")
    ap.add_argument("--schema", default="", help="also validate the XML against this schema")
    ap.add_argument("--no-rlimit", action="store_true",
                    help="skip the cases with ulimit-v (an emulator needs a large address space)")
    ap.add_argument("--valgrind", action="store_true",
                    help="run the tool under valgrind's memcheck; memory errors, leaks and open descriptors fail")
    ap.add_argument("--only", default=None, help="run only cases whose name contains this text")
    ap.add_argument("case_files", nargs="+")
    opts = ap.parse_args()
    opts.tool = qirt_run.Tool.from_args(opts)
    for name in ("lib_dir", "syslog_shim", "scenarios", "alt_lib_dir"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    envelope = envelope_of(opts.namespace)
    update = os.environ.get("QIRT_UPDATE_GOLDEN") == "1"
    tally = qirt_run.Tally()
    for path in opts.case_files:
        lines, cases = parse_cases(path)
        updates = []  # (case, result) for QIRT_UPDATE_GOLDEN
        workdir = None
        for i, case in enumerate(cases):
            case_name = f"{os.path.basename(path)}: {case.name}"
            if opts.only and opts.only not in (case.parent or case).name:
                continue
            if (opts.no_rlimit or opts.valgrind) and case.get("ulimit-v"):
                why = "--valgrind" if opts.valgrind else "--no-rlimit"
                tally.skip(case_name, f"no address-space limit in this run: {why}")
                continue
            results = []
            for line, args_text in case.args_lines or [(None, "")]:
                name = case_name if len(case.args_lines) < 2 else f"{case_name} [line {line}: {args_text}]"
                if case.parent is None or workdir is None:
                    workdir = tempfile.mkdtemp(prefix="qirt-case-")
                keep = i + 1 < len(cases) and cases[i + 1].parent is not None  # for the "then:" run
                try:
                    result = run_case(case, opts, workdir, args_text)
                    results.append(result)
                    failures = [] if update else check_case(case, opts, workdir, result)
                finally:
                    if not keep:
                        shutil.rmtree(workdir, ignore_errors=True)
                        workdir = None
                tally.check(not failures, name, "\n".join(failures))
            if update:
                if len({(r.rc, r.out) for r in results}) == 1:
                    updates.append((case, results[0]))
                else:
                    tally.check(False, case_name, "its command lines print different outputs: not rewritten")
        if update:
            update_file(path, lines, [c for c, _ in updates], [r for _, r in updates])
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
