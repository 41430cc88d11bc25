#!/usr/bin/env python3
"""Reads a qirtcli VIB from its bytes, with nothing of the code that wrote it, and checks it.

  check_vib.py --vib dist/qirtcli-1.0.0-x86_64.vib --arch x86_64 --version 1.0.0 \\
      --elf-policy "python3 tests/elf_policy.py --machine x86_64 {}" [--policy-checked BINARY] \\
      --lib-dir build/default [--wrapper "qemu-aarch64;-L;/usr/aarch64-linux-gnu" --wrapper-env-option -E]

- the ar members: descriptor.xml, sig.pkcs7 (empty), the payload, in this order;
- descriptor.xml: <vib version="5.0"> with its elements in order and their values, the
  processor's name (qirtcli, qirtcli-esxio for the DPU's ESXi), its platform (product line, no
  version pinned) and its dependencies (x86-64: the oldest ESXi; the DPU's: none, since its base
  image is not known to provide esx-version), the file-list equal to the payload's files,
  the payload's size and its three checksums (sha-256 of the gzip stream, sha-256 and sha-1 of
  the tar inside);
- the payload: a gzip stream without name or time, a tar in ustar or GNU format (never pax),
  relative names, directories and regular files only, owner and group 0, mode 0555 for the
  tool, 0444 for the extension file and the vm-support manifest (x86-64 only: no public source
  shows a host collecting its DPU's support bundle), one mtime for all that is the release
  date, no libvmkmgmt.so; the extension file is an esxcli plugin whose commands run the tool;
  the manifest has the form the manifest test checks (tests/support/check_manifest.py): its
  header, "run" lines alone, each with a TIMEOUT, running the tool without a file to write;
- the tool: a 64-bit ELF executable for the VIB's processor that passes the ELF policy (the
  command given, with {} standing for the binary; without {} it comes last). A tool with the
  same bytes (sha-256) as a --policy-checked binary, which the caller has already put through
  the policy, is not put through it again;
- unpacked, the tool runs "qirtcli -u" against the simulated libvmkmgmt.so of --lib-dir,
  found through the loader's search path, natively or through the wrapper.
One line per check, then "N passed, N failed".
"""
import argparse
import datetime
import gzip
import hashlib
import io
import os
import re
import shlex
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import check_manifest  # noqa: E402
import qirt_run  # noqa: E402

TOOL = "opt/qirtcli/bin/qirtcli"
EXTENSION = "usr/lib/vmware/esxcli/ext/esxcli-qirt.xml"
MANIFEST = "etc/vmware/vm-support/qirtcli.mfx"
MODES = {TOOL: 0o555, EXTENSION: 0o444, MANIFEST: 0o444}
# The files of each processor's VIB: the vm-support manifest in the host's alone.
FILES = {"x86_64": [TOOL, EXTENSION, MANIFEST], "aarch64": [TOOL, EXTENSION]}
DIR_MODE = 0o755
# By processor: the VIB's name, its platform (product line: an ESXi host, the ESXi of a DPU) and
# the oldest ESXi it depends on (x86-64: the glibc 2.17 baseline; the DPU's VIB names none, since
# a constraint on esx-version, which its base image is not known to provide, would fail there).
NAMES = {"x86_64": "qirtcli", "aarch64": "qirtcli-esxio"}
PLATFORMS = {"x86_64": "embeddedEsx", "aarch64": "esxio"}
ESX_MIN = {"x86_64": "6.7.0", "aarch64": None}
DESCRIPTOR_ORDER = ["type", "name", "version", "vendor", "summary", "description", "release-date", "urls",
                    "relationships", "software-tags", "system-requires", "file-list", "acceptance-level",
                    "live-install-allowed", "live-remove-allowed", "cimom-restart", "stateless-ready",
                    "overlay", "payloads"]
