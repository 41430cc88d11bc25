#!/usr/bin/env python3
"""The VIB writer and the VIB check together, on the binary of a development build.

  test_vib.py --make-vib esxi/make_vib.sh --extension esxi/esxcli-qirt.xml --version 1.0.0 \\
      --arch x86_64 --qirtcli build/qirtcli --elf-policy "CMD {}" -- CHECK_VIB_ARGS...

A development build is not what ships (it does not pass the release ELF policy), so the policy
here is the one given, a development build's. The writer must give the same bytes twice from
the same inputs, and other bytes for another SOURCE_DATE_EPOCH; the check must pass the VIB and
fail each broken copy below, naming what is broken. With --policy-checked QIRTCLI among the
check's arguments (the caller has put the binary through the policy), the check does not run the
policy on it again; the copy with another binary inside is put through a policy that fails.
One line per case, then "N passed, N failed".
"""
import argparse
import gzip
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_vib.py")
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import qirt_run  # noqa: E402

TOOL = "opt/qirtcli/bin/qirtcli"
MANIFEST = "etc/vmware/vm-support/qirtcli.mfx"


def ar_extract(vib, into):
    os.makedirs(into)
    subprocess.run(["ar", "x", os.path.abspath(vib)], cwd=into, check=True)
    names = subprocess.run(["ar", "t", vib], stdout=subprocess.PIPE, check=True).stdout.decode().split()
    return names


def ar_pack(into, names, out):
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["ar", "rcD", os.path.abspath(out)] + names, cwd=into, check=True)


def rewrite_payload(vib, work, out, change, tar_format=tarfile.USTAR_FORMAT):
    """A copy of the VIB whose payload tar went through change(members) -> members."""
    d = os.path.join(work, "x-" + os.path.basename(out))
    names = ar_extract(vib, d)
    payload = os.path.join(d, names[2])
    with tarfile.open(fileobj=io.BytesIO(gzip.decompress(open(payload, "rb").read()))) as tar:
        members = [(m, tar.extractfile(m).read() if m.isfile() else None) for m in tar.getmembers()]
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tar_format) as tar:
        for m, data in change(members):
            tar.addfile(m, io.BytesIO(data) if data is not None else None)
    with open(payload, "wb") as f:
        f.write(gzip.compress(buf.getvalue(), mtime=0))
    ar_pack(d, names, out)


def with_mode(path, mode):
    def change(members):
        for m, data in members:
            if m.name == path:
                m.mode = mode
            yield m, data
    return change


def without(path):
    def change(members):
        return [(m, data) for m, data in members if m.name != path]
    return change


def with_manifest_line(line):
    def change(members):
        for m, data in members:
            if m.name == MANIFEST:
                data = data + line.encode() + b"\n"
                m.size = len(data)
            yield m, data
    return change


def with_library(members):
    yield from members
    lib = tarfile.TarInfo("opt/qirtcli/lib/libvmkmgmt.so")
    lib.size, lib.mode, lib.mtime = 4, 0o444, members[0][0].mtime
    yield lib, b"\x7fELF"


