#!/usr/bin/env bash
# The manual page of qirtcli: groff formats it without a single warning, man
# renders it without an error, and, given the tool, it names every long option
# of each of the tool's option tables (the main options, the ECN options and
# each protocol's set-parameters, asked of the tool itself: qirt_run.py
# options), and every long option that the tool's usage texts name is one of
# those.
#
#   check_man.sh PAGE [QIRTCLI SHIPPED_NAMESPACE NAMESPACE [WRAPPER...]]
#
# The tool runs as tests/lib/qirt_run.py runs it, through WRAPPER. The page's
# examples show the envelope of the shipped tool (SHIPPED_NAMESPACE); a build
# of another NAMESPACE prints that one in their place.
set -u
page=$1
shift
failed=0

fail()
{
    echo "FAIL: $*"
    failed=1
}

warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff exited with $?"
[[ -z $warnings ]] || fail "groff warns:"$'\n'"$warnings"

rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$page" 2>"${TMPDIR:-/tmp}/check_man.$$")
rc=$?
errors=$(cat "${TMPDIR:-/tmp}/check_man.$$")
rm -f "${TMPDIR:-/tmp}/check_man.$$"
[[ $rc -eq 0 ]] || fail "man -l exited with $rc"
[[ -z $errors ]] || fail "man -l reports:"$'\n'"$errors"
[[ $rendered == *"QIRTCLI(8)"* && $rendered == *"EXIT STATUS"* ]] || fail "man -l rendered no page"

if (($# > 0)); then
    tool=$1 shipped_namespace=$2 namespace=$3
    shift 3
    qirt_run=("${PYTHON:-python3}" "$(cd "$(dirname "$0")/../lib" && pwd)/qirt_run.py")
    run=("${qirt_run[@]}" run --wrapper "$*" --)
    # The page's own text, with roff's minus signs and font changes taken out.
    source_text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")
    # "TABLE NAME=L" (or NAME:L, and marks after it) for each option of each table.
    rows=$("${qirt_run[@]}" options --wrapper "$*" -- "$tool")
    (($? == 0)) || fail "the tool's option tables:"$'\n'"$(grep ' unclear: ' <<<"$rows")"
    options=$(sed -n 's/^[^ ]* \([^ ]*\)[=:].*/--\1/p' <<<"$rows" | grep -vx -- '--?' | sort -u)
    [[ $options == *"--help"* ]] || fail "the tool's scanner took no option"
    for option in $options; do
        grep -qE -e "$option([^a-z0-9-]|\$)" <<<"$source_text" || fail "the page does not name $option"
    done
    usage=$("${run[@]}" "$tool" -h 2>/dev/null; "${run[@]}" "$tool" -E -h 2>/dev/null)
    [[ $usage == *"--help"* ]] || fail "the tool printed no usage"
    for option in $(grep -o -- '--[a-z0-9][a-z0-9-]*' <<<"$usage" | sort -u); do
        grep -qx -- "$option" <<<"$options" || fail "the usage names $option, which no option table of the tool has"
    done
    # Each example marked '.\" The output of: qirtcli ARGS' is what the tool prints for ARGS.
    while IFS= read -r args; do
        want=$(mark=".\\\" The output of: qirtcli $args" awk '
            $0 == ENVIRON["mark"] { on = 1; next }
            on && $0 == ".nf" { copy = 1; next }
            copy && $0 == ".fi" { exit }
            copy { print }' "$page")
        want=${want//"xmlns:esxcli=\"$shipped_namespace\""/"xmlns:esxcli=\"$namespace\""}
        echo "run: the example of qirtcli $args"  # named before it starts
        # shellcheck disable=SC2086
        got=$("${run[@]}" "$tool" $args 2>&1)
        [[ $got == "$want" ]] || fail "the example of qirtcli $args differs from the output:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
    done < <(sed -n 's/^\.\\" The output of: qirtcli //p' "$page")
fi

[[ $failed -eq 0 ]] && echo "ok: $page"
exit $failed
