#!/usr/bin/env python3
"""Running qirtcli against the simulated libvmkmgmt.so: the one place every test script and the
benchmark take it from. Import it by path:

  sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
  import qirt_run

  qirt_run.add_arguments(ap)          # --qirtcli, --lib-dir, --wrapper, --wrapper-env-option
  tool = qirt_run.Tool.from_args(ap.parse_args())
  proc = tool.run(["-n", "vmnic4", "-l"], env={"QIRT_SIM_SCENARIO": path}, cwd=work)

- clean_env(): the environment of a run: this one without QIRT_* (a scenario, a call log or a
  state file of the caller's shell), without the loader variables LD_LIBRARY_PATH and LD_PRELOAD,
  with LC_ALL=C and QIRT_SIM_STATE=off (the simulated driver keeps nothing between runs).
- Tool: the program, the directory of the libvmkmgmt.so it loads (LD_LIBRARY_PATH; none: its
  RUNPATH finds one), and the wrapper that runs it (an emulator such as qemu-aarch64) with the
  wrapper's option that sets a variable for the program (qemu-user: -E). A wrapper that is itself
  a dynamically linked program must not load the tool's LD_* variables: with that option they
  reach the tool as wrapper arguments NAME=VALUE instead. memcheck=fd runs it all under
  valgrind's memcheck, its log on that descriptor (MEMCHECK_EXIT, memcheck_findings).
- Tally: one line per check ("ok: NAME", "FAIL: NAME" and its details indented, "skip: NAME
  (why)"), then "N passed, N failed" (", N skipped" when some were); its status is the script's.
- Scanner: which of the options a usage text names the tool's option scanner takes, and whether
  with an argument, asked of the tool itself.
- PROCESSORS: what each processor the tool is built for is called where the tests meet it.

As a program, for the shell scripts:

  qirt_run.py run [--lib-dir D] [--wrapper W] [--wrapper-env-option E] [--env NAME=VALUE]...
      -- PROGRAM ARGS...   becomes PROGRAM, run as Tool.run runs it (standard input and
                           output stay the caller's)
  qirt_run.py tally        copies standard input and counts its "ok:", "FAIL:" and "skip:"
                           lines: the tally line, status 1 when one failed
  qirt_run.py scan [--wrapper W] -- PROGRAM PREFIX... -- LETTER=NAME...
                           what the tool's option scanner takes after PREFIX, for each letter
                           and long name (Scanner): NAME=LETTER, NAME:LETTER or NAME?LETTER
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

Processor = collections.namedtuple("Processor", "e_machine readelf_machine objdump")

# ELF e_machine, readelf's name of it, the objdump that reads its code.
PROCESSORS = {
    "x86_64": Processor(62, "Advanced Micro Devices X86-64", "objdump"),
    "aarch64": Processor(183, "AArch64", "aarch64-linux-gnu-objdump"),
}

# Memcheck: an error or a lost block makes the exit status MEMCHECK_EXIT; open descriptors are in the log.
MEMCHECK_EXIT = 99
MEMCHECK = ["valgrind", "-q", f"--error-exitcode={MEMCHECK_EXIT}", "--leak-check=full",
            "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect", "--track-fds=yes"]


def split_wrapper(text):
    """The words of a wrapper given as a CMake list or a command line ("qemu-aarch64;-L;/usr/...")."""
    return [w for w in re.split(r"[;\s]+", text or "") if w]


def clean_env(**variables):
    """The environment of a run (see the module's text), with these variables set over it."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("QIRT_") and k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
    env["LC_ALL"] = "C"
    env["QIRT_SIM_STATE"] = "off"
    env.update(variables)
    return env


class Tool:
    def __init__(self, program, lib_dir=None, wrapper=(), wrapper_env_option=""):
        self.program = os.path.abspath(program)
        self.lib_dir = os.path.abspath(lib_dir) if lib_dir else None
        self.wrapper = split_wrapper(wrapper) if isinstance(wrapper, str) else list(wrapper)
        self.wrapper_env_option = wrapper_env_option

    @classmethod
    def from_args(cls, opts):
        return cls(opts.qirtcli, opts.lib_dir, opts.wrapper, opts.wrapper_env_option)

    def command(self, args, env=None, memcheck=None):
        """(argv, environment) of a run: env is set over clean_env(); a value None removes the variable."""
        run_env = clean_env()
        if self.lib_dir:
            run_env["LD_LIBRARY_PATH"] = self.lib_dir
        for k, v in (env or {}).items():
            if v is None:
                run_env.pop(k, None)
            else:
                run_env[k] = v
        wrapper = list(self.wrapper)
        if wrapper and self.wrapper_env_option:
            # The loader variables are for the tool, not for the wrapper's own loader.
            for k in sorted(k for k in run_env if k.startswith("LD_")):
                wrapper += [self.wrapper_env_option, f"{k}={run_env.pop(k)}"]
        if memcheck is not None:
            # Not --log-file: valgrind would open it on the lowest free descriptor, a standard one a
            # test closed, and the tool's output would go into the log.
            wrapper = MEMCHECK + [f"--log-fd={memcheck}"] + wrapper
        return wrapper + [self.program] + list(args), run_env

    def run(self, args, env=None, memcheck=None, **kwargs):
        """subprocess.run of the tool: standard input /dev/null, output and error captured, unless
        kwargs say otherwise (cwd, timeout, stdout, ...)."""
        argv, run_env = self.command(args, env, memcheck)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.PIPE)
        kwargs.setdefault("timeout", 120)
        if memcheck is not None:
            kwargs["pass_fds"] = tuple(kwargs.get("pass_fds", ())) + (memcheck,)
        return subprocess.run(argv, env=run_env, **kwargs)


