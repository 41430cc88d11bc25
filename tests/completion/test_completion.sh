#!/usr/bin/env bash
# The bash completion of qirtcli, through bash's own completion interface:
# each case is a command line as typed up to the cursor; the line is split
# into COMP_WORDS as bash splits it (blanks, and the break characters = and :
# as words of their own), the completion function is called, and COMPREPLY
# (sorted) must be the expected words.
#
#   test_completion.sh COMPLETION QIRTCLI SCENARIOS NAMESPACE [WRAPPER...]
#
# QIRTCLI is the built tool (run through WRAPPER, e.g. an emulator, as
# tests/lib/qirt_run.py runs it) for the cases that read the uplinks from a
# real "qirtcli -u"; NAMESPACE is the build's namespace of the envelope, which
# the stand-in tools below print too. One line per case, then "N passed, N
# failed".
set -u
completion=$1 qirtcli=$2 scenarios=$3 namespace=$4
shift 4
wrapper=("$@")
python=${PYTHON:-python3}
run=$(cd "$(dirname "$0")/../lib" && pwd)/qirt_run.py

# shellcheck source=/dev/null
source "$completion" || exit 1
# The function that bash calls for qirtcli, as the script registered it.
func=$(complete -p qirtcli 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
[[ -n $func ]] || { echo "FAIL: the script registers no completion function for qirtcli"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tool whose -u answer has what a parser can trip over: an error line in the
# list, a name field before the uplink field, an escaped name, a structure
# whose uplink query failed, the closing tag of a raw string on the same line.
cat >"$work/fake" <<'EOF'
#!/bin/sh
[ "$1" = -u ] || exit 1
cat <<'XML'
<?xml version="1.0"?><output xmlns:esxcli="@NAMESPACE@">
<list type="structure">
<structure typeName="UplinkInfo">
<field name="Uplink">
<string>vmnic0</string>
</field>
<field name="PCI">
<string>0000:5e:00.0</string>
</field>
<field name="Driver name">
<string>qirt5_en</string>
</field>
<field name="Support WoL">
<bool>true</bool>
</field>
</structure>
ERROR: QIRT_EN_MGMTIF_CB_GET_DRVINFO CB failed
<structure typeName="UplinkInfo">
<field name="Uplink">
<string>vmnic_a&amp;b</string>
</field>
<field name="PCI">
<string>0000:5e:00.1</string>
</field>
</structure>
</list>
<string>ignored text
</string><field name="Uplink Name">
<string>vusb0</string>
</field>
</output>
XML
EOF
# The stand-ins' envelope is the build's.
with_namespace() {
    local text
    text=$(<"$1")
    printf '%s\n' "${text//@NAMESPACE@/$namespace}" >"$1"
}
with_namespace "$work/fake"
chmod +x "$work/fake"

# The real tool against the embedded default driver and against a scenario.
printf '#!/bin/sh\nexec %q %q run --wrapper %q -- %q "$@"\n' "$python" "$run" "${wrapper[*]:-}" "$qirtcli" >"$work/real"
printf '#!/bin/sh\nexec %q %q run --wrapper %q --env QIRT_SIM_SCENARIO=%q -- %q "$@"\n' "$python" "$run" \
    "${wrapper[*]:-}" "$scenarios/two_uplinks_vmnic1_vmnic10.json" "$qirtcli" >"$work/real10"
# Names a shell would expand: they are offered as they stand and run nothing.
cat >"$work/tricky" <<'EOF'
#!/bin/sh
cat <<'XML'
<?xml version="1.0"?><output xmlns:esxcli="@NAMESPACE@">
<list type="structure">
<structure typeName="UplinkInfo">
<field name="Uplink">
<string>vm$(>ran)</string>
</field>
</structure>
<structure typeName="UplinkInfo">
<field name="Uplink">
<string>vm`>ran`</string>
</field>
</structure>
<structure typeName="UplinkInfo">
<field name="Uplink">
<string>vm*</string>
</field>
</structure>
</list>
</output>
XML
EOF
cat >"$work/silent" <<'EOF'
#!/bin/sh
exit 1
EOF
with_namespace "$work/tricky"
chmod +x "$work/real" "$work/real10" "$work/silent" "$work/tricky"

# split LINE: COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT for LINE.
split()
{
    local line=$1 word= k c
    COMP_WORDS=()
    for ((k = 0; k < ${#line}; k++)); do
        c=${line:k:1}
        if [[ $c == " " ]]; then
            [[ -n $word ]] && COMP_WORDS+=("$word")
            word=
        elif [[ $c == [=:] ]]; then
            [[ -n $word && $word != *[=:] ]] && { COMP_WORDS+=("$word"); word=; }
            word+=$c
        else
            [[ $word == *[=:] ]] && { COMP_WORDS+=("$word"); word=; }
            word+=$c
        fi
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
}

# check PROGRAM "LINE" "EXPECTED WORDS"
check()
{
    local program=$1 line=$2 want=$3 got
    echo "run: ${program##*/}: [$line]"  # named before the completion runs the program
    split "$line"
    COMPREPLY=()
    "$func" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
    got=${got% }
    local -a wanted
    read -r -d '' -a wanted <<<"$want"
    want=$( ((${#wanted[@]})) && printf '%s\n' "${wanted[@]}" | LC_ALL=C sort | tr '\n' ' ')
    want=${want% }
    if [[ $got == "$want" ]]; then
        echo "ok: [$line]"
    else
        echo "FAIL: [$line]"
        echo "    expected: $want"
        echo "    got:      $got"
    fi
}

{

# The tool's option tables, asked of the tool itself: one line "TABLE ROW" per row, written as the
# completion writes its tables (qirt_run.py options, OptionTable).
tool_rows=$("$python" "$run" options --wrapper "${wrapper[*]:-}" -- "$qirtcli")
tool_rc=$?
# offered TABLE: what the completion offers of the tool's table TABLE: both forms of each option
# that the tool does not refuse, the long one alone of a long-only option.
offered()
{
    local table entry marks
    while read -r table entry marks; do
        [[ $table == "$1" && $marks != *refused* ]] || continue
        [[ ${entry: -1} == "?" || $marks == *long-only* ]] || printf -- "-%s\n" "${entry: -1}"
        [[ ${entry%[=:]?} == "?" ]] || printf -- "--%s\n" "${entry%[=:]?}"
    done <<<"$tool_rows"
}
main_all=$(offered main)
ecn_all=$(offered ecn)
np_all=$(offered R_ROCE_NP)
rp_all=$(offered R_ROCE_RP)
F=$work/fake

# Main options: every one, and no reserved letter or short conn-track form.
check "$F" 'qirtcli ' "$main_all"
check "$F" 'qirtcli -' "$main_all"
check "$F" 'qirtcli --conn' '--conn-track-hw --conn-track-vmk'
check "$F" 'qirtcli --uplink-' '--uplink-name --uplink-info --uplink-status --uplink-link-status --uplink-props --uplink-timeouts'
check "$F" 'qirtcli -K' ''
check "$F" 'qirtcli --stress' ''
check "$F" 'qirtcli -n vmnic0 -i -l -' "$main_all"
check "$F" 'qirtcli stray -' "$main_all"

# The letters of the operations, in every spelling of the option.
check "$F" 'qirtcli -S ' 'e d q'
check "$F" 'qirtcli -n vmnic0 -S ' 'e d q'
check "$F" 'qirtcli -iS ' 'e d q'
check "$F" 'qirtcli --sniffer ' 'e d q'
check "$F" 'qirtcli --sniff ' 'e d q'
check "$F" 'qirtcli --sniffer=' 'e d q'
check "$F" 'qirtcli -F ' 'g x c'
check "$F" 'qirtcli --flows-stat x' 'x'
check "$F" 'qirtcli -T ' 'e d s'
check "$F" 'qirtcli -A ' 'x t'
check "$F" 'qirtcli -D ' 'm M'
check "$F" 'qirtcli -w ' '0 1 2 3'
check "$F" 'qirtcli -w 1 -x ' '0000:5e:00.0 0000:5e:00.1'
# An ambiguous abbreviation takes no argument; options without argument, with
# one in the next word, or in the same word.
check "$F" 'qirtcli --uplink ' "$main_all"
check "$F" 'qirtcli -u ' "$main_all"
check "$F" 'qirtcli -R ' ''
check "$F" 'qirtcli --conn-track-hw ' ''
check "$F" 'qirtcli -S e ' "$main_all"
check "$F" 'qirtcli -Se ' "$main_all"
check "$F" 'qirtcli -n -S ' "$main_all"
check "$F" 'qirtcli --get-uplinks=' ''
check "$F" 'qirtcli -- -' ''

# Uplink names and PCI addresses from the -u answer.
check "$F" 'qirtcli -n ' 'vmnic0 vmnic_a&b vusb0'
check "$F" 'qirtcli -n vm' 'vmnic0 vmnic_a&b'
check "$F" 'qirtcli -i -n vmnic_' 'vmnic_a&b'
check "$F" 'qirtcli --uplink-name ' 'vmnic0 vmnic_a&b vusb0'
check "$F" 'qirtcli --uplink-name=vu' 'vusb0'
check "$F" 'qirtcli --upl=' ''
check "$F" 'qirtcli -p ' '0000:5e:00.0 0000:5e:00.1'
# Bash replaces only the text after the last ":" or "=".
check "$F" 'qirtcli -p 0000:5e:00.' '00.0 00.1'
check "$F" 'qirtcli --pci-to-uplinks=0000:' '5e:00.0 5e:00.1'
check "$work/silent" 'qirtcli -n ' ''
touch "$work/vmnic-file"
cd "$work" || exit 1
check "$work/tricky" 'qirtcli -n vm' 'vm$(>ran) vm`>ran` vm*'
cd - >/dev/null || exit 1
[[ -e $work/ran ]] && echo "FAIL: completing an uplink name ran a command"
check "$work/real" 'qirtcli -n ' 'vmnic4 vmnic5'
check "$work/real" 'qirtcli -p ' '0000:3b:00.0 0000:3b:00.1'
check "$work/real10" 'qirtcli -n vmnic1' 'vmnic1 vmnic10'

# ECN: after -E its own options; -n and the main options are not offered.
check "$F" 'qirtcli -n vmnic0 -E ' "$ecn_all"
check "$F" 'qirtcli -n vmnic0 --ecn ' "$ecn_all"
check "$F" 'qirtcli -n vmnic0 -uE ' "$ecn_all"
check "$F" 'qirtcli -n vmnic0 -E -p R_ROCE_NP -' "$ecn_all"
check "$F" 'qirtcli -n vmnic0 -E -n' ''
check "$F" 'qirtcli -E --st' '--stats-get --stats-clr'
check "$F" 'qirtcli -E -p ' 'R_ROCE_NP R_ROCE_RP'
check "$F" 'qirtcli -E --protocol R_ROCE_N' 'R_ROCE_NP'
check "$F" 'qirtcli -E --protocol=' 'R_ROCE_NP R_ROCE_RP'
check "$F" 'qirtcli -E -pR_ROCE_RP -q -' "$ecn_all"
# The set-parameters of the protocol given before -s.
check "$F" 'qirtcli -n vmnic0 -E -p R_ROCE_NP -s ' "$np_all"
check "$F" 'qirtcli -n vmnic0 -E -p R_ROCE_RP -s ' "$rp_all"
check "$F" 'qirtcli -E --protocol R_ROCE_RP --set ' "$rp_all"
check "$F" 'qirtcli -E -p R_ROCE_RPX -s ' "$rp_all"
check "$F" 'qirtcli -E -p R_ROCE_NP -p R_ROCE_RP -s -' "$rp_all"
check "$F" 'qirtcli -E -p R_ROCE_NP -s -t 5 -' '-d --cnp-dscp -m --cnp-prio-mode -p --cnp-802-p-prio'
check "$F" 'qirtcli -E -p R_ROCE_NP -s --min-time-cnp=5 --cnp-dscp 3 -' '-m --cnp-prio-mode -p --cnp-802-p-prio'
check "$F" 'qirtcli -E -p R_ROCE_RP -s -r 1 -f5 --rpg' '--rpg-time-reset --rpg-byte-reset --rpg-threshold --rpg-max-rate --rpg-ai-rate --rpg-hai-rate --rpg-gd --rpg-min-rate'
check "$F" 'qirtcli -E -p R_ROCE_RP -s -d ' ''
check "$F" 'qirtcli -E -p R_ROCE_RP -s --dce-tcp-g=' ''
# No protocol, or one the tool rejects: -s reads nothing more.
check "$F" 'qirtcli -E -s ' ''
check "$F" 'qirtcli -E -s -t 5 -' ''
check "$F" 'qirtcli -E -p R_ROCE -s ' ''
check "$F" 'qirtcli -E -p R_ROCE -' ''

# The completion's tables are the tool's own: each written as qirt_run.py options writes the
# tool's rows, and the same.
# rows MODE: the rows of the completion's table MODE.
rows()
{
    local -n table=_qirtcli_$1_long
    local long_only=_qirtcli_$1_long_only refused=_qirtcli_$1_refused entry letter name sep
    long_only=${!long_only-} refused=${!refused-}
    for entry in "${table[@]}"; do
        letter=${entry: -1} name=${entry%[=:]?} sep=${entry: -2:1}
        if [[ $refused == *"$letter"* ]]; then
            echo "$name$sep? refused"
            [[ $long_only == *"$letter"* ]] || echo "?$sep$letter refused"
        elif [[ $long_only == *"$letter"* ]]; then
            echo "$entry long-only"
        else
            echo "$entry"
        fi
    done | LC_ALL=C sort
}
if ((tool_rc != 0)) || [[ -z $tool_rows ]]; then
    echo "FAIL: [the tool's option tables]"
    grep ' unclear: ' <<<"$tool_rows" | sed 's/^/    /'
fi
# The completion's mode of each of the tool's tables (as _qirtcli_step switches to it).
tables=(main:main ecn:ecn np:R_ROCE_NP rp:R_ROCE_RP)
for pair in "${tables[@]}"; do
    mode=${pair%%:*} table=${pair#*:}
    want=$(sed -n "s/^$table //p" <<<"$tool_rows")
    got=$(rows "$mode")
    if [[ $got == "$want" && -n $want ]]; then
        echo "ok: [table $mode against the tool's $table]"
    else
        echo "FAIL: [table $mode against the tool's $table]"
        diff <(echo "$want") <(echo "$got") | sed -n 's/^</    the tool only:/p; s/^>/    the completion only:/p'
    fi
done
# Every table of the tool has its table in the completion.
for table in $(cut -d' ' -f1 <<<"$tool_rows" | sort -u); do
    [[ " ${tables[*]} " == *":$table "* ]] || echo "FAIL: [the tool's table $table has no table in the completion]"
done

# File names after -f.
touch "$work/dump-one.bin" "$work/dump-two.bin"
check "$F" "qirtcli -n vmnic0 -t -f $work/dump-" "$work/dump-one.bin $work/dump-two.bin"

} | "$python" "$run" tally
status=("${PIPESTATUS[@]}")
((status[0] == 0 && status[1] == 0))
