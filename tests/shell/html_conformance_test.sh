#!/usr/bin/env bash
# Checks that HTML documents are conforming HTML5: html5lib's parser in strict
# mode (any parse error fails) and tidy without a warning.
# Usage: html_conformance_test.sh FILE...
set -euo pipefail
python=""
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import html5lib' 2>/dev/null; then python=$candidate; break; fi
done
if [[ -z $python ]]; then
    echo "FAIL: no python3 with html5lib (Debian package python3-html5lib)"
    exit 1
fi
command -v tidy >/dev/null || { echo "FAIL: tidy is not installed (Debian package tidy)"; exit 1; }
failures=0
for file in "$@"; do
    if ! "$python" -c 'import sys, html5lib; html5lib.HTMLParser(strict=True).parse(open(sys.argv[1], "rb"))' \
        "$file"; then
        echo "FAIL: html5lib (strict) rejects $file"
        failures=$((failures + 1))
    fi
    if ! tidy -errors -q "$file"; then
        echo "FAIL: tidy warns about $file"
        failures=$((failures + 1))
    fi
done
if ((failures > 0)); then exit 1; fi
echo "html conformance: $# document(s) clean"
