#!/usr/bin/env python3
"""Reads a qirtcli offline bundle (a depot zip) from its bytes, with nothing of the code that wrote
it, and checks it. What it must serve, the product lines and their major versions, it takes from
the one list of them, PRODUCT_LINES of the bundle writer (esxi/make_bundle.py), and from nothing
else of that file.

  check_depot.py --bundle dist/qirtcli-1.0.0-offline-bundle.zip --version 1.0.0 \\
      --vib-check x86_64 "--elf-policy '...' --lib-dir build/release-x86_64" \\
      --vib-check aarch64 "--elf-policy '...' --lib-dir build/release-aarch64 --wrapper ..." \\
      [--skip-vib-check PROCESSOR]

- the zip: no name twice, regular files only;
- index.xml: a vendorList whose vendors' index files are in the bundle;
- vendor-index.xml: a metaList whose metadata entries (product line, version) point at metadata
  zips in the bundle, with an entry for every product line and version of PRODUCT_LINES; each metadata zip holds vmware.xml, a copy of that vendor-index.xml, and
  bulletins/ and vibs/ files;
- vmware.xml: a metadataResponse whose bulletins are components: each with its header fields,
  componentNameSpec and componentVersionSpec, its platforms (each with a metadata entry in
  vendor-index.xml; every version of its VIB's product line in PRODUCT_LINES), and exactly one
  vib entry, for a .vib of the bundle; each bulletin also in
  bulletins/<id>.xml with the same header and that VIB's id; no component twice;
- each vib entry of vmware.xml and each vibs/ file against its .vib: the size and sha-256 of the
  file, and the id (VENDOR_TYPE_NAME_VERSION), name, version, vendor, type and platform against
  the VIB's own descriptor; a vibs/ file is that descriptor with relative-path, packed-size and
  checksum added; the component's version is its VIB's;
- every .vib of the bundle belongs to one component, and no two VIBs share an id;
- each VIB passes the VIB check (tests/vib/check_vib.py) with the arguments given for its
  processor, which its platform decides (PLATFORMS of the VIB check); a VIB of a processor
  with neither --vib-check nor --skip-vib-check fails.
One line per check, then "N passed, N failed".
"""
import argparse
import datetime
import hashlib
import io
import os
import shlex
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK_VIB = os.path.join(HERE, "..", "vib", "check_vib.py")
sys.path.insert(0, os.path.join(HERE, "..", "vib"))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "esxi"))
# The VIB check's own reader of ar archives, and the platform (product line) of each processor.
from check_vib import PLATFORMS, read_ar  # noqa: E402
# The product lines and major versions the bundle serves: the writer's list, the one source of it.
from make_bundle import PRODUCT_LINES  # noqa: E402
import qirt_run  # noqa: E402

# The processor of each platform a VIB can name.
PROCESSORS = {platform: processor for processor, platform in PLATFORMS.items()}
BULLETIN_FIELDS = ["id", "vendor", "summary", "severity", "category", "urgency", "releaseType", "description",
                   "kbUrl", "contact", "releaseDate"]
# Header fields that may be empty.
MAY_BE_EMPTY = {"kbUrl", "contact"}
VIB_FIELDS = ["vibID", "name", "version", "vendor", "vibType"]
# What a vibs/ file adds to the VIB's descriptor.
VIBS_ADDED = ["relative-path", "packed-size", "checksum"]


def parse(rep, what, data):
    try:
        return ET.fromstring(data)
    except ET.ParseError as e:
        rep.check(False, f"{what}: well-formed", str(e))
        return None


def named(platforms):
    """(product line, version) pairs as the text 'embeddedEsx 6.*, ...'."""
    return ", ".join(f"{line} {version}" for line, version in platforms)


def same_tree(a, b):
    """Whether two elements are equal: tags, attributes, stripped texts and children in order."""
    return (a.tag == b.tag and a.attrib == b.attrib and (a.text or "").strip() == (b.text or "").strip() and
            len(a) == len(b) and all(same_tree(x, y) for x, y in zip(a, b)))


