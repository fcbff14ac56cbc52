#!/usr/bin/env bash
# Checks the README's usage blocks: for each command with a usage text, the
# first line that `morra-verify COMMAND --help` prints stands, byte for byte,
# as a line of a fenced code block of the README.
# Usage: readme_usage_test.sh README MORRA_BINARY
set -euo pipefail
readme=$1
binary=$2
failures=0

# The lines inside ``` fences, each on its own.
fenced=$(awk '/^```/ { inside = !inside; next } inside' "$readme")

for command in verify verify-dossier timeline batch; do
    set +e
    help=$("$binary" "$command" --help 2>&1 </dev/null)
    status=$?
    set -e
    usage=$(head -n 1 <<<"$help")
    if [[ $status -ne 0 || $usage != "usage: morra-verify $command "* ]]; then
        echo "FAIL: $command --help exited with $status and began: $usage"
        failures=$((failures + 1))
        continue
    fi
    if ! grep -qxF -- "$usage" <<<"$fenced"; then
        printf 'FAIL: the README has no fenced line equal to the usage of %s:\n%s\n' "$command" "$usage"
        failures=$((failures + 1))
    fi
done

if ((failures > 0)); then
    echo "$failures README usage check(s) failed"
    exit 1
fi
echo "README usage blocks: each command's usage line as the program prints it"
