#!/usr/bin/env bash
# Builds the container image that examples/cluster/verify-archive-job.yaml
# runs, from Debian's own packages: mmdebstrap makes a minimal Debian 12 root
# file system (the Essential packages, which bring bash and coreutils, and
# the project's .deb with its libraries), and `podman import` or `buildah`
# turns it into localhost/morra-verify:VERSION. No base image is pulled from
# any container registry; packages come from the mirrors that this machine's
# apt uses.
#
#     bash scripts/image.sh                 # the .deb from scripts/package.sh, then the image
#     bash scripts/image.sh --rootfs DIR    # stop at the root file system, in DIR
#     bash scripts/image.sh --deb FILE ...  # use this .deb instead of building one
#
# Without podman or buildah it stops at build-image/rootfs.tar; then
# `podman build -f packaging/Containerfile -t morra-verify:VERSION build-image`
# (or docker build) makes the same image elsewhere.
# Run as root, or as a user with subordinate ids (mmdebstrap's unshare mode).
set -euo pipefail
cd "$(dirname "$0")/.."

rootfs=""
deb=""
while (($#)); do
    case $1 in
        --rootfs) rootfs=${2:?--rootfs needs a folder}; shift 2 ;;
        --deb) deb=${2:?--deb needs a .deb file}; shift 2 ;;
        *) echo "usage: scripts/image.sh [--rootfs DIR] [--deb FILE]" >&2; exit 2 ;;
    esac
done

version=$(sed -nE 's/^project\(morra-verify VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "image: no project version in CMakeLists.txt" >&2; exit 1; }
tag=localhost/morra-verify:$version

if [[ -z $deb ]]; then
    bash scripts/package.sh
    deb=$(ls build-release/morra-verify_"$version"_*.deb)
fi
[[ -f $deb ]] || { echo "image: no such .deb: $deb" >&2; exit 1; }
deb=$(realpath "$deb")
command -v mmdebstrap >/dev/null || { echo "image: mmdebstrap is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }

# The mirrors this machine's apt uses, so that the build works wherever apt
# does (with none, mmdebstrap takes Debian's default mirror).
mirrors=()
if [[ -f /etc/apt/sources.list ]] && grep -qE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list; then
    mirrors+=(/etc/apt/sources.list)
fi
for sources in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f $sources ]] && mirrors+=("$sources")
done

if [[ -n $rootfs ]]; then
    target=$rootfs
else
    mkdir -p build-image
    target=build-image/rootfs.tar
    rm -f "$target"
fi

# Essential packages only (no apt, no init), the .deb installed by apt with
# its dependencies; /usr merged by mmdebstrap's hook rather than by the
# usrmerge package, which would bring perl; manual pages, translations and documentation other than
# the copyright files left out. /archive and /results are where the Job
# mounts its two volumes.
mmdebstrap --variant=essential --mode=auto \
    --include="$deb" \
    --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
    --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
    --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    --customize-hook='mkdir -p "$1/archive" "$1/results"' \
    --customize-hook='chroot "$1" morra-verify version' \
    bookworm "$target" "${mirrors[@]}"

if [[ -n $rootfs ]]; then
    echo "image: root file system in $rootfs"
    exit 0
fi

path=PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
if command -v podman >/dev/null; then
    podman import --change "ENV $path" --change 'CMD ["/usr/bin/morra-verify", "help"]' "$target" "$tag"
elif command -v buildah >/dev/null; then
    buildah build --file packaging/Containerfile --tag "$tag" build-image
else
    echo "image: neither podman nor buildah is installed; the root file system is $target:"
    echo "    podman build -f packaging/Containerfile -t $tag build-image"
    exit 0
fi
echo "image: $tag"
