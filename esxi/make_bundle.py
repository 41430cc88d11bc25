#!/usr/bin/env python3
"""make_bundle.py: an offline bundle (a depot zip) of qirtcli's VIBs, each VIB a component.

  make_bundle.py --version 1.0.0 --output dist/qirtcli-1.0.0-offline-bundle.zip VIB...

The bundle holds
  index.xml                         the vendor list, pointing at vendor-index.xml
  vendor-index.xml                  one metadata entry per product line and major version
  Brivanta-qirtcli-VERSION-metadata.zip
      vmware.xml                    the metadataResponse: one bulletin per component, with its VIB
      vendor-index.xml              a copy of the one above
      bulletins/<bulletin id>.xml   each bulletin with the id of its VIB
      vibs/<VIB id>.xml             each VIB's descriptor with its relative-path, packed-size and
                                    sha-256 checksum in the bundle
  vib20/<name>/<file>.vib           the VIBs, in the order given

Besides the tables below (the major versions of each product line, the bulletins' severity and
kind), all of it comes from the VIBs' descriptors: the component of VIB NAME of vendor VENDOR is
VENDOR-NAME at the VIB's version, its platform the VIB's product line. The same VIBs give the
same bytes: the entries in a fixed order, each with mode 0644 and the time of the VIBs' release
date (the latest of them), the XML written in a fixed form.
"""
import argparse
import datetime
import hashlib
import io
import os
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

# The major versions of each product line that the bundle serves, the one list of them (the depot
# check reads it from here): ESXi hosts from 6.7 on (the x86-64 VIB's esx-version constraint sets
# its floor), and the ESXi of a DPU, a product line that came with 8.0.
PRODUCT_LINES = {"embeddedEsx": ["6.*", "7.*", "8.*", "9.*"], "esxio": ["8.*", "9.*"]}
# The bulletin header of every component.
BULLETIN = {"severity": "general", "category": "enhancement", "urgency": "moderate", "releaseType": "extension"}
# The format version a vib entry of vmware.xml carries.
VIB_ENTRY_VERSION = "1.4.5"


class Vib:
    """A VIB: its file, its descriptor and what the depot says about it."""

    def __init__(self, path):
        self.path = path
        self.data = open(path, "rb").read()
        self.descriptor = subprocess.run(["ar", "p", path, "descriptor.xml"], stdout=subprocess.PIPE,
                                         check=True).stdout
        self.desc = ET.fromstring(self.descriptor)
        text = {child.tag: (child.text or "").strip() for child in self.desc}
        self.type, self.name, self.version, self.vendor = text["type"], text["name"], text["version"], text["vendor"]
        self.summary, self.description = text["summary"], text["description"]
        self.release_date = datetime.datetime.fromisoformat(text["release-date"])
        self.maintenance_mode = self.desc.findtext("system-requires/maintenance-mode")
        self.reboot = "false" if text["live-install-allowed"] == "true" else "true"
        platforms = self.desc.findall("system-requires/swplatform")
        if len(platforms) != 1 or platforms[0].get("productLineID") not in PRODUCT_LINES:
            raise SystemExit(f"make_bundle.py: {path}: no platform the bundle knows "
                             f"({', '.join(sorted(PRODUCT_LINES))})")
        self.platform = platforms[0]
        self.product_line = self.platform.get("productLineID")
        self.id = f"{self.vendor}_{self.type}_{self.name}_{self.version}"
        self.component = f"{self.vendor}-{self.name}"
        self.bulletin_id = f"{self.component}_{self.version}"
        self.relative_path = f"vib20/{self.name}/{os.path.basename(path)}"
        self.size = len(self.data)
        self.sha256 = hashlib.sha256(self.data).hexdigest()


def element(parent, tag, text=None, **attrib):
    e = ET.SubElement(parent, tag, attrib) if parent is not None else ET.Element(tag, attrib)
    if text is not None:
        e.text = text
    return e


def serialize(root):
    ET.indent(root, "  ")
    return ET.tostring(root, encoding="utf-8", xml_declaration=False) + b"\n"


def index_xml(vendor, vendor_code):
    root = element(None, "vendorList")
    v = element(root, "vendor")
    element(v, "name", vendor)
    element(v, "code", vendor_code)
    element(v, "indexfile", "vendor-index.xml")
    element(v, "patchUrl", "")
    element(v, "relativePath", "")
    content = element(v, "content")
    element(content, "name", "VMware ESX")
    element(content, "type", "http://www.vmware.com/depotmanagement/esx")
    return serialize(root)


def vendor_index_xml(product_lines, metadata_name):
    root = element(None, "metaList")
    for line in product_lines:
        for version in PRODUCT_LINES[line]:
            m = element(root, "metadata")
            element(m, "productId", line)
            element(m, "version", version)
            element(m, "locale", "")
            element(m, "url", metadata_name)
            element(m, "channelName", "default")
    return serialize(root)


def bulletin_header(b, vib, release_date):
    element(b, "id", vib.bulletin_id)
    element(b, "vendor", vib.vendor)
    element(b, "summary", vib.summary)
    for tag in ("severity", "category", "urgency", "releaseType"):
        element(b, tag, BULLETIN[tag])
    element(b, "description", vib.description)
    element(b, "kbUrl", "")
    element(b, "contact", "")
    element(b, "componentNameSpec", uiString=vib.component, name=vib.component)
    element(b, "componentVersionSpec", uiString=vib.version, version=vib.version)
    element(b, "releaseDate", release_date)
    platforms = element(b, "platforms")
    for version in PRODUCT_LINES[vib.product_line]:
        element(platforms, "softwarePlatform", locale="", version=version, productLineID=vib.product_line)