class VibFile:
    """A .vib of the bundle as its own bytes tell it."""

    def __init__(self, path, data):
        self.path, self.data = path, data
        self.size, self.sha256 = len(data), hashlib.sha256(data).hexdigest()
        self.desc, self.id, self.platforms = None, None, []
        try:
            members = read_ar(data)
        except ValueError:
            return
        descriptors = [body for name, _, body in members if name == "descriptor.xml"]
        if len(descriptors) == 1:
            try:
                self.desc = ET.fromstring(descriptors[0])
            except ET.ParseError:
                pass
        if self.desc is None:
            return
        text = {c.tag: (c.text or "").strip() for c in self.desc}
        self.name, self.version, self.vendor, self.type = (text.get(k, "") for k in ("name", "version", "vendor", "type"))
        self.id = f"{self.vendor}_{self.type}_{self.name}_{self.version}"
        self.platforms = [p.get("productLineID") for p in self.desc.iterfind("system-requires/swplatform")]


def check_vib_entry(rep, where, vib, vibs):
    """A vib entry of vmware.xml against the .vib it names; that .vib, or None."""
    path = (vib.findtext("vibFile/relativePath") or "").strip()
    target = vibs.get(path)
    if not rep.check(target is not None and target.desc is not None, f"{where}: its VIB {path} is in the bundle",
                     "no such .vib" if target is None else "no readable descriptor.xml in it"):
        return None
    size = (vib.findtext("vibFile/packedSize") or "").strip()
    sums = [((c.findtext("checksumType") or "").strip(), (c.findtext("checksum") or "").strip())
            for c in vib.iterfind("vibFile/checksum")]
    rep.check(size == str(target.size) and ("sha-256", target.sha256) in sums,
              f"{where}: the size and sha-256 of {path}",
              f"packedSize {size!r} and checksums {sums}, the file has {target.size} bytes and sha-256 {target.sha256}")
    got = {k: (vib.findtext(k) or "").strip() for k in VIB_FIELDS}
    want = {"vibID": target.id, "name": target.name, "version": target.version, "vendor": target.vendor,
            "vibType": target.type}
    platforms = [p.get("productLineID") for p in vib.iterfind("systemReqs/swPlatform")]
    rep.check(got == want and platforms == target.platforms,
              f"{where}: id, name, version, vendor, type and platform as in the VIB's descriptor",
              f"{got}, platforms {platforms}; the descriptor: {want}, platforms {target.platforms}")
    return target


