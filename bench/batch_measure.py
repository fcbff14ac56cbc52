#!/usr/bin/env python3
"""Times `morra-verify batch` over archives, as bench/run.sh asks.

    python3 bench/batch_measure.py MORRA-VERIFY OUTDIR RUNS

Makes (once, with bench/make_archive.py) OUTDIR/archive-10k, 10,000 small
packages each with a token and a proof, and OUTDIR/archive-20x64m, 20
packages of 64 MiB. Then, every command RUNS times interleaved:

  small packages: `batch --jobs 2` against `xargs -P2 -n1 morra-verify
  verify` over the same files and against a Python multiprocessing pool of
  zipfile + hashlib over each manifest (bench/zipfile_batch.py, 2 processes);
  the peak RSS of `batch --jobs 2` over the first 1,000 inputs (a list)
  against all 10,000;
  large packages: `batch --jobs 2` against the single-file throughput of
  `verify PACKAGE` on one of them, times the cores, both as it runs (on both
  cores) and pinned to one core with taskset.

Prints the median wall time, the ratio to `batch --jobs 2` and the peak RSS
(/usr/bin/time's %M; for a pipeline that of its largest process).
"""
import os
import statistics
import subprocess
import sys
import tempfile

from measure import run_once

HERE = os.path.dirname(os.path.abspath(__file__))


def make(out, name, args):
    path = os.path.join(out, name)
    if os.path.isdir(path):
        print("keep  %s" % name)
        return path
    print("make  %s" % name, flush=True)
    subprocess.run([sys.executable, os.path.join(HERE, "make_archive.py"), "packages"] + args[:1] + [path] + args[1:],
                   check=True)
    return path


def measure(rows, runs, timing):
    results = {label: [] for label, _, _ in rows}
    peaks = {label: 0 for label, _, _ in rows}
    failures = {}
    for _ in range(runs):
        for label, expect, command in rows:
            if label in failures:
                continue
            status, wall, rss = run_once(command, timing)
            if status != expect:
                failures[label] = "exit %d, expected %d" % (status, expect)
            results[label].append(wall)
            peaks[label] = max(peaks[label], rss)
    return {label: (statistics.median(times) if times else 0, peaks[label], failures.get(label))
            for label, times in results.items()}


def print_table(results, base, count):
    print("  %-46s %9s %9s %11s %11s" % ("command", "median", "/batch", "inputs/s", "peak RSS"))
    base_time = results[base][0]
    for label, (t, peak, failure) in results.items():
        if failure:
            print("  %-46s %s" % (label, failure))
            continue
        print("  %-46s %7.2f s %8.2fx %11.0f %7.1f MiB" % (label, t, t / base_time, count / t, peak / 1024))


def main():
    mv, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    small = make(out, "archive-10k", ["10000"])
    large = make(out, "archive-20x64m", ["20", str(64 << 20)])
    fd, timing = tempfile.mkstemp()
    os.close(fd)
    first = os.path.join(out, "archive-10k-first-1000.list")
    with open(first, "w") as f:
        zips = sorted(os.path.join(d, n) for d, _, names in os.walk(small) for n in names if n.endswith(".zip"))
        f.write("".join(p + "\n" for p in zips[:1000]))
    try:
        print("\nsmall packages: 10,000 of %d KiB on average, each with a token and a proof" %
              (sum(os.path.getsize(p) for p in zips) // len(zips) // 1024), flush=True)
        rows = [
            ("batch --jobs 2 ARCHIVE", 0, [mv, "batch", "--jobs", "2", small]),
            ("find | xargs -P2 -n1 morra-verify verify", 0,
             ["sh", "-c", 'find "$1" -name "*.zip" -print0 | xargs -0 -P2 -n1 "$2" verify', "sh", small, mv]),
            ("python3 multiprocessing zipfile+hashlib (2)", 0,
             [sys.executable, os.path.join(HERE, "zipfile_batch.py"), small, "2"]),
            ("batch --jobs 2 --from LIST (first 1,000)", 0, [mv, "batch", "--jobs", "2", "--from", first]),
        ]
        results = measure(rows, runs, timing)
        print_table({k: v for k, v in results.items() if "1,000" not in k}, "batch --jobs 2 ARCHIVE", 10000)
        t, peak, failure = results["batch --jobs 2 --from LIST (first 1,000)"]
        print("  %-46s %7.2f s %9s %11.0f %7.1f MiB" % ("batch --jobs 2 --from LIST (first 1,000)", t, "", 1000 / t,
                                                       peak / 1024) if not failure else failure)

        packages = sorted(os.path.join(d, n) for d, _, names in os.walk(large) for n in names if n.endswith(".zip"))
        size = sum(os.path.getsize(p) for p in packages)
        print("\nlarge packages: %d of %d MiB" % (len(packages), size // len(packages) >> 20), flush=True)
        # One verify keeps both cores busy (the digest beside the members),
        # so its throughput on one core is the one that scales with cores.
        rows = [("batch --jobs 2 ARCHIVE", 0, [mv, "batch", "--jobs", "2", large]),
                ("verify PACKAGE (one of them)", 0, [mv, "verify", packages[0]]),
                ("verify PACKAGE on one core (taskset -c 0)", 0, ["taskset", "-c", "0", mv, "verify", packages[0]])]
        results = measure(rows, runs, timing)
        batch_time, batch_peak, _ = results["batch --jobs 2 ARCHIVE"]
        cores = os.cpu_count() or 1
        print("  %-46s %7.2f s %8.0f MB/s %7.1f MiB" % ("batch --jobs 2 ARCHIVE", batch_time, size / 1e6 / batch_time,
                                                       batch_peak / 1024))
        for label in ("verify PACKAGE (one of them)", "verify PACKAGE on one core (taskset -c 0)"):
            single, single_peak, failure = results[label]
            if failure:
                print("  %-46s %s" % (label, failure))
                continue
            print("  %-46s %7.2f s %8.0f MB/s %7.1f MiB" % (label, single, os.path.getsize(packages[0]) / 1e6 / single,
                                                           single_peak / 1024))
            print("    batch against its throughput x %d cores: %.2f (1.00 = as fast; goal at least 0.90)" %
                  (cores, single * len(packages) / cores / batch_time))
    finally:
        os.remove(timing)


if __name__ == "__main__":
    main()
