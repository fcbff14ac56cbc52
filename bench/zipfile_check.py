#!/usr/bin/env python3
"""The check a user would write by hand with Python's standard library:
read manifest.json, then hash every listed member as a stream and compare
its SHA-256 and size. Exit code 0 when all match, 1 otherwise.

    python3 bench/zipfile_check.py BUNDLE.zip
"""
import hashlib
import json
import sys
import zipfile


def main():
    bad = 0
    with zipfile.ZipFile(sys.argv[1]) as zf:
        manifest = json.loads(zf.read("manifest.json"))
        for entry in manifest["artifacts"]:
            digest = hashlib.sha256()
            size = 0
            with zf.open(entry["name"]) as member:
                while chunk := member.read(1 << 20):
                    digest.update(chunk)
                    size += len(chunk)
            if digest.hexdigest() != entry["sha256"] or size != entry["size"]:
                print("FAIL", entry["name"])
                bad += 1
    print("%d artifacts, %d bad" % (len(manifest["artifacts"]), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
