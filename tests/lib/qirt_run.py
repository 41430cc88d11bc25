#!/usr/bin/env python3
"""Running qirtcli against the simulated libvmkmgmt.so: the one place every test script and the
benchmark take it from. Import it by path:

  sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
  import qirt_run

  qirt_run.add_arguments(ap)          # --qirtcli, --lib-dir, --wrapper, --wrapper-env-option,
                                      # --kernel-shim, --kernel-mode
  tool = qirt_run.Tool.from_args(ap.parse_args())
  proc = tool.run(["-n", "vmnic4", "-l"], env={"QIRT_SIM_SCENARIO": path}, cwd=work)

- clean_env(): the environment of a run: this one without QIRT_* (a scenario, a call log or a
  state file of the caller's shell), without the loader variables LD_LIBRARY_PATH and LD_PRELOAD,
  with LC_ALL=C and QIRT_SIM_STATE=off (the simulated driver keeps nothing between runs).
- Tool: the program, the directory of the libvmkmgmt.so it loads (LD_LIBRARY_PATH; none: its
  RUNPATH finds one), and the wrapper that runs it (an emulator such as qemu-aarch64) with the
  wrapper's option that sets a variable for the program (qemu-user: -E). A wrapper that is itself
  a dynamically linked program must not load the tool's LD_* variables: with that option they
  reach the tool as wrapper arguments NAME=VALUE instead. With a kernel shim
  (tests/dump_file/kernel_shim.c) and a mode, every run has the shim preloaded in that mode: the
  tool on a kernel that lacks a call. memcheck=fd runs it all under valgrind's memcheck, its log
  on that descriptor (MEMCHECK_EXIT, memcheck_findings). Tool.run names each run on standard
  output before it starts it ("run: [NAME: ]qirtcli ARGS", announce_run; a batch of a Scanner or
  an OptionTable as one line), so that the last line before a hang names it.
- Tally: one line per check ("ok: NAME", "FAIL: NAME" and its details indented, "skip: NAME
  (why)"), then "N passed, N failed" (", N skipped" when some were); its status is the script's.
- Scanner: which of the options a usage text names the tool's option scanner takes, and whether
  with an argument, asked of the tool itself. OptionTable, option_tables: every option of each of
  the tool's option tables, found by asking the tool alone, for the lists that must hold them all.
- PROCESSORS: what each processor the tool is built for is called where the tests meet it.

As a program, for the shell scripts:

  qirt_run.py run [--lib-dir D] [--wrapper W] [--wrapper-env-option E] [--env NAME=VALUE]...
      -- PROGRAM ARGS...   becomes PROGRAM, run as Tool.run runs it (standard input and
                           output stay the caller's)
  qirt_run.py tally        copies standard input and counts its "ok:", "FAIL:" and "skip:"
                           lines: the tally line, status 1 when one failed
  qirt_run.py options [--lib-dir D] [--wrapper W] [--wrapper-env-option E] -- PROGRAM
                           every option of each of the tool's option tables, asked of the tool
                           (OptionTable): one line per row, "TABLE ROW" as row_text writes it, and
                           "TABLE unclear: ..." for what fits nothing (then status 1)
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import shlex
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


def clean_env(inherit=True, **variables):
    """The environment of a run (see the module's text), with these variables set over it;
    inherit=False: nothing of this one's (for figures that the caller's variables must not move)."""
    env = {k: v for k, v in os.environ.items()
           if inherit and not k.startswith("QIRT_") and k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
    env["LC_ALL"] = "C"
    env["QIRT_SIM_STATE"] = "off"
    env.update(variables)
    return env


class Tool:
    def __init__(self, program, lib_dir=None, wrapper=(), wrapper_env_option="", kernel_shim=None, kernel_mode=None):
        self.program = os.path.abspath(program)
        self.lib_dir = os.path.abspath(lib_dir) if lib_dir else None
        self.wrapper = split_wrapper(wrapper) if isinstance(wrapper, str) else list(wrapper)
        self.wrapper_env_option = wrapper_env_option
        self.kernel_shim = os.path.abspath(kernel_shim) if kernel_shim and kernel_mode else None
        self.kernel_mode = kernel_mode if self.kernel_shim else None

    @classmethod
    def from_args(cls, opts):
        return cls(opts.qirtcli, opts.lib_dir, opts.wrapper, opts.wrapper_env_option,
                   getattr(opts, "kernel_shim", None), getattr(opts, "kernel_mode", None))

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
        if self.kernel_shim:
            run_env["LD_PRELOAD"] = ":".join(p for p in (self.kernel_shim, run_env.get("LD_PRELOAD")) if p)
            run_env["QIRT_KERNEL_MODE"] = self.kernel_mode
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

    def run(self, args, env=None, memcheck=None, name=None, announce=True, **kwargs):
        """subprocess.run of the tool: standard input /dev/null, output and error captured, unless
        kwargs say otherwise (cwd, stdout, ...). It waits for the run's end, however long that takes
        on a loaded machine: no time limit decides that a run failed. Before it starts, it is named
        on standard output (announce_run: name, if given, and its command line), unless announce is
        false (a caller that names a batch of runs itself)."""
        argv, run_env = self.command(args, env, memcheck)
        if announce:
            announce_run(name, [os.path.basename(self.program)] + list(args))
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.PIPE)
        if memcheck is not None:
            kwargs["pass_fds"] = tuple(kwargs.get("pass_fds", ())) + (memcheck,)
        return subprocess.run(argv, env=run_env, **kwargs)


def announce_run(name, argv):
    """Names a run before it starts ("run: NAME: ARGV", or "run: ARGV"), flushed: a test that hangs
    ends on the line of the run that hangs, which CTest's bound then shows."""
    print("run: " + (f"{name}: " if name else "") + shlex.join(argv), file=ANNOUNCE or sys.stdout, flush=True)


