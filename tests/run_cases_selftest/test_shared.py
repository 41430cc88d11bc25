#!/usr/bin/env python3
"""The golden runner's shared expectations: a case with several args lines runs and checks each of
them on its own. Runs run_cases.py with the options given, over the case file given last: each of
its command lines passes; then over a copy whose expectation is changed by one character: each
line fails, named by its line number and text, and the runner's status says so."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import qirt_run  # noqa: E402

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "run_cases.py")


def run(options, case_file):
    proc = subprocess.run([sys.executable, RUNNER] + options + [case_file],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return proc.returncode, proc.stdout


def main():
    options, case_file = sys.argv[1:-1], sys.argv[-1]
    with open(case_file) as f:
        text = f.read()
    lines = [(i + 1, m.group(1)) for i, line in enumerate(text.split("\n"))
             for m in [re.match(r"^args: ?(.*)$", line)] if m]
    case = re.search(r"^=== (.*)$", text, re.M).group(1)
    tally = qirt_run.Tally()

    def named(report, verdict):
        """The lines the report gives this verdict, by their names."""
        return sorted(l[len(verdict) + 2:] for l in report.splitlines() if l.startswith(verdict + ": "))

    names = sorted(f"{os.path.basename(case_file)}: {case} [line {n}: {args}]" for n, args in lines)
    rc, report = run(options, case_file)
    tally.check(rc == 0 and named(report, "ok") == names, "each command line passes on its own",
                f"status {rc}, expected ok lines {names}:\n{report}")
    wrong = text.replace("|</output>", "|</outpt>")
    assert wrong != text
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, os.path.basename(case_file))
        with open(path, "w") as f:
            f.write(wrong)
        rc, report = run(options, path)
    tally.check(rc == 1 and named(report, "FAIL") == names and not named(report, "ok"),
                "a wrong expectation fails each command line, by its line",
                f"status {rc}, expected FAIL lines {names}:\n{report}")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
