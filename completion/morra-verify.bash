# bash completion for morra-verify                          -*- shell-script -*-
#
# Completes the command word, each command's flags and the files they take:
# .zip for the path arguments (and folders, which batch walks), .tsr for
# --tsr, .pem for --tsa-root, .ots for --ots and any file for --btc-headers,
# --btc-chain, --from, --resume and --lotl-signer, folders for
# --trusted-lists. The flags are read from the binary's
# own usage text (`morra-verify COMMAND -h`), so they always match the
# binary that is run.

_morra_verify_commands="verify verify-dossier timeline batch list-pinned version help"

# Prints the flags that "$1 $2 -h" lists, one per line, as --name.
_morra_verify_flags() {
    "$1" "$2" -h 2>&1 </dev/null |
        grep -oE '(^|[[:space:][])--?[a-z][a-z-]*' |
        sed -E 's/^[[:space:][]*-+/--/' |
        sort -u
}

# Adds the files whose names end in .$1 (in any letter case), and the
# directories, that start with $2.
_morra_verify_files() {
    local ext=$1 cur=$2 name
    local IFS=$'\n'
    local lower
    for name in $(compgen -f -- "$cur"); do
        lower=${name,,}
        if [[ -d $name ]]; then
            COMPREPLY+=("$name")
        elif [[ -z $ext || $lower == *."$ext" ]]; then
            COMPREPLY+=("$name")
        fi
    done
}

_morra_verify() {
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--tsr=file": the shell splits the word at "=".
    if [[ $cur == = ]]; then
        cur=""
    elif [[ $prev == = && $COMP_CWORD -ge 3 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    if ((COMP_CWORD == 1)); then
        local IFS=$' \t\n'
        COMPREPLY=($(compgen -W "$_morra_verify_commands" -- "$cur"))
        return 0
    fi
    command=${COMP_WORDS[1]}

    case $command in
        verify | verify-dossier | timeline | batch) ;;
        *) return 0 ;;
    esac
    type compopt &>/dev/null && compopt -o filenames 2>/dev/null || true

    case ${prev#--} in
        -tsr | tsr) _morra_verify_files tsr "$cur"; return 0 ;;
        -tsa-root | tsa-root) _morra_verify_files pem "$cur"; return 0 ;;
        -ots | ots) _morra_verify_files ots "$cur"; return 0 ;;
        -trusted-lists | trusted-lists)
            local IFS=$'\n'
            COMPREPLY=($(compgen -d -- "$cur"))
            return 0 ;;
        -lotl-signer | lotl-signer) _morra_verify_files "" "$cur"; return 0 ;;
        -btc-headers | btc-headers | -btc-chain | btc-chain | -from | from | -resume | resume)
            _morra_verify_files "" "$cur"; return 0 ;;
        -btc-block | btc-block | -btc-checkpoint | btc-checkpoint | -btc-min-depth | btc-min-depth | -jobs | jobs | \
            -shard | shard) return 0 ;;
    esac

    # Flags end at the first word that is not one, or after "--".
    local flagsEnded=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --) flagsEnded=1; break ;;
            =) ;;
            -*) ;;
            *)
                # A flag's value is no positional argument.
                case ${COMP_WORDS[i - 1]} in
                    --tsr | -tsr | --tsa-root | -tsa-root | --ots | -ots | --btc-headers | -btc-headers | \
                        --btc-block | -btc-block | --btc-chain | -btc-chain | --btc-checkpoint | -btc-checkpoint | \
                        --btc-min-depth | -btc-min-depth | --jobs | -jobs | --shard | -shard | --from | -from | \
                        --resume | -resume | --trusted-lists | -trusted-lists | --lotl-signer | -lotl-signer | =) ;;
                    *) flagsEnded=1 ;;
                esac
                ;;
        esac
        ((flagsEnded)) && break
    done

    if [[ $cur == -* && $flagsEnded -eq 0 ]]; then
        local IFS=$'\n'
        type compopt &>/dev/null && compopt +o filenames 2>/dev/null || true
        COMPREPLY=($(compgen -W "$(_morra_verify_flags "${COMP_WORDS[0]}" "$command")" -- "$cur"))
        return 0
    fi
    # verify and verify-dossier take one path; timeline and batch any number.
    if [[ $command != timeline && $command != batch && $flagsEnded -eq 1 ]]; then
        return 0
    fi
    _morra_verify_files zip "$cur"
    return 0
} &&
    complete -F _morra_verify morra-verify
