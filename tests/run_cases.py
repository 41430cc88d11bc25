#!/usr/bin/env python3
"""Golden-case runner: the real qirtcli against the simulated driver.

A case file holds cases; each starts with a line "=== <name>" and is made of
keyword lines and blocks. Block lines start with "|" (the rest of the line is
the text, tabs and trailing blanks included); a block line "*N|text" stands for
N lines "|text"; a block line "\\ no newline" says that the text before it
does not end in a newline; a block line
"<<name" stands for the text of tests/cases/snippets/name (a long text that
several cases print, such as the usage), and "<<envelope" for the envelope's
opening line, '<?xml version="1.0"?><output xmlns:esxcli="NS">' with the NS
of --namespace (the build's; so does a line "<<envelope" in a snippet). A case
whose subject is the envelope itself writes it out instead.

Before its first case, a file may load modules of tests/cases that add keys
for the cases that need them: "load: pipes" (tests/cases/pipes.py: standard
output into a closed or a full pipe, a FIFO that holds the run, the held
run's descriptors).

  args: -n vmnic4 -l          command line, split like a shell does. A case may have several:
                              each is a row, a run of its own (its own directory, setup and all)
                              checked against the one expectation of the case, and named by its
                              line ("NAME [line N: ARGS]") in the report; a comment line above it
                              may say what it shows. Not in a case with "then:" runs
    setup: ..., scenario: ..., scenario-json: ..., env: ...
                              lines indented by two blanks under an args line are that row's
                              own: its setup lines run after the case's, its scenario (or
                              scenario-json) is the run's instead of the case's, its env lines
                              come after the case's
  scenario: two_uplinks.json  a scenario of tests/scenarios (default: none)
  scenario-json: {...}        an inline scenario on one line, or (with nothing after the colon)
                              in the block below it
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
                              either way the output is not captured (a loaded module may know more)
  sigpipe: ignored            the run starts with SIGPIPE ignored (default: its default action)
  stdin-from: closed          the run starts with descriptor 0 closed (default: /dev/null)
  stderr-to: closed           the run starts with descriptor 2 closed (its error is not captured)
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

The runner waits on events only: the run's pipes as they fill (and those of
a loaded module, such as a FIFO) and its end (its pidfd). The
runner sets no time limit: a run that hangs by itself is ended with its test by
CTest's bound (TIMEOUT, QIRTCLI_TEST_TIMEOUT of the build), and since each run
is named before it starts ("run: NAME: qirtcli ARGS"), the last line of the
test's output names the run that hung.

QIRT_CASE_FILTER=REGEX runs only the cases whose "FILE: NAME" (as the report
names them) the regular expression matches, e.g.
  QIRT_CASE_FILTER='own link' ctest --preset clang -R golden.dump_file
QIRT_CASE_LOG=DIR appends to DIR/FILE.log one line for each run: what it runs
(setup, scenario, its inline scenario as parsed JSON, env, args) and what it
checks, without the case's name; the same lines, sorted, before and after a
change of the case files show that it runs and checks the same.

The tool runs as tests/lib/qirt_run.py runs it: its clean environment, the
library of --lib-dir, through --wrapper with --wrapper-env-option.
"""
import argparse
import fnmatch
import hashlib
import json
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
import types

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
        self.rows = []  # the command lines (Row)
        self.modules = []  # the modules its file loads

    def get(self, key, default=None):
        for k, v in self.keys:
            if k == key:
                return v
        return default

    def all(self, key):
        return [v for k, v in self.keys if k == key]


# What a row may have of its own (its lines indented under its args line).
ROW_KEYS = ("setup", "scenario", "scenario-json", "env")


class Row(Case):
    """One command line of a case (its args line, line number `line`) and the ROW_KEYS lines indented
    under it: its setup lines run after the case's, its scenario or scenario-json is the run's instead
    of the case's, its env lines come after the case's."""

    def __init__(self, line, args):
        super().__init__(None, line)
        self.line, self.args = line, args


# Blocks: keys whose lines after them are text (with an empty value; file: always).
BLOCK_KEYS = ("stdout", "stdout-part", "stderr", "syslog", "requests", "scenario-json")
REPEAT_RE = re.compile(r"^\*(\d+)\|")  # "*N|text": the line text, N times


def is_block_line(line):
    return line.startswith("|") or line == NO_NEWLINE or line.startswith("<<") or bool(REPEAT_RE.match(line))