# Where announce_run names the runs (None: standard output; `qirt_run.py options`, whose standard
# output is its answer: standard error).
ANNOUNCE = None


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
    ap.add_argument("--kernel-shim", default=None, help="tests/dump_file/kernel_shim.c built, preloaded into every run")
    ap.add_argument("--kernel-mode", default=None, help="the shim's QIRT_KERNEL_MODE: the call the kernel lacks")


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


def announce_batch(tool, prefix, last_words):
    """Names the runs of a batch that runs SCANNER_PROBES at a time, before it starts them."""
    announce_run(f"{len(last_words)} runs, {SCANNER_PROBES} at a time, the last word one of {' '.join(last_words)}",
                 [os.path.basename(tool.program)] + prefix + ["WORD"])


def option_kind(proc):
    """What the tool's scanner said of an option given as the last word of a run: "argument",
    "flag", None (no option), or ("unclear", the diagnostic)."""
    err = proc.stderr.decode("utf-8", "replace").strip()
    if not err:
        return "flag"
    if "requires an argument" in err:
        return "argument"
    if "invalid option" in err or "unrecognized option" in err:
        return None
    return ("unclear", err.splitlines()[0][:200])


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
            announce_batch(tool, prefix, words)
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
        """What the scanner says of the last word of argv (option_kind)."""
        return option_kind(tool.run(argv, cwd=work, announce=False))


# The tool's usage texts: an option's entry in the main and the ECN usage ("  -L , --NAME"), the
# heading of a protocol's set-parameters in the ECN usage, and a set-parameter's entry there (one may
# stand behind the text of another on its line).
USAGE_ENTRY_RE = re.compile(r"^  -(\S) , --([a-z0-9-]+)", re.M)
PARAM_SECTION_RE = re.compile(r"(\S+) parameters:")
PARAM_ENTRY_RE = re.compile(r"\s-(\S), --([a-z0-9-]+) +- ")


