#!/usr/bin/env bash
# Runs examples/cluster/verify-archive.sbatch (and through it the shard
# runner packaging/verify-shard) on a real one-node Slurm
# cluster started here: munged, slurmctld and slurmd with a generated
# slurm.conf in a temporary folder, on ports of their own, so that runs in
# parallel do not meet. Over a generated archive (bench/make_archive.py
# mixed) it checks that the union of the four tasks' outputs is the
# single-process `batch` output line for line (sorted): every input once,
# the same verdicts. A second run stalls one task halfway through its
# output, cancels it (scancel), requeues it (scontrol requeue) and lets
# --resume finish it; the union must again be the same.
#
# Usage: slurm_test.sh MORRA_BINARY SOURCE_DIR
# Exit 77 (skipped) when not run as root: the daemons must run as root.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$(realpath "$2")

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: the Slurm test starts munged, slurmctld and slurmd and must run as root"
    exit 77
fi
for tool in munged slurmctld slurmd sbatch squeue scancel scontrol sinfo python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/morra-slurm.XXXXXX)
chmod 755 "$work"
pids=()
jobs_started=()
cleanup() {
    set +e
    for job in "${jobs_started[@]}"; do scancel "$job" 2>/dev/null; done
    # Give the cancelled steps a moment to end before their daemons go.
    for _ in $(seq 50); do
        [[ -z $(squeue -h 2>/dev/null) ]] && break
        sleep 0.1
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in "$work"/slurmctld.log "$work"/slurmd.log "$work"/logs/*; do
        [[ -f $log ]] || continue
        echo "--- $log (last lines)"
        tail -n 15 "$log"
    done
    exit 1
}

# waitFor SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
waitFor() {
    local seconds=$1 what=$2
    shift 2
    for ((tenth = 0; tenth < seconds * 10; tenth++)); do
        "$@" && return 0
        sleep 0.1
    done
    fail "timed out after ${seconds}s waiting for $what"
}

# The archive and the reference: one process over all of it.
archive=$work/archive
python3 "$source_dir/bench/make_archive.py" mixed 240 "$archive" >/dev/null
status=0
"$binary" batch --jobs 2 "$archive" >"$work/reference.jsonl" 2>"$work/reference.err" || status=$?
[[ $status -eq 1 ]] || fail "batch over the archive exited with $status, want 1: $(cat "$work/reference.err")"
LC_ALL=C sort "$work/reference.jsonl" >"$work/reference.sorted"
inputs=$(wc -l <"$work/reference.sorted")
((inputs >= 240)) || fail "the reference has only $inputs lines"

# Ports nobody listens on now.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])')

# munge with a key of its own, on a socket of its own.
mkdir -m 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
munged -F -f --socket="$work/munge/socket" --key-file="$work/munge/munge.key" --pid-file="$work/munge/munged.pid" \
    --log-file="$work/munge/munged.log" --seed-file="$work/munge/seed" >"$work/munged.out" 2>&1 &
pids+=($!)
waitFor 10 "munged's socket" test -S "$work/munge/socket"

host=$(hostname -s)
mkdir -p "$work/state" "$work/spool" "$work/logs"
touch "$work/plugstack.conf"
cat >"$work/slurm.conf" <<EOF
ClusterName=morra$$
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
PlugStackConfig=$work/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MpiDefault=none
ReturnToService=2
KillWait=2
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=audit Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
pids+=($!)
nodeIdle() { [[ $(sinfo -h -o '%t' 2>/dev/null) == idle ]]; }
waitFor 60 "the node to come up idle" nodeIdle

# submit RESULTS [MORRA_VERIFY]: the job array of four tasks; prints its id.
submit() {
    sbatch --parsable --array=0-3 --cpus-per-task=1 --output="$work/logs/%A_%a.log" \
        --export="ALL,ARCHIVE=$archive,RESULTS=$1,MORRA_VERIFY=${2:-$binary},VERIFY_SHARD=$source_dir/packaging/verify-shard" \
        "$source_dir/examples/cluster/verify-archive.sbatch"
}
jobDone() { [[ -z $(squeue -h -j "$1" 2>/dev/null) ]]; }
# Every task of the job ended COMPLETED.
allCompleted() {
    local states
    states=$(scontrol -o show job "$1" | grep -o 'JobState=[A-Z_]*' | sort | uniq -c)
    [[ $(scontrol -o show job "$1" | grep -c 'JobState=COMPLETED') -eq 4 ]] || fail "job $1 ended: $states"
}
# compareUnion RESULTS: the tasks' lines, sorted, against the reference.
compareUnion() {
    cat "$1"/task-*.jsonl | LC_ALL=C sort >"$work/union.sorted"
    if ! cmp -s "$work/union.sorted" "$work/reference.sorted"; then
        echo "--- union of the tasks against the single process (paths only)"
        diff <(jq -r .path "$work/union.sorted") <(jq -r .path "$work/reference.sorted") | head -20
        diff "$work/union.sorted" "$work/reference.sorted" | cut -c1-200 | head -10
        fail "$2: the union of the task outputs differs from the single-process output"
    fi
    local files
    files=$(ls "$1"/task-*.jsonl | wc -l)
    [[ $files -eq 4 ]] || fail "$2: $files task outputs, want 4"
}

# First run: four tasks, each its shard.
job=$(submit "$work/run1")
jobs_started+=("$job")
waitFor 180 "job $job to end" jobDone "$job"
allCompleted "$job"
compareUnion "$work/run1" "first run"
for task in 0 1 2 3; do
    [[ -s $work/run1/task-$task.jsonl ]] || fail "task $task wrote nothing"
done
echo "first run: $inputs inputs in four shards, union equal to the single process"

# Second run: task 2 runs behind a wrapper that lets its output through a
# line at a time, each line in two halves, and stalls after 12 lines
# (in its first attempt only), so it is cancelled midway with a torn line.
stalled=2
cat >"$work/slow-morra.sh" <<EOF
#!/bin/bash
if [[ \$SLURM_ARRAY_TASK_ID == $stalled && \${SLURM_RESTART_COUNT:-0} == 0 ]]; then
    n=0
    "$binary" "\$@" | while IFS= read -r line; do
        n=\$((n + 1))
        if ((n > 12)); then
            printf '%s' "\${line:0:30}"
            exec sleep 300
        fi
        printf '%s\n' "\$line"
    done
    exit 0
fi
exec "$binary" "\$@"
EOF
chmod +x "$work/slow-morra.sh"
job=$(submit "$work/run2" "$work/slow-morra.sh")
jobs_started+=("$job")
tornOutput() { [[ -s $work/run2/task-$stalled.jsonl && -n $(tail -c 1 "$work/run2/task-$stalled.jsonl") ]]; }
waitFor 120 "task $stalled to stall midway" tornOutput
scancel "${job}_$stalled"
taskEnded() { scontrol -o show job "${job}_$stalled" | grep -q 'JobState=CANCELLED'; }
waitFor 60 "task $stalled to be cancelled" taskEnded
before=$(grep -c '' "$work/run2/task-$stalled.jsonl")
scontrol requeue "${job}_$stalled"
# A requeued job waits a while before it may start again; let it start now.
scontrol update jobid="${job}_$stalled" StartTime=now
waitFor 180 "job $job to end after the requeue" jobDone "$job"
allCompleted "$job"
compareUnion "$work/run2" "second run"
after=$(wc -l <"$work/run2/task-$stalled.jsonl")
((after > 12)) || fail "the requeued task wrote $after lines"
grep -q 'Restarts=1' <(scontrol -o show job "${job}_$stalled") || fail "task $stalled was not restarted"
echo "second run: task $stalled cancelled after $((before - 1)) lines and a torn one, requeued, resumed;" \
    "union equal to the single process"
echo "slurm: PASS"