def vib_entry(parent, vib):
    v = element(parent, "vib")
    element(v, "vibVersion", VIB_ENTRY_VERSION)
    element(v, "vibID", vib.id)
    element(v, "name", vib.name)
    element(v, "version", vib.version)
    element(v, "vendor", vib.vendor)
    element(v, "vibType", vib.type)
    element(v, "summary", vib.summary)
    reqs = element(v, "systemReqs")
    element(reqs, "maintenanceMode", vib.maintenance_mode)
    element(reqs, "swPlatform", locale=vib.platform.get("locale", ""), version=vib.platform.get("version", ""),
            productLineID=vib.product_line)
    # The descriptor's relationships as they are (the x86-64 VIB's esx-version floor in depends).
    rel = vib.desc.find("relationships")
    copy = element(v, "relationships")
    for child in rel:
        c = element(copy, child.tag, **child.attrib)
        for grandchild in child:
            element(c, grandchild.tag, **grandchild.attrib)
    post = element(v, "postInstall")
    element(post, "rebootRequired", vib.reboot)
    # The administrator restarts hostd for esxcli to see the extension (see the README).
    element(post, "hostdRestart", "false")
    f = element(v, "vibFile")
    element(f, "sourceUrl", "")
    element(f, "relativePath", vib.relative_path)
    element(f, "packedSize", str(vib.size))
    checksum = element(f, "checksum")
    element(checksum, "checksumType", "sha-256")
    element(checksum, "checksum", vib.sha256)


def vmware_xml(vibs, timestamp, release_date):
    root = element(None, "metadataResponse")
    element(root, "version", "3.0")
    element(root, "timestamp", timestamp)
    for vib in vibs:
        b = element(root, "bulletin")
        bulletin_header(b, vib, release_date)
        vib_entry(element(b, "vibList"), vib)
    return serialize(root)


def bulletin_xml(vib, release_date):
    root = element(None, "bulletin")
    bulletin_header(root, vib, release_date)
    element(element(root, "vibList"), "vibID", vib.id)
    return serialize(root)


def vibs_xml(vib):
    """The VIB's descriptor as it is, with where the bundle holds the VIB before its end."""
    text = vib.descriptor.decode("utf-8")
    end = text.rindex("</vib>")
    added = (f"  <relative-path>{vib.relative_path}</relative-path>\n"
             f"  <packed-size>{vib.size}</packed-size>\n"
             f'  <checksum checksum-type="sha-256">{vib.sha256}</checksum>\n')
    return (text[:end] + added + text[end:]).encode("utf-8")


def write_zip(entries, date_time):
    """A zip of (name, bytes, compress) in this order, each a regular file of mode 0644 at date_time."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, compress in entries:
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix, whose mode is in the high half of external_attr
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
            z.writestr(info, data, compresslevel=9 if compress else None)
    return buf.getvalue()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--version", required=True, help="the project's version (in the names of the zips)")
    ap.add_argument("--output", required=True, help="the bundle to write")
    ap.add_argument("vibs", nargs="+", metavar="VIB")
    opts = ap.parse_args()
    vibs = [Vib(path) for path in opts.vibs]
    for key, what in ((lambda v: v.id, "id"), (lambda v: v.relative_path, "path in the bundle")):
        seen = {}
        for vib in vibs:
            if key(vib) in seen:
                raise SystemExit(f"make_bundle.py: {seen[key(vib)]} and {vib.path} have one {what}, {key(vib)}")
            seen[key(vib)] = vib.path
    vendors = {vib.vendor for vib in vibs}
    if len(vendors) != 1:
        raise SystemExit(f"make_bundle.py: VIBs of more than one vendor: {', '.join(sorted(vendors))}")
    vendor = vendors.pop()

    released = max(vib.release_date for vib in vibs).astimezone(datetime.timezone.utc)
    release_date = released.strftime("%Y-%m-%dT%H:%M:%S+00:00")
    timestamp = released.strftime("%Y-%m-%dT%H:%M:%S.000000")
    date_time = released.timetuple()[:6]

    product_lines = [line for line in PRODUCT_LINES if any(v.product_line == line for v in vibs)]
    metadata_name = f"{vendor}-qirtcli-{opts.version}-metadata.zip"
    vendor_index = vendor_index_xml(product_lines, metadata_name)
    metadata = [("vmware.xml", vmware_xml(vibs, timestamp, release_date), True),
                ("vendor-index.xml", vendor_index, True)]
    metadata += [(f"bulletins/{vib.bulletin_id}.xml", bulletin_xml(vib, release_date), True) for vib in vibs]
    metadata += [(f"vibs/{vib.id}.xml", vibs_xml(vib), True) for vib in vibs]
    bundle = [("index.xml", index_xml(vendor, vendor.lower()), True),
              ("vendor-index.xml", vendor_index, True),
              (metadata_name, write_zip(metadata, date_time), False)]
    bundle += [(vib.relative_path, vib.data, False) for vib in vibs]

    out_dir = os.path.dirname(opts.output) or "."
    os.makedirs(out_dir, exist_ok=True)
    partial = opts.output + ".new"
    with open(partial, "wb") as f:
        f.write(write_zip(bundle, date_time))
    os.replace(partial, opts.output)
    print(f"make_bundle.py: {opts.output} ({len(vibs)} components: "
          f"{', '.join(v.component + ' ' + v.version for v in vibs)}; {os.path.getsize(opts.output)} bytes)",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
