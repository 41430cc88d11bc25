#!/usr/bin/env bash
# static.relocated: the static checks pass wherever the checkout lies. A copy of the checkout (its
# files as they are, without its builds) is configured under a folder whose path holds /src/ and
# /interface/, and its static tests run there:
#   1. as they are, they pass;
#   2. with a finding put into a header of the tool's (src/qirtcli_en_mgmt.h), into its interface
#      with the driver (interface/qirt_en_mgmtInterface.h) and into the platform's header
#      (interface/vmkmgmt_user.h), clang-tidy on a source that includes all three fails, naming
#      the first two and not the platform's.
# Usage: static_relocated.sh SOURCE_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
source_dir=$1 c_compiler=$2 cxx_compiler=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/qirtcli-relocated.XXXXXX")
trap 'rm -rf "$work"' EXIT
copy=$work/src/interface/qirtcli
mkdir -p "$copy"
tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$copy" -xf -

echo "static.relocated: configure $copy"
cmake -S "$copy" -B "$copy/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$c_compiler" \
  -DCMAKE_CXX_COMPILER="$cxx_compiler" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQIRTCLI_STATIC_ANALYSIS=ON -DQIRTCLI_TEST_RELOCATED=OFF >"$work/configure.log" \
  || { cat "$work/configure.log"; exit 1; }

echo "static.relocated: the static tests of the copy"
ctest --test-dir "$copy/build" -L static -j 2 --output-on-failure

# A macro whose argument is not in parentheses: bugprone-macro-parentheses reports it where it stands.
probe='#define QIRTCLI_RELOCATION_PROBE(x) x * 2'
for header in src/qirtcli_en_mgmt.h interface/qirt_en_mgmtInterface.h interface/vmkmgmt_user.h; do
  printf '%s\n' "$probe" >>"$copy/$header"
done
echo "static.relocated: static.clang-tidy.qirtcli_en_mgmt_channel with a finding in each header"
if ctest --test-dir "$copy/build" -R '^static\.clang-tidy\.qirtcli_en_mgmt_channel$' --output-on-failure \
  >"$work/probe.log" 2>&1; then
  cat "$work/probe.log"
  echo "static.relocated: FAIL: clang-tidy reported no finding of the probe" >&2
  exit 1
fi
status=0
for header in src/qirtcli_en_mgmt.h interface/qirt_en_mgmtInterface.h; do
  if ! grep -q "^$copy/$header:[0-9]*:[0-9]*: error: .*bugprone-macro-parentheses" "$work/probe.log"; then
    echo "static.relocated: FAIL: the finding in $header is not reported" >&2
    status=1
  fi
done
if grep -q "vmkmgmt_user\.h:[0-9]*:[0-9]*: " "$work/probe.log"; then
  echo "static.relocated: FAIL: a finding in the platform's header is reported" >&2
  status=1
fi
((status == 0)) || cat "$work/probe.log"
echo "static.relocated: $([[ $status == 0 ]] && echo passed || echo FAILED)"
exit "$status"
