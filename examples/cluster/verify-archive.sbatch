#!/bin/bash
# Re-verifies an evidence archive as a Slurm job array: task I of N checks
# the inputs of shard I/N (`morra-verify batch --shard I/N`) and appends its
# JSON Lines to a file of its own. A task that is cancelled, preempted or
# requeued is simply run again: `--resume` skips what its file already holds.
#
#     sbatch --export=ALL,ARCHIVE=/srv/archive,RESULTS=/srv/audit/2026-12 verify-archive.sbatch
#
# Change --array to 0-(N-1) for N tasks (the shards are numbered from 0, so
# the array must be too, without gaps). Environment:
#     ARCHIVE       the archive folder, walked recursively (required)
#     RESULTS       where the task-I.jsonl files go (default: ./results)
#     MORRA_VERIFY  the program (default: morra-verify on PATH)
#     MORRA_FLAGS   more flags for every input, e.g. "--require-pinned-tsa"
# Merge and total the results as the README's "Auditing an archive" shows.
#SBATCH --job-name=verify-archive
#SBATCH --array=0-15
#SBATCH --cpus-per-task=2
#SBATCH --requeue
#SBATCH --output=verify-archive-%A_%a.log
set -euo pipefail

archive=${ARCHIVE:?set ARCHIVE to the archive folder}
results=${RESULTS:-results}
morra=${MORRA_VERIFY:-morra-verify}
task=${SLURM_ARRAY_TASK_ID:?run this script with sbatch as a job array}
tasks=${SLURM_ARRAY_TASK_COUNT:?run this script with sbatch as a job array}

mkdir -p "$results"
out="$results/task-$task.jsonl"
# A task killed while writing may leave a torn last line: cut it off, so
# that the lines this run appends each start a line of their own.
if [[ -s $out && -n $(tail -c 1 "$out") ]]; then
    truncate -s $(($(stat -c %s "$out") - $(tail -n 1 "$out" | wc -c))) "$out"
fi

# shellcheck disable=SC2086 # MORRA_FLAGS holds several words
status=0
"$morra" batch --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$task/$tasks" --resume "$out" \
    ${MORRA_FLAGS:-} "$archive" >>"$out" || status=$?
# Exit code 1 is the audit's finding (an input failed), not the task's
# failure; 2 (a usage error, an unreadable flag file) is.
((status <= 1)) || exit "$status"
