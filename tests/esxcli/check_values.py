#!/usr/bin/env python3
"""Values given through esxcli reach the tool as one word each, or are refused.

  check_values.py --extension esxi/esxcli-qirt.xml --qirtcli build/qirtcli --lib-dir build [--wrapper ...]

How esxcli hands an <execute> line to its program is not known (docs/decisions.md): each line is
run as three readings would run it, with /opt/qirtcli/bin/qirtcli standing for the tool built:

- shell: the line given to /bin/sh -c;
- shell-like: split as a shell splits words (quotes taken off, no commands run);
- blanks: split at blanks alone (the quotes stay in the words).

For each string parameter of the file, in the first command that has it, the value is one of
HOSTILE (blanks, quotes, ";", "$(...)", a back quote, a line feed, each with a try to create a
marker file) and the others are the samples of the extension test. Every run must be refused
before the tool runs (exit status 1, the refusal line alone, no call to the driver) and create
no marker; the sample value itself must be taken under every reading (exit status 0). A value
that holds a single quote ends the line's quotes under the first two readings: no form of the
line can stop that, and those runs are skipped with the reason (docs/decisions.md).
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import check_extension  # noqa: E402
import qirt_run  # noqa: E402

MARKER = "qirt-marker"
# (what it holds, the value)
HOSTILE = [
    ("a blank", "vmnic4 -C"),
    ("blanks around", " vmnic4 "),
    ("a tab", "vmnic4\t-C"),
    ("a double quote", 'vmnic4" -C "'),
    ("a single quote", f"vmnic4' -C; touch {MARKER}; '"),
    ("a ;", f"vmnic4;touch {MARKER}"),
    ("a $(...)", f"$(touch {MARKER})"),
    ("a back quote", f"`touch {MARKER}`"),
    ("a line feed", f"vmnic4\ntouch {MARKER}"),
    ("a > redirection", f"vmnic4>{MARKER}"),
]
READINGS = ["shell", "shell-like", "blanks"]
REFUSAL = "ERROR: A value given through esxcli may hold only letters, digits and . _ - : / = + @\n"
# Under these readings a single quote in a value ends the quotes of the line.
QUOTE_ENDS_QUOTES = {"shell", "shell-like"}


def command_line(tool, reading, rest):
    """argv of a run of the line's words after the program (rest) under a reading."""
    prefix, _ = tool.command([])
    if reading == "shell":
        return ["/bin/sh", "-c", " ".join(shlex.quote(w) for w in prefix) + rest]
    if reading == "shell-like":
        return prefix + shlex.split(rest)
    return prefix + [w for w in rest.split(" ") if w]


def run_line(tool, reading, rest, work):
    argv = command_line(tool, reading, rest)
    _, env = tool.command([], env={"QIRT_SIM_LOG": os.path.join(work, "requests.log")})
    proc = subprocess.run(argv, env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    log = os.path.join(work, "requests.log")
    calls = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), calls


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--extension", required=True)
    qirt_run.add_arguments(ap)
    opts = ap.parse_args()
    tool = qirt_run.Tool.from_args(opts)
    tally = qirt_run.Tally()
    failures = check_extension.Failures()
    commands = check_extension.read_plugin(opts.extension, failures)
    for text in failures.items:
        tally.fail(text)

    # The first command of each string parameter.
    chosen = {}
    for path, cmd in commands.items():
        for name, (ptype, _) in cmd["params"].items():
            if ptype == "string" and name not in chosen:
                chosen[name] = (path, cmd)
    for name, (path, cmd) in sorted(chosen.items()):
        required = {n: check_extension.samples_for(path, n, cmd["params"])[0]
                    for n, (_, req) in cmd["params"].items() if req}
        for what, value in [("the sample", None)] + HOSTILE:
            for reading in READINGS:
                label = f"{path} --{name} with {what}, read as {reading}"
                if value is not None and "'" in value and reading in QUOTE_ENDS_QUOTES:
                    tally.skip(label, "a single quote ends the line's quotes under this reading; only esxcli can "
                               "refuse it (docs/decisions.md)")
                    continue
                with tempfile.TemporaryDirectory(prefix="qirt-values-") as work:
                    given = {k: v.replace("@WORKDIR@", work) for k, v in required.items()}
                    sample = check_extension.samples_for(path, name, cmd["params"])[0].replace("@WORKDIR@", work)
                    given[name] = sample if value is None else value
                    line = check_extension.expand(cmd["parts"], given)
                    rc, out, calls = run_line(tool, reading, line, work)
                    marked = os.path.exists(os.path.join(work, MARKER))
                if value is None:
                    tally.check(rc == 0 and not marked, label, f"status {rc}: {out.strip()[-200:]}")
                    continue
                problems = []
                if marked:
                    problems.append("the marker file was created: a command ran")
                if rc != 1 or out != REFUSAL:
                    problems.append(f"not refused: status {rc}, output {out.strip()[-200:]!r}")
                if calls:
                    problems.append(f"the driver was called: {calls.splitlines()[0][:100]}")
                tally.check(not problems, label, "\n".join(problems))
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
