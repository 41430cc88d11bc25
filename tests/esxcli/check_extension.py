#!/usr/bin/env python3
"""The esxcli extension file against the tool it runs.

  check_extension.py --extension esxi/esxcli-qirt.xml --qirtcli build/qirtcli \\
      --lib-dir build [--wrapper "qemu-aarch64;-L;/usr/aarch64-linux-gnu" --wrapper-env-option -E]

The file itself: its <version> is 1.0.0, the version of the extension syntax (as public extension
files keep it while their products move on); every command sits in a declared namespace, has a
description, the simple formatter, an output-spec that is not empty, and an <execute> that runs
/opt/qirtcli/bin/qirtcli in one of its esxcli forms (first word --esxcli, or --esxcli=text for an
output-spec of <string/> alone); every parameter it declares is used there, a required one as
$val{name}, an optional one inside its own $if{name, ...}, a flag never as a value, and every
$val{name} a word of its own in single quotes.

Every command is then run, with the sample values of SAMPLES: once with every optional
parameter given, once with each alone and once with none. The line is split as a shell splits
it (the quotes taken off); each run goes to the given binary (in place of
/opt/qirtcli/bin/qirtcli) against the simulated driver, and must end with status 0 and print one
well-formed document whose shape is what the command's <output-spec> declares: the same
structure typeNames, field names in order, value elements, list types; <string/> for a text
frame. Text outside the elements fails a structured answer. Each structure an output-spec
declares must be met. An answer in the text form is one <string> element whose text, in CDATA,
is the text of the tool's own answer (the same command line without the form word).

Each command runs once more against a driver that lists its uplinks and fails every other call:
it must end with status 1 and print "ERROR" lines alone, without the envelope. The NV-config
command runs once more against a driver that asks for the profile to be applied again after a
reboot: the tool's status 64 must reach esxcli as status 0 with those words in the answer.

With --document, each README or manual page given must name every command.

Last, the tool's own usage texts (-h and -E -h) name its operations: every one of them must be
served by some command, and no command may run an option the usage does not name. A command
line is read as the tool's scanner reads it: which of the options the usage names are options
of the scanner, and which of them take an argument, is asked of the tool itself (Scanner).
One line per command, then "N passed, N failed".
"""
import argparse
import getopt
import json
import os
import re
import shlex
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import qirt_run  # noqa: E402

NS = "{http://www.vmware.com/Products/ESX/5.0/esxcli/}"
TOOL = "/opt/qirtcli/bin/qirtcli"
# The esxcli forms of the tool, by their first word.
FORMS = {"--esxcli": "structured", "--esxcli=text": "text"}
HERE = os.path.dirname(os.path.abspath(__file__))
# A driver that fails every call (its uplink list apart: so that the uplink a command names is found).
FAILING_SCENARIO = os.path.join(HERE, "..", "..", "scenarios", "failing_driver.json")
# A driver that answers an NV-config profile with "apply again after a reboot".
REAPPLY_SCENARIO = os.path.join(HERE, "..", "scenarios", "nvconfig_reapply.json")
REAPPLY_WORDS = "Apply again after reboot"
PARAM_TYPES = {"string", "int", "long", "boolean", "flag"}
# A plugin's <version> is the version of the extension syntax it is written in, not its product's.
SYNTAX_VERSION = "1.0.0"

# Sample values by parameter name, per command where it matters; several values: one run each.
# @WORKDIR@ is the run's own directory.
SAMPLES = {
    "nic-name": ["vmnic4"],
    "pci-address": ["0000:3b:00.0"],
    "queue-id": ["0"],
    "vport-id": ["1"],
    "hw-id": ["2"],
    "state": ["enable", "disable"],
    "file": ["@WORKDIR@/dump.out"],
    "segment-type": ["0x1000"],
    "index1": ["1"],
    "index2": ["0"],
    "numobj1": ["1"],
    "numobj2": ["0"],
    "vhca-id": ["2"],
    "index": ["2"],
    "heap-id": ["0x1"],
    "sbdf": ["0000:3b:00.0"],
    "profile": ["0", "3"],  # profiles the default adapter (a Zenkor-5) accepts
}
# Range-tested ECN parameters take small values; the others any.
ECN_SAMPLE = "1"

# Commands that must be given at least one optional parameter: without, the tool refuses the
# command line (exit status 1, no XML).
NEEDS_AN_OPTION = {"qirt.ecn.np.set", "qirt.ecn.rp.set"}