FIXED_VALUES = {"type": "bootbank", "acceptance-level": "community",
                "live-install-allowed": "true", "live-remove-allowed": "true", "cimom-restart": "false",
                "stateless-ready": "true", "overlay": "false"}
RELATIONSHIPS = ["depends", "conflicts", "replaces", "provides", "compatibleWith"]
ESXCLI_NS = "{http://www.vmware.com/Products/ESX/5.0/esxcli/}"


def read_ar(data):
    """The members of an ar archive: a list of (name, header fields, bytes)."""
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("no ar magic")
    members, pos = [], 8
    while pos < len(data):
        header = data[pos:pos + 60]
        if len(header) < 60 or header[58:60] != b"`\n":
            raise ValueError(f"broken member header at offset {pos}")
        name = header[0:16].decode("ascii").rstrip(" ")
        fields = {"mtime": header[16:28].strip(), "uid": header[28:34].strip(),
                  "gid": header[34:40].strip(), "mode": header[40:48].strip()}
        size = int(header[48:58])
        body = data[pos + 60:pos + 60 + size]
        members.append((name[:-1] if name.endswith("/") and name not in ("/", "//") else name, fields, body))
        pos += 60 + size + (size & 1)
    return members


def tar_headers(raw):
    """(name, typeflag, magic) of each header block of a tar stream, read from the blocks."""
    out, pos = [], 0
    while pos + 512 <= len(raw):
        block = raw[pos:pos + 512]
        if block == bytes(512):
            break
        name = block[0:100].split(b"\0")[0].decode("utf-8", "replace")
        prefix = block[345:500].split(b"\0")[0].decode("utf-8", "replace")
        size = int(block[124:136].split(b"\0")[0].strip() or b"0", 8)
        out.append(((prefix + "/" if prefix else "") + name, chr(block[156]) if block[156] else "0",
                    block[257:265]))
        pos += 512 + (size + 511) // 512 * 512
    return out


