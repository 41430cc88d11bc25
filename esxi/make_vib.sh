#!/usr/bin/env bash
# make_vib.sh: pack qirtcli for an ESXi host as a VIB (community acceptance level).
#
#   make_vib.sh BINARY ARCH VERSION EXTENSION OUTDIR
#
#   BINARY     the tool built for the host (release build: no RUNPATH, libvmkmgmt.so from the host)
#   ARCH       x86_64 or aarch64
#   VERSION    the project's version, e.g. 1.0.0; the VIB's version is VERSION-1
#   EXTENSION  the esxcli extension file (esxi/esxcli-qirt.xml)
#   OUTDIR     where the VIB goes, as NAME-VERSION-ARCH.vib; its path is printed on standard output
#
# The processor decides the VIB's name, its platform (product line) and the oldest ESXi it runs on:
#   x86_64   qirtcli        embeddedEsx  ESXi 6.7.0 (the glibc 2.17 baseline of the release build)
#   aarch64  qirtcli-esxio  esxio        none named (the ESXi of a DPU, named -esxio as ESXi 8's are)
# so the two VIBs have ids of their own (VENDOR_TYPE_NAME_VERSION) and can share a depot. The esxio
# product line begins with ESXi 8.0, and nothing shows that a DPU's base image provides
# esx-version, against which a constraint would fail the install: its VIB depends on nothing.
# The x86-64 VIB also installs the vm-support manifest qirtcli.mfx (found beside this script),
# with which a host's support bundle holds the driver's view of every uplink; no public source
# shows a host collecting the support bundle of its DPU, so the esxio VIB has none.
#
# A VIB is an ar archive of descriptor.xml, sig.pkcs7 (empty: community acceptance level) and the
# payload, a gzip-compressed tar of the files with paths relative to /:
#   opt/qirtcli/bin/qirtcli                      mode 0555
#   usr/lib/vmware/esxcli/ext/esxcli-qirt.xml    mode 0444
#   etc/vmware/vm-support/qirtcli.mfx            mode 0444 (x86_64)
# The same inputs give the same bytes: the tar is in ustar format with sorted names, owner and
# group 0 and every mtime at SOURCE_DATE_EPOCH (default: the time of the last commit); gzip
# stores no name and no time; ar runs in deterministic mode; the release date is that time too.
set -euo pipefail
# Options that gzip and tar read from the environment would change the bytes.
unset GZIP TAR_OPTIONS

if (($# != 5)); then
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 64
fi
binary=$1 arch=$2 version=$3 extension=$4 outdir=$5
# name, product line, oldest ESXi version, by processor (see above)
case $arch in
    x86_64) name=qirtcli platform=embeddedEsx esx_min=6.7.0 manifest=$(dirname "$0")/qirtcli.mfx ;;
    aarch64) name=qirtcli-esxio platform=esxio esx_min= manifest= ;;
    *) echo "make_vib.sh: unknown processor '$arch' (x86_64 or aarch64)" >&2; exit 64 ;;
esac
[[ -f $binary ]] || { echo "make_vib.sh: no binary at $binary" >&2; exit 1; }
[[ -f $extension ]] || { echo "make_vib.sh: no extension file at $extension" >&2; exit 1; }
[[ -z $manifest || -f $manifest ]] || { echo "make_vib.sh: no vm-support manifest at $manifest" >&2; exit 1; }

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$(dirname "$0")" log -1 --format=%ct)
fi
release_date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%S+00:00)

output=$outdir/$name-$version-$arch.vib
payload=qirtcli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The payload's tree, every mode set here rather than taken from the umask or the checkout.
root=$work/root
for dir in opt opt/qirtcli opt/qirtcli/bin usr usr/lib usr/lib/vmware usr/lib/vmware/esxcli \
    usr/lib/vmware/esxcli/ext; do
    install -d -m 0755 "$root/$dir"
done
chmod 0755 "$root"
cp "$binary" "$root/opt/qirtcli/bin/qirtcli"
chmod 0555 "$root/opt/qirtcli/bin/qirtcli"
cp "$extension" "$root/usr/lib/vmware/esxcli/ext/esxcli-qirt.xml"
chmod 0444 "$root/usr/lib/vmware/esxcli/ext/esxcli-qirt.xml"
trees="opt usr"
if [[ -n $manifest ]]; then
    for dir in etc etc/vmware etc/vmware/vm-support; do
        install -d -m 0755 "$root/$dir"
    done
    cp "$manifest" "$root/etc/vmware/vm-support/qirtcli.mfx"
    chmod 0444 "$root/etc/vmware/vm-support/qirtcli.mfx"
    trees="etc opt usr"
