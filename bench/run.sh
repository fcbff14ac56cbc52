#!/usr/bin/env bash
# Times morra-verify on large bundles and packages, side by side with the
# tools a user would otherwise reach for, in one run:
#
#     bash bench/run.sh [OUTDIR]          (default: bench-out; RUNS=5)
#     HUGE=1 bash bench/run.sh            (adds a bare bundle with a 2 GiB member)
#
# Makes the inputs with bench/make_inputs.py when they are missing, builds
# morra-verify (Release) in build-bench/, then runs every command RUNS times
# interleaved and prints, per command, the median wall time, its ratios to the
# Python zipfile+hashlib loop and to `unzip -p | sha256sum` on the same input,
# and the highest peak resident set size seen over the runs (bench/measure.py
# says how). Ends with the line-difference and header-chain benchmarks and the
# hostile inputs (bench/hostile.py: one run each, time and peak RSS).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-bench-out}
runs=${RUNS:-5}

# /usr/bin/time and unzip, from Debian, when missing.
missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
command -v unzip >/dev/null || missing+=(unzip)
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORRA_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target morra-verify linediff_bench btc_chain_bench >/dev/null
mv="$PWD/build-bench/morra-verify"

if [[ ${HUGE:-0} == 1 ]]; then
  python3 bench/make_inputs.py --huge "$out"
else
  python3 bench/make_inputs.py "$out"
fi

echo
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "median wall time of $runs interleaved runs; peak RSS = highest of the runs; warm page cache"
echo
python3 bench/measure.py "$mv" "$out" "$runs"

echo "archives (bench/batch_measure.py: batch against xargs and a Python pool; BATCH_RUNS=3)"
python3 bench/batch_measure.py "$mv" "$out" "${BATCH_RUNS:-3}"
echo

echo "line differences (build-bench/bench/linediff_bench)"
build-bench/bench/linediff_bench

echo
echo "bitcoin header chain (build-bench/bench/btc_chain_bench)"
build-bench/bench/btc_chain_bench

echo "hostile inputs (bench/hostile.py; each must end within 10 s and 256 MiB)"
python3 bench/hostile.py "$mv" "$out"