# Main options that only qualify an operation: they are no operation of their own.
MODIFIERS = {"h", "n", "f", "I", "J", "O", "P", "V", "x"}
# An argument of -D other than its menu letters dumps a segment.
NUMERIC_FORM = {"D": "segment"}
# A plain-text form of a report is served by the command that serves its XML form.
FORMAT_VARIANTS = {("A", "t"): ("A", "x"), ("F", "g"): ("F", "x")}
ECN_MODIFIERS = {"h", "n", "p"}

def local(tag):
    return tag[len(NS):] if tag.startswith(NS) else tag


class Failures:
    def __init__(self):
        self.items = []

    def add(self, text):
        self.items.append(text)


# --- the file itself -----------------------------------------------------------------------

TEMPLATE_RE = re.compile(r"\$val\{([^}]*)\}|\$if\{([^,}]*),((?:[^{}]|\$val\{[^}]*\})*)\}")


def parse_execute(text):
    """The execute line as a list of ('text', s), ('val', name) and ('if', name, parts)."""
    parts, pos = [], 0
    for m in TEMPLATE_RE.finditer(text):
        if m.start() > pos:
            parts.append(("text", text[pos:m.start()]))
        if m.group(1) is not None:
            parts.append(("val", m.group(1).strip()))
        else:
            parts.append(("if", m.group(2).strip(), parse_execute(m.group(3))))
        pos = m.end()
    if pos < len(text):
        parts.append(("text", text[pos:]))
    return parts


def expand(parts, given):
    out = []
    for p in parts:
        if p[0] == "text":
            out.append(p[1])
        elif p[0] == "val":
            out.append(given[p[1]])
        elif p[1] in given:
            out.append(expand(p[2], given))
    return "".join(out)


def check_uses(parts, params, fail, inside=None):
    """Where each parameter is used; reports the misuses."""
    used = set()
    for p in parts:
        if p[0] == "text":
            if "$" in p[1]:
                fail("a stray '$' in <execute>: " + p[1].strip())
            continue
        name = p[1]
        if name not in params:
            fail(f"<execute> uses ${p[0]}{{{name}}}, which is no parameter of the command")
            continue
        used.add(name)
        ptype, required = params[name]
        if p[0] == "val":
            if ptype == "flag":
                fail(f"the flag {name} is used as a value")
            if not required and inside != name:
                fail(f"the optional {name} is used outside its own $if")
            if required and inside is not None:
                fail(f"the required {name} is used inside $if{{{inside}}}")
        else:
            if required:
                fail(f"the required {name} is given to $if")
            if inside is not None:
                fail(f"$if{{{name}}} inside $if{{{inside}}}")
            used |= check_uses(p[2], params, fail, name)
    return used


