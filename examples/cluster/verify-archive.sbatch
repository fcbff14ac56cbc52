#!/bin/bash
# Re-verifies an evidence archive as a Slurm job array: task I of N checks
# the inputs of shard I/N (`morra-verify batch --shard I/N`) and appends its
# JSON Lines to a file of its own, through the package's shard runner
# (verify-shard). A task that is cancelled, preempted or requeued is simply
# run again: `--resume` skips what its file already holds. An input that
# fails is the audit's finding, not the task's failure: the task fails only
# for a usage error or an unreadable flag file.
#
#     sbatch --export=ALL,ARCHIVE=/srv/archive,RESULTS=/srv/audit/2026-12 verify-archive.sbatch
#
# Change --array to 0-(N-1) for N tasks (the shards are numbered from 0, so
# the array must be too, without gaps). Environment:
#     ARCHIVE       the archive folder, walked recursively (required)
#     RESULTS       where the task-I.jsonl files go (default: ./results)
#     MORRA_VERIFY  the program (default: morra-verify on PATH)
#     VERIFY_SHARD  the shard runner that the package installs (default:
#                   /usr/share/morra-verify/verify-shard; in the source
#                   tree, packaging/verify-shard)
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
runner=${VERIFY_SHARD:-/usr/share/morra-verify/verify-shard}
task=${SLURM_ARRAY_TASK_ID:?run this script with sbatch as a job array}
tasks=${SLURM_ARRAY_TASK_COUNT:?run this script with sbatch as a job array}

# shellcheck disable=SC2086 # MORRA_FLAGS holds several words
exec "$runner" "$archive" "$results" "$task" "$tasks" --jobs "${SLURM_CPUS_PER_TASK:-1}" ${MORRA_FLAGS:-}
