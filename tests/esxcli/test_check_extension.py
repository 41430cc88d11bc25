#!/usr/bin/env python3
"""The consistency check of the esxcli extension file fails on a file that does not fit the tool.

  test_check_extension.py --extension esxi/esxcli-qirt.xml -- CHECK_EXTENSION_ARGS...

Each case changes one thing in a copy of the file and runs check_extension.py on the copy; the
check must fail and name the fault. One line per case, then "N passed, N failed".
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_extension.py")
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import qirt_run  # noqa: E402


def drop_command(path):
    return lambda text: re.sub(r'    <command path="%s">.*?</command>\n' % re.escape(path), "", text, flags=re.S)


def resub(pattern, new):
    def change(text):
        changed, n = re.subn(pattern, new, text, count=1, flags=re.S)
        if not n:
            raise SystemExit(f"the file no longer matches {pattern!r}: update this case")
        return changed
    return change


def replace(old, new):
    def change(text):
        if old not in text:
            raise SystemExit(f"the file no longer holds {old!r}: update this case")
        return text.replace(old, new, 1)
    return change


# (what is wrong, how to make it so, a text the check must print)
CASES = [
    ("a field name differs", replace('<field name="Duplex">', '<field name="Duplex mode">'),
     "the output-spec has ['Uplink', 'Link status', 'Duplex mode'"),
    ("a value element differs", replace('<field name="Speed"><int/>', '<field name="Speed"><string/>'),
     "Speed: <int> where the output-spec has <string>"),
    ("a list type differs", resub(r'(<field name="Advertised link modes">\s*)<list type="string"/>', r'\1<list type="int"/>'),
     "list of type 'string', the output-spec has 'int'"),
    ("a typeName differs", replace('typeName="FlowsStatClean"', 'typeName="FlowStatClean"'),
     "<structure FlowsStatClean> is not in the output-spec"),
    ("a text frame declared as a structure",
     resub(r'<string/>(\s*</output-spec>\s*<format-parameters>\s*<formatter>simple</formatter>\s*'
           r'</format-parameters>\s*<execute>/opt/qirtcli/bin/qirtcli --esxcli -n \'\$val\{nic-name\}\' -o</execute>)',
           r'<structure typeName="UplinkStatus"/>\1'),
     "<string> where the output-spec has <structure>"),
    ("a command runs the wrong option", replace("-n '$val{nic-name}' -l</execute>", "-n '$val{nic-name}' -s</execute>"),
     "no command runs -l"),
    ("an operation without a command", drop_command("qirt.uplink.timeouts.get"), "no command runs -o"),
    ("an ECN parameter without a command", replace(" $if{init-alpha, --init-alpha '$val{init-alpha}'}", ""),
     "parameter init-alpha is not used"),
    ("an option the tool refuses", replace("-n '$val{nic-name}' -m</execute>", "-n '$val{nic-name}' -m -K 1</execute>"),
     "an option the usage does not name"),
    ("the letter of an option the scanner takes in its long form only",
     replace("--conn-track-hw=-1 $if", "-b -1 $if"), "option -b not recognized: an option the usage does not name"),
    ("an optional parameter outside its $if", replace("$if{hw-id, --conn-track-hw '$val{hw-id}'}",
                                                      "--conn-track-hw '$val{hw-id}'"),
     "the optional hw-id is used outside its own $if"),
    ("the product's version in place of the extension syntax's",
     replace("<version>1.0.0</version>", "<version>1.1.0</version>"), "not 1.0.0, the version of the esxcli extension syntax"),
    ("a text command in the structured form",
     replace("--esxcli=text -n '$val{nic-name}' -j</execute>", "--esxcli -n '$val{nic-name}' -j</execute>"),
     "0 top elements (), the output-spec has one"),
    ("a structured command in the text form",
     replace("--esxcli -n '$val{nic-name}' -o</execute>", "--esxcli=text -n '$val{nic-name}' -o</execute>"),
     "the tool's own answer holds elements (string): no text for the text form"),
    ("a command that runs the tool without an esxcli form",
     replace("qirtcli --esxcli -n '$val{nic-name}' -c</execute>", "qirtcli -n '$val{nic-name}' -c</execute>"),
     "does not run /opt/qirtcli/bin/qirtcli in an esxcli form"),
    ("a value outside quotes", replace("-v '$val{vport-id}'", "-v $val{vport-id}"),
     "$val{vport-id} is not a word of its own in single quotes"),
    ("a value inside a word", replace("-v '$val{vport-id}'", "--vport-info='$val{vport-id}'"),
     "$val{vport-id} is not a word of its own in single quotes"),
    ("an empty output-spec", resub(r"<output-spec>\s*<string/>\s*</output-spec>(\s*<format-parameters>\s*"
                                   r"<formatter>simple</formatter>\s*</format-parameters>\s*<execute>[^<]* -C</execute>)",
                                   r"<output-spec/>\1"),
     "an empty output-spec"),
]


def main():
    args = sys.argv[1:]
    ext = args[args.index("--extension") + 1]
    rest = args[args.index("--") + 1:]
    original = open(ext, encoding="utf-8").read()
    tally = qirt_run.Tally()
    with tempfile.TemporaryDirectory(prefix="qirt-esxcli-faults-") as work:
        # Every case runs the check against the same tool: its scanner is asked once.
        rest = rest + ["--scanner-cache", os.path.join(work, "scanner.json")]
        for name, change, expected in CASES:
            copy = os.path.join(work, "esxcli-qirt.xml")
            with open(copy, "w", encoding="utf-8") as f:
                f.write(change(original))
            proc = subprocess.run([sys.executable, CHECK, "--extension", copy] + rest,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            out = proc.stdout.decode("utf-8", "replace")
            tally.check(proc.returncode == 1 and expected in out, name,
                        f"status {proc.returncode}, expected 1 and {expected!r} in:\n{out}")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
