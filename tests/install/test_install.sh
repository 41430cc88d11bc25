#!/usr/bin/env bash
# The simulator package of a build, as a fresh machine gets it: cpack makes it, it is
# unpacked into a temporary directory, and from there qirtcli -u must run
# without any library path set (its RUNPATH finds the libvmkmgmt.so packed
# beside it), the manual page must render with man, and the bash completion
# must complete uplink names from the unpacked tool.
#
#   test_install.sh CPACK_CONFIG PACKAGE_FILE SOURCE_DIR [WRAPPER...]
#
# PACKAGE_FILE is the tarball's expected name (it carries the processor);
# WRAPPER runs the unpacked tool (an emulator for a cross build), as
# tests/lib/qirt_run.py runs it: without a library path of its own.
set -u
config=$1 package=$2 source_dir=$3
shift 3
wrapper=("$@")
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
qirt_run=$here/../lib/qirt_run.py

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail()
{
    echo "FAIL: $*"
    failed=1
}

# 1. The tarball, made in a directory of its own.
if ! cpack -G TGZ --config "$config" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack failed"
    exit 1
fi
made=$(cd "$work/pkg" && ls -- *.tar.gz 2>/dev/null)
[[ $made == "$package" ]] || { fail "cpack made '$made', expected $package"; exit 1; }
case $package in
    qirtcli-sim-*-Linux-x86_64.tar.gz | qirtcli-sim-*-Linux-aarch64.tar.gz) ;;
    *) fail "the package name $package is not qirtcli-sim-<version>-Linux-<processor>.tar.gz" ;;
esac

# 2. Unpacked: one top directory with exactly the installed files.
mkdir "$work/fresh"
tar -xzf "$work/pkg/$package" -C "$work/fresh" || { fail "tar cannot unpack $package"; exit 1; }
top=${package%.tar.gz}
prefix=$work/fresh/$top
[[ -d $prefix ]] || { fail "no top directory $top in the tarball"; exit 1; }
expected=$(
    printf '%s\n' bin/qirtcli lib/libvmkmgmt.so share/man/man8/qirtcli.8 \
        share/bash-completion/completions/qirtcli share/qirtcli/esxcli-output.xsd \
        share/qirtcli/scenarios/README.md share/doc/qirtcli/README.md
    for f in "$source_dir"/scenarios/*.json; do
        echo "share/qirtcli/scenarios/${f##*/}"
    done
    for f in "$source_dir"/docs/*.md; do
        echo "share/doc/qirtcli/docs/${f##*/}"
    done
)
expected=$(sort <<<"$expected")
found=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[[ $found == "$expected" ]] || fail "the tarball holds other files:"$'\n'"$(diff <(echo "$expected") <(echo "$found"))"
[[ -x $prefix/bin/qirtcli ]] || fail "bin/qirtcli is not executable"
cmp -s "$prefix/share/man/man8/qirtcli.8" "$source_dir/docs/qirtcli.8" || fail "the manual page differs from docs/qirtcli.8"
cmp -s "$prefix/share/bash-completion/completions/qirtcli" "$source_dir/completion/qirtcli.bash" ||
    fail "the completion differs from completion/qirtcli.bash"

# 3. The tool finds the library through its relative RUNPATH, nothing else.
dynamic=$(readelf -d "$prefix/bin/qirtcli" 2>&1)
grep -q 'Shared library: \[libvmkmgmt.so\]' <<<"$dynamic" || fail "bin/qirtcli does not need libvmkmgmt.so"
runpath=$(sed -n 's/.*(RUNPATH).*Library runpath: \[\(.*\)\]/\1/p' <<<"$dynamic")
[[ $runpath == "\$ORIGIN/../lib" ]] || fail "bin/qirtcli has RUNPATH '$runpath', expected \$ORIGIN/../lib"
grep -q '(RPATH)' <<<"$dynamic" && fail "bin/qirtcli has an RPATH besides its RUNPATH"

# run PREFIX ARGS...: the unpacked tool as a fresh shell would run it.
run()
{
    local p=$1
    shift
    "$python" "$qirt_run" run --wrapper "${wrapper[*]:-}" -- "$p/bin/qirtcli" "$@"
}

# check_uplinks PREFIX WHERE: qirtcli -u printed the envelope with the uplinks.
check_uplinks()
{
    local out rc
    echo "run: $2: qirtcli -u"  # named before it starts
    out=$(cd "$work" && run "$1" -u 2>"$work/stderr")
    rc=$?
    [[ $rc -eq 0 ]] || { fail "$2: qirtcli -u exited with $rc: $(cat "$work/stderr")"; return; }
    [[ $out == '<?xml version="1.0"?><output xmlns:esxcli="'*'">'$'\n'*$'\n''</output>' ]] ||
        fail "$2: qirtcli -u printed no envelope:"$'\n'"$out"
    [[ $out == *'<structure typeName="UplinkInfo">'* && $out == *'<string>vmnic4</string>'* ]] ||
        fail "$2: qirtcli -u listed no uplink:"$'\n'"$out"
    xmllint --noout --schema "$1/share/qirtcli/esxcli-output.xsd" - <<<"$out" 2>"$work/xmllint" ||
        fail "$2: the answer does not validate against the installed schema: $(cat "$work/xmllint")"
}
check_uplinks "$prefix" "unpacked"

# The installation can move: the RUNPATH is relative.
mv "$work/fresh" "$work/moved"
prefix=$work/moved/$top
check_uplinks "$prefix" "moved"

# Without the packed library the tool does not start: it used that one, not the build's.
cp -a "$prefix" "$work/nolib"
rm "$work/nolib/lib/libvmkmgmt.so"
echo "run: without lib/libvmkmgmt.so: qirtcli -u"
if run "$work/nolib" -u >/dev/null 2>&1; then
    fail "qirtcli -u runs without lib/libvmkmgmt.so: the library came from elsewhere"
fi

# 4. The manual page: it renders, and man finds it in the installation's man directory.
bash "$here/check_man.sh" "$prefix/share/man/man8/qirtcli.8" || fail "the installed manual page"
page=$(MANPAGER=cat PAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 man -M "$prefix/share/man" qirtcli 2>&1)
[[ $page == *"QIRTCLI(8)"* && $page == *"--uplink-name"* ]] || fail "man -M <prefix>/share/man qirtcli:"$'\n'"$page"

# 5. The installed completion completes uplink names from the installed tool.
mkdir "$work/path"
printf '#!/bin/sh\nexec %q %q run --wrapper %q -- %q "$@"\n' "$python" "$qirt_run" "${wrapper[*]:-}" \
    "$prefix/bin/qirtcli" >"$work/path/qirtcli"
chmod +x "$work/path/qirtcli"
replies=$(PATH="$work/path:$PATH" bash -c '
    source "$1" || exit 1
    COMP_WORDS=(qirtcli -n "") COMP_CWORD=2 COMP_LINE="qirtcli -n " COMP_POINT=11
    _qirtcli qirtcli "" -n
    echo "${COMPREPLY[*]}"' bash "$prefix/share/bash-completion/completions/qirtcli")
[[ $replies == "vmnic4 vmnic5" ]] || fail "the installed completion offers '$replies' after -n"

[[ $failed -eq 0 ]] && echo "ok: $package"
exit $failed
