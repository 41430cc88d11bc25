# bash completion for qirtcli                               -*- shell-script -*-
#
# Completes the options of qirtcli, the ECN options after -E and, after
# "-E -p R_ROCE_NP -s" or "-E -p R_ROCE_RP -s", the set-parameters of that
# protocol; the letters of -S, -F, -T, -A and -D; profile numbers; file names
# after -f; uplink names (-n) and PCI addresses (-p, -x) as the driver lists
# them in the answer of "qirtcli -u".
#
# The command line is walked with the scanner's own rules (grouped short
# options, a required argument in the rest of the word or in the next word,
# unambiguous abbreviations of long options, --name=value), so that the word
# under the cursor is seen in the table that will read it.

# The option tables, as the tool's rows give them: the main options, the ECN
# options (after -E), and the set-parameters of each protocol. "name=x" takes
# an argument, "name:x" none. The letters of _qirtcli_MODE_long_only are no
# short options (the scanner knows those options by their long names alone);
# those of _qirtcli_MODE_refused the tool refuses as it refuses an unknown
# option: they are walked but not offered. The short-option strings and the
# options offered are made from these. tests/completion/test_completion.sh
# checks them against the tool itself.
_qirtcli_main_long=(help:h debug-mode:d uplink-name=n sniffer=S get-uplinks:u
    uplink-info:i uplink-link-status:l uplink-props:m coalesce-params:c
    adaptive-coalesce-params:a uplink-status:s ring-stats:r pci-to-uplinks=p
    ecn=E dump-ste:t resource-dump-segment=D resource-dump-index1=I
    resource-dump-index2=J resource-dump-numobj1=O uplink-timeouts:o
    resource-dump-numobj2=P resource-dump-vhcaid=V file-path=f queue-stats:q
    asn-scan=A asn-stat-dump=e flows-stat=F cr-dump:C rss-engine=R dvx-list:g
    vport-info=v conn-track-hw=b conn-track-vmk=B fw-tracer=T
    fw-pages-stat-dump:j stress-plugins=K stress-failure-rate=L
    stress-max-failures=M coverage-dump=G coverage-clear:H
    nv-config-profile=w sbdf=x)
_qirtcli_main_long_only=bB
_qirtcli_main_refused=KLMGH

_qirtcli_ecn_long=(help:h protocol=p enable:e disable:d query:q get:g set=s
    stats-get:S stats-clr:C)

# R_ROCE_NP set-parameters (after -E -p R_ROCE_NP -s).
_qirtcli_np_long=(min-time-cnp=t cnp-dscp=d cnp-prio-mode=m cnp-802-p-prio=p)

# R_ROCE_RP set-parameters (after -E -p R_ROCE_RP -s).
_qirtcli_rp_long=(clamp-tgt-rate=r clamp-tgt-rate-after=a rpg-time-reset=T
    rpg-byte-reset=B rpg-threshold=t rpg-max-rate=R rpg-ai-rate=A
    rpg-hai-rate=H rpg-gd=g rpg-min-dec-fac=f rpg-min-rate=m rate-first-cnp=c
    dce-tcp-g=d dce-tcp-rtt=D rate-reduce-period=p init-alpha=i)

# _qirtcli_tables MODE: _qirtcli_MODE_short, the short-option string of
# table MODE as the scanner takes it, and _qirtcli_MODE_offer, the forms of
# each option that is offered.
_qirtcli_tables()
{
    local -n table=_qirtcli_$1_long
    local long_only=_qirtcli_$1_long_only refused=_qirtcli_$1_refused
    long_only=${!long_only-} refused=${!refused-}
    local entry letter short= offer=
    for entry in "${table[@]}"; do
        letter=${entry: -1}
        if [[ $long_only != *"$letter"* ]]; then
            short+=$letter
            [[ $entry == *=? ]] && short+=:
            [[ $refused == *"$letter"* ]] || offer+=" -$letter"
        fi
        [[ $refused == *"$letter"* ]] || offer+=" --${entry%[=:]?}"
    done
    printf -v "_qirtcli_$1_short" '%s' "$short"
    printf -v "_qirtcli_$1_offer" '%s' "${offer# }"
}
_qirtcli_tables main
_qirtcli_tables ecn
_qirtcli_tables np
_qirtcli_tables rp

# _qirtcli_long MODE NAME: the entry ("name=x" or "name:x") of the long option
# NAME of table MODE, exact or an unambiguous abbreviation, in _qirtcli_entry.
_qirtcli_long()
{
    local -n table=_qirtcli_$1_long
    local entry found=
    _qirtcli_entry=
    for entry in "${table[@]}"; do
        local name=${entry%[=:]?}
        if [[ $name == "$2" ]]; then
            _qirtcli_entry=$entry
            return 0
        fi
        if [[ $name == "$2"* ]]; then
            [[ -n $found ]] && return 1
            found=$entry
        fi
    done
    _qirtcli_entry=$found
    [[ -n $found ]]
}

