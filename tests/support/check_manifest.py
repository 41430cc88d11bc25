#!/usr/bin/env python3
"""The vm-support manifest against the tool it runs.

  check_manifest.py --manifest esxi/qirtcli.mfx --interface interface/qirt_en_mgmtInterface.h \\
      --qirtcli build/qirtcli --lib-dir build [--wrapper ...]

The file: the three header lines (a name and a group of letters only, on by default), the
action comment, then "run" lines alone, each with a TIMEOUT, each running
/opt/qirtcli/bin/qirtcli without a file to write (no -f).

Every run line then runs the built tool (in place of /opt/qirtcli/bin/qirtcli) against the
simulated driver with the request log on, twice: with the default driver, and with a driver
whose first uplink fails every call. Each run must end by itself with status 0 or 1, and print
one well-formed document, or, in the every-uplink form, a heading "# qirtcli -n UPLINK ..." for
each listed uplink, followed by one well-formed document or a line naming the run's failure; the
other uplinks' documents must follow a failed one. The request log must show queries alone:
callbacks named GET_..., ..._GET, ..._QUERY or RESOURCE_MENU, and ECN_CMD with a query, get or
stats-get operation. With --hang-lib-dir, the every-uplink form runs against a driver that never
answers for its first uplink: that run is ended, named, and the second uplink runs after it.
One line per check, then "N passed, N failed".
"""
import argparse
import json
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import qirt_run  # noqa: E402

TOOL = "/opt/qirtcli/bin/qirtcli"
HEADERS = [("name", r"[A-Za-z]+"), ("group", r"[A-Za-z]+"), ("default", r"Enabled")]
ACTION_COMMENT = "# action Options file/command"
EVERY_UPLINK = "--every-uplink"
# The ECN operations that only read (the operation byte of qirt_en_MgmtIFEcnParams).
ECN_READ_OPS = {"MGMT_ECN_OP_QUERY", "MGMT_ECN_OP_GET", "MGMT_ECN_OP_STATS_GET"}
FAILING_SCENARIO = os.path.join(HERE, "..", "..", "scenarios", "failing_driver.json")


def read_manifest(path, tally):
    """The command words of each run line, after the file's form is checked."""
    lines = open(path, encoding="utf-8").read().splitlines()
    for i, (key, value_re) in enumerate(HEADERS):
        line = lines[i] if i < len(lines) else ""
        tally.check(re.fullmatch(rf"% Manifest {key}: {value_re}", line) is not None,
                    f"header line {i + 1} is the manifest's {key}", repr(line))
    tally.check(len(lines) > 3 and lines[3] == ACTION_COMMENT, "line 4 is the action comment",
                repr(lines[3] if len(lines) > 3 else ""))
    runs = []
    for n, line in enumerate(lines[4:], start=5):
        m = re.fullmatch(r"run (\S+) (.+)", line)
        options = m.group(1).split(",") if m else []
        timeout = [o for o in options if re.fullmatch(r"TIMEOUT=[1-9][0-9]*", o)]
        words = m.group(2).split(" ") if m else []
        ok = (m is not None and len(timeout) == 1 and words[0] == TOOL and "-f" not in words
              and not any(w.startswith("--file") for w in words))
        tally.check(ok, f"line {n} runs {TOOL} with a TIMEOUT and no file", repr(line))
        if ok:
            runs.append(words[1:])
    tally.check(bool(runs), "the manifest runs something")
    return runs


def callback_names(header):
    """Callback id -> name (QIRT_EN_MGMTIF_CB_ taken off), ECN operation value -> name."""
    text = open(header, encoding="utf-8").read()
    callbacks = {int(v): n for n, v in re.findall(r"QIRT_EN_MGMTIF_CB_([A-Z0-9_]+) = (\d+)", text)}
    ecn_ops = {int(v, 16): n for n, v in re.findall(r"(MGMT_ECN_OP_[A-Z_]+) = (0x[0-9a-fA-F]+)", text)}
    return callbacks, ecn_ops


def changing_calls(log, callbacks, ecn_ops):
    """The logged calls that are no query."""
    found = []
    for line in log.splitlines():
        m = re.match(r"invoke cb=(\d+) ", line)
        if not m:
            continue
        name = callbacks.get(int(m.group(1)), f"callback {m.group(1)}")
        if name == "ECN_CMD":
            p2 = re.search(r" p2=([0-9a-f]*)", line)
            op = int(p2.group(1)[2:4], 16) if p2 and len(p2.group(1)) >= 4 else None
            if ecn_ops.get(op) in ECN_READ_OPS:
                continue
            found.append(f"ECN_CMD with operation {ecn_ops.get(op, op)}")
        elif not (name.startswith("GET_") or name.endswith("_GET") or name.endswith("_QUERY")
                  or name == "RESOURCE_MENU"):
            found.append(name)
    return found


