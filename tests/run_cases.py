#!/usr/bin/env python3
"""Golden-case runner: the real qirtcli against the simulated driver.

A case file holds cases; each starts with a line "=== <name>" and is made of
keyword lines and blocks. Block lines start with "|" (the rest of the line is
the text, tabs and trailing blanks included); a block line "\\ no newline"
says that the text before it does not end in a newline; a block line
"<<name" stands for the text of tests/cases/snippets/name (a long text that
several cases print, such as the usage).

  args: -n vmnic4 -l          command line, split like a shell does
  scenario: two_uplinks.json  a scenario of tests/scenarios (default: none)
  scenario-json: {...}        an inline scenario on one line
  setup: mkdir -m 1777 pub    a shell command (/bin/sh -e) run in the run's directory before the run
                              (repeatable, in order), e.g. to plant files and links; the tests run as
                              root, so it may chown them to another user (chown -h nobody pub/link)
  env: NAME=value             an extra environment variable (repeatable); @WORKDIR@ is the
                              run's directory, @LIBDIR@ that of our libvmkmgmt.so,
                              @ALTLIBDIR@ that of the second, minimal libvmkmgmt.so
  ulimit-v: 65536             address-space limit in KiB for the run (--no-rlimit skips the case)
  stdout-to: /dev/full        standard output goes to this file instead (a relative name is in the
                              run's directory), or "closed": the run starts with descriptor 1 closed;
                              either way the output is not captured
                              or "reader-gone": a pipe whose reading end is already closed
  sigpipe: ignored            the run starts with SIGPIPE ignored (default: its default action)
  stdin-from: closed          the run starts with descriptor 0 closed (default: /dev/null)
  exit: 0                     the exit status (negative: killed by that signal)
  stdout:                     the exact standard output (block)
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
stdout blocks and exit lines from what the binary printed.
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
import subprocess
import sys
import tempfile

NO_NEWLINE = "\\ no newline"


class Case:
    def __init__(self, name, start):
        self.name = name
        self.start = start
        self.keys = []  # (key, value)
        self.blocks = {}  # key -> text
        self.block_ranges = {}  # key -> (first line, end line) of the block in the file
        self.exit_line = None
        self.parent = None  # the case a "then:" run continues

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
        if (key in ("stdout", "stderr", "syslog", "requests") and value == "") or key == "file":
            first = i + 1
            j = first
            parts = []
            no_newline = False
            while j < len(lines) and (lines[j].startswith("|") or lines[j] == NO_NEWLINE or lines[j].startswith("<<")):
                if lines[j] == NO_NEWLINE:
                    no_newline = True
                elif lines[j].startswith("<<"):
                    parts.extend(snippet(lines[j][2:].strip()).splitlines())
                else:
                    parts.append(lines[j][1:])
                j += 1
            text = "".join(p + "\n" for p in parts)
            if no_newline and text.endswith("\n"):
                text = text[:-1]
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
        if key == "exit":
            case.exit_line = i
        case.keys.append((key, value))
        i += 1
    return lines, cases


SNIPPETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases", "snippets")


def snippet(name):
    with open(os.path.join(SNIPPETS, name), "r", encoding="utf-8", errors="surrogateescape") as f:
        return f.read()


def render_block(text):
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
            out.append("|" + parts[i])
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


def run_case(case, opts, workdir):
    run_setup(case, workdir)
    env = {k: v for k, v in os.environ.items() if not k.startswith("QIRT_")}
    env["QIRT_SIM_STATE"] = "off"
    root = case.parent or case
    env["LD_LIBRARY_PATH"] = opts.lib_dir
    env["LC_ALL"] = "C"
    log_path = os.path.join(workdir, ".requests.log")
    syslog_path = os.path.join(workdir, ".syslog.log")
    for p in (log_path, syslog_path):  # left by the run a "then:" run follows
        if os.path.exists(p):
            os.remove(p)
    env["QIRT_SIM_LOG"] = log_path
    env["QIRT_SYSLOG_CAPTURE"] = syslog_path
    env["LD_PRELOAD"] = opts.syslog_shim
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
        env[k] = (v.replace("@WORKDIR@", workdir).replace("@SCENARIOS@", opts.scenarios)
                  .replace("@ALTLIBDIR@", opts.alt_lib_dir).replace("@LIBDIR@", opts.lib_dir))
    args = [a.replace("@WORKDIR@", workdir) for a in shlex.split(case.get("args", ""))]
    wrapper = list(opts.wrapper)
    if opts.wrapper and opts.wrapper_env_option:
        # The loader variables are for the tool, not for the wrapper's own loader.
        for k in sorted(k for k in env if k.startswith("LD_")):
            wrapper += [opts.wrapper_env_option, f"{k}={env.pop(k)}"]
    cmd = wrapper + [opts.qirtcli] + args
    valgrind_log = os.path.join(workdir, ".valgrind.log")
    log_fd = None
    if opts.valgrind:
        # Not --log-file: valgrind would open it on the lowest free descriptor, a standard one the
        # case closed, and the tool's output would go into the log.
        log_fd = os.open(valgrind_log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        cmd = VALGRIND + [f"--log-fd={log_fd}"] + cmd
    limit = case.get("ulimit-v")
    stdout_to = case.get("stdout-to")
    stdin_from = case.get("stdin-from")
    closed = [fd for fd, closes in ((0, stdin_from == "closed"), (1, stdout_to == "closed")) if closes]
    ignore_sigpipe = case.get("sigpipe") == "ignored"
    if stdin_from not in (None, "closed"):
        raise SystemExit(f"{case.name}: stdin-from: only 'closed' is known")

    def preexec():
        if limit:
            kb = int(limit)
            resource.setrlimit(resource.RLIMIT_AS, (kb * 1024, kb * 1024))
        for fd in closed:  # after the standard descriptors were set up, before the exec
            os.close(fd)
        if ignore_sigpipe:
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)

    out_file = None
    if stdout_to is None:
        stdout = subprocess.PIPE
    elif stdout_to == "closed":
        stdout = subprocess.DEVNULL
    elif stdout_to == "reader-gone":
        reader, writer = os.pipe()
        os.close(reader)
        out_file = os.fdopen(writer, "wb")
        stdout = out_file
    else:
        out_file = open(os.path.join(workdir, stdout_to.replace("@WORKDIR@", workdir)), "wb")
        stdout = out_file
    try:
        proc = subprocess.run(cmd, cwd=workdir, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, preexec_fn=preexec, pass_fds=() if log_fd is None else (log_fd,),
                              timeout=600 if opts.valgrind else 120)
    finally:
        if out_file is not None:
            out_file.close()
        if log_fd is not None:
            os.close(log_fd)
    out = (proc.stdout or b"").decode("utf-8", "surrogateescape")
    err = proc.stderr.decode("utf-8", "surrogateescape")
    return proc.returncode, out, err, read_log(log_path), read_log(syslog_path), read_log(valgrind_log)


# Memcheck: errors and lost blocks make the exit status VALGRIND_EXIT; open descriptors are found in the log.
VALGRIND_EXIT = 99
VALGRIND = ["valgrind", "-q", f"--error-exitcode={VALGRIND_EXIT}", "--leak-check=full",
            "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect", "--track-fds=yes"]


def valgrind_findings(rc, log):
    """What memcheck found: its error exit, or a descriptor opened by the tool (not inherited) still open."""
    findings = []
    if rc == VALGRIND_EXIT or any(re.search(r"ERROR SUMMARY: [1-9]", l) for l in log):
        findings.append("memcheck reported errors")
    # A descriptor counts when the tool ended the run itself (0, 1, 64), not when the simulated driver stopped it.
    for i, line in enumerate(log if rc in (0, 1, 64) else []):
        m = re.search(r"Open file descriptor (\d+):", line)
        if m and not (i + 1 < len(log) and "<inherited from parent>" in log[i + 1]):
            findings.append(f"file descriptor {m.group(1)} left open at exit")
    return findings


def check_case(case, opts, workdir, result):
    rc, out, err, log, syslog, valgrind_log = result
    failures = []
    if opts.valgrind:
        found = valgrind_findings(rc, valgrind_log)
        if found:
            failures.append("valgrind: " + "; ".join(found) + ":\n" + "\n".join(valgrind_log))
    want_exit = case.get("exit")
    if want_exit is None:
        failures.append("the case gives no exit status")
    elif int(want_exit) != rc:
        failures.append(f"exit status {rc}, expected {want_exit}")
    if "stdout" in case.blocks and case.blocks["stdout"] != out:
        failures.append("standard output differs:\n" + diff(case.blocks["stdout"], out))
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


def diff(want, got):
    import difflib
    lines = difflib.unified_diff(want.splitlines(True), got.splitlines(True), "expected", "actual", n=2)
    return "".join(l if l.endswith("\n") else l + "\\ no newline\n" for l in lines)


def update_file(path, lines, cases, results):
    edits = []  # (start, end, new lines)
    for case, result in zip(cases, results):
        rc, out = result[0], result[1]
        if "stdout" in case.block_ranges:
            first, end = case.block_ranges["stdout"]
            edits.append((first, end, render_block(out)))
        if case.exit_line is not None:
            edits.append((case.exit_line, case.exit_line + 1, [f"exit: {rc}"]))
    for first, end, new in sorted(edits, reverse=True):
        lines[first:end] = new
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qirtcli", required=True)
    ap.add_argument("--lib-dir", required=True)
    ap.add_argument("--syslog-shim", required=True)
    ap.add_argument("--scenarios", required=True)
    ap.add_argument("--alt-lib-dir", default="")
    ap.add_argument("--wrapper", default="")
    ap.add_argument("--schema", default="", help="also validate the XML against this schema")
    ap.add_argument("--wrapper-env-option", default="",
                    help="wrapper option that sets NAME=VALUE for the program (qemu-user: -E); "
                         "the LD_* variables then go that way, not into the wrapper's environment")
    ap.add_argument("--no-rlimit", action="store_true",
                    help="skip the cases with ulimit-v (an emulator needs a large address space)")
    ap.add_argument("--valgrind", action="store_true",
                    help="run the tool under valgrind's memcheck; memory errors, leaks and open descriptors fail")
    ap.add_argument("--only", default=None, help="run only cases whose name contains this text")
    ap.add_argument("case_files", nargs="+")
    opts = ap.parse_args()
    opts.wrapper = [w for w in re.split(r"[;\s]+", opts.wrapper) if w]
    for name in ("qirtcli", "lib_dir", "syslog_shim", "scenarios", "alt_lib_dir"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    update = os.environ.get("QIRT_UPDATE_GOLDEN") == "1"
    passed = failed = skipped = 0
    for path in opts.case_files:
        lines, cases = parse_cases(path)
        results = []
        workdir = None
        for i, case in enumerate(cases):
            if opts.only and opts.only not in (case.parent or case).name:
                results.append(None)
                continue
            if (opts.no_rlimit or opts.valgrind) and case.get("ulimit-v"):
                results.append(None)
                skipped += 1
                why = "--valgrind" if opts.valgrind else "--no-rlimit"
                print(f"skip {os.path.basename(path)}: {case.name} (no address-space limit in this run: {why})")
                continue
            if case.parent is None or workdir is None:
                workdir = tempfile.mkdtemp(prefix="qirt-case-")
            keep = i + 1 < len(cases) and cases[i + 1].parent is not None  # for the "then:" run
            try:
                result = run_case(case, opts, workdir)
                results.append(result)
                failures = [] if update else check_case(case, opts, workdir, result)
            finally:
                if not keep:
                    shutil.rmtree(workdir, ignore_errors=True)
                    workdir = None
            if failures:
                failed += 1
                print(f"FAIL {os.path.basename(path)}: {case.name}")
                for f in failures:
                    print("  " + f.replace("\n", "\n  "))
            else:
                passed += 1
                print(f"ok   {os.path.basename(path)}: {case.name}")
        if update:
            pairs = [(c, r) for c, r in zip(cases, results) if r is not None]
            update_file(path, lines, [c for c, _ in pairs], [r for _, r in pairs])
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
