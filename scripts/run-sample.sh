#!/usr/bin/env bash
# Installs what is missing, builds morra-verify and runs it on the shipped samples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target morra-verify

bin="$PWD/build/morra-verify"
run() {
  echo "\$ morra-verify $*"
  "$bin" "$@" || echo "(exit code $?)"
  echo
}
cd examples
run verify sample-bundle.zip
run verify --tsr sample-bundle.zip.tsr --tsa-root demo-tsa-root.pem \
    --ots sample-bundle.zip.ots --btc-headers sample-blocks.txt sample-bundle.zip
run verify --btc-headers sample-blocks.txt sample-package.zip
# Without block data the Bitcoin anchors are the proofs' own claim (onbevestigd);
# sample-blocks.txt, one line for the one demo block, confirms every one of them
# (--ots-require-bitcoin makes the dossier show each exhibit's anchor).
run verify-dossier sample-dossier.zip
run verify-dossier --ots-require-bitcoin --btc-headers sample-blocks.txt sample-dossier.zip
run timeline capture-3.zip capture-1.zip capture-2.zip
run timeline --btc-headers sample-blocks.txt capture-3.zip capture-1.zip capture-2.zip
# Block data that gives the demo block another root contradicts the proof.
run verify --btc-block 871234:0000000000000000000000000000000000000000000000000000000000000000 sample-package.zip
run list-pinned

# The same reports as HTML documents, to open in a browser or print to PDF.
html_dir="$PWD/../build/sample-html"
mkdir -p "$html_dir"
html() {
  local name=$1 command=$2
  shift 2
  "$bin" "$command" --html "$@" >"$html_dir/$name.html" || true
}
html verify verify --tsr sample-bundle.zip.tsr --tsa-root demo-tsa-root.pem \
    --ots sample-bundle.zip.ots --btc-headers sample-blocks.txt sample-bundle.zip
html dossier verify-dossier --btc-headers sample-blocks.txt sample-dossier.zip
html timeline timeline --btc-headers sample-blocks.txt capture-3.zip capture-1.zip capture-2.zip
echo "HTML reports of the samples: $(cd "$html_dir" && pwd)/{verify,dossier,timeline}.html"
