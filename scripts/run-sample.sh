#!/usr/bin/env bash
# Installs what is missing, builds morra-verify and runs it on the shipped samples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target morra-verify

run() {
  echo "\$ morra-verify $*"
  ./build/morra-verify "$@" || echo "(exit code $?)"
  echo
}
run verify examples/sample-bundle.zip