def read_plugin(path, failures):
    """The commands of the file: path -> dict(params, parts, shape)."""
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        failures.add(f"{path}: not well-formed: {e}")
        return {}
    if root.tag != NS + "plugin":
        failures.add(f"{path}: the root is {root.tag}, not the esxcli <plugin>")
        return {}
    version = (root.findtext(NS + "version") or "").strip()
    if version != SYNTAX_VERSION:
        failures.add(f"the plugin's <version> is {version!r}, not {SYNTAX_VERSION}, the version of the esxcli "
                     "extension syntax (the product's version is the VIB's)")
    namespaces = {}
    for ns in root.iterfind(f"{NS}namespaces/{NS}namespace"):
        p = ns.get("path", "")
        if p in namespaces:
            failures.add(f"namespace {p} is declared twice")
        namespaces[p] = (ns.findtext(NS + "description") or "").strip()
        if not namespaces[p]:
            failures.add(f"namespace {p} has no description")
    for p in namespaces:
        parent = p.rpartition(".")[0]
        if parent and parent not in namespaces:
            failures.add(f"namespace {p}: its parent {parent} is not declared")
    commands, used_ns = {}, set()
    for cmd in root.iterfind(f"{NS}commands/{NS}command"):
        path_ = cmd.get("path", "")
        fail = lambda text, p=path_: failures.add(f"{p}: {text}")
        if path_ in commands:
            fail("declared twice")
        ns_path = path_.rpartition(".")[0]
        if ns_path not in namespaces:
            fail(f"its namespace {ns_path} is not declared")
        used_ns.add(ns_path)
        if not (cmd.findtext(NS + "description") or "").strip():
            fail("no description")
        if (cmd.findtext(f"{NS}format-parameters/{NS}formatter") or "").strip() != "simple":
            fail("the formatter is not simple")
        params = {}
        for prm in cmd.iterfind(f"{NS}input-spec/{NS}parameter"):
            name, ptype, req = prm.get("name", ""), prm.get("type", ""), prm.get("required")
            if not re.fullmatch(r"[a-z][a-z0-9-]*", name):
                fail(f"parameter name {name!r}")
            if ptype not in PARAM_TYPES:
                fail(f"parameter {name}: type {ptype!r}")
            if req not in ("true", "false"):
                fail(f"parameter {name}: required={req!r}")
            if ptype == "flag" and req == "true":
                fail(f"the flag {name} is required")
            if not (prm.findtext(NS + "description") or "").strip():
                fail(f"parameter {name} has no description")
            if name == "nic-name" and prm.get("shortname") != "n":
                fail("nic-name has not the short name n")
            params[name] = (ptype, req == "true")
        execute = (cmd.findtext(NS + "execute") or "").strip()
        form_word = execute[len(TOOL) + 1:].split(" ", 1)[0] if execute.startswith(TOOL + " ") else None
        if form_word not in FORMS:
            fail(f"<execute> does not run {TOOL} in an esxcli form ({', '.join(FORMS)})")
        for v in re.finditer(r"\$val\{([^}]*)\}", execute):
            after = execute[v.end():v.end() + 2]
            if execute[v.start() - 2:v.start()] != " '" or after[:1] != "'" or after[1:2] not in ("", " ", "}"):
                fail(f"$val{{{v.group(1)}}} is not a word of its own in single quotes")
        parts = parse_execute(execute[len(TOOL):])
        unused = set(params) - check_uses(parts, params, fail)
        for name in sorted(unused):
            fail(f"parameter {name} is not used in <execute>")
        output_specs = cmd.findall(NS + "output-spec")
        if len(output_specs) != 1:
            fail("not exactly one <output-spec>")
            continue
        shape = list(output_specs[0])
        if len(shape) > 1:
            fail("the output-spec has more than one top element")
        if not shape:
            fail("an empty output-spec: no public source shows what esxcli makes of one")
        text_spec = len(shape) == 1 and local(shape[0].tag) == "string"
        if FORMS.get(form_word) == "text" and not text_spec:
            fail("the text form for an output-spec other than <string/>")
        for problem in check_shape_form(shape):
            fail("output-spec: " + problem)
        commands[path_] = {"params": params, "parts": parts, "shape": shape, "form": FORMS.get(form_word)}
    for p in sorted(set(namespaces) - used_ns):
        if not any(q.startswith(p + ".") for q in used_ns):
            failures.add(f"namespace {p} holds no command")
    return commands


def check_shape_form(elements):
    for el in elements:
        tag = local(el.tag)
        if tag == "structure":
            if not el.get("typeName"):
                yield "a structure without typeName"
            for f in el:
                if local(f.tag) != "field" or not f.get("name") or len(f) != 1:
                    yield f"structure {el.get('typeName')}: a field without name or with not one value"
                yield from check_shape_form(list(f))
        elif tag == "list":
            if el.get("type") not in ("structure", "string", "int", "bool"):
                yield f"list type {el.get('type')!r}"
            for item in el:
                if local(item.tag) != el.get("type"):
                    yield f"a {local(item.tag)} in a list of type {el.get('type')}"
            yield from check_shape_form(list(el))
        elif tag not in ("string", "int", "bool"):
            yield f"unknown element {tag}"


# --- the shape of an answer ----------------------------------------------------------------

def blank(text):
    return text is None or not text.strip()


