#!/usr/bin/env bash
# Runs the Kubernetes Job of examples/cluster/verify-archive-job.yaml as a
# cluster would, short of a container runtime: scripts/image.sh builds the
# image's root file system with mmdebstrap and a .deb packed from this build,
# and the Job's container command, read from the manifest and expanded as
# the kubelet does, runs in it with chroot for every completion index, the
# archive bind-mounted read-only and the results folder writable where the
# manifest mounts them. Over a generated archive (bench/make_archive.py
# mixed) the union of the indexes' outputs must be one `batch` run over the
# archive line for line (sorted): every input once, the same verdicts. Then
# one index is killed (SIGKILL) after a few lines and a torn one, and run
# again: `--resume` completes it, and the union is the same again.
#
# Usage: image_test.sh MORRA_BINARY SOURCE_DIR BUILD_DIR
# Exit 77 (skipped) when not run as root (mmdebstrap and chroot need it) or
# when mmdebstrap cannot reach a Debian mirror.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$(realpath "$2")
build_dir=$(realpath "$3")
manifest=$source_dir/examples/cluster/verify-archive-job.yaml

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: the image test builds a root file system and chroots into it, and must run as root"
    exit 77
fi
for tool in mmdebstrap cpack chroot mount umount findmnt python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
python3 -c 'import yaml' || { echo "FAIL: python3-yaml is missing (scripts/setup.sh installs it)"; exit 1; }

work=$(mktemp -d /tmp/morra-image.XXXXXX)
rootfs=$work/rootfs
killed_pid=""
cleanup() {
    set +e
    [[ -n $killed_pid ]] && kill -KILL -- "-$killed_pid" 2>/dev/null
    # Every mount below the root file system, the deepest first.
    findmnt -rn -o TARGET | grep -F "$rootfs/" | sort -r | while read -r target; do
        umount -l "$target"
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# The package of this build, and the root file system with it.
start=$SECONDS
cpack -G DEB -B "$work/pkg" --config "$build_dir/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(tail -n 5 "$work/cpack.log")"
deb=$(ls "$work"/pkg/morra-verify_*.deb)
if ! bash "$source_dir/scripts/image.sh" --rootfs "$rootfs" --deb "$deb" >"$work/image.log" 2>&1; then
    if grep -qE 'Failed to fetch|Could not resolve|Temporary failure resolving|Unable to connect|Network is unreachable' \
        "$work/image.log"; then
        echo "SKIP: mmdebstrap cannot reach a Debian mirror:"
        grep -m 3 -E 'Failed to fetch|Could not resolve|Temporary failure|Unable to connect|unreachable' "$work/image.log"
        exit 77
    fi
    tail -n 20 "$work/image.log"
    fail "scripts/image.sh --rootfs failed"
fi
echo "root file system: $(du -sh "$rootfs" | cut -f1) in $((SECONDS - start)) s"
[[ $(chroot "$rootfs" morra-verify version) == "$("$binary" version)" ]] ||
    fail "the root file system's morra-verify is not this build's"

# The Job as the manifest holds it: its completions, its mounts, and for
# each index the container's command and environment after the kubelet's
# $(VAR) expansion, as NUL-separated words: "env" NAME=VALUE... "argv" WORD...
python3 - "$manifest" >"$work/job.txt" <<'EOF'
import sys, yaml
job = yaml.safe_load(open(sys.argv[1]))
pod = job["spec"]["template"]["spec"]
(container,) = pod["containers"]
claims = {v["name"]: v for v in pod["volumes"]}
print("completions", job["spec"]["completions"])
for m in container.get("volumeMounts", []):
    assert m["name"] in claims, m
    print("mount", m["name"], m["mountPath"], "ro" if m.get("readOnly") else "rw")
EOF
cat >"$work/command.py" <<'EOF'
import re, sys, yaml
job = yaml.safe_load(open(sys.argv[1]))
(container,) = job["spec"]["template"]["spec"]["containers"]
env = {"JOB_COMPLETION_INDEX": sys.argv[2]}
for var in container.get("env", []):
    env[var["name"]] = var["value"]
def expand(word):
    # The kubelet's rule: $(NAME) of a known variable is its value, $$ is $,
    # anything else stays as written.
    return re.sub(r"\$\$|\$\(([A-Za-z_][A-Za-z0-9_]*)\)",
                  lambda m: "$" if m.group(0) == "$$" else env.get(m.group(1), m.group(0)), word)
words = ["env"] + [f"{k}={v}" for k, v in env.items()] + ["argv"]
words += [expand(w) for w in container.get("command", []) + container.get("args", [])]
sys.stdout.write("".join(w + "\0" for w in words))
EOF
shards=$(awk '$1 == "completions" { print $2 }' "$work/job.txt")
((shards >= 2)) || fail "the manifest has $shards completions"

mkdir -p "$work/results"
python3 "$source_dir/bench/make_archive.py" mixed 240 "$work/archive" >/dev/null
while read -r what name path mode; do
    [[ $what == mount ]] || continue
    case $name in
        archive) source=$work/archive ;;
        results) source=$work/results ;;
        *) fail "the manifest mounts a volume $name that the test does not know" ;;
    esac
    [[ $name != archive || $mode == ro ]] || fail "the manifest mounts the archive writable"
    mkdir -p "$rootfs$path"
    mount --bind "$source" "$rootfs$path"
    [[ $mode == ro ]] && mount -o remount,bind,ro "$rootfs$path"
