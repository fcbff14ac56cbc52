#!/usr/bin/env bash
# Installs what is missing, makes a Release build in build-release and packs
# it as a Debian package there (build-release/morra-verify_VERSION_ARCH.deb),
# then checks the package.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Warnings stay warnings here: g++ 12 at -O3 reports a false -Wrestrict in
# std::string's inlined code, and CI's -Werror builds cover the warnings.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORRA_WERROR=OFF \
  -DMORRA_BUILD_TESTS=OFF -DMORRA_BUILD_BENCH=OFF
cmake --build build-release -j "$(nproc)"
bash scripts/check-package.sh build-release
ls build-release/morra-verify_*.deb
