#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build,
# an AddressSanitizer + UndefinedBehaviorSanitizer build and a ThreadSanitizer
# build, then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORRA_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
bash scripts/check-package.sh build

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENABLE_ASAN=ON -DENABLE_UBSAN=ON -DMORRA_WERROR=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE cluster

# The unit and end-to-end tests once more under ThreadSanitizer, for the work
# that runs on two threads (src/util/concurrency.hpp).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENABLE_TSAN=ON -DMORRA_WERROR=ON \
  -DMORRA_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target morra_tests morra-verify
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -E "^fuzz_replay" -LE cluster

if [ -x fuzz/run.sh ]; then
  bash fuzz/run.sh smoke
fi
