# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for varnok-list: its options, the formats, a settings file.
_varnok_list()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --format)
            COMPREPLY=($(compgen -W 'table tsv json' -- "$cur"))
            return
            ;;
        --settings)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--all --new --count --waybar --mark-seen --format --settings
            --help --version' -- "$cur"))
    fi
}
complete -F _varnok_list varnok-list
