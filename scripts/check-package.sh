#!/usr/bin/env bash
# Makes the Debian package in a configured and built build folder (default
# build) and checks it without installing it: its control fields and its
# file list, then the binary unpacked from it into a temporary folder runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

version=$(sed -nE 's/^project\(morra-verify VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "check-package: no project version in CMakeLists.txt" >&2; exit 1; }

rm -f "$build"/morra-verify_*.deb
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then
  printf '%s\n' "$log" >&2
  exit 1
fi
debs=("$build"/morra-verify_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check-package: want one .deb, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

fail() {
  echo "check-package: $deb: $*" >&2
  exit 1
}

dpkg-deb --info "$deb" >/dev/null
[ "$(dpkg-deb -f "$deb" Package)" = morra-verify ] || fail "package name is not morra-verify"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), want $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libssl3 libzip4 libutf8proc2 libxml2 libxmlsec1 libxmlsec1-openssl; do
  grep -qE "(^|, )${library//+/\\+}( |,|\$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"

# Exactly these files, nothing else (no tests, benchmarks or fuzzers).
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)
want=$(printf '%s\n' \
  ./usr/bin/morra-verify \
  ./usr/share/bash-completion/completions/morra-verify \
  ./usr/share/doc/morra-verify/README.md \
  ./usr/share/doc/morra-verify/copyright \
  ./usr/share/man/man1/morra-verify.1.gz \
  ./usr/share/morra-verify/verify-shard | sort)
[ "$files" = "$want" ] || fail "$(printf 'contents differ:\n%s\nwant:\n%s' "$files" "$want")"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg -x "$deb" "$unpacked"
binary=$unpacked/usr/bin/morra-verify
[[ "$("$binary" version)" == "morra-verify $version "* ]] || fail "version line does not name $version"
"$binary" list-pinned | grep -q '^pinned TSA roots shipped with this binary:$' || fail "list-pinned failed"
zcat "$unpacked/usr/share/man/man1/morra-verify.1.gz" | groff -man -ww -z 2>&1 | (! grep .) ||
  fail "the packed manual page makes groff warn"
bash -n "$unpacked/usr/share/bash-completion/completions/morra-verify" || fail "completion is no bash"
runner=$unpacked/usr/share/morra-verify/verify-shard
[ -x "$runner" ] && bash -n "$runner" || fail "verify-shard is no executable bash script"

echo "check-package: $deb is sound (Depends: $depends)"