done <"$work/job.txt"
findmnt -rn -o TARGET | grep -qF "$rootfs/" || fail "the manifest mounts nothing"
archive_path=$(awk '$1 == "mount" && $2 == "archive" { print $3 }' "$work/job.txt")

# The reference: one process over all of the archive, in the same place.
status=0
chroot "$rootfs" morra-verify batch --jobs 2 "$archive_path" >"$work/reference.jsonl" 2>"$work/reference.err" ||
    status=$?
[[ $status -eq 1 ]] || fail "batch over the archive exited with $status, want 1: $(cat "$work/reference.err")"
LC_ALL=C sort "$work/reference.jsonl" >"$work/reference.sorted"
inputs=$(wc -l <"$work/reference.sorted")
((inputs >= 240)) || fail "the reference has only $inputs lines"

# runIndex I [NAME=VALUE...]: the container of index I, in the root file
# system, with the image's PATH, the manifest's environment and any more.
runIndex() {
    local index=$1 words envs=() argv=() in_argv=0 word
    shift
    mapfile -d '' words < <(python3 "$work/command.py" "$manifest" "$index")
    for word in "${words[@]:1}"; do
        if [[ $in_argv -eq 0 && $word == argv ]]; then in_argv=1; continue; fi
        if ((in_argv)); then argv+=("$word"); else envs+=("$word"); fi
    done
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/ "${envs[@]}" "$@" \
        chroot "$rootfs" "${argv[@]}"
}
compareUnion() {
    cat "$work/results"/task-*.jsonl | LC_ALL=C sort >"$work/union.sorted"
    if ! cmp -s "$work/union.sorted" "$work/reference.sorted"; then
        diff "$work/union.sorted" "$work/reference.sorted" | cut -c1-200 | head -10
        fail "$1: the union of the indexes' outputs differs from the single-process output"
    fi
    local files
    files=$(ls "$work/results"/task-*.jsonl | wc -l)
    [[ $files -eq $shards ]] || fail "$1: $files outputs, want $shards"
}

# First run: every index, each its shard.
for ((index = 0; index < shards; index++)); do
    status=0
    runIndex "$index" >"$work/index-$index.log" 2>&1 || status=$?
    [[ $status -eq 0 ]] || fail "index $index exited with $status: $(tail -n 3 "$work/index-$index.log")"
done
compareUnion "first run"
echo "first run: $inputs inputs in $shards indexes, union equal to the single process"

# Second run of one index: its program lets the output through a line at a
# time and stalls after 4 lines and half of the fifth; the index is killed
# there, then run again as the manifest says.
killed=$(awk -F'task-|[.]jsonl' '{ print $2 }' <(wc -l "$work/results"/task-*.jsonl | sort -n | tail -n 2 | head -n 1))
[[ $(wc -l <"$work/results/task-$killed.jsonl") -gt 5 ]] || fail "no index has more than 5 lines"
rm "$work/results/task-$killed.jsonl"
cat >"$rootfs/tmp/stalling-morra-verify" <<'EOF'
#!/bin/bash
n=0
morra-verify "$@" | while IFS= read -r line; do
    n=$((n + 1))
    if ((n > 4)); then
        printf '%s' "${line:0:30}"
        exec sleep 300
    fi
    printf '%s\n' "$line"
done
EOF
chmod +x "$rootfs/tmp/stalling-morra-verify"
out=$work/results/task-$killed.jsonl
# In a process group of its own (job control), so that one kill ends all.
set -m
runIndex "$killed" MORRA_VERIFY=/tmp/stalling-morra-verify >"$work/killed.log" 2>&1 &
killed_pid=$!
set +m
for ((tenth = 0; tenth < 600; tenth++)); do
    [[ -s $out && $(grep -c '' "$out") -eq 5 && -n $(tail -c 1 "$out") ]] && break
    sleep 0.1
done
[[ -n $(tail -c 1 "$out" 2>/dev/null) ]] || fail "index $killed did not stall with a torn line: $(cat "$work/killed.log")"
kill -KILL -- "-$killed_pid"
wait "$killed_pid" 2>/dev/null || true
killed_pid=""
status=0
runIndex "$killed" >"$work/resumed.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "index $killed, run again, exited with $status: $(tail -n 3 "$work/resumed.log")"
grep -q '; 4 already recorded$' "$work/resumed.log" || fail "the second run did not resume: $(cat "$work/resumed.log")"
compareUnion "after the kill"
echo "second run: index $killed killed after 4 lines and a torn one, run again, resumed;" \
    "union equal to the single process"
echo "image: PASS in $((SECONDS - start)) s"
