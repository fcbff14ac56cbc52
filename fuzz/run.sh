#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a while.
#   fuzz/run.sh smoke             every target for 20 seconds from the seeds alone,
#                                 with a fixed random seed (what CI runs)
#   fuzz/run.sh SECONDS [NAME...] the named targets (default: all) for SECONDS each
# Corpora grow in fuzz-build/corpus/NAME; crashes land in fuzz-build/crashes/NAME.
# A target with fuzz/NAME.dict runs with that dictionary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

seconds=${1:-smoke}
smoke=0
if [ "$seconds" = smoke ]; then
  smoke=1
  seconds=20
fi
shift || true

build=fuzz-build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DMORRA_BUILD_FUZZERS=ON -DMORRA_BUILD_TESTS=OFF -DMORRA_BUILD_BENCH=OFF \
  -DENABLE_ASAN=ON -DENABLE_UBSAN=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$f" _fuzzer.cpp)"); done
fi

"$build/fuzz/morra_fuzz_seeds" "$build/seeds" tests/data

status=0
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  extra=()
  if [ "$smoke" = 1 ]; then
    # A repeatable run: a fresh corpus and a fixed seed, as on a clean clone.
    corpus="$build/smoke-corpus/$name"
    rm -rf "$corpus"
    extra=(-seed=1)
  fi
  crashes="$build/crashes/$name"
  mkdir -p "$corpus" "$crashes" "$build/seeds/$name"
  echo "== fuzz $name for ${seconds}s"
  dirs=("$corpus" "$build/seeds/$name")
  [ -d "fuzz/regressions/$name" ] && dirs+=("fuzz/regressions/$name")
  [ -f "fuzz/$name.dict" ] && extra+=(-dict="fuzz/$name.dict")
  if ! "$build/fuzz/fuzz_$name" "${dirs[@]}" \
      -max_total_time="$seconds" -max_len=1048576 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$crashes/" -print_final_stats=1 "${extra[@]}" 2>"$build/fuzz-$name.log"; then
    echo "!! fuzz $name found a problem: see $build/fuzz-$name.log and $crashes"
    tail -40 "$build/fuzz-$name.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz-$name.log" | tr '\n' ' '
  echo
done
exit $status