def well_formed(text):
    try:
        ET.fromstring(text)
        return None
    except ET.ParseError as e:
        return str(e)


def output_problems(words, rc, out, uplinks, failing_uplink):
    if rc not in (0, 1):
        return [f"status {rc}"]
    if words[0] != EVERY_UPLINK:
        bad = well_formed(out)
        return [f"not one well-formed document: {bad}"] if bad else []
    problems = []
    sections = re.split(r"^# qirtcli -n (\S+) .*\n", out, flags=re.M)
    if sections[0]:
        problems.append(f"text before the first uplink: {sections[0][:80]!r}")
    named = sections[1::2]
    if named != uplinks:
        problems.append(f"the uplinks {named}, the driver lists {uplinks}")
    for name, body in zip(sections[1::2], sections[2::2]):
        failure = re.search(rf"^qirtcli: {re.escape(name)}: (exit status \d+|no answer within \d+ seconds)\n\Z",
                            body, re.M)
        document = body[:failure.start()] if failure else body
        if failure and name != failing_uplink:
            problems.append(f"{name}: {failure.group(1)}")
        if document.strip() and well_formed(document):
            problems.append(f"{name}: not a well-formed document: {well_formed(document)}")
        if not document.strip() and not failure:
            problems.append(f"{name}: nothing printed")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--manifest", required=True)
    ap.add_argument("--interface", required=True, help="the callback table (interface/qirt_en_mgmtInterface.h)")
    ap.add_argument("--hang-lib-dir", help="the directory of a libvmkmgmt.so that never answers for its first "
                    "uplink (tests/alt_vmkmgmt/alt_vmkmgmt.c, built as hang_vmkmgmt)")
    qirt_run.add_arguments(ap)
    opts = ap.parse_args()
    tool = qirt_run.Tool.from_args(opts)
    tally = qirt_run.Tally()
    runs = read_manifest(opts.manifest, tally)
    callbacks, ecn_ops = callback_names(opts.interface)

    listing = tool.run(["-u"]).stdout.decode("utf-8", "replace")
    uplinks = [e.text for e in ET.fromstring(listing).iterfind(".//field[@name='Uplink']/string")]
    with tempfile.TemporaryDirectory(prefix="qirt-manifest-") as work:
        # The first uplink fails every call; the list is answered.
        with open(FAILING_SCENARIO, encoding="utf-8") as f:
            failing = json.load(f)
        first = {"callbacks": {name: {"uplinks": {uplinks[0]: answer}}
                               for name, answer in failing["callbacks"].items() if name != "GET_UPLINKS_LIST"}}
        first_fails = os.path.join(work, "first_uplink_fails.json")
        with open(first_fails, "w", encoding="utf-8") as f:
            json.dump(first, f)
        for words in runs:
            for driver, scenario, failing_uplink in [("the default driver", None, None),
                                                     (f"a driver failing on {uplinks[0]}", first_fails, uplinks[0])]:
                log = os.path.join(work, "requests.log")
                if os.path.exists(log):
                    os.remove(log)
                env = {"QIRT_SIM_LOG": log}
                if scenario:
                    env["QIRT_SIM_SCENARIO"] = scenario
                proc = tool.run(words, env=env, cwd=work)
                out = proc.stdout.decode("utf-8", "replace")
                shown = f"qirtcli {' '.join(words)}, {driver}"
                tally.check(not output_problems(words, proc.returncode, out, uplinks, failing_uplink), shown,
                            "\n".join(output_problems(words, proc.returncode, out, uplinks, failing_uplink)))
                requests = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
                changes = changing_calls(requests, callbacks, ecn_ops)
                tally.check(bool(requests) and not changes, f"{shown}: queries alone",
                            f"calls that are no query: {changes}" if changes else "no call logged")
    if opts.hang_lib_dir:
        check_hanging_uplink(opts, tally)
    return tally.summary()


def check_hanging_uplink(opts, tally):
    """The every-uplink form ends the run of an uplink that gets no answer, and runs the next."""
    tool = qirt_run.Tool(opts.qirtcli, opts.hang_lib_dir, opts.wrapper, opts.wrapper_env_option)
    with tempfile.TemporaryDirectory(prefix="qirt-manifest-hang-") as work:
        proc = tool.run([EVERY_UPLINK, "-i"], cwd=work)
    out = proc.stdout.decode("utf-8", "replace")
    want = [r"# qirtcli -n hangnic0 -i\n", r"qirtcli: hangnic0: no answer within \d+ seconds\n",
            r"# qirtcli -n hangnic1 -i\n", r"(?s:.*)qirtcli: hangnic1: exit status 1\n"]
    tally.check(proc.returncode == 1 and re.fullmatch("".join(want), out) is not None,
                "--every-uplink -i, a driver that never answers for the first uplink: ended, the next runs",
                f"status {proc.returncode}:\n{out}")


if __name__ == "__main__":
    sys.exit(main())