def add_arguments(ap, qirtcli=True):
    """The options of how to run the tool (--qirtcli only when the script is given the tool)."""
    if qirtcli:
        ap.add_argument("--qirtcli", required=True, help="the tool")
    ap.add_argument("--lib-dir", required=True,
                    help="the directory of the simulated libvmkmgmt.so the tool loads")
    ap.add_argument("--wrapper", default="", help="command (a CMake list) that runs the tool, e.g. an emulator")
    ap.add_argument("--wrapper-env-option", default="",
                    help="wrapper option that sets NAME=VALUE for the program (qemu-user: -E); "
                         "the LD_* variables then go that way, not into the wrapper's environment")


def memcheck_findings(rc, log):
    """What memcheck found, from the run's status and log lines: its error exit, or a descriptor the
    tool opened (not inherited) and left open when it ended the run itself (status 0, 1 or 64)."""
    findings = []
    if rc == MEMCHECK_EXIT or any(re.search(r"ERROR SUMMARY: [1-9]", line) for line in log):
        findings.append("memcheck reported errors")
    for i, line in enumerate(log if rc in (0, 1, 64) else []):
        m = re.search(r"Open file descriptor (\d+):", line)
        if m and not (i + 1 < len(log) and "<inherited from parent>" in log[i + 1]):
            findings.append(f"file descriptor {m.group(1)} left open at exit")
    return findings


class Tally:
    """The checks of a script: one line each, then the tally line (summary)."""

    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def check(self, ok, name, detail=""):
        """ok or FAIL for one check, the detail shown under a failure; returns ok."""
        if ok:
            self.passed += 1
            print("ok: " + name)
        else:
            self.failed += 1
            print("FAIL: " + name)
            if detail:
                print("    " + str(detail).rstrip("\n").replace("\n", "\n    "))
        sys.stdout.flush()
        return ok

    def ok(self, name):
        self.check(True, name)

    def fail(self, name, detail=""):
        self.check(False, name, detail)

    def skip(self, name, why):
        self.skipped += 1
        print(f"skip: {name} ({why})")

    def summary(self):
        """Prints the tally line; the script's exit status: 1 when a check failed."""
        line = f"{self.passed} passed, {self.failed} failed"
        print(line + (f", {self.skipped} skipped" if self.skipped else ""))
        sys.stdout.flush()
        return 1 if self.failed else 0


def tally_lines(lines):
    tally = Tally()
    for line in lines:
        sys.stdout.write(line)
        if line.startswith("ok: "):
            tally.passed += 1
        elif line.startswith("FAIL: "):
            tally.failed += 1
        elif line.startswith("skip: "):
            tally.skipped += 1
    sys.stdout.flush()
    return tally.summary()


# How many runs a Scanner makes at a time.
SCANNER_PROBES = 4


