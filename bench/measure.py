#!/usr/bin/env python3
"""Times morra-verify beside a user's other tools, as bench/run.sh asks.

    python3 bench/measure.py MORRA-VERIFY OUTDIR RUNS

For each input in OUTDIR, every command runs RUNS times, interleaved (one run
of each command in turn, RUNS rounds), so that a slow minute of the machine
hits every command alike. Prints per command the median wall time, its ratio
to the Python zipfile+hashlib loop over the same bundle and to
`unzip -p | sha256sum`, and the highest peak RSS seen (/usr/bin/time's %M; for
a pipeline, that of its largest process). A command that exits otherwise than
expected is reported and left out.
"""
import os
import statistics
import subprocess
import sys
import tempfile


def input_rows(mv, out, name):
    bundle = os.path.join(out, name + ".zip")
    package = os.path.join(out, name + "-package.zip")
    rows = [("verify --tsr --ots BUNDLE", 0, [mv, "verify", "--tsr", bundle + ".tsr", "--ots", bundle + ".ots", bundle])]
    if os.path.exists(package):
        rows.append(("verify PACKAGE", 0, [mv, "verify", package]))
    rows += [
        ("verify BUNDLE (manifest only)", 0, [mv, "verify", bundle]),
        ("python3 zipfile+hashlib over manifest", 0, ["python3", "bench/zipfile_check.py", bundle]),
        ("unzip -p BUNDLE | sha256sum", 0, ["sh", "-c", 'unzip -p "$1" | sha256sum', "sh", bundle]),
        ("sha256sum BUNDLE", 0, ["sha256sum", bundle]),
    ]
    return bundle, package, rows


def run_once(command, timing):
    status = subprocess.call(["/usr/bin/time", "-f", "%e %M", "-o", timing] + command,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(timing) as f:
        wall, rss = f.read().split()[-2:]
    return status, float(wall), int(rss)


def measure(rows, runs, timing):
    results = {label: ([], 0, None) for label, _, _ in rows}
    for _ in range(runs):
        for label, expect, command in rows:
            times, peak, failure = results[label]
            if failure is not None:
                continue
            status, wall, rss = run_once(command, timing)
            if status != expect:
                failure = "exit %d, expected %d" % (status, expect)
            times.append(wall)
            results[label] = (times, max(peak, rss), failure)
    return results


def print_table(results, rows):
    medians = {label: statistics.median(r[0]) for label, r in results.items() if r[2] is None and r[0]}
    python = medians.get("python3 zipfile+hashlib over manifest")
    unzip = medians.get("unzip -p BUNDLE | sha256sum")
    print("  %-40s %9s %9s %9s %11s" % ("command", "median", "/python", "/unzip", "peak RSS"))
    for label, _, _ in rows:
        times, peak, failure = results[label]
        if failure is not None:
            print("  %-40s %s" % (label, failure))
            continue
        t = medians[label]
        ratio = lambda base: "%8.2fx" % (t / base) if base else "        -"
        print("  %-40s %7.2f s %s %s %7.1f MiB" % (label, t, ratio(python), ratio(unzip), peak / 1024))


def main():
    mv, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    names = [n for n in ("stored-512m", "deflated-512m", "tiny-100k", "stored-2g")
             if os.path.exists(os.path.join(out, n + ".zip"))]
    fd, timing = tempfile.mkstemp()
    os.close(fd)
    try:
        for name in names:
            bundle, package, rows = input_rows(mv, out, name)
            sizes = "bundle %d MiB" % (os.path.getsize(bundle) >> 20)
            if os.path.exists(package):
                sizes += ", package %d MiB" % (os.path.getsize(package) >> 20)
            print("%s  (%s)" % (name, sizes), flush=True)
            print_table(measure(rows, runs, timing), rows)
            print(flush=True)
        dossier = os.path.join(out, "dossier-10x64m.zip")
        if os.path.exists(dossier):
            rows = [("verify-dossier DOSSIER", 0, [mv, "verify-dossier", dossier]),
                    ("sha256sum DOSSIER", 0, ["sha256sum", dossier])]
            print("dossier-10x64m  (dossier %d MiB)" % (os.path.getsize(dossier) >> 20), flush=True)
            print_table(measure(rows, runs, timing), rows)
            print(flush=True)
    finally:
        os.remove(timing)


if __name__ == "__main__":
    main()
