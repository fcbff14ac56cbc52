#!/usr/bin/env bash
# Times morra-verify on large bundles and packages, side by side with the
# tools a user would otherwise reach for, in one run:
#
#     bash bench/run.sh [OUTDIR]          (default: bench-out; RUNS=3)
#     HUGE=1 bash bench/run.sh            (adds a bare bundle with a 2 GiB member)
#
# Makes the inputs with bench/make_inputs.py when they are missing, builds
# morra-verify (Release) in build-bench/, then runs every command RUNS times
# and prints, per command, the best wall time, its ratio to morra-verify's
# bare-bundle time on the same input, and the highest peak resident set size
# seen over the runs (/usr/bin/time's %M: for a pipeline, that of its largest
# process). Ends with the line-difference benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-bench-out}
runs=${RUNS:-3}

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
cmake --build build-bench -j "$(nproc)" --target morra-verify linediff_bench >/dev/null
mv="$PWD/build-bench/morra-verify"

inputs=(stored-512m deflated-512m tiny-100k)
if [[ ${HUGE:-0} == 1 ]]; then
  python3 bench/make_inputs.py --huge "$out"
  inputs+=(stored-2g)
else
  python3 bench/make_inputs.py "$out"
fi

echo
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "best wall time of $runs runs; peak RSS = highest of the runs; warm page cache"
echo

timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
base=""

# measure LABEL EXPECTED-EXIT COMMAND...: runs the command $runs times.
measure() {
  local label=$1 expect=$2
  shift 2
  local best="" peak=0 status
  for ((i = 0; i < runs; i++)); do
    status=0
    /usr/bin/time -f '%e %M' -o "$timing" "$@" >/dev/null 2>&1 || status=$?
    if [[ $status -ne $expect ]]; then
      printf '  %-40s exit %d, expected %d\n' "$label" "$status" "$expect"
      if [[ -z $base ]]; then base=0; fi
      return
    fi
    read -r wall rss < <(tail -1 "$timing")
    if [[ -z $best ]] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
    if ((rss > peak)); then peak=$rss; fi
  done
  if [[ -z $base ]]; then base=$best; fi
  awk -v l="$label" -v t="$best" -v b="$base" -v m="$peak" 'BEGIN {
    ratio = b > 0 ? sprintf("%7.2fx", t / b) : "      -"
    printf "  %-40s %8.2f s %s %9.1f MiB\n", l, t, ratio, m / 1024
  }'
}

for name in "${inputs[@]}"; do
  bundle="$out/$name.zip"
  package="$out/$name-package.zip"
  printf '%s  (bundle %s MiB' "$name" "$(($(stat -c %s "$bundle") >> 20))"
  if [[ -f $package ]]; then printf ', package %s MiB' "$(($(stat -c %s "$package") >> 20))"; fi
  printf ')\n  %-40s %10s %8s %13s\n' command wall ratio "peak RSS"
  base=""
  measure "morra-verify verify --tsr --ots BUNDLE" 0 "$mv" verify --tsr "$bundle.tsr" --ots "$bundle.ots" "$bundle"
  if [[ -f $package ]]; then measure "morra-verify verify PACKAGE" 0 "$mv" verify "$package"; fi
  measure "morra-verify verify BUNDLE (manifest)" 0 "$mv" verify "$bundle"
  measure "python3 zipfile+hashlib over manifest" 0 python3 bench/zipfile_check.py "$bundle"
  measure "unzip -p BUNDLE | sha256sum" 0 sh -c 'unzip -p "$1" | sha256sum' sh "$bundle"
  measure "sha256sum BUNDLE" 0 sha256sum "$bundle"
  echo
done

echo "line differences (build-bench/bench/linediff_bench)"
build-bench/bench/linediff_bench