def read_block(lines, first):
    """The text of the block whose lines start at index first, and the index after it."""
    j = first
    parts = []
    no_newline = False
    while j < len(lines) and is_block_line(lines[j]):
        repeat = REPEAT_RE.match(lines[j])
        if lines[j] == NO_NEWLINE:
            no_newline = True
        elif repeat:
            parts.extend([lines[j][repeat.end():]] * int(repeat.group(1)))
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
    return text, j


def parse_cases(path):
    with open(path, "r", encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    cases = []
    modules = []  # those its load: lines name
    case = None
    row = None  # the row whose indented lines may follow
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("=== "):
            case = Case(line[4:].strip(), i)
            case.modules = modules
            cases.append(case)
            row = None
            i += 1
            continue
        if case is None and line.startswith("load:"):
            modules.append(load_module(line[5:].strip()))
            i += 1
            continue
        if case is None or line.strip() == "" or line.startswith("#"):
            i += 1
            continue
        m = re.match(r"^(  )?([a-z0-9-]+):\s?(.*)$", line)
        if not m:
            raise SystemExit(f"{path}:{i + 1}: cannot read line: {line!r}")
        indented, key, value = m.group(1), m.group(2), m.group(3)
        if indented and (row is None or key not in ROW_KEYS):
            raise SystemExit(f"{path}:{i + 1}: an indented line is one of {', '.join(ROW_KEYS)}, under an args line")
        target = row if indented else case
        if not indented:
            row = None
        if key in BLOCK_KEYS and value == "" or key == "file":
            text, j = read_block(lines, i + 1)
            if key == "stdout-part":
                case.parts.append(text)
            elif key == "scenario-json":
                target.keys.append((key, text))
            else:
                block_key = key if key != "file" else "file:" + value
                case.blocks[block_key] = text
                case.block_ranges[block_key] = (i + 1, j)
                if key == "file":
                    case.keys.append((key, value))
            i = j
            continue
        if key == "then":
            step = Case(f"{case.name} / then {value}", i)
            step.parent = case.parent or case
            step.modules = modules
            case = step
            cases.append(case)
            i += 1
            continue
        if key == "args":
            row = Row(i + 1, value)
            case.rows.append(row)
            i += 1
            continue
        if key == "exit":
            case.exit_line = i
        target.keys.append((key, value))
        i += 1
    for case in cases:
        if len(case.rows) > 1 and (case.parent or any(c.parent is case for c in cases)):
            raise SystemExit(f"{path}:{case.start + 1}: several args lines in a case with then: runs")
        if case.parent and any(r.keys for r in case.rows):
            raise SystemExit(f"{path}:{case.start + 1}: a then: run has no row lines of its own")
    return lines, cases


CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")
loaded = {}


def load_module(name):
    """The module tests/cases/NAME.py, which adds keys (run_io: what a case of its keys needs)."""
    if name not in loaded:
        path = os.path.join(CASES, name + ".py")
        module = types.ModuleType(name)
        module.__file__ = path
        with open(path, encoding="utf-8") as f:
            exec(compile(f.read(), path, "exec"), module.__dict__)
        loaded[name] = module
    return loaded[name]


SNIPPETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases", "snippets")


def snippet(name):
    if name == ENVELOPE_LINE[2:]:
        raise SystemExit(f"{SNIPPETS}: a snippet may not be called {name}")
    with open(os.path.join(SNIPPETS, name), "r", encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    return "".join(envelope + "\n" if line.rstrip("\n") == ENVELOPE_LINE else line for line in text.splitlines(True))


# A rewritten block writes this many equal lines in a row and more as one "*N|" line.
REPEAT_MIN = 8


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
            run = 1
            while i + run < len(parts) and parts[i + run] == parts[i]:
                run += 1
            if run >= REPEAT_MIN:
                out.append(f"*{run}|" + parts[i])
                i += run
                continue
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


def run_setup(case, row, workdir):
    for command in case.all("setup") + row.all("setup"):
        proc = subprocess.run(["/bin/sh", "-ec", command], cwd=workdir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if proc.returncode != 0:
            raise SystemExit(f"{case.name}: setup failed: {command}\n{proc.stdout.decode('utf-8', 'replace')}")


class Run:
    """What a run left: its status, output, error, request log, system log, memcheck log, and what a
    loaded module watched of it (io: its check() gives the failures it found)."""

    def __init__(self, rc, out, err, log, syslog, memcheck_log, io=None):
        self.rc, self.out, self.err = rc, out, err
        self.log, self.syslog, self.memcheck_log, self.io = log, syslog, memcheck_log, io


def collect(proc, pipes, watcher=None):
    """Reads the run's pipes ({descriptor: list to fill}) as they fill and waits for the run's end
    (its pidfd), on events only. A watcher (a loaded module's, e.g. pipes.PipeRun) waits on
    descriptors of its own besides: it is told when one is ready (ready), may add pipes to read
    (new_pipes), bound a quiet wait to look at the run (quiet_ms, quiet), and is told of the run's
    end (ended)."""
    poller = select.poll()
    readers = dict(pipes)
    watched = set()
    pidfd = os.pidfd_open(proc.pid)
    try:
        for fd in readers:
            poller.register(fd, select.POLLIN)
        poller.register(pidfd, select.POLLIN)
        ended = False
        while readers or not ended:
            if watcher is not None:
                wanted = set(watcher.fds())
                for fd in watched - wanted:
                    poller.unregister(fd)
                for fd in wanted - watched:
                    poller.register(fd, select.POLLIN)
                watched = wanted
                for fd, into in watcher.new_pipes().items():
                    readers[fd] = into
                    poller.register(fd, select.POLLIN)
            quiet_ms = None if watcher is None else watcher.quiet_ms(ended)
            events = poller.poll(quiet_ms)
            if not events and quiet_ms is not None:
                watcher.quiet()
            for fd, _ in events:
                if fd == pidfd:
                    poller.unregister(pidfd)
                    proc.wait()
                    ended = True
                    if watcher is not None:
                        watcher.ended()
                elif fd in watched:
                    if fd in watcher.fds():  # (not one it gave up in this round, at the run's end)
                        watcher.ready(fd)
                elif fd in readers:
                    try:
                        chunk = os.read(fd, 1 << 16)
                    except BlockingIOError:
                        continue
                    readers[fd].append(chunk)
                    if not chunk:
                        poller.unregister(fd)
                        del readers[fd]
    finally:
        os.close(pidfd)


def run_scenario(root, row):
    """(scenario file, inline scenario) of a run: the row's, if it names one, else the case's."""
    source = row if row.get("scenario") is not None or row.get("scenario-json") is not None else root
    return source.get("scenario"), source.get("scenario-json")


def run_env_lines(case, row):
    """The env lines of a run: the case's (of the case a then: run continues), the row's, the then: run's."""
    root = case.parent or case
    return root.all("env") + row.all("env") + (case.all("env") if case.parent else [])


def run_record(path, case, row):
    """What a run is and what it checks, without the names: one line of QIRT_CASE_LOG."""
    root = case.parent or case
    scenario, inline = run_scenario(root, row)
    if inline:
        try:
            inline = json.dumps(json.loads(inline), sort_keys=True)
        except ValueError:
            pass
    plain = ("setup", "env", "scenario", "scenario-json")
    return json.dumps({
        "file": os.path.basename(path), "then": case.parent is not None,
        "setup": case.all("setup") + row.all("setup"), "scenario": scenario, "scenario-json": inline,
        "env": run_env_lines(case, row), "args": row.args,
        "keys": sorted([k, v] for k, v in case.keys if k not in plain),
        "blocks": case.blocks, "parts": case.parts}, sort_keys=True)


def run_case(case, opts, workdir, row):
    run_setup(case, row, workdir)
    root = case.parent or case
    log_path = os.path.join(workdir, ".requests.log")
    syslog_path = os.path.join(workdir, ".syslog.log")
    for p in (log_path, syslog_path):  # left by the run a "then:" run follows
        if os.path.exists(p):
            os.remove(p)
    env = {"LD_PRELOAD": opts.syslog_shim, "QIRT_SIM_LOG": log_path, "QIRT_SYSLOG_CAPTURE": syslog_path}
    scenario, inline = run_scenario(root, row)
    if scenario:
        env["QIRT_SIM_SCENARIO"] = os.path.join(opts.scenarios, scenario)
    if inline:
        p = os.path.join(workdir, ".scenario.json")
        with open(p, "w") as f:
            f.write(inline)
        env["QIRT_SIM_SCENARIO"] = p
    for e in run_env_lines(case, row):
        k, _, v = e.partition("=")
        env[k] = v.replace("@WORKDIR@", workdir).replace("@ALTLIBDIR@", opts.alt_lib_dir).replace("@LIBDIR@", opts.lib_dir)
    args = [a.replace("@WORKDIR@", workdir) for a in shlex.split(row.args)]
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
    io = next((io for io in (m.run_io(case, workdir) for m in case.modules) if io is not None), None)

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
    try:
        if io is not None:
            io.prepare()
        if io is not None and io.stdout is not None:
            stdout = io.stdout
        elif stdout_to is None:
            stdout = subprocess.PIPE
        elif stdout_to == "closed":
            stdout = subprocess.DEVNULL
        else:
            out_file = open(os.path.join(workdir, stdout_to.replace("@WORKDIR@", workdir)), "wb")
            stdout = out_file
        proc = subprocess.Popen(cmd, cwd=workdir, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.DEVNULL if stderr_to == "closed" else subprocess.PIPE,
                                preexec_fn=preexec, pass_fds=() if log_fd is None else (log_fd,))
        if out_file is not None:  # the run's copy is its own now
            out_file.close()
            out_file = None
        if io is not None:
            io.started(proc)
        outs, errs = [], []
        pipes = {f.fileno(): into for f, into in ((proc.stdout, outs), (proc.stderr, errs)) if f is not None}
        try:
            collect(proc, pipes, io)
        finally:
            if proc.returncode is None:  # the runner itself failed
                proc.kill()
                proc.wait()
            for f in (proc.stdout, proc.stderr):
                if f is not None:
                    f.close()
        out = b"".join(outs) if io is None else io.finish(b"".join(outs))
        err = b"".join(errs)
    finally:
        if io is not None:
            io.close()
        if out_file is not None:
            out_file.close()
        if log_fd is not None:
            os.close(log_fd)
    return Run(proc.returncode, out.decode("utf-8", "surrogateescape"), err.decode("utf-8", "surrogateescape"),
               read_log(log_path), read_log(syslog_path), read_log(memcheck_log), io)


def check_case(case, opts, workdir, result):
    rc, out, err, log, syslog = result.rc, result.out, result.err, result.log, result.syslog
    failures = [] if result.io is None else result.io.check()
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
    ap.add_argument("--skip", default=None, help="leave out the cases whose name contains this text")
    ap.add_argument("case_files", nargs="+")
    opts = ap.parse_args()
    opts.tool = qirt_run.Tool.from_args(opts)
    for name in ("lib_dir", "syslog_shim", "scenarios", "alt_lib_dir"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    envelope = envelope_of(opts.namespace)
    update = os.environ.get("QIRT_UPDATE_GOLDEN") == "1"
    case_filter = re.compile(os.environ["QIRT_CASE_FILTER"]) if os.environ.get("QIRT_CASE_FILTER") else None
    log_dir = os.environ.get("QIRT_CASE_LOG")
    tally = qirt_run.Tally()
    left_out = 0
    for path in opts.case_files:
        lines, cases = parse_cases(path)
        updates = []  # (case, result) for QIRT_UPDATE_GOLDEN
        workdir = None
        log = None
        if log_dir:
            os.makedirs(log_dir, exist_ok=True)
            log = open(os.path.join(log_dir, os.path.basename(path) + ".log"), "a", encoding="utf-8",
                       errors="surrogateescape")
        for i, case in enumerate(cases):
            root_name = f"{os.path.basename(path)}: {(case.parent or case).name}"
            case_name = f"{os.path.basename(path)}: {case.name}"
            if opts.only and opts.only not in (case.parent or case).name:
                continue
            if case_filter and not case_filter.search(root_name):
                left_out += case.parent is None
                continue
            if opts.skip and opts.skip in (case.parent or case).name:
                tally.skip(case_name, f"--skip {opts.skip}")
                continue
            if (opts.no_rlimit or opts.valgrind) and case.get("ulimit-v"):
                why = "--valgrind" if opts.valgrind else "--no-rlimit"
                tally.skip(case_name, f"no address-space limit in this run: {why}")
                continue
            results = []
            for row in case.rows or [Row(None, "")]:
                name = case_name if len(case.rows) < 2 else f"{case_name} [line {row.line}: {row.args}]"
                if log is not None:
                    log.write(run_record(path, case, row) + "\n")
                # Named before it starts: the last line before a hang names the run.
                print(f"run: {name}: qirtcli {row.args}", flush=True)
                if case.parent is None or workdir is None:
                    workdir = tempfile.mkdtemp(prefix="qirt-case-")
                keep = i + 1 < len(cases) and cases[i + 1].parent is not None  # for the "then:" run
                try:
                    result = run_case(case, opts, workdir, row)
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
        if log is not None:
            log.close()
        if update:
            update_file(path, lines, [c for c, _ in updates], [r for _, r in updates])
    if case_filter:
        print(f"QIRT_CASE_FILTER={case_filter.pattern}: {left_out} cases left out")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