# _qirtcli_params MODE: the parameter options of MODE (np or rp) not given
# yet, both forms, in _qirtcli_offer.
_qirtcli_params()
{
    local -n table=_qirtcli_$1_long
    local entry
    _qirtcli_offer=
    for entry in "${table[@]}"; do
        local letter=${entry: -1}
        [[ $_qirtcli_given == *"$letter"* ]] && continue
        _qirtcli_offer+=" -$letter --${entry%=?}"
    done
}

# _qirtcli_query PROGRAM PATTERN...: the values of the string fields whose
# name matches one of the glob PATTERNs in the answer of "PROGRAM -u", one a
# line.
_qirtcli_query()
{
    local program=$1 line want= value pattern
    shift
    [[ $program == "~"/* ]] && program=$HOME/${program#"~"/}
    while IFS= read -r line; do
        if [[ $line =~ \<field\ name=\"([^\"]*)\"\> ]]; then
            want=
            for pattern; do
                # shellcheck disable=SC2053
                [[ ${BASH_REMATCH[1]} == $pattern ]] && want=1
            done
        elif [[ -n $want && $line =~ ^\<string\>(.*)\</string\>$ ]]; then
            value=${BASH_REMATCH[1]}
            value=${value//&lt;/<}
            value=${value//&gt;/>}
            value=${value//&amp;/\&}
            [[ -n $value ]] && printf '%s\n' "$value"
            want=
        elif [[ $line == \</field\>* ]]; then
            want=
        fi
    done < <("$program" -u </dev/null 2>/dev/null)
}

# _qirtcli_values OPTION: the values offered for the argument of OPTION (a
# letter of the table of the current mode) in COMPREPLY, for the text $cur.
_qirtcli_values()
{
    local words= word
    case $mode:$1 in
        main:n) words=$(_qirtcli_query "$program" '*Uplink*' '*Name*') ;;
        main:p | main:x) words=$(_qirtcli_query "$program" PCI) ;;
        main:S) words=$'e\nd\nq' ;;
        main:F) words=$'g\nx\nc' ;;
        main:T) words=$'e\nd\ns' ;;
        main:A) words=$'x\nt' ;;
        main:D) words=$'m\nM' ;;
        main:w) words=$'0\n1\n2\n3' ;;
        main:f)
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        main:E)
            COMPREPLY=($(compgen -W "$_qirtcli_ecn_offer" -- "$cur"))
            return
            ;;
        ecn:p) words=$'R_ROCE_NP\nR_ROCE_RP' ;;
        ecn:s)
            case $protocol in
                np | rp)
                    _qirtcli_given=
                    _qirtcli_params "$protocol"
                    COMPREPLY=($(compgen -W "$_qirtcli_offer" -- "$cur"))
                    ;;
            esac
            return
            ;;
    esac
    # The driver's names are matched as plain text: compgen -W would expand them.
    while IFS= read -r word; do
        [[ -n $word && $word == "$cur"* ]] && COMPREPLY+=("$word")
    done < <(printf '%s\n' "$words" | sort -u)
}

# _qirtcli_words BREAKS: COMP_WORDS with the words that bash split at the
# characters BREAKS (of COMP_WORDBREAKS) joined again where no blank stood in
# COMP_LINE, into the array words (up to the cursor's word) and cword.
_qirtcli_words()
{
    local line=${COMP_LINE-} k=0 j=0 w
    words=()
    cword=$COMP_CWORD
    for ((k = 0; k <= COMP_CWORD && k < ${#COMP_WORDS[@]}; k++)); do
        w=${COMP_WORDS[k]}
        # A word of break characters, or a word right after one, joins the
        # word before it unless a blank stood between them.
        if ((k > 0)) && [[ -n $1 && ( -z ${w//["$1"]/} || ${words[j - 1]} == *["$1"] ) && $line != [[:blank:]]* ]]; then
            words[j - 1]+=$w
        else
            words[j]=$w
            j=$((j + 1))
        fi
        line=${line#*"$w"}
        ((k == COMP_CWORD)) && cword=$((j - 1))
    done
    [[ ${#words[@]} -gt $cword ]] || words[cword]=
}

_qirtcli()
{
    local program=$1 cur cword mode=main protocol= _qirtcli_given= _qirtcli_entry _qirtcli_offer
    local -a words
    COMPREPLY=()

    # Words that bash broke at "=" or ":" (--name=value, PCI addresses) are
    # read whole; the replies then lose what lies before the last such
    # character, the part bash does not replace.
    local breaks= ch
    for ch in = :; do
        [[ $COMP_WORDBREAKS == *"$ch"* ]] && breaks+=$ch
    done
    _qirtcli_words "$breaks"
    cur=${words[cword]}
    words=("${words[@]:0:cword}")

    # The argument of --name=value.
    local prefix= at_value=
    if [[ $cur == --*=* ]]; then
        prefix=${cur%%=*}=
        words+=("${cur%%=*}")
        cur=${cur#*=} at_value=1
    fi

    # Walk the words before the cursor. argopt becomes the letter whose
    # argument the word under the cursor is.
    local i=1 n=${#words[@]} argopt= w
    while ((i < n)) && [[ $mode != end ]]; do
        w=${words[i]}
        i=$((i + 1))
        if [[ $w == -- ]]; then
            mode=end
        elif [[ $w == --?* ]]; then
            local name=${w#--} value= inline=
            if [[ $name == *=* ]]; then
                value=${name#*=} inline=1 name=${name%%=*}
            fi
            _qirtcli_long "$mode" "$name" || continue
            local letter=${_qirtcli_entry: -1}
            if [[ $_qirtcli_entry != *=? ]]; then
                _qirtcli_step "$letter" "" "" ""
            elif [[ -n $inline ]]; then
                _qirtcli_step "$letter" 1 "$value" 1
            elif ((i >= n)); then
                argopt=$letter
            else
                _qirtcli_step "$letter" 1 "${words[i]}" ""
            fi
        elif [[ $w == -?* ]]; then
            local j letters=${w#-} shorts
            shorts=_qirtcli_${mode}_short
            shorts=${!shorts}
            for ((j = 0; j < ${#letters}; j++)); do
                local c=${letters:j:1}
                [[ $c != ":" && $shorts == *"$c"* ]] || continue
                if [[ $shorts != *"$c:"* ]]; then
                    _qirtcli_step "$c" "" "" ""
                    continue
                elif ((j + 1 < ${#letters})); then
                    _qirtcli_step "$c" 1 "${letters:j+1}" 1
                elif ((i >= n)); then
                    argopt=$c
                else
                    _qirtcli_step "$c" 1 "${words[i]}" ""
                fi
                break
            done
        fi
    done

    if [[ -n $argopt ]]; then
        _qirtcli_values "$argopt"
        local k trim=$prefix$cur
        if [[ -n $breaks && $trim == *["$breaks"]* ]]; then
            trim=${trim%"${trim##*["$breaks"]}"}
        else
            trim=
        fi
        for k in "${!COMPREPLY[@]}"; do
            COMPREPLY[k]=$prefix${COMPREPLY[k]}
            COMPREPLY[k]=${COMPREPLY[k]#"$trim"}
        done
    elif [[ -z $at_value && ( -z $cur || $cur == -* ) ]]; then
        case $mode in
            main) COMPREPLY=($(compgen -W "$_qirtcli_main_offer" -- "$cur")) ;;
            ecn) COMPREPLY=($(compgen -W "$_qirtcli_ecn_offer" -- "$cur")) ;;
            np | rp)
                _qirtcli_params "$mode"
                COMPREPLY=($(compgen -W "$_qirtcli_offer" -- "$cur"))
                ;;
        esac
    fi
}

# _qirtcli_step LETTER HASARG VALUE INLINE: one option met while walking;
# HASARG is 1 for an option with an argument, VALUE that argument and INLINE
# 1 when it stood in the option's own word. Skips the argument's word (i of
# _qirtcli) and switches the mode; the mode "end" means that the rest of the
# line cannot be read as the tool would read it.
_qirtcli_step()
{
    case $mode:$1 in
        main:E)
            # The word taken as the argument is read again, as the first ECN option.
            mode=ecn
            [[ -n $4 ]] && mode=end
            return 0
            ;;
        ecn:s)
            # Likewise the first set-parameter; -s needs a protocol given before.
            case $protocol in
                np | rp) mode=$protocol ;;
                *) mode=end ;;
            esac
            [[ -n $4 ]] && mode=end
            return 0
            ;;
        ecn:p)
            # Only the first 9 characters count.
            case ${3:0:9} in
                R_ROCE_NP) protocol=np ;;
                R_ROCE_RP) protocol=rp ;;
                *) mode=end ;;
            esac
            ;;
        np:* | rp:*)
            _qirtcli_given+=$1
            ;;
    esac
    [[ -n $2 && -z $4 ]] && i=$((i + 1))
    return 0
}

complete -F _qirtcli qirtcli
