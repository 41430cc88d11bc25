#!/usr/bin/env python3
"""The bundle writer and the depot check together, on VIBs of this build's binary.

  test_depot.py --make-vib esxi/make_vib.sh --make-bundle esxi/make_bundle.py \\
      --extension esxi/esxcli-qirt.xml --version 1.0.0 --arch x86_64 --qirtcli build/qirtcli \\
      -- CHECK_VIB_ARGS...

Both VIBs are made from the one binary: the one of --arch is whole, and the VIB check (with
CHECK_VIB_ARGS) runs on it; the other holds a binary of another processor and only stands for
the second component, so its VIB check is skipped. The writer must give the same bytes twice from
the same VIBs; the depot check must pass the bundle and fail each broken copy below, naming what
is broken. One line per case, then "N passed, N failed".
"""
import argparse
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_depot.py")
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import qirt_run  # noqa: E402

METADATA_SUFFIX = "-metadata.zip"


def read_zip(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return [(i.filename, z.read(i)) for i in z.infolist()]


def write_zip(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


def replace_once(data, old, new):
    if data.count(old) < 1:
        raise SystemExit(f"the bundle no longer holds {old!r}: update this case")
    return data.replace(old, new, 1)


def in_vmware_xml(change):
    """A change of the bundle's entries that changes vmware.xml in the metadata zip."""
    def apply(entries):
        out = []
        for name, data in entries:
            if name.endswith(METADATA_SUFFIX):
                data = write_zip([(n, change(d) if n == "vmware.xml" else d) for n, d in read_zip(data)])
            out.append((name, data))
        return out
    return apply


def in_files(change, wanted):
    """A change of the bundle's entries that changes each file whose name wanted() takes, in the
    bundle and in its metadata zip alike."""
    def apply(entries):
        out = []
        for name, data in entries:
            if name.endswith(METADATA_SUFFIX):
                data = write_zip([(n, change(d) if wanted(n) else d) for n, d in read_zip(data)])
            elif wanted(name):
                data = change(data)
            out.append((name, data))
        return out
    return apply


def without_version(version, entries=True, platforms=True):
    """A change of an XML file that takes out every metadata entry (vendor-index.xml) and every
    softwarePlatform (bulletins) of a major version, as a bundle made before that release has them."""
    v = re.escape(version.encode())
    patterns = ([rb"\s*<metadata>\s*<productId>[^<]*</productId>\s*<version>" + v + rb"</version>.*?</metadata>"]
                if entries else [])
    patterns += [rb'\s*<softwarePlatform [^>]*version="' + v + rb'"[^>]*/>'] if platforms else []

    def change(data):
        for pattern in patterns:
            data = re.sub(pattern, b"", data, flags=re.S)
        return data
    return change


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--make-vib", required=True)
    ap.add_argument("--make-bundle", required=True)
    ap.add_argument("--extension", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--arch", required=True, choices=sorted(qirt_run.PROCESSORS))
    ap.add_argument("--qirtcli", required=True)
    ap.add_argument("rest", nargs=argparse.REMAINDER, help="-- then further arguments of check_vib.py")
    opts = ap.parse_args()
    rest = opts.rest[1:] if opts.rest[:1] == ["--"] else opts.rest
    other_arch = next(p for p in sorted(qirt_run.PROCESSORS) if p != opts.arch)
    tally = qirt_run.Tally()
    result = tally.check

    def check(bundle, version=opts.version, skip=(other_arch,)):
        args = [sys.executable, CHECK, "--bundle", bundle, "--version", version,
                "--vib-check", opts.arch, shlex.join(rest)]
        for arch in skip:
            args += ["--skip-vib-check", arch]
        proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    with tempfile.TemporaryDirectory(prefix="qirt-depottest-") as work:
        def make_vib(arch, into, epoch=1700000000):
            env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
            proc = subprocess.run(["bash", opts.make_vib, opts.qirtcli, arch, opts.version, opts.extension,
                                   os.path.join(work, into)], env=env, check=True, stdout=subprocess.PIPE)
            return proc.stdout.decode().strip()

        def make_bundle(name, vibs, **extra_env):
            out = os.path.join(work, name)
            subprocess.run([sys.executable, opts.make_bundle, "--version", opts.version, "--output", out] + vibs,
                           env=dict(os.environ, **extra_env), check=True, stderr=subprocess.DEVNULL)
            return out

        vibs = [make_vib(processor, "vibs") for processor in qirt_run.PROCESSORS]
        # The second time from copies elsewhere, under another umask, time zone and locale.
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(elsewhere)
        copies = [shutil.copy(v, elsewhere) for v in vibs]
        first = make_bundle("first.zip", vibs)
        umask = os.umask(0o077)
        try:
            second = make_bundle("second.zip", copies, TZ="Pacific/Chatham", LC_ALL="C.UTF-8")
        finally:
            os.umask(umask)
        good = open(first, "rb").read()
        result(good == open(second, "rb").read(),
               "the same VIBs give the same bundle under another umask, time zone and locale, from another directory")
        rc, out = check(first)
        result(rc == 0, "the check passes the bundle", out)

        entries = read_zip(good)
        native = next(n for n, _ in entries if n.endswith(f"-{opts.arch}.vib"))
        other = next(n for n, _ in entries if n.endswith(f"-{other_arch}.vib"))
        native_name = native.split("/")[1]  # vib20/<name>/<file>
        digest = hashlib.sha256(dict(entries)[native]).hexdigest()
        rebuilt = open(make_vib(opts.arch, "rebuilt", epoch=1700000001), "rb").read()
        # (what is broken, the change of the bundle's entries, check options, a text the check must print)
        cases = [
            ("a wrong checksum in vmware.xml",
             in_vmware_xml(lambda d: replace_once(d, digest.encode(), digest[::-1].encode())), {},
             f"FAIL: bulletin Brivanta-{native_name}_{opts.version}-1: vib "
             f"Brivanta_bootbank_{native_name}_{opts.version}-1: the size and sha-256 of {native}"),
            ("a missing VIB", lambda e: [(n, d) for n, d in e if n != other], {},
             f"its VIB {other} is in the bundle"),
            ("two VIBs with one id (another build of one VIB beside it)",
             lambda e: e + [(native[:-len(".vib")] + "-rebuilt.vib", rebuilt)], {},
             "FAIL: no two VIBs share an id"),
            ("a component without its componentNameSpec",
             in_vmware_xml(lambda d: replace_once(d, b"<componentNameSpec ", b"<componentNameSpecX ")), {},
             "componentNameSpec and componentVersionSpec (a component)"),
            ("a bundle without ESXi 9 (9.* in no vendor index and no component)",
             in_files(without_version("9.*"), lambda n: n == "vendor-index.xml" or n == "vmware.xml" or
                      n.startswith("bulletins/")), {},
             "FAIL: vendor-index.xml: a metadata entry for every product line and version"),
            ("components without ESXi 9 in their platforms (the vendor index serves it)",
             in_files(without_version("9.*", entries=False), lambda n: n == "vmware.xml" or n.startswith("bulletins/")),
             {}, f"FAIL: bulletin Brivanta-{native_name}_{opts.version}-1: platforms, every version of its product "
             f"line"),
            ("a VIB that fails the VIB check (taken for another version)", lambda e: e,
             {"version": opts.version + ".9"}, f"FAIL: {native}: passes the VIB check ({opts.arch})"),
            ("a VIB of a processor without a VIB check", lambda e: e, {"skip": ()},
             f"FAIL: {other}: a VIB check given for {other_arch}"),
        ]
        for i, (name, change, args, expected) in enumerate(cases):
            path = os.path.join(work, f"broken-{i}.zip")
            with open(path, "wb") as f:
                f.write(write_zip(change(list(entries))))
            rc, out = check(path, **args)
            result(rc == 1 and expected in out, f"the check fails {name}", out)
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