def with_extra_header(members):
    for m, data in members:
        if m.name == TOOL:
            m.pax_headers = {"comment": "extended header"}
        yield m, data


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--make-vib", required=True)
    ap.add_argument("--extension", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--arch", required=True, choices=sorted(qirt_run.PROCESSORS))
    ap.add_argument("--qirtcli", required=True)
    ap.add_argument("--elf-policy", required=True)
    ap.add_argument("rest", nargs=argparse.REMAINDER, help="-- then further arguments of check_vib.py")
    opts = ap.parse_args()
    rest = opts.rest[1:] if opts.rest[:1] == ["--"] else opts.rest
    tally = qirt_run.Tally()
    result = tally.check

    def check(vib, arch=opts.arch, policy=opts.elf_policy):
        proc = subprocess.run([sys.executable, CHECK, "--vib", vib, "--arch", arch, "--version", opts.version,
                               "--elf-policy", policy] + rest, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    with tempfile.TemporaryDirectory(prefix="qirt-vibtest-") as work:
        def make(name, epoch, binary=opts.qirtcli, **extra_env):
            """The VIB written into the directory work/name; its path."""
            env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch), **extra_env)
            proc = subprocess.run(["bash", opts.make_vib, binary, opts.arch, opts.version, opts.extension,
                                   os.path.join(work, name)], env=env, check=True, stdout=subprocess.PIPE)
            return proc.stdout.decode().strip()

        # The second time from another machine's settings: a copy of the binary with another mode
        # and time, another umask, time zone and locale, and options gzip and tar read.
        copy = os.path.join(work, "elsewhere", "qirtcli")
        os.makedirs(os.path.dirname(copy))
        shutil.copyfile(opts.qirtcli, copy)
        os.chmod(copy, 0o700)
        os.utime(copy, (978307200, 978307200))
        umask = os.umask(0o077)
        try:
            first = make("first", 1700000000)
            os.umask(0o022)
            second = make("second", 1700000000, copy, TZ="Asia/Kolkata", LC_ALL="C.UTF-8",
                          GZIP="--rsyncable", TAR_OPTIONS="--mode=go-w,u+w")
        finally:
            os.umask(umask)
        other = make("other", 1700000001)
        same = open(first, "rb").read() == open(second, "rb").read()
        result(same, "the same inputs give the same bytes under another umask, time zone, locale, file mode "
               "and time, and gzip and tar options")
        result(open(first, "rb").read() != open(other, "rb").read(),
               "another SOURCE_DATE_EPOCH gives other bytes (the date is in them)")
        rc, out = check(first)
        result(rc == 0, "the check passes the VIB", out)

        broken = []
        d = os.path.join(work, "order")
        names = ar_extract(first, d)
        ar_pack(d, [names[1], names[0], names[2]], os.path.join(work, "order.vib"))
        broken.append(("members out of order", "order.vib", {}, "FAIL: members: descriptor.xml, sig.pkcs7"))

        d = os.path.join(work, "sum")
        names = ar_extract(first, d)
        desc = open(os.path.join(d, "descriptor.xml")).read()
        at = desc.index('verify-process="gunzip">') + len('verify-process="gunzip">')
        desc = desc[:at] + ("0" if desc[at] != "0" else "1") + desc[at + 1:]
        open(os.path.join(d, "descriptor.xml"), "w").write(desc)
        ar_pack(d, names, os.path.join(work, "sum.vib"))
        broken.append(("a checksum that does not fit", "sum.vib", {}, "FAIL: descriptor: the three checksums"))

        # The dependencies the other VIB would have: an esx-version floor for the DPU's VIB, whose
        # base image is not known to provide it, and none for the host's.
        d = os.path.join(work, "depends")
        names = ar_extract(first, d)
        desc = open(os.path.join(d, "descriptor.xml")).read()
        floor = '<depends><constraint name="esx-version" relation="&gt;=" version="8.0.0"/></depends>'
        start, end = desc.index("<depends"), desc.index("<conflicts")
        desc = desc[:start] + ("<depends/>" if "esx-version" in desc[start:end] else floor) + "\n    " + desc[end:]
        open(os.path.join(d, "descriptor.xml"), "w").write(desc)
        ar_pack(d, names, os.path.join(work, "depends.vib"))
        broken.append(("the dependencies of the other processor's VIB", "depends.vib", {},
                       "FAIL: descriptor: depends on"))

        rewrite_payload(first, work, os.path.join(work, "pax.vib"), with_extra_header, tarfile.PAX_FORMAT)
        broken.append(("a pax payload", "pax.vib", {}, "FAIL: payload: tar in ustar or GNU format, no pax header"))
        rewrite_payload(first, work, os.path.join(work, "lib.vib"), with_library)
        broken.append(("our libvmkmgmt.so in the payload", "lib.vib", {}, "FAIL: payload: no libvmkmgmt.so"))
        if opts.arch == "x86_64":
            rewrite_payload(first, work, os.path.join(work, "nomfx.vib"), without(MANIFEST))
            broken.append(("the host's VIB without the vm-support manifest", "nomfx.vib", {},
                           "FAIL: payload: the files are"))
            rewrite_payload(first, work, os.path.join(work, "mfxfile.vib"),
                            with_manifest_line("run TIMEOUT=60 /opt/qirtcli/bin/qirtcli --every-uplink -t -f /tmp/x"))
            broken.append(("a manifest line that dumps into a file", "mfxfile.vib", {},
                           "runs /opt/qirtcli/bin/qirtcli with a TIMEOUT and no file"))
        rewrite_payload(first, work, os.path.join(work, "mode.vib"), with_mode(TOOL, 0o755))
        broken.append(("the tool with mode 0755", "mode.vib", {}, "FAIL: payload: modes"))
        # Another binary than the one checked before (a byte more at its end), which the policy
        # must see.
        changed = os.path.join(work, "changed", "qirtcli")
        os.makedirs(os.path.dirname(changed))
        with open(changed, "wb") as f:
            f.write(open(opts.qirtcli, "rb").read() + b"\0")
        shutil.copy(make("changed", 1700000000, changed), os.path.join(work, "policy.vib"))
        broken.append(("another binary that breaks the ELF policy", "policy.vib", {"policy": "false {}"},
                       "FAIL: tool: passes the ELF policy"))
        shutil.copy(first, os.path.join(work, "arch.vib"))
        other_arch = next(p for p in sorted(qirt_run.PROCESSORS) if p != opts.arch)
        broken.append((f"the VIB taken for {other_arch}", "arch.vib", {"arch": other_arch},
                       f"FAIL: tool: a 64-bit ELF executable for {other_arch}"))
        for name, vib, args, expected in broken:
            rc, out = check(os.path.join(work, vib), **args)
            result(rc == 1 and expected in out, f"the check fails {name}", out)
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