fi

LC_ALL=C tar --create --file="$work/payload.tar" --directory="$root" --format=ustar \
    --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" $trees
gzip -9 -n <"$work/payload.tar" >"$work/$payload"

files=$(LC_ALL=C tar --list --file="$work/payload.tar" | grep -v '/$')
size=$(stat -c %s "$work/$payload")
sha256_gz=$(sha256sum "$work/$payload" | cut -d' ' -f1)
sha256_tar=$(sha256sum "$work/payload.tar" | cut -d' ' -f1)
sha1_tar=$(sha1sum "$work/payload.tar" | cut -d' ' -f1)

{
    printf '<vib version="5.0">\n'
    printf '  <type>bootbank</type>\n'
    printf '  <name>%s</name>\n' "$name"
    printf '  <version>%s-1</version>\n' "$version"
    printf '  <vendor>Brivanta</vendor>\n'
    printf '  <summary>qirtcli %s: management tool of the Brivanta network driver, esxcli qirt</summary>\n' "$arch"
    printf '  <description>qirtcli manages the qirt5_en driver of Brivanta Ethernet adapters: uplinks, statistics, diagnostics, ECN and NV configuration. The esxcli extension runs it as esxcli qirt ... Built for %s.</description>\n' "$arch"
    printf '  <release-date>%s</release-date>\n' "$release_date"
    printf '  <urls/>\n'
    printf '  <relationships>\n'
    if [[ -n $esx_min ]]; then
        printf '    <depends>\n'
        printf '      <constraint name="esx-version" relation="&gt;=" version="%s"/>\n' "$esx_min"
        printf '    </depends>\n'
    else
        printf '    <depends/>\n'
    fi
    printf '    <conflicts/>\n    <replaces/>\n    <provides/>\n    <compatibleWith/>\n'
    printf '  </relationships>\n'
    printf '  <software-tags/>\n'
    printf '  <system-requires>\n'
    printf '    <maintenance-mode>false</maintenance-mode>\n'
    # The product line without a version: any release of it (a constraint above is the floor).
    printf '    <swplatform locale="" productLineID="%s" version=""/>\n' "$platform"
    printf '  </system-requires>\n'
    printf '  <file-list>\n'
    while IFS= read -r file; do
        printf '    <file>%s</file>\n' "$file"
    done <<<"$files"
    printf '  </file-list>\n'
    printf '  <acceptance-level>community</acceptance-level>\n'
    printf '  <live-install-allowed>true</live-install-allowed>\n'
    printf '  <live-remove-allowed>true</live-remove-allowed>\n'
    printf '  <cimom-restart>false</cimom-restart>\n'
    printf '  <stateless-ready>true</stateless-ready>\n'
    printf '  <overlay>false</overlay>\n'
    printf '  <payloads>\n'
    printf '    <payload name="%s" type="tgz" size="%s">\n' "$payload" "$size"
    printf '      <checksum checksum-type="sha-256">%s</checksum>\n' "$sha256_gz"
    printf '      <checksum checksum-type="sha-256" verify-process="gunzip">%s</checksum>\n' "$sha256_tar"
    printf '      <checksum checksum-type="sha-1" verify-process="gunzip">%s</checksum>\n' "$sha1_tar"
    printf '    </payload>\n'
    printf '  </payloads>\n'
    printf '</vib>\n'
} >"$work/descriptor.xml"
# The signature member. A signed VIB carries here the PKCS#7 signature of descriptor.xml that a
# partner program's signing makes, with acceptance-level partner above; that signing happens
# outside this build, which writes an empty member (community acceptance level) and signs nothing.
: >"$work/sig.pkcs7"

# ar in deterministic mode (D): owner 0, mtime 0, mode 0644 for every member; in this order.
mkdir -p "$outdir"
rm -f "$work/out.vib"
(cd "$work" && ar rcD out.vib descriptor.xml sig.pkcs7 "$payload")
mv "$work/out.vib" "$output"
echo "make_vib.sh: $output ($arch, $(stat -c %s "$output") bytes)" >&2
echo "$output"