def match(shape, real, where, seen):
    """Problems of the real element against its element of the output-spec."""
    tag = local(shape.tag)
    if real.tag != tag:
        return [f"{where}: <{real.tag}> where the output-spec has <{tag}>"]
    if tag == "structure":
        name = shape.get("typeName")
        if real.get("typeName") != name:
            return [f"{where}: structure {real.get('typeName')!r}, the output-spec has {name!r}"]
        seen.add(name)
        where = f"{where}/{name}"
        want = [(f.get("name"), f[0]) for f in shape]
        got = list(real)
        names_got = [f.get("name") if f.tag == "field" else f"<{f.tag}>" for f in got]
        if [n for n, _ in want] != names_got:
            return [f"{where}: fields {names_got}, the output-spec has {[n for n, _ in want]}"]
        problems = []
        for (fname, value_shape), field in zip(want, got):
            if len(field) != 1 or not blank(field.text) or not blank(field[0].tail):
                problems.append(f"{where}/{fname}: not exactly one value")
                continue
            problems += match(value_shape, field[0], f"{where}/{fname}", seen)
        return problems
    if tag == "list":
        if real.get("type") != shape.get("type"):
            return [f"{where}: list of type {real.get('type')!r}, the output-spec has {shape.get('type')!r}"]
        problems = [] if blank(real.text) else [f"{where}: text in the list: {real.text.strip()[:60]!r}"]
        templates = list(shape)
        for i, item in enumerate(real):
            if not blank(item.tail):
                problems.append(f"{where}: text in the list: {item.tail.strip()[:60]!r}")
            if templates:
                fitting = [t for t in templates if local(t.tag) == item.tag and
                           (item.tag != "structure" or t.get("typeName") == item.get("typeName"))]
                if not fitting:
                    problems.append(f"{where}[{i}]: <{item.tag} {item.get('typeName') or ''}> is not in the output-spec")
                    continue
                problems += match(fitting[0], item, f"{where}[{i}]", seen)
            elif item.tag != shape.get("type"):
                problems.append(f"{where}[{i}]: <{item.tag}> in a list of type {shape.get('type')}")
            else:
                problems += match(ET.Element(item.tag), item, f"{where}[{i}]", seen)
        return problems
    if len(real):
        return [f"{where}: <{tag}> holds elements"]
    if tag == "bool" and real.text not in ("true", "false"):
        return [f"{where}: bool {real.text!r}"]
    if tag == "int" and not re.fullmatch(r"0|[1-9][0-9]*", real.text or ""):
        return [f"{where}: int {real.text!r}"]
    return []


def check_answer(shape, stdout, seen):
    try:
        root = ET.fromstring(stdout)
    except ET.ParseError as e:
        return [f"not well-formed XML: {e}"]
    if root.tag != "output":
        return [f"the root is <{root.tag}>"]
    real = list(root)
    if not shape:
        problems = [f"an element <{e.tag}> where the output-spec declares none" for e in real]
        text = "".join([root.text or ""] + [e.tail or "" for e in real])
        if "ERROR" in text:
            problems.append("an error line: " + text.strip()[:80])
        return problems
    if len(real) != 1:
        return [f"{len(real)} top elements ({', '.join('<' + e.tag + '>' for e in real)}), the output-spec has one"]
    problems = []
    if not blank(root.text) or not blank(real[0].tail):
        problems.append(f"text outside the elements: {((root.text or '') + (real[0].tail or '')).strip()[:80]!r}")
    return problems + match(shape[0], real[0], "output", seen)


def declared_structures(elements):
    for el in elements:
        if local(el.tag) == "structure":
            yield el.get("typeName")
        yield from declared_structures(list(el))


# --- running the tool ----------------------------------------------------------------------

def run(tool, args, cwd, scenario=None):
    proc = tool.run(args, cwd=cwd, env={"QIRT_SIM_SCENARIO": scenario} if scenario else None)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def text_form_problems(out, own):
    """The text form's answer against the tool's own answer of the same command line."""
    try:
        root, own_root = ET.fromstring(out), ET.fromstring(own)
    except ET.ParseError as e:
        return [f"not well-formed XML: {e}"]
    kids = list(root)
    if len(kids) != 1 or kids[0].tag != "string" or not blank(root.text) or not blank(kids[0].tail):
        return ["the text form's answer is not one <string> element"]
    if not re.fullmatch(r"[^\n]*\n<string><!\[CDATA\[.*\]\]></string>\n</output>\n", out, re.S):
        return ["the text form's <string> does not hold its text in CDATA"]
    if len(own_root):
        return [f"the tool's own answer holds elements ({own_root[0].tag}): no text for the text form"]
    own_text = own_root.text or ""
    own_text = own_text[1:] if own_text.startswith("\n") else own_text
    if (kids[0].text or "") != own_text:
        return [f"the text {(kids[0].text or '')[:60]!r} is not the tool's own {own_text[:60]!r}"]
    return []


