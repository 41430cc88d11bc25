#!/usr/bin/env python3
"""The simulated driver's state file, from the outside: concurrent runs keep
every change, the file is always whole, and what may not be used is refused.

Runs the real qirtcli against our libvmkmgmt.so, each check in a fresh
directory of its own. Prints one line per check and "N passed, N failed".
"""
import argparse
import json
import os
import re
import shlex
import shutil
import stat
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import qirt_run  # noqa: E402

TOOL = None


def run(args, env_extra, cwd):
    """A run that keeps its state where env_extra says (QIRT_SIM_STATE, XDG_RUNTIME_DIR), nowhere else."""
    env = dict({"QIRT_SIM_STATE": None, "XDG_RUNTIME_DIR": None}, **env_extra)
    proc = TOOL.run(shlex.split(args), env=env, cwd=cwd)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def sniffer_status(out):
    m = re.search(r'<field name="Sniffer status">\n<string>([^<]*)</string>', out)
    return m.group(1) if m else None


def ecn_params(out):
    return {k: int(v) for k, v in re.findall(r"^(\w+): (\d+)$", out, re.M)}


def load(path):
    with open(path) as f:
        return json.load(f)


class Failure(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failure(what)


def expect_run(result, rc, what):
    expect(result[0] == rc, f"{what}: exit status {result[0]}, expected {rc}; stderr {result[2]!r}")


# ---- concurrent runs ---------------------------------------------------------------------------

# Every settable ECN parameter, with a value of its range that no uplink has at start.
RP_SETS = [("-r", "clampTgtRate", 1), ("-a", "clampTgtRateAfterTimeInc", 0), ("-T", "rpgTimeReset", 301),
           ("-B", "rpgByteReset", 32001), ("-t", "rpgThreshold", 2), ("-R", "rpgMaxRate", 40000),
           ("-A", "rpgAiRate", 6), ("-H", "rpgHaiRate", 51), ("-g", "rpgGd", 12), ("-f", "rpgMinDecFac", 49),
           ("-m", "rpgMinRate", 2), ("-c", "rateToSetOnFirstCnp", 3), ("-d", "dceTcpG", 1000),
           ("-D", "dceTcpRtt", 2), ("-p", "rateReduceMonitorPeriod", 5), ("-i", "initialAlphaValue", 1000)]
NP_SETS = [("-t", "minTimeBetweenCnps", 5), ("-d", "cnpDscp", 26), ("-m", "cnpPrioMode", 0),
           ("-p", "cnp802PPrio", 3)]


def check_parallel_sets_all_kept(work):
    """20 runs at once, each setting another parameter: a lost update would lose one."""
    env = {"QIRT_SIM_STATE": os.path.join(work, "state")}
    jobs = [f"-n vmnic4 -E -p R_ROCE_RP -s {opt} {value}" for opt, _, value in RP_SETS]
    jobs += [f"-n vmnic5 -E -p R_ROCE_NP -s {opt} {value}" for opt, _, value in NP_SETS]
    with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
        results = list(pool.map(lambda a: run(a, env, work), jobs))
    for args, result in zip(jobs, results):
        expect_run(result, 0, args)
    rp = ecn_params(run("-n vmnic4 -E -p R_ROCE_RP -g", env, work)[1])
    np_ = ecn_params(run("-n vmnic5 -E -p R_ROCE_NP -g", env, work)[1])
    for _, name, value in RP_SETS:
        expect(rp.get(name) == value, f"vmnic4 {name} is {rp.get(name)}, expected {value}")
    for _, name, value in NP_SETS:
        expect(np_.get(name) == value, f"vmnic5 {name} is {np_.get(name)}, expected {value}")
    doc = load(env["QIRT_SIM_STATE"])
    expect(set(doc["drivers"]["embedded default"]) == {"vmnic4", "vmnic5"}, f"sections: {doc}")


def check_parallel_toggles_consistent(work):
    """20 runs at once toggle the sniffer: the file stays whole and says what the next query answers."""
    env = {"QIRT_SIM_STATE": os.path.join(work, "state")}
    jobs = ["-n vmnic4 -S e" if i % 2 == 0 else "-n vmnic4 -S d" for i in range(20)]
    with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
        results = list(pool.map(lambda a: run(a, env, work), jobs))
    for args, result in zip(jobs, results):
        expect_run(result, 0, args)
    kept = load(env["QIRT_SIM_STATE"])["drivers"]["embedded default"]["vmnic4"]["sniffer"]
    expect(kept in ("enabled", "disabled"), f"kept sniffer state {kept!r}")
    answer = sniffer_status(run("-n vmnic4 -S q", env, work)[1])
    expect(answer == kept.capitalize(), f"query answers {answer}, the file says {kept}")
    expect_run(run("-n vmnic4 -S e", env, work), 0, "a last enable")
    expect(sniffer_status(run("-n vmnic4 -S q", env, work)[1]) == "Enabled", "the last run's enable is not kept")
    leftovers = sorted(n for n in os.listdir(work) if n.startswith("state"))
    expect(leftovers == ["state", "state.lock"], f"files beside the state: {leftovers}")


# ---- where the file is, and its modes ------------------------------------------------------------

def check_default_location_modes(work):
    """The default file under XDG_RUNTIME_DIR: the directory made 0700, the files 0600, whatever the umask."""
    env = {"XDG_RUNTIME_DIR": work}
    old = os.umask(0)
    try:
        expect_run(run("-n vmnic5 -S e", env, work), 0, "enable")
    finally:
        os.umask(old)
    d = os.path.join(work, "qirtcli-sim")
    for path, mode in ((d, 0o700), (os.path.join(d, "state.json"), 0o600), (os.path.join(d, "state.json.lock"), 0o600)):
        got = stat.S_IMODE(os.lstat(path).st_mode)
        expect(got == mode, f"{path}: mode {got:o}, expected {mode:o}")
    expect(sniffer_status(run("-n vmnic5 -S q", env, work)[1]) == "Enabled", "not kept at the default location")


def check_off_reads_nothing(work):
    """QIRT_SIM_STATE=off, and runs that keep nothing, never read the file (a broken one is no matter)."""
    d = os.path.join(work, "qirtcli-sim")
    os.mkdir(d, 0o700)
    with open(os.path.join(d, "state.json"), "w") as f:
        f.write("not json")
    for args, env in (("-n vmnic4 -S e", {"XDG_RUNTIME_DIR": work, "QIRT_SIM_STATE": "off"}),
                      ("-n vmnic4 -i -l", {"XDG_RUNTIME_DIR": work})):
        result = run(args, env, work)
        expect_run(result, 0, f"{args} with {env}")
        expect(result[2] == "", f"{args}: stderr {result[2]!r}")
    expect(run("-n vmnic4 -S q", {"XDG_RUNTIME_DIR": work}, work)[0] == 2, "the broken file was not read at all")


def check_scenario_path_not_utf8(work):
    """A scenario whose path is not UTF-8 still has a section of its own, found again by the next run."""
    scenario = os.path.join(os.fsencode(work), b"field-\xff.json")
    with open(scenario, "w") as f:
        f.write('{"uplinks": ["vmnic4"]}')
    env = {"QIRT_SIM_STATE": os.path.join(work, "state"), "QIRT_SIM_SCENARIO": os.fsdecode(scenario)}
    expect_run(run("-n vmnic4 -S e", env, work), 0, "enable")
    expect(sniffer_status(run("-n vmnic4 -S q", env, work)[1]) == "Enabled", "not kept")
    expect(len(load(env["QIRT_SIM_STATE"])["drivers"]) == 1, "more than one section")


# ---- refusals ------------------------------------------------------------------------------------

def symlinked_file(work):
    target = os.path.join(work, "elsewhere")
    with open(target, "w") as f:
        f.write('{"drivers": {}}\n')
    os.symlink(target, os.path.join(work, "state"))
    return {"QIRT_SIM_STATE": os.path.join(work, "state")}, [(target, '{"drivers": {}}\n')]


def symlinked_lock(work):
    target = os.path.join(work, "elsewhere")
    with open(target, "w") as f:
        f.write("keep\n")
    os.symlink(target, os.path.join(work, "state.lock"))
    return {"QIRT_SIM_STATE": os.path.join(work, "state")}, [(target, "keep\n")]


def symlinked_dir(work):
    target = os.path.join(work, "elsewhere")
    os.mkdir(target, 0o700)
    os.symlink(target, os.path.join(work, "qirtcli-sim"))
    return {"XDG_RUNTIME_DIR": work}, []


def open_dir(work):
    os.mkdir(os.path.join(work, "qirtcli-sim"))
    os.chmod(os.path.join(work, "qirtcli-sim"), 0o777)
    return {"XDG_RUNTIME_DIR": work}, []


def foreign_file(work):
    path = os.path.join(work, "state")
    with open(path, "w") as f:
        f.write('{"drivers": {}}\n')
    os.chown(path, 65534, 65534)
    return {"QIRT_SIM_STATE": path}, [(path, '{"drivers": {}}\n')]


def foreign_dir(work):
    d = os.path.join(work, "qirtcli-sim")
    os.mkdir(d, 0o700)
    os.chown(d, 65534, 65534)
    return {"XDG_RUNTIME_DIR": work}, []


def written(text):
    def setup(work):
        path = os.path.join(work, "state")
        with open(path, "w") as f:
            f.write(text)
        return {"QIRT_SIM_STATE": path}, [(path, text)]
    return setup


BAD_SNIFFER = '{"drivers": {"embedded default": {"vmnic4": {"sniffer": "maybe"}}}}\n'
BAD_PARAMS = '{"drivers": {"embedded default": {"vmnic4": {"ecnRpParams": "00"}}}}\n'

# name, setup, command, text standard error must hold, needs root (to make a file of another user)
REFUSALS = [
    ("a state file that is a symbolic link", symlinked_file, "-n vmnic4 -S e", "is a symbolic link", False),
    ("a lock file that is a symbolic link", symlinked_lock, "-n vmnic4 -S q", "is a symbolic link", False),
    ("a default directory that is a symbolic link", symlinked_dir, "-n vmnic4 -S e", "is a symbolic link", False),
    ("a default directory others may write to", open_dir, "-n vmnic4 -S e", "other users may write", False),
    ("a state file of another user", foreign_file, "-n vmnic4 -S e", "belongs to another user", True),
    ("a default directory of another user", foreign_dir, "-n vmnic4 -S e", "belongs to another user", True),
    ("a state file that is not JSON", written("{\"drivers\": "), "-n vmnic4 -S q", "not a state file", False),
    ("a state file without drivers", written("[1, 2]\n"), "-n vmnic4 -S q", "not a state file", False),
    ("a sniffer state the driver does not keep", written(BAD_SNIFFER), "-n vmnic4 -S q",
     'vmnic4: "sniffer" holds a value', False),
    ("ECN parameters of the wrong size", written(BAD_PARAMS), "-n vmnic4 -E -p R_ROCE_RP -g",
     'vmnic4: "ecnRpParams" holds a value', False),
]


def refusal_check(setup, args, message):
    def check(work):
        env, untouched = setup(work)
        rc, _, err = run(args, env, work)
        expect(rc == 2, f"exit status {rc}, expected 2; stderr {err!r}")
        expect(err.startswith("libvmkmgmt: state file ") and message in err, f"stderr {err!r}")
        expect("QIRT_SIM_STATE=off" in err, f"the message does not say how to run without it: {err!r}")
        for path, text in untouched:
            with open(path) as f:
                expect(f.read() == text, f"{path} was changed")
            expect(not os.path.lexists(path + ".tmp") or path.endswith(".lock"), f"{path}.tmp left behind")
    return check


def main():
    global TOOL
    ap = argparse.ArgumentParser()
    qirt_run.add_arguments(ap)
    TOOL = qirt_run.Tool.from_args(ap.parse_args())
    tally = qirt_run.Tally()
    checks = [
        ("20 parallel runs set 20 parameters: every one is kept", check_parallel_sets_all_kept),
        ("20 parallel sniffer toggles: a whole file that the next query agrees with", check_parallel_toggles_consistent),
        ("the default location: directory 0700, files 0600", check_default_location_modes),
        ("QIRT_SIM_STATE=off and read-only runs never read the file", check_off_reads_nothing),
        ("a scenario path that is not UTF-8", check_scenario_path_not_utf8),
    ]
    root = os.geteuid() == 0
    for name, setup, args, message, needs_root in REFUSALS:
        if needs_root and not root:
            tally.skip("refused: " + name, "making a file of another user needs root")
            continue
        checks.append(("refused: " + name, refusal_check(setup, args, message)))
    for name, check in checks:
        work = tempfile.mkdtemp(prefix="qirt-state-")
        try:
            check(work)
            tally.ok(name)
        except Failure as e:
            tally.fail(name, str(e))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