def check_bulletin(rep, b, bulletin_files, vibs, metadata_platforms):
    """One bulletin of vmware.xml; (component name, version, its VIB's path) or None."""
    bid = (b.findtext("id") or "").strip()
    where = f"bulletin {bid or '(no id)'}"
    fields = {f: b.find(f) for f in BULLETIN_FIELDS}
    missing = [f for f, e in fields.items() if e is None or (f not in MAY_BE_EMPTY and not (e.text or "").strip())]
    try:
        date = datetime.datetime.fromisoformat((b.findtext("releaseDate") or "").strip())
        dated = date.tzinfo is not None
    except ValueError:
        dated = False
    rep.check(not missing and dated, f"{where}: the header fields {', '.join(BULLETIN_FIELDS)}, a release date with its zone",
              f"missing or empty: {missing}, release date {b.findtext('releaseDate')!r}")
    name_spec, version_spec = b.find("componentNameSpec"), b.find("componentVersionSpec")
    name = name_spec.get("name", "") if name_spec is not None else ""
    version = version_spec.get("version", "") if version_spec is not None else ""
    rep.check(bool(name and name_spec.get("uiString")) and bool(version and version_spec.get("uiString")),
              f"{where}: componentNameSpec and componentVersionSpec (a component)",
              f"componentNameSpec {None if name_spec is None else name_spec.attrib}, "
              f"componentVersionSpec {None if version_spec is None else version_spec.attrib}")
    platforms = [(p.get("productLineID"), p.get("version")) for p in b.iterfind("platforms/softwarePlatform")]
    unserved = [p for p in platforms if p not in metadata_platforms]
    rep.check(bool(platforms) and not unserved, f"{where}: platforms, each with metadata in vendor-index.xml",
              f"{platforms}, without metadata: {unserved}")
    entries = b.findall("vibList/vib")
    if not rep.check(len(entries) == 1, f"{where}: one VIB", f"{len(entries)} vib entries"):
        return None
    target = check_vib_entry(rep, f"{where}: vib {(entries[0].findtext('vibID') or '').strip()}", entries[0], vibs)
    if target is None:
        return None
    rep.check(version == target.version and set(p for p, _ in platforms) == set(target.platforms),
              f"{where}: the component's version and platforms are its VIB's",
              f"version {version!r}, product lines {sorted(set(p for p, _ in platforms))}; the VIB: "
              f"{target.version!r}, {target.platforms}")
    wanted = [(line, v) for line in target.platforms for v in PRODUCT_LINES.get(line, [])]
    lacking = [p for p in wanted if p not in platforms]
    rep.check(bool(wanted) and not lacking,
              f"{where}: platforms, every version of its product line: {named(wanted)}",
              f"missing: {named(lacking) or 'no such product line'}")
    own = bulletin_files.get(bid)
    ok = own is not None
    if ok:
        header = BULLETIN_FIELDS + ["componentNameSpec", "componentVersionSpec", "platforms"]
        ok = all((own.find(f) is None) == (b.find(f) is None) and
                 (own.find(f) is None or same_tree(own.find(f), b.find(f))) for f in header)
        ok = ok and [(e.text or "").strip() for e in own.iterfind("vibList/vibID")] == [target.id]
    rep.check(ok, f"{where}: bulletins/{bid}.xml has its header and its VIB's id",
              "no such file" if own is None else "it differs")
    return name, version, target.path


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--version", required=True, help="the project's version (for the VIB check)")
    ap.add_argument("--vib-check", nargs=2, action="append", default=[], metavar=("PROCESSOR", "ARGS"),
                    help="further arguments of check_vib.py (shell words) for the VIBs of PROCESSOR")
    ap.add_argument("--skip-vib-check", action="append", default=[], metavar="PROCESSOR",
                    help="no VIB check for the VIBs of PROCESSOR")
    opts = ap.parse_args()
    vib_checks = {arch: shlex.split(args) for arch, args in opts.vib_check}
    rep = qirt_run.Tally()
    print(f"{opts.bundle}:")

    try:
        bundle = zipfile.ZipFile(opts.bundle)
    except (OSError, zipfile.BadZipFile) as e:
        rep.check(False, "a zip archive", str(e))
        return rep.summary()
    infos = bundle.infolist()
    names = [i.filename for i in infos]
    rep.check(len(names) == len(set(names)) and not any(i.is_dir() for i in infos),
              "zip: regular files, no name twice", f"{names}")
    contents = {i.filename: bundle.read(i) for i in infos}

    index = parse(rep, "index.xml", contents["index.xml"]) if "index.xml" in contents else None
    rep.check(index is not None and index.tag == "vendorList", "index.xml: a vendorList")
    index_files = []
    for v in (index.iterfind("vendor") if index is not None else []):
        rel = (v.findtext("relativePath") or "").strip()
        index_files.append((rel.rstrip("/") + "/" if rel else "") + (v.findtext("indexfile") or "").strip())
    rep.check(bool(index_files) and all(f in contents for f in index_files),
              "index.xml: the vendors' index files are in the bundle", f"{index_files}")

    vendor_indexes = [(f, parse(rep, f, contents[f])) for f in index_files if f in contents]
    metadata_platforms, metadata_zips = set(), []
    for f, vi in vendor_indexes:
        entries = list(vi.iterfind("metadata")) if vi is not None and vi.tag == "metaList" else []
        urls = [(e.findtext("url") or "").strip() for e in entries]
        rep.check(bool(entries) and all(u in contents for u in urls),
                  f"{f}: a metaList whose metadata entries point at zips in the bundle", f"{urls}")
        served = [((e.findtext("productId") or "").strip(), (e.findtext("version") or "").strip()) for e in entries]
        metadata_platforms.update(served)
        wanted = [(line, v) for line, versions in PRODUCT_LINES.items() for v in versions]
        lacking = [p for p in wanted if p not in served]
        rep.check(not lacking, f"{f}: a metadata entry for every product line and version: {named(wanted)}",
                  f"missing: {named(lacking)}")
        metadata_zips += [(f, u) for u in dict.fromkeys(urls) if u in contents]

    vibs = {}
    for name in names:
        if name.endswith(".vib"):
            vibs[name] = VibFile(name, contents[name])
    components, claimed = {}, {}
    for index_name, meta_name in metadata_zips:
        try:
            meta = zipfile.ZipFile(io.BytesIO(contents[meta_name]))
        except zipfile.BadZipFile as e:
            rep.check(False, f"{meta_name}: a zip archive", str(e))
            continue
        meta_files = {i.filename: meta.read(i) for i in meta.infolist()}
        rep.check("vmware.xml" in meta_files and meta_files.get("vendor-index.xml") == contents[index_name],
                  f"{meta_name}: vmware.xml and a copy of {index_name}", f"{sorted(meta_files)}")
        bulletin_files = {}
        for fname, data in meta_files.items():
            if fname.startswith("bulletins/") and fname.endswith(".xml"):
                tree = parse(rep, f"{meta_name}: {fname}", data)
                if tree is not None:
                    bulletin_files[(tree.findtext("id") or "").strip()] = tree
                    rep.check(fname == f"bulletins/{(tree.findtext('id') or '').strip()}.xml",
                              f"{meta_name}: {fname} is named after its bulletin's id")
        response = parse(rep, f"{meta_name}: vmware.xml", meta_files.get("vmware.xml", b"<none/>"))
        if response is None or not rep.check(response.tag == "metadataResponse",
                                             f"{meta_name}: vmware.xml is a metadataResponse", response.tag):
            continue
        for b in response.iterfind("bulletin"):
            got = check_bulletin(rep, b, bulletin_files, vibs, metadata_platforms)
            if got is None:
                continue
            name, version, path = got
            components.setdefault((name, version), []).append(path)
            claimed.setdefault(path, []).append(f"component {name} {version}")
        for fname, data in sorted(meta_files.items()):
            if not (fname.startswith("vibs/") and fname.endswith(".xml")):
                continue
            tree = parse(rep, f"{meta_name}: {fname}", data)
            if tree is None:
                continue
            where = f"{meta_name}: {fname}"
            path = (tree.findtext("relative-path") or "").strip()
            target = vibs.get(path)
            if not rep.check(target is not None and target.desc is not None, f"{where}: its VIB {path} is in the bundle"):
                continue
            size = (tree.findtext("packed-size") or "").strip()
            sums = [(c.get("checksum-type"), (c.text or "").strip()) for c in tree.findall("checksum")]
            rep.check(size == str(target.size) and sums == [("sha-256", target.sha256)],
                      f"{where}: the size and sha-256 of {path}",
                      f"packed-size {size!r}, checksums {sums}; the file: {target.size} bytes, sha-256 {target.sha256}")
            rest = ET.Element(tree.tag, tree.attrib)
            rest.text = tree.text
            rest.extend(c for c in tree if c.tag not in VIBS_ADDED)
            rep.check(same_tree(rest, target.desc),
                      f"{where}: the VIB's descriptor (id {target.id}) with {', '.join(VIBS_ADDED)} added")
            claimed.setdefault(path, [])
            claimed[path].append(fname)

    twice = {k: v for k, v in components.items() if len(v) != 1}
    rep.check(bool(components) and not twice, "every component once", f"{twice}")
    unclaimed = {p: c for p, c in ((p, [x for x in claimed.get(p, []) if x.startswith("component ")]) for p in vibs)
                 if len(c) != 1}
    undescribed = [p for p in vibs if len([x for x in claimed.get(p, []) if x.startswith("vibs/")]) != 1]
    rep.check(bool(vibs) and not unclaimed and not undescribed,
              "every VIB of the bundle belongs to one component and has one vibs/ file",
              f"components: {unclaimed}, vibs/ files: {undescribed}")
    ids = {}
    for path, v in vibs.items():
        ids.setdefault(v.id, []).append(path)
    shared = {i: p for i, p in ids.items() if i is not None and len(p) > 1}
    rep.check(not shared, "no two VIBs share an id", f"{shared}")

    with tempfile.TemporaryDirectory(prefix="qirt-depot-") as work:
        for path, v in sorted(vibs.items()):
            arch = PROCESSORS.get(v.platforms[0]) if len(v.platforms) == 1 else None
            if arch is None:
                rep.check(False, f"{path}: a platform that names its processor", f"{v.platforms}")
                continue
            if arch in opts.skip_vib_check:
                rep.skip(f"{path}: the VIB check ({arch})", "not asked for")
                continue
            if not rep.check(arch in vib_checks, f"{path}: a VIB check given for {arch}"):
                continue
            local = os.path.join(work, path)
            os.makedirs(os.path.dirname(local), exist_ok=True)
            with open(local, "wb") as f:
                f.write(v.data)
            proc = subprocess.run([sys.executable, CHECK_VIB, "--vib", local, "--arch", arch, "--version",
                                   opts.version] + vib_checks[arch], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            out = proc.stdout.decode("utf-8", "replace").rstrip()
            print("    " + out.replace("\n", "\n    "))
            rep.check(proc.returncode == 0, f"{path}: passes the VIB check ({arch})",
                      f"the VIB check exited with {proc.returncode}")
    return rep.summary()


if __name__ == "__main__":
    sys.exit(main())
