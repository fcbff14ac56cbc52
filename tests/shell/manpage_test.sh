#!/usr/bin/env bash
# Checks the manual page: groff reads it without a warning, and it names
# every command and every flag that the binary accepts (read from the
# binary's own usage texts, so a new flag without a word in the page fails).
# Usage: manpage_test.sh PAGE MORRA_BINARY
set -euo pipefail
page=$1
binary=$2
failures=0

warnings=$(groff -man -ww -z "$page" 2>&1) || { echo "FAIL: groff exited with $?"; failures=$((failures + 1)); }
if [[ -n $warnings ]]; then
    printf 'FAIL: groff -man -ww warns:\n%s\n' "$warnings"
    failures=$((failures + 1))
fi

# The page's source with roff's escapes for the hyphen and the
# no-hyphenation mark taken out, so "\%\-\-json" reads "--json".
text=$(sed -e 's/\\%//g' -e 's/\\-/-/g' -e 's/\\&//g' "$page")

# The commands: the page names each, and the binary knows each (a command
# it does not know ends in "unknown command").
for command in verify verify-dossier timeline batch list-pinned list-qualified version help; do
    if ! grep -qE "(^|[^a-z-])$command([^a-z-]|$)" <<<"$text"; then
        echo "FAIL: command $command is not in the page"
        failures=$((failures + 1))
    fi
    if "$binary" "$command" -h 2>&1 </dev/null | grep -q '^unknown command'; then
        echo "FAIL: the binary does not know the command $command"
        failures=$((failures + 1))
    fi
done

# The page's header names the version the binary reports.
version=$("$binary" version | awk '{ print $2 }')
if ! grep -q "^\.TH MORRA-VERIFY 1 \"[^\"]*\" \"morra-verify $version\"" "$page"; then
    echo "FAIL: the page's .TH line does not name version $version"
    failures=$((failures + 1))
fi

# Every flag each command lists in its usage text.
for command in verify verify-dossier timeline batch list-qualified; do
    set +e
    usage=$("$binary" "$command" -h 2>&1 </dev/null)
    status=$?
    set -e
    if [[ $status -ne 0 ]]; then
        echo "FAIL: $command -h exited with $status"
        failures=$((failures + 1))
    fi
    flags=$(grep -oE '(^|[[:space:][])--?[a-z][a-z-]*' <<<"$usage" | sed -E 's/^[[:space:][]*-+//' | sort -u)
    if [[ -z $flags ]]; then
        echo "FAIL: $command -h lists no flags"
        failures=$((failures + 1))
    fi
    for flag in $flags; do
        if ! grep -qE -- "--$flag([^a-z-]|$)" <<<"$text"; then
            echo "FAIL: $command flag --$flag is not in the page"
            failures=$((failures + 1))
        fi
    done
done

if ((failures > 0)); then
    echo "$failures manual page check(s) failed"
    exit 1
fi
echo "manual page: clean, every command and flag named"