def failure_problems(rc, out):
    """A failure as esxcli shows it: status 1 and "ERROR" lines alone."""
    if rc != 1:
        return [f"exit status {rc}, not 1: {out.strip()[-200:]}"]
    lines = out.splitlines()
    if not lines:
        return ["no ERROR line"]
    other = [line for line in lines if not line.startswith("ERROR")]
    return [f"a line other than an ERROR line: {other[0][:80]!r}"] if other else []


def samples_for(path, name, params):
    if path.startswith("qirt.ecn.") and name != "nic-name":
        return [ECN_SAMPLE]
    return SAMPLES.get(name)


def runs_of(path, cmd):
    """(given parameters, expect refusal) for each run of a command."""
    params = cmd["params"]
    required = [n for n, (_, req) in params.items() if req]
    optional = [n for n, (_, req) in params.items() if not req]
    bases = [{}]
    for name in required:
        bases = [dict(b, **{name: v}) for b in bases for v in samples_for(path, name, params)]
    def value(name):
        return "" if params[name][0] == "flag" else samples_for(path, name, params)[0]
    sets = [optional] + [[n] for n in optional if len(optional) > 1] + ([[]] if optional else [])
    for base in bases:
        for chosen in sets:
            yield dict(base, **{n: value(n) for n in chosen}), not chosen and path in NEEDS_AN_OPTION


# --- the tool's scanner ------------------------------------------------------------------------

# --- the operations of the tool --------------------------------------------------------------

OPTION_RE = re.compile(r"^  -(\S) , --([a-z0-9-]+)")


def usage_entries(text):
    """(letter, long name, text of the entry) for each option of a usage text."""
    entries = []
    for line in text.split("\n"):
        m = OPTION_RE.match(line)
        if m:
            entries.append([m.group(1), m.group(2), line])
        elif entries:
            entries[-1][2] += "\n" + line
    return entries


