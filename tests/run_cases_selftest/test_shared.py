#!/usr/bin/env python3
"""The golden runner's shared expectations: a case with several args lines runs and checks each of
them on its own, each with the setup and scenario lines indented under it. Runs run_cases.py with
the options given, over the case file given last: each of its command lines passes; then over a
copy whose expectation is changed by one character: each line fails, named by its line number and
text, and the runner's status says so; then over a copy without the rows' own lines: each row that
had some fails; and with QIRT_CASE_FILTER naming one case: that case's lines alone run."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import qirt_run  # noqa: E402

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "run_cases.py")


def run(options, case_file, env=None):
    proc = subprocess.run([sys.executable, RUNNER] + options + [case_file], env=dict(os.environ, **(env or {})),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return proc.returncode, proc.stdout


def run_copy(options, case_file, text):
    """Runs the runner over a copy of the case file with this text."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, os.path.basename(case_file))
        with open(path, "w") as f:
            f.write(text)
        return run(options, path)


def main():
    options, case_file = sys.argv[1:-1], sys.argv[-1]
    with open(case_file) as f:
        text = f.read()
    # Each args line's name: its case's, with its line number and text.
    rows = []  # (case, line number, args, has lines of its own)
    case = None
    text_lines = text.split("\n")
    for i, line in enumerate(text_lines):
        if line.startswith("=== "):
            case = line[4:]
        m = re.match(r"^args: ?(.*)$", line)
        if m:
            rows.append((case, i + 1, m.group(1), i + 1 < len(text_lines) and text_lines[i + 1].startswith("  ")))
    base = os.path.basename(case_file)

    def names(which=lambda row: True):
        return sorted(f"{base}: {c} [line {n}: {args}]" for c, n, args, own in rows if which((c, n, args, own)))
    tally = qirt_run.Tally()

    def named(report, verdict):
        """The lines the report gives this verdict, by their names."""
        return sorted(l[len(verdict) + 2:] for l in report.splitlines() if l.startswith(verdict + ": "))

    rc, report = run(options, case_file)
    tally.check(rc == 0 and named(report, "ok") == names(), "each command line passes on its own",
                f"status {rc}, expected ok lines {names()}:\n{report}")
    wrong = text.replace("|</output>", "|</outpt>")
    assert wrong != text
    rc, report = run_copy(options, case_file, wrong)
    tally.check(rc == 1 and named(report, "FAIL") == names() and not named(report, "ok"),
                "a wrong expectation fails each command line, by its line",
                f"status {rc}, expected FAIL lines {names()}:\n{report}")
    # The rows' own lines (and the block of one) made comments, which keeps the line numbers: a row
    # then runs with the case's setup and scenario.
    bare = re.sub(r"(?m)^  scenario-json:\n(\|.*\n)+", lambda m: re.sub(r"(?m)^", "#", m.group(0))[:-1], text)
    bare = re.sub(r"(?m)^  ", "#", bare)
    assert len(bare.split("\n")) == len(text_lines)
    own = names(lambda row: row[3])
    rc, report = run_copy(options, case_file, bare)
    tally.check(rc == 1 and own and named(report, "FAIL") == own and named(report, "ok") == names(lambda row: not row[3]),
                "without their own setup and scenario, the rows that had some fail",
                f"status {rc}, expected FAIL lines {own}:\n{report}")
    last = rows[-1][0]
    rc, report = run(options, case_file, {"QIRT_CASE_FILTER": "^" + re.escape(f"{base}: {last}") + "$"})
    tally.check(rc == 0 and named(report, "ok") == names(lambda row: row[0] == last),
                "QIRT_CASE_FILTER runs the case it names alone", f"status {rc}:\n{report}")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