def usage_tables(tool):
    """The tool's option tables as its usage texts (-h and -E -h) show them: (table, the words before
    an option of that table, the usage's pairs [(letter, long name)]) for the main options ("main"),
    the ECN options ("ecn", after -E) and the set-parameters of each protocol that the ECN usage has a
    section for (the protocol's name, after -E -p PROTOCOL -s)."""
    main_usage = tool.run(["-h"]).stdout.decode("utf-8", "replace")
    ecn_usage = tool.run(["-E", "-h"]).stdout.decode("utf-8", "replace")
    tables = [("main", [], USAGE_ENTRY_RE.findall(main_usage)), ("ecn", ["-E"], USAGE_ENTRY_RE.findall(ecn_usage))]
    section = None
    for line in ecn_usage.split("\n"):
        m = PARAM_SECTION_RE.search(line)
        if m:
            section = (m.group(1), ["-E", "-p", m.group(1), "-s"], [])
            tables.append(section)
        elif section is not None:
            section[2].extend(PARAM_ENTRY_RE.findall(line))
    return tables


# The letters an option may have: every printable character but "-" ("--" ends the options).
OPTION_LETTERS = [chr(c) for c in range(0x21, 0x7f) if chr(c) != "-"]
AMBIGUOUS_RE = re.compile(r"is ambiguous; possibilities:((?: '--[^']*')+)")


class OptionTable:
    """Every option of one of the tool's option tables, asked of its scanner with nothing known
    beforehand but the words that reach the table (prefix) and the usage's pairs of letters and names:

    - its short options: each printable character after one dash, as the last word (Scanner.probe);
    - its long options: "--=" abbreviates every long name at once (the name ends at "="), so the
      scanner names them all as the candidates of an ambiguous option; each is then put in full;
    - refused: options that the tool answers as it answers an unknown option (standard output and
      status, its argument "1" where it takes one), the scanner's diagnostic apart: rows without a
      handler;
    - rows: a letter and a long name are one option when the usage pairs them, or else when they
      alone of the rest take the same argument and get the same answer. The usage's pairs must get
      the same answer in both forms too.

    rows: (long name or None, letter or None, takes an argument, long only, refused), each written by
    row_text as the completion writes its tables: "NAME=L" for an option with an argument, "NAME:L"
    without, "long-only" after the entry of a letter that is no short option, "refused" after a
    refused one. A refused option's name and letter are written apart ("NAME=? refused", "?=L
    refused"): what the tool does with it does not show which letter is whose. unclear: the
    answers that fit none of this."""

    def __init__(self, tool, table, prefix, pairs):
        self.table, self.prefix, self.unclear = table, prefix, []
        with tempfile.TemporaryDirectory(prefix="qirt-options-") as work, \
                concurrent.futures.ThreadPoolExecutor(SCANNER_PROBES) as pool:
            def ask_all(words):
                announce_batch(tool, prefix, [" ".join(w) for w in words])
                return list(pool.map(lambda w: tool.run(prefix + w, cwd=work, announce=False), words))

            short = dict(zip(OPTION_LETTERS, ask_all([["-" + c] for c in OPTION_LETTERS])))
            listing = tool.run(prefix + ["--="], cwd=work).stderr.decode("utf-8", "replace")
            m = AMBIGUOUS_RE.search(listing)
            names = re.findall(r"'--([^']*)'", m.group(1)) if m else []
            if not m and "unrecognized option" not in listing:
                self.unclear.append(f"{' '.join(prefix + ['--='])}: no list of long options: {listing.strip()[:200]}")
            long_ = dict(zip(names, ask_all([["--" + n] for n in names])))
            answers = {"-" + c: p for c, p in short.items()}
            answers.update({"--" + n: p for n, p in long_.items()})
            kinds = {}
            for word, proc in answers.items():
                kind = option_kind(proc)
                if isinstance(kind, tuple):
                    self.unclear.append(f"{' '.join(prefix + [word])}: {kind[1]}")
                elif kind is not None:
                    kinds[word] = kind
            # What the tool answers: the run of an option without an argument is its probe; one with an
            # argument runs again with "1".
            with_arg = [w for w, k in kinds.items() if k == "argument"]
            answers.update(zip(with_arg, ask_all([[w, "1"] for w in with_arg])))
        self.answer = {w: (answers[w].returncode, answers[w].stdout) for w in kinds}
        for w in with_arg:
            if answers[w].stderr:
                self.unclear.append(f"{' '.join(prefix + [w, '1'])}: {answers[w].stderr.decode('utf-8', 'replace')[:200]}")
        unknown = next((c for c in OPTION_LETTERS if "-" + c not in kinds), None)
        unknown_answer = (short[unknown].returncode, short[unknown].stdout) if unknown else None
        self.kinds = kinds
        self.refused = {w for w in kinds if self.answer[w] == unknown_answer}
        self.rows = self.pair(pairs)

    def pair(self, pairs):
        kinds, answer, refused = self.kinds, self.answer, self.refused
        letters = {w[1] for w in kinds if not w.startswith("--")}
        names = {w[2:] for w in kinds if w.startswith("--")}
        rows = []
        for letter, name in pairs:
            if name not in names:
                continue  # the usage names it, but this table has no such option
            long_only = letter not in letters
            if not long_only and answer["-" + letter] != answer["--" + name]:
                self.unclear.append(f"the usage pairs -{letter} with --{name}, which the tool answers differently")
            if not long_only and kinds["-" + letter] != kinds["--" + name]:
                self.unclear.append(f"the usage pairs -{letter} with --{name}, which differ in their argument")
            rows.append((name, letter, kinds["--" + name] == "argument", long_only, "--" + name in refused))
            names.discard(name)
            letters.discard(letter)
        # The rest: a refused option's letter is not known; any other pairs with the one letter that
        # takes the same argument and gets the same answer, and that no other name would take.
        def alike(letter, name):
            return kinds["-" + letter] == kinds["--" + name] and answer["-" + letter] == answer["--" + name]
        left_names = sorted(n for n in names if "--" + n not in refused)
        left_letters = sorted(c for c in letters if "-" + c not in refused)
        for name in left_names:
            match = [c for c in left_letters if alike(c, name)]
            if len(match) == 1 and [n for n in left_names if alike(match[0], n)] == [name]:
                rows.append((name, match[0], kinds["--" + name] == "argument", False, False))
                letters.discard(match[0])
                names.discard(name)
        rows += [(n, None, kinds["--" + n] == "argument", False, "--" + n in refused) for n in sorted(names)]
        rows += [(None, c, kinds["-" + c] == "argument", False, "-" + c in refused) for c in sorted(letters)]
        return rows

    @staticmethod
    def row_text(row):
        name, letter, argument, long_only, refused = row
        sep = "=" if argument else ":"
        if refused:
            texts = [f"{name}{sep}? refused"] if name else []
            return texts + ([f"?{sep}{letter} refused"] if letter and not long_only else [])
        return [f"{name or '?'}{sep}{letter or '?'}" + (" long-only" if long_only else "")]

    def texts(self):
        """The rows as row_text writes them, sorted."""
        return sorted(t for row in self.rows for t in self.row_text(row))