def run_policy(template, binary):
    words = shlex.split(template)
    words = [binary if w == "{}" else w for w in words] if "{}" in words else words + [binary]
    proc = subprocess.run(words, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def check_descriptor(rep, desc, opts, payload_name, payload, tar_bytes, tar_files, tar_mtimes):
    rep.check(desc.tag == "vib" and desc.get("version") == "5.0", 'descriptor: <vib version="5.0">',
              f"<{desc.tag} version={desc.get('version')!r}>")
    tags = [child.tag for child in desc]
    rep.check(tags == DESCRIPTOR_ORDER, "descriptor: its elements in order", f"{tags}")
    text = {child.tag: (child.text or "").strip() for child in desc}
    wrong = {k: text.get(k) for k, v in FIXED_VALUES.items() if text.get(k) != v}
    rep.check(not wrong, "descriptor: " + ", ".join(f"{k} {v}" for k, v in FIXED_VALUES.items()), f"{wrong}")
    rep.check(text.get("name") == NAMES[opts.arch], f"descriptor: name {NAMES[opts.arch]}", repr(text.get("name")))
    rep.check(text.get("version") == opts.version + "-1", f"descriptor: version {opts.version}-1",
              repr(text.get("version")))
    rep.check(bool(re.fullmatch(r"[0-9A-Za-z_.-]{1,35}", text.get("vendor", ""))) and
              0 < len(text.get("summary", "")) <= 80 and bool(text.get("description")),
              "descriptor: vendor, summary (at most 80 characters) and description")
    try:
        released = datetime.datetime.fromisoformat(text.get("release-date", ""))
        stamp = int(released.timestamp()) if released.tzinfo else None
    except ValueError:
        stamp = None
    rep.check(stamp is not None and tar_mtimes == {stamp},
              "descriptor: the release date (with its zone) is the mtime of every payload entry",
              f"{text.get('release-date')!r} against mtimes {sorted(tar_mtimes)}")
    rel = desc.find("relationships")
    rep.check(rel is not None and [c.tag for c in rel] == RELATIONSHIPS and not any(len(c) for c in rel[1:]),
              "descriptor: relationships " + ", ".join(RELATIONSHIPS) + ", all but depends empty")
    dep = rel.find("depends") if rel is not None else None
    depends = [(c.tag, dict(c.attrib)) for c in dep] if dep is not None else []
    floor = ESX_MIN[opts.arch]
    if floor is None:
        rep.check(dep is not None and not depends, "descriptor: depends on nothing (no esx-version constraint)",
                  f"{depends}")
    else:
        want = {"name": "esx-version", "relation": ">=", "version": floor}
        rep.check(depends == [("constraint", want)], f"descriptor: depends on ESXi {floor} or later "
                  f'(<constraint name="esx-version" relation="&gt;=" version="{floor}"/>)', f"{depends}")
    sysreq = desc.find("system-requires")
    mm = sysreq.findtext("maintenance-mode") if sysreq is not None else None
    rep.check(mm == "false", "descriptor: system-requires maintenance-mode false", repr(mm))
    platforms = [(p.get("productLineID"), p.get("version"), p.get("locale"))
                 for p in (sysreq.findall("swplatform") if sysreq is not None else [])]
    want = PLATFORMS[opts.arch]
    # A pinned version (8.0.0) would exclude the updates of that release: none, or a wildcard.
    rep.check(len(platforms) == 1 and platforms[0][0] == want and platforms[0][2] == "" and
              re.fullmatch(r"([0-9]+\.\*)?", platforms[0][1] or "") is not None,
              f"descriptor: the platform of {opts.arch}: {want}, no version pinned", f"{platforms}")
    listed = [f.text for f in desc.iterfind("file-list/file")]
    rep.check(sorted(listed) == sorted(tar_files) and len(listed) == len(set(listed)),
              "descriptor: the file-list is the payload's files", f"{listed} against {sorted(tar_files)}")
    payloads = desc.findall("payloads/payload")
    if not rep.check(len(payloads) == 1, "descriptor: one payload", f"{len(payloads)}"):
        return
    p = payloads[0]
    rep.check(p.get("name") == payload_name and p.get("type") == "tgz",
              f'descriptor: payload name="{payload_name}" (the third member) type="tgz"',
              f"name={p.get('name')!r} type={p.get('type')!r}")
    rep.check(p.get("size") == str(len(payload)), f"descriptor: payload size {len(payload)}", repr(p.get("size")))
    sums = [(c.get("checksum-type"), c.get("verify-process"), (c.text or "").strip()) for c in p.findall("checksum")]
    want_sums = [("sha-256", None, hashlib.sha256(payload).hexdigest()),
                 ("sha-256", "gunzip", hashlib.sha256(tar_bytes).hexdigest()),
                 ("sha-1", "gunzip", hashlib.sha1(tar_bytes).hexdigest())]
    rep.check(sorted(sums, key=str) == sorted(want_sums, key=str),
              "descriptor: the three checksums of the payload", f"{sums} against {want_sums}")


def check_payload(rep, payload, arch):
    """The tar inside, its files and their mtimes; None when it cannot be read."""
    rep.check(payload[:3] == b"\x1f\x8b\x08" and not payload[3] & 0x08 and payload[4:8] == bytes(4),
              "payload: a gzip stream that stores no file name and no time")
    try:
        tar_bytes = gzip.decompress(payload)
    except (OSError, EOFError) as e:
        rep.check(False, "payload: gunzip", str(e))
        return None
    headers = tar_headers(tar_bytes)
    formats = {magic for _, _, magic in headers}
    pax = [n for n, t, _ in headers if t in "xgX"]
    rep.check(bool(headers) and formats <= {b"ustar\x0000", b"ustar  \x00"} and not pax,
              "payload: tar in ustar or GNU format, no pax header", f"magics {formats}, pax entries {pax}")
    tar = tarfile.open(fileobj=io.BytesIO(tar_bytes), mode="r:")
    members = tar.getmembers()
    files = [m.name for m in members if m.isfile()]
    bad_kind = [m.name for m in members if not (m.isfile() or m.isdir())]
    bad_name = [m.name for m in members if m.name.startswith("/") or ".." in m.name.split("/")]
    rep.check(not bad_kind and not bad_name, "payload: relative names, directories and regular files only",
              f"other kinds {bad_kind}, bad names {bad_name}")
    rep.check(sorted(files) == sorted(FILES[arch]), "payload: the files are " + ", ".join(sorted(FILES[arch])),
              f"{files}")
    owners = {(m.uid, m.gid, m.uname, m.gname) for m in members}
    rep.check(all(u == 0 and g == 0 and un in ("", "root") and gn in ("", "root") for u, g, un, gn in owners),
              "payload: everything owned by root (0:0)", f"{owners}")
    modes = {m.name: m.mode for m in members}
    wrong = {n: oct(mode) for n, mode in modes.items()
             if mode != (MODES.get(n) if n in MODES else DIR_MODE)}
    rep.check(not wrong, "payload: modes 0555 tool, 0444 extension file and manifest, 0755 directories", f"{wrong}")
    rep.check(not any("libvmkmgmt" in os.path.basename(m.name) for m in members),
              "payload: no libvmkmgmt.so (the host supplies it)")
    return tar_bytes, tar, files, {int(m.mtime) for m in members}


def check_extension(rep, data):
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        rep.check(False, "extension file: well-formed", str(e))
        return
    executes = [(c.findtext(ESXCLI_NS + "execute") or "").strip() for c in root.iter(ESXCLI_NS + "command")]
    rep.check(root.tag == ESXCLI_NS + "plugin" and executes and
              all(e.startswith("/" + TOOL + " ") for e in executes),
              f"extension file: an esxcli plugin of {len(executes)} commands, each running /{TOOL}")


def check_binary(rep, opts, binary):
    with open(binary, "rb") as f:
        head = f.read(64)
    machine = int.from_bytes(head[18:20], "little") if head[5:6] == b"\x01" else int.from_bytes(head[18:20], "big")
    e_machine = qirt_run.PROCESSORS[opts.arch].e_machine
    rep.check(head[:4] == b"\x7fELF" and head[4] == 2 and int.from_bytes(head[16:18], "little") in (2, 3) and
              machine == e_machine,
              f"tool: a 64-bit ELF executable for {opts.arch} (e_machine {e_machine})",
              f"magic {head[:4]!r}, class {head[4]}, machine {machine}")
    with open(binary, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    checked = [path for path, d in opts.policy_checked if d == digest]
    if checked:
        print(f"    the ELF policy: not run again, the tool is {checked[0]} (sha-256 {digest}), already checked")
        rep.check(True, "tool: passes the ELF policy (checked before)")
        return
    if opts.policy_checked:
        print(f"    the tool (sha-256 {digest}) is none of the binaries checked before: the ELF policy runs")
    rc, out = run_policy(opts.elf_policy, binary)
    print("    " + out.rstrip().replace("\n", "\n    "))
    rep.check(rc == 0, "tool: passes the ELF policy", f"the policy check exited with {rc}")


def run_tool(rep, opts, binary):
    tool = qirt_run.Tool(binary, opts.lib_dir, opts.wrapper, opts.wrapper_env_option)
    argv, env = tool.command(["-u"])
    proc = tool.run(["-u"])
    out = proc.stdout.decode("utf-8", "replace")
    try:
        root = ET.fromstring(out)
        uplinks = [s.findtext("field[@name='Uplink']/string") for s in root.iterfind("list/structure")
                   if s.get("typeName") == "UplinkInfo"]
    except ET.ParseError:
        uplinks = []
    shown = argv[:-2] if "LD_LIBRARY_PATH" not in env else ["LD_LIBRARY_PATH=" + env["LD_LIBRARY_PATH"]]
    print("    $ " + " ".join(shown + [TOOL, "-u"]))
    print("    exit " + str(proc.returncode) + ", uplinks: " + (", ".join(uplinks) or "none"))
    rep.check(proc.returncode == 0 and uplinks, "unpacked: qirtcli -u lists the simulated driver's uplinks",
              f"exit {proc.returncode}: {out.strip()[:200]} {proc.stderr.decode('utf-8', 'replace').strip()[:200]}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--vib", required=True)
    ap.add_argument("--arch", required=True, choices=sorted(qirt_run.PROCESSORS))
    ap.add_argument("--version", required=True, help="the project's version")
    ap.add_argument("--elf-policy", required=True, help="the ELF policy command; {} stands for the binary")
    ap.add_argument("--policy-checked", action="append", default=[], metavar="BINARY",
                    help="a binary the caller has put through the ELF policy: a tool with its bytes is not "
                    "checked again (repeatable)")
    qirt_run.add_arguments(ap, qirtcli=False)
    opts = ap.parse_args()
    policy_checked = []
    for path in opts.policy_checked:
        try:
            with open(path, "rb") as f:
                policy_checked.append((path, hashlib.sha256(f.read()).hexdigest()))
        except OSError as e:
            ap.error(f"--policy-checked {path}: {e.strerror}")
    opts.policy_checked = policy_checked
    rep = qirt_run.Tally()
    print(f"{opts.vib} ({opts.arch}):")

    with open(opts.vib, "rb") as f:
        data = f.read()
    try:
        members = read_ar(data)
    except ValueError as e:
        rep.check(False, "an ar archive", str(e))
        return rep.summary()
    names = [m[0] for m in members]
    rep.check(len(names) == 3 and names[:2] == ["descriptor.xml", "sig.pkcs7"],
              "members: descriptor.xml, sig.pkcs7, payload, in this order", f"{names}")
    rep.check(all(f["uid"] == b"0" and f["gid"] == b"0" and f["mtime"] == b"0" for _, f, _ in members),
              "members: owner 0:0, mtime 0 (deterministic ar)",
              f"{[(n, f) for n, f, _ in members]}")
    if len(members) != 3:
        return rep.summary()
    (_, _, descriptor), (_, _, sig), (payload_name, _, payload) = members
    rep.check(sig == b"", "sig.pkcs7 is empty (community acceptance level)", f"{len(sig)} bytes")

    read = check_payload(rep, payload, opts.arch)
    try:
        desc = ET.fromstring(descriptor)
    except ET.ParseError as e:
        rep.check(False, "descriptor: well-formed", str(e))
        desc = None
    if read is None or desc is None:
        return rep.summary()
    tar_bytes, tar, files, mtimes = read
    check_descriptor(rep, desc, opts, payload_name, payload, tar_bytes, files, mtimes)
    if EXTENSION in files:
        check_extension(rep, tar.extractfile(EXTENSION).read())
    if MANIFEST in files:
        with tempfile.TemporaryDirectory(prefix="qirt-vib-mfx-") as work:
            path = os.path.join(work, "qirtcli.mfx")
            with open(path, "wb") as f:
                f.write(tar.extractfile(MANIFEST).read())
            print(f"    the vm-support manifest {MANIFEST}:")
            check_manifest.read_manifest(path, rep)
    if TOOL in files:
        with tempfile.TemporaryDirectory(prefix="qirt-vib-") as work:
            binary = os.path.join(work, TOOL)
            os.makedirs(os.path.dirname(binary))
            with open(binary, "wb") as f:
                f.write(tar.extractfile(TOOL).read())
            os.chmod(binary, 0o555)
            check_binary(rep, opts, binary)
            run_tool(rep, opts, binary)
    return rep.summary()


if __name__ == "__main__":
    sys.exit(main())
