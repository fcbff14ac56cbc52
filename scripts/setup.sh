#!/usr/bin/env bash
# Installs every Debian package that building, testing and fuzzing need.
# Idempotent and non-interactive: packages already present are left alone.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libssl-dev libzip-dev libisal-dev zlib1g-dev nlohmann-json3-dev libgtest-dev
  clang-14 libclang-rt-14-dev
  openssl zip unzip libarchive-tools p7zip-full python3
  groff-base dpkg-dev file
  python3-jsonschema
  chromium poppler-utils python3-html5lib tidy
  libarchive-dev golang-go nodejs node-yazl libutf8proc-dev
  slurm-wlm munge jq
  libxml2-dev libxmlsec1-dev libxmlsec1-openssl
  mmdebstrap python3-yaml
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
