#!/usr/bin/env python3
"""The archive audit a user would write by hand with Python's standard
library: a multiprocessing pool over every package below a folder, each
read with zipfile, its bundle.zip opened in memory, every member the
manifest lists hashed and compared with its SHA-256 and size. No token or
proof is checked. Exit code 0 when every package's members match.

    python3 bench/zipfile_batch.py ARCHIVE PROCESSES
"""
import hashlib
import io
import json
import multiprocessing
import os
import sys
import zipfile


def check(path):
    try:
        with zipfile.ZipFile(path) as package:
            bundle = zipfile.ZipFile(io.BytesIO(package.read("bundle.zip")))
        manifest = json.loads(bundle.read("manifest.json"))
        for entry in manifest["artifacts"]:
            digest = hashlib.sha256()
            size = 0
            with bundle.open(entry["name"]) as member:
                while chunk := member.read(1 << 20):
                    digest.update(chunk)
                    size += len(chunk)
            if digest.hexdigest() != entry["sha256"] or size != entry["size"]:
                return False
        return True
    except Exception:  # noqa: BLE001 - any failure is a failed package
        return False


def paths(root):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith(".zip"):
                yield os.path.join(folder, name)


def main():
    root, processes = sys.argv[1], int(sys.argv[2])
    with multiprocessing.Pool(processes) as pool:
        results = list(pool.imap(check, paths(root), chunksize=32))
    bad = results.count(False)
    print("%d packages, %d bad" % (len(results), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
