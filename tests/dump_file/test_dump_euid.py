#!/usr/bin/env python3
"""The rules of dump files are the effective user's, as the kernel's are: a
run whose real user is another one (nobody) and whose effective user is root
follows root's link in nobody's sticky world-writable directory (root's own),
and refuses nobody's link in root's (another user's, though it is the real
user's).

The golden runner cannot start a run with two users; this script runs the
real qirtcli against our libvmkmgmt.so as tests/lib/qirt_run.py runs it, with
the real user set before the exec, and prints one line per case and the tally
line. A tool that finds libvmkmgmt.so only through LD_LIBRARY_PATH (a release
build) cannot run so, as the loader ignores it for a run with two users: the
cases are skipped there.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scaffold  # noqa: E402

SCENARIO = '{"callbacks": {"STEERING_DUMP": {"text": "FT 0x1 level 0\\n"}}}'
NOBODY = 65534

# (what the case shows, the owner of the directory pub, the owner of its link pub/link to ../out.txt,
#  whether the dump is written)
CASES = [
    ("root's own link in nobody's sticky directory is followed by a run of real user nobody", NOBODY, 0, True),
    ("nobody's link in root's sticky directory is refused to a run of real user nobody", 0, NOBODY, False),
]


def main():
    _, tool, tally = scaffold.start(__doc__)
    for name, dir_owner, link_owner, written in CASES:
        with scaffold.Work("qirt-dump-euid-", SCENARIO) as work:
            run_case(tool, tally, work, name, dir_owner, link_owner, written)
    return tally.summary()


def run_case(tool, tally, work, name, dir_owner, link_owner, written):
    """One case: its check or skip line in tally."""
    try:
        os.chmod(work, 0o755)  # the real user reaches it
        pub = os.path.join(work, "pub")
        os.mkdir(pub)
        os.chmod(pub, 0o1777)
        os.chown(pub, dir_owner, dir_owner)
        os.symlink("../out.txt", os.path.join(pub, "link"))
        os.chown(os.path.join(pub, "link"), link_owner, link_owner, follow_symlinks=False)
        proc = tool.run(["-n", "vmnic4", "-t", "-f", "pub/link"],
                        env=scaffold.scenario_env(work), cwd=work,
                        preexec_fn=lambda: os.setresuid(NOBODY, 0, 0))
        out = proc.stdout.decode("utf-8", "replace")
        if proc.returncode == 127 and b"error while loading shared libraries" in proc.stderr:
            # With two users the loader ignores LD_LIBRARY_PATH: a tool that finds its library
            # only so (a release build) cannot run here.
            tally.skip(name, "the tool finds its library only through LD_LIBRARY_PATH")
            return
        exists = os.path.exists(os.path.join(work, "out.txt"))
        ok = (proc.returncode, exists) == ((0, True) if written else (1, False))
        if not written:
            ok = ok and "Permission denied \n" in out
        tally.check(ok, name, f"exit status {proc.returncode}, out.txt {'made' if exists else 'not made'}, "
                              f"output {out!r}")
    except subprocess.TimeoutExpired:
        tally.fail(name, "the run did not end")


if __name__ == "__main__":
    sys.exit(main())