class Operations:
    """The operations the usage texts name, and which of them a command line runs; scan(prefix,
    [(letter, long name)]) is the Scanner of those options after that prefix."""

    def __init__(self, main_usage, ecn_usage, scan):
        self.long_to_letter, self.letters, self.all = {}, {}, set()
        for letter, long_name, text in usage_entries(main_usage):
            self.long_to_letter[long_name] = letter
            if letter in MODIFIERS or letter == "E":
                continue
            subs = re.findall(r"'(\S)' - ", text)
            self.letters[letter] = set(subs)
            if subs:
                self.all |= {(letter, s) for s in subs}
                if letter in NUMERIC_FORM:
                    self.all.add((letter, NUMERIC_FORM[letter]))
            else:
                self.all.add((letter,))
        self.ecn_long_to_letter, ecn_ops = {}, []
        for letter, long_name, text in usage_entries(ecn_usage):
            self.ecn_long_to_letter[long_name] = letter
            if letter not in ECN_MODIFIERS:
                ecn_ops.append(letter)
            if letter == "p":
                self.protocols = re.findall(r"R_ROCE_[A-Z]+", text)
        self.ecn_params = {}
        section = None
        for line in ecn_usage.split("\n"):
            m = re.search(r"(R_ROCE_[A-Z]+) parameters:", line)
            if m:
                section = self.ecn_params.setdefault(m.group(1), {})
                continue
            # One entry may stand behind the text of another on its line.
            for m in re.finditer(r"\s-(\S), --([a-z0-9-]+) +- ", line):
                if section is not None:
                    section[m.group(2)] = m.group(1)
        for proto in self.protocols:
            self.all |= {("E", proto, op) for op in ecn_ops}
            self.all |= {("E", proto, "s", p) for p in self.ecn_params.get(proto, {}).values()}
        # The scanner's tables of the options each usage text names (but -s: the set-parameters
        # after it are read apart), and of the set-parameters of each protocol's section.
        self.main_scanner = scan([], [(c, n) for n, c in self.long_to_letter.items()])
        self.ecn_scanner = scan(["-E"], [(c, n) for n, c in self.ecn_long_to_letter.items() if c != "s"])
        self.param_scanners = {proto: scan(["-E", "-p", proto, "-s"], [(c, n) for n, c in table.items()])
                               for proto, table in self.ecn_params.items()}
        self.unclear = [u for sc in [self.main_scanner, self.ecn_scanner] + list(self.param_scanners.values())
                        for u in sc.unclear]

    def served(self, argv):
        """The operations a command line runs, and the options the usage does not know."""
        keys, unknown = set(), []
        main, ecn = (argv[:argv.index("-E")], argv[argv.index("-E") + 1:]) if "-E" in argv else (argv, None)
        try:
            parsed, _ = getopt.gnu_getopt(main, self.main_scanner.shortopts, self.main_scanner.longopts)
        except getopt.GetoptError as e:
            return keys, [str(e)]
        for opt, arg in parsed:
            letter = self.long_to_letter[opt[2:]] if opt.startswith("--") else opt[1]
            if letter in MODIFIERS:
                continue
            if letter not in self.letters:
                unknown.append(opt)
            elif not self.letters[letter]:
                keys.add((letter,))
            elif arg[:1] in self.letters[letter]:
                keys.add((letter, arg[:1]))
            elif letter in NUMERIC_FORM and re.fullmatch(r"(0x)?[0-9a-fA-F]+", arg):
                keys.add((letter, NUMERIC_FORM[letter]))
            else:
                unknown.append(f"{opt} {arg}")
        if ecn is not None:
            keys_e, unknown_e = self.served_ecn(ecn)
            keys |= keys_e
            unknown += unknown_e
        return keys, unknown

    def served_ecn(self, argv):
        split = argv.index("-s") if "-s" in argv else len(argv)
        try:
            parsed, _ = getopt.gnu_getopt(argv[:split], self.ecn_scanner.shortopts, self.ecn_scanner.longopts)
        except getopt.GetoptError as e:
            return set(), ["-E " + str(e)]
        proto, ops = None, []
        for opt, arg in parsed:
            letter = self.ecn_long_to_letter[opt[2:]] if opt.startswith("--") else opt[1]
            if letter == "p":
                proto = arg
            elif letter not in ECN_MODIFIERS:
                ops.append(letter)
        if split < len(argv):
            ops.append("s")
        if proto not in self.protocols:
            return set(), [f"-E with protocol {proto!r}"]
        keys = {("E", proto, op) for op in ops}
        if split < len(argv):
            table = self.ecn_params.get(proto, {})
            scanner = self.param_scanners.get(proto)
            try:
                parsed, _ = getopt.gnu_getopt(argv[split + 1:], scanner.shortopts if scanner else "",
                                              scanner.longopts if scanner else [])
            except getopt.GetoptError as e:
                return keys, [f"-E -p {proto} -s: {e}"]
            keys |= {("E", proto, "s", table[o[2:]] if o.startswith("--") else o[1]) for o, _ in parsed}
        return keys, []


def describe(key):
    if key[0] == "E":
        return "-E -p " + key[1] + " -" + key[2] + (" -" + key[3] if len(key) > 3 else "")
    return "-" + key[0] + (" " + key[1] if len(key) > 1 else "")


# --- the runs of a command --------------------------------------------------------------------