def option_tables(tool):
    """The OptionTable of each of the tool's option tables (usage_tables), in the usage's order."""
    return [OptionTable(tool, table, prefix, pairs) for table, prefix, pairs in usage_tables(tool)]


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
    options = sub.add_parser("options")
    options.add_argument("--lib-dir", default=None)
    options.add_argument("--wrapper", default="")
    options.add_argument("--wrapper-env-option", default="")
    options.add_argument("command", nargs=argparse.REMAINDER, help="-- PROGRAM")
    opts = ap.parse_args(argv)
    if opts.what == "tally":
        return tally_lines(sys.stdin)
    if opts.what == "options":
        global ANNOUNCE
        ANNOUNCE = sys.stderr
        words = opts.command[1:] if opts.command[:1] == ["--"] else opts.command
        if len(words) != 1:
            ap.error("options: -- PROGRAM")
        unclear = False
        for table in option_tables(Tool(words[0], opts.lib_dir, opts.wrapper, opts.wrapper_env_option)):
            for text in table.texts():
                print(table.table, text)
            for text in table.unclear:
                print(table.table, "unclear:", text)
                unclear = True
        return 1 if unclear else 0
    command = opts.command[1:] if opts.command[:1] == ["--"] else opts.command
    if not command:
        ap.error("run: no program given")
    tool = Tool(command[0], opts.lib_dir, opts.wrapper, opts.wrapper_env_option)
    argv, env = tool.command(command[1:], dict(e.partition("=")[::2] for e in opts.env))
    sys.stdout.flush()
    os.execvpe(argv[0], argv, env)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