class Scanner:
    """Which of the options a usage text names (letter, long name) the tool's scanner takes after
    a prefix of the command line (none: the main options; -E: the ECN options; -E -p PROTOCOL -s:
    its set-parameters), as getopt's short-option string and long-option list. Each letter and
    each long name is put to the tool as the last word after the prefix, and its diagnostic on
    standard error tells: "requires an argument", an option with one; none, an option without;
    "invalid" or "unrecognized option", no option there (a long-only option has no letter). Any
    other answer is unclear, and not taken."""

    def __init__(self, tool, prefix, names):
        letters, long_names = [c for c, _ in names], [n for _, n in names]
        words = ["-" + c for c in letters] + ["--" + n for n in long_names]
        with tempfile.TemporaryDirectory(prefix="qirt-scanner-") as work, \
                concurrent.futures.ThreadPoolExecutor(SCANNER_PROBES) as pool:
            kinds = list(pool.map(lambda w: self.probe(tool, prefix + [w], work), words))
        self.kinds = dict(zip(words, kinds))
        self.unclear = [f"{' '.join(prefix + [w])}: {k[1]}" for w, k in zip(words, kinds) if isinstance(k, tuple)]
        short, long_ = kinds[:len(letters)], kinds[len(letters):]
        self.shortopts = "".join(c + (":" if k == "argument" else "") for c, k in zip(letters, short)
                                 if k in ("argument", "flag"))
        self.longopts = [n + ("=" if k == "argument" else "") for n, k in zip(long_names, long_)
                         if k in ("argument", "flag")]

    def tables(self):
        return {"shortopts": self.shortopts, "longopts": self.longopts, "unclear": self.unclear}

    @classmethod
    def cached(cls, tool, path):
        """A scan(prefix, names) that keeps what the scanner answered in the JSON file at path and
        asks the tool only about what is not there yet: for runs against one and the same tool."""
        try:
            with open(path, encoding="utf-8") as f:
                known = json.load(f)
        except (OSError, ValueError):
            known = {}

        def scan(prefix, names):
            key = json.dumps([prefix, sorted(names)])
            if key not in known:
                known[key] = cls(tool, prefix, names).tables()
                with open(path + ".new", "w", encoding="utf-8") as f:
                    json.dump(known, f)
                os.replace(path + ".new", path)
            scanner = cls.__new__(cls)
            scanner.shortopts, scanner.longopts, scanner.unclear = (
                known[key]["shortopts"], known[key]["longopts"], known[key]["unclear"])
            return scanner
        return scan

    @staticmethod
    def probe(tool, argv, work):
        """"argument", "flag", None (no option), or ("unclear", the diagnostic)."""
        err = tool.run(argv, cwd=work).stderr.decode("utf-8", "replace").strip()
        if not err:
            return "flag"
        if "requires an argument" in err:
            return "argument"
        if "invalid option" in err or "unrecognized option" in err:
            return None
        return ("unclear", err.splitlines()[0][:200])


def scan_pairs(tool, prefix, pairs):
    """For the scan command: LETTER=NAME pairs as the completion's tables write them, NAME=LETTER
    (an argument), NAME:LETTER (none) or NAME?LETTER (the letter and the name disagree), sorted;
    a pair that is no option either way is left out."""
    names = [tuple(p.split("=", 1)) for p in pairs]
    scanner = Scanner(tool, prefix, names)
    lines = []
    for letter, name in names:
        short, long_ = scanner.kinds["-" + letter], scanner.kinds["--" + name]
        if short != long_:
            lines.append(f"{name}?{letter}")
        elif short in ("argument", "flag"):
            lines.append(f"{name}{'=' if short == 'argument' else ':'}{letter}")
    return sorted(lines)


def main(argv):
    ap = argparse.ArgumentParser(description="runs the tool as the tests do, or tallies a test's lines")
    sub = ap.add_subparsers(dest="what", required=True)
    run = sub.add_parser("run")
    run.add_argument("--lib-dir", default=None)
    run.add_argument("--wrapper", default="")
    run.add_argument("--wrapper-env-option", default="")
    run.add_argument("--env", action="append", default=[], help="NAME=VALUE set for the program")
    run.add_argument("command", nargs=argparse.REMAINDER)
    sub.add_parser("tally")
    scan = sub.add_parser("scan")
    scan.add_argument("--wrapper", default="")
    scan.add_argument("command", nargs=argparse.REMAINDER, help="-- PROGRAM PREFIX... -- LETTER=NAME...")
    opts = ap.parse_args(argv)
    if opts.what == "tally":
        return tally_lines(sys.stdin)
    if opts.what == "scan":
        words = opts.command[1:] if opts.command[:1] == ["--"] else opts.command
        if "--" not in words[1:]:
            ap.error("scan: -- PROGRAM PREFIX... -- LETTER=NAME...")
        cut = words.index("--", 1)
        for line in scan_pairs(Tool(words[0], wrapper=opts.wrapper), words[1:cut], words[cut + 1:]):
            print(line)
        return 0
    command = opts.command[1:] if opts.command[:1] == ["--"] else opts.command
    if not command:
        ap.error("run: no program given")
    tool = Tool(command[0], opts.lib_dir, opts.wrapper, opts.wrapper_env_option)
    argv, env = tool.command(command[1:], dict(e.partition("=")[::2] for e in opts.env))
    sys.stdout.flush()
    os.execvpe(argv[0], argv, env)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