def run_command(tool, operations, served, path, cmd, failing_path):
    """Problems of a command's runs (the samples, a failure, the NV-config profile to apply again),
    the structures seen, the number of runs; adds to served the operations they ran."""
    problems, seen, nruns = [], set(), 0
    first = None
    for given, refused in runs_of(path, cmd):
        with tempfile.TemporaryDirectory(prefix="qirt-esxcli-") as work:
            values = {k: v.replace("@WORKDIR@", work) for k, v in given.items()}
            argv = shlex.split(expand(cmd["parts"], values))
            shown = " ".join(argv)
            keys, unknown = operations.served(argv[1:])
            served |= keys
            problems += [f"{shown}: {u}: an option the usage does not name" for u in unknown]
            if not keys and not refused:
                problems.append(f"{shown}: runs no operation of the tool")
            rc, out = run(tool, argv, work)
            nruns += 1
            if refused:
                if rc != 1 or "<output" in out:
                    problems.append(f"{shown}: without any option it should be refused, got status {rc}")
                continue
            first = first or given
            if rc != 0:
                problems.append(f"{shown}: exit status {rc}: {out.strip()[-200:]}")
                continue
            problems += [f"{shown}: {p}" for p in check_answer(cmd["shape"], out, seen)]
        if cmd["form"] == "text":
            # The tool's own answer to the same command line, in a directory of its own (a dump
            # file of the same name is there already in the first).
            with tempfile.TemporaryDirectory(prefix="qirt-esxcli-own-") as work:
                values = {k: v.replace("@WORKDIR@", work) for k, v in given.items()}
                _, own = run(tool, shlex.split(expand(cmd["parts"], values))[1:], work)
            problems += [f"{shown}: {p}" for p in text_form_problems(out, own)]
    if first is None:
        return problems + ["no run that the tool should accept"], seen, nruns
    with tempfile.TemporaryDirectory(prefix="qirt-esxcli-failing-") as work:
        values = {k: v.replace("@WORKDIR@", work) for k, v in first.items()}
        argv = shlex.split(expand(cmd["parts"], values))
        rc, out = run(tool, argv, work, failing_path)
        nruns += 1
        problems += [f"{' '.join(argv)} against a failing driver: {p}" for p in failure_problems(rc, out)]
    if path == "qirt.nvconfig.profile.set":
        with tempfile.TemporaryDirectory(prefix="qirt-esxcli-reapply-") as work:
            argv = shlex.split(expand(cmd["parts"], first))
            own_rc, _ = run(tool, argv[1:], work, REAPPLY_SCENARIO)
            rc, out = run(tool, argv, work, REAPPLY_SCENARIO)
            nruns += 2
            where = f"{' '.join(argv)} with a profile to apply again"
            if own_rc != 64:
                problems.append(f"{where}: the tool's own status is {own_rc}, not 64")
            if rc != 0 or REAPPLY_WORDS not in out:
                problems.append(f"{where}: status {rc} (not 0) or no {REAPPLY_WORDS!r} in: {out.strip()[-200:]}")
            problems += [f"{where}: {p}" for p in check_answer(cmd["shape"], out, set())]
    for name in sorted(set(declared_structures(cmd["shape"])) - seen):
        problems.append(f"structure {name} of the output-spec was never printed")
    return problems, seen, nruns


# --- main ------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--extension", required=True)
    qirt_run.add_arguments(ap)
    ap.add_argument("--document", action="append", default=[],
                    help="a README or manual page that must name every command (repeatable)")
    ap.add_argument("--scanner-cache", help="a JSON file that keeps the scanner's answers for later runs "
                    "against the same tool (written when missing)")
    opts = ap.parse_args()
    tool = qirt_run.Tool.from_args(opts)
    tally = qirt_run.Tally()

    file_failures = Failures()
    commands = read_plugin(opts.extension, file_failures)
    for text in file_failures.items:
        tally.fail(text)

    rc_main, main_usage = run(tool, ["-h"], None)
    rc_ecn, ecn_usage = run(tool, ["-E", "-h"], None)
    if rc_main != 0 or rc_ecn != 0 or "Options:" not in main_usage or "ECN Options:" not in ecn_usage:
        tally.fail("the tool printed no usage texts")
        return tally.summary()
    scan = qirt_run.Scanner.cached(tool, opts.scanner_cache) if opts.scanner_cache else (lambda *how: qirt_run.Scanner(tool, *how))
    operations = Operations(main_usage, ecn_usage, scan)
    for text in operations.unclear:
        tally.fail(f"the tool's scanner gives an unclear answer to {text}")
    served = set()

    with tempfile.TemporaryDirectory(prefix="qirt-esxcli-scenario-") as scenarios:
        with open(FAILING_SCENARIO, encoding="utf-8") as f:
            failing = json.load(f)
        failing["callbacks"].pop("GET_UPLINKS_LIST", None)
        failing_path = os.path.join(scenarios, "failing_but_list.json")
        with open(failing_path, "w", encoding="utf-8") as f:
            json.dump(failing, f)
        for path, cmd in commands.items():
            problems, seen, nruns = run_command(tool, operations, served, path, cmd, failing_path)
            tally.check(not problems, f"{path} ({nruns} runs)", "\n".join(problems))
    for doc in opts.document:
        with open(doc, encoding="utf-8") as f:
            text = re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-")
        missing = [p for p in commands if "esxcli " + p.replace(".", " ") not in text]
        tally.check(not missing, f"{doc} names every command",
                    "it does not name " + ", ".join("esxcli " + p.replace(".", " ") for p in missing))

    for key, alternative in FORMAT_VARIANTS.items():
        if alternative in served:
            served.add(key)
    for key in sorted(operations.all - served):
        tally.fail(f"no command runs {describe(key)}")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
