#!/usr/bin/env bash
# Drives the bash completion of morra-verify in a bash subprocess: sources
# the completion file, sets COMP_WORDS/COMP_CWORD as the shell would, calls
# the completion function and compares COMPREPLY (sorted) with the expected
# words.
# Usage: completion_test.sh COMPLETION_FILE MORRA_BINARY
set -euo pipefail
completion=$(realpath "$1")
binary=$(realpath "$2")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch bundle.zip package.ZIP token.tsr root.pem proof.ots blocks.txt notes.md
mkdir dir

# Completion functions run in the interactive shell, without errexit.
set +e
# shellcheck source=/dev/null
source "$completion"

failures=0
# check "EXPECTED WORDS" WORD...: the last word is the one being completed.
check() {
    local expected=$1
    shift
    COMP_WORDS=("$binary" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _morra_verify morra-verify "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
    if [[ $got != "$expected" ]]; then
        printf 'FAIL: words [%s]\n  want: %s\n  got:  %s\n' "$*" "$expected" "$got"
        failures=$((failures + 1))
    fi
}

# The flags each command accepts, as the binary lists them.
flags_of() {
    "$binary" "$1" -h 2>&1 | grep -oE '(^|[[:space:][])--?[a-z][a-z-]*' | sed -E 's/^[[:space:][]*-+/--/' |
        sort -u | tr '\n' ' ' | sed 's/ $//'
}
verify_flags=$(flags_of verify)
dossier_flags=$(flags_of verify-dossier)
timeline_flags=$(flags_of timeline)
batch_flags=$(flags_of batch)
for must in --jobs --shard --resume --from --null --tsa-root --require-pinned-tsa --at-token-time \
    --ots-require-bitcoin --btc-headers --btc-block --btc-chain --btc-checkpoint --btc-min-depth; do
    [[ " $batch_flags " == *" $must "* ]] || { echo "FAIL: batch -h lacks $must: $batch_flags"; failures=$((failures + 1)); }
done
for must in --json --tsr --tsa-root --ots --btc-headers --btc-block --btc-chain --btc-checkpoint --btc-min-depth \
    --require-pinned-tsa --ots-require-bitcoin; do
    [[ " $verify_flags " == *" $must "* ]] || { echo "FAIL: verify -h lacks $must: $verify_flags"; failures=$((failures + 1)); }
done

check "batch help list-pinned list-qualified timeline verify verify-dossier version" ""
check "list-pinned list-qualified" list-
check "verify verify-dossier version" ver
check "$verify_flags" verify -
check "$verify_flags" verify --
check "--tsa-root --tsr" verify --ts
check "$dossier_flags" verify-dossier --
check "$timeline_flags" timeline --
check "--allow-mixed-source" timeline --al
check "bundle.zip dir package.ZIP" verify ""
check "bundle.zip dir package.ZIP" verify --json ""
check "dir token.tsr" verify --tsr ""
check "token.tsr" verify --tsr tok
check "dir token.tsr" verify --tsr = ""
check "dir root.pem" verify --tsr token.tsr --tsa-root ""
check "dir proof.ots" verify -ots ""
check "blocks.txt bundle.zip dir notes.md package.ZIP proof.ots root.pem token.tsr" verify --ots proof.ots --btc-headers ""
check "" verify --btc-block ""
check "blocks.txt bundle.zip dir notes.md package.ZIP proof.ots root.pem token.tsr" verify --ots proof.ots --btc-chain ""
check "" verify --btc-checkpoint ""
check "" verify --btc-min-depth ""
check "bundle.zip dir package.ZIP" verify --btc-min-depth 7 --btc-chain blocks.txt ""
check "bundle.zip dir package.ZIP" verify --tsr token.tsr ""
check "" verify bundle.zip ""
check "" verify bundle.zip --
check "bundle.zip dir package.ZIP" verify-dossier ""
check "bundle.zip dir package.ZIP" timeline bundle.zip ""
check "$batch_flags" batch --
check "bundle.zip dir package.ZIP" batch ""
check "bundle.zip dir package.ZIP" batch --jobs 2 dir ""
check "" batch --jobs ""
check "" batch --shard ""
check "blocks.txt bundle.zip dir notes.md package.ZIP proof.ots root.pem token.tsr" batch --from ""
check "blocks.txt bundle.zip dir notes.md package.ZIP proof.ots root.pem token.tsr" batch --resume ""
check "dir root.pem" batch --tsa-root ""
check "" version ""
check "" list-pinned ""
check "--json --lotl-signer --trusted-lists" list-qualified --
check "dir" list-qualified --trusted-lists ""
check "blocks.txt bundle.zip dir notes.md package.ZIP proof.ots root.pem token.tsr" list-qualified --lotl-signer ""
check "" list-qualified --trusted-lists dir ""

registered=$(complete -p morra-verify)
if [[ $registered != "complete -F _morra_verify morra-verify" ]]; then
    echo "FAIL: complete -p morra-verify: $registered"
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "completion: all cases pass"
