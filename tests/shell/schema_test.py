#!/usr/bin/env python3
"""Runs morra-verify with --json on every shipped sample and on failing cases
made from them, and batch over all of them, and validates each document (each
batch line) against the JSON Schema, so that the schema and the program
cannot drift apart.

Usage: schema_test.py MORRA_BINARY EXAMPLES_DIR SCHEMA
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import validate_json  # noqa: E402


def rezip(source, target, change):
    """Copies the zip at source to target; change(name, data) gives a member's
    new bytes, or None to leave the member out. Extra members: change's
    attribute 'extra', a list of (name, bytes)."""
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w") as dst:
        for info in src.infolist():
            data = change(info.filename, src.read(info.filename))
            if data is not None:
                dst.writestr(info, data)
        for name, data in getattr(change, "extra", []):
            dst.writestr(name, data)


def altered_page(name, data):
    return data + b"<!-- altered -->" if name == "page.html" else data


def text_over_bound(name, data):
    """text.txt one byte over the 32 MiB bound, the manifest updated to it."""
    import hashlib
    import json
    big = b"x" * (32 << 20) + b"\n"
    if name == "text.txt":
        return big
    if name == "manifest.json":
        manifest = json.loads(data)
        for entry in manifest["artifacts"]:
            if entry["name"] == "text.txt":
                entry["sha256"], entry["size"] = hashlib.sha256(big).hexdigest(), len(big)
        return json.dumps(manifest).encode()
    return data


def tampered_package(path, in_bundle=altered_page):
    """The bytes of the package at path with its bundle's members changed by
    in_bundle(name, data)."""

    def in_package(name, data):
        if name != "bundle.zip":
            return data
        out = io.BytesIO()
        with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(out, "w") as dst:
            for info in src.infolist():
                data = in_bundle(info.filename, src.read(info.filename))
                # A member grown large is deflated: the package stays small.
                dst.writestr(info, data, zipfile.ZIP_DEFLATED if len(data) > 1 << 20 else info.compress_type)
        return out.getvalue()

    out = io.BytesIO()
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(out, "w") as dst:
        for info in src.infolist():
            dst.writestr(info, in_package(info.filename, src.read(info.filename)))
    return out.getvalue()


def main(argv):
    binary, examples, schema_path = (os.path.abspath(a) for a in argv[1:4])
    import json
    with open(schema_path, encoding="utf-8") as handle:
        schema = json.load(handle)
    validate_json.Draft202012Validator.check_schema(schema)
    validators = {kind: validate_json.validator_for(schema, kind) for kind in validate_json.DEFINITIONS}

    scratch = tempfile.mkdtemp()
    try:
        ex = lambda name: os.path.join(examples, name)  # noqa: E731
        sc = lambda name: os.path.join(scratch, name)  # noqa: E731

        # Failing cases made from the samples.
        with open(sc("capture-2-altered.zip"), "wb") as handle:
            handle.write(tampered_package(ex("capture-2.zip")))
        with open(sc("capture-2-text-over-bound.zip"), "wb") as handle:
            handle.write(tampered_package(ex("capture-2.zip"), text_over_bound))
        with open(sc("not-a-package.zip"), "wb") as handle:
            handle.write(b"no zip at all")

        def dossier_change(name, data):
            if name.endswith("exhibit-2-wijziging.zip"):
                return tampered_package(ex("capture-2.zip"))
            return data
        dossier_change.extra = [("exhibits/exhibit-3-kapot.zip", b"no zip"), ("notes.txt", b"\xff\xfeodd")]
        rezip(ex("sample-dossier.zip"), sc("dossier-failing.zip"), dossier_change)
        rezip(ex("sample-dossier.zip"), sc("dossier-no-index.zip"),
              lambda name, data: None if name == "dossier-index.json" else data)

        # Trusted lists: an empty folder, and the real lists the tests ship.
        lists = sc("lists")
        os.mkdir(lists)
        real_lists = os.path.join(examples, os.pardir, "tests", "data", "trusted-lists")

        cases = [
            # (kind, expected exit code, arguments)
            ("verify", 0, ["verify", "--json", "--trusted-lists", lists, ex("sample-package.zip")]),
            ("verify", 1, ["verify", "--json", "--trusted-lists", real_lists, "--tsr", ex("sample-bundle.zip.tsr"),
                           "--require-qualified", ex("sample-bundle.zip")]),
            ("verify", 1, ["verify", "--json", "--trusted-lists", lists, "--require-qualified",
                           ex("sample-bundle.zip")]),
            ("dossier", 0, ["verify-dossier", "--json", "--trusted-lists", lists, ex("sample-dossier.zip")]),
            ("timeline", 1, ["timeline", "--json", "--trusted-lists", lists, "--require-qualified",
                             ex("capture-1.zip"), ex("capture-2.zip")]),
            ("batch", 1, ["batch", "--trusted-lists", lists, "--require-qualified", examples, scratch]),
            ("verify", 0, ["verify", "--json", ex("sample-bundle.zip")]),
            ("verify", 0, ["verify", "--json", "--tsr", ex("sample-bundle.zip.tsr"), "--tsa-root",
                           ex("demo-tsa-root.pem"), "--ots", ex("sample-bundle.zip.ots"), "--btc-headers",
                           ex("sample-blocks.txt"), ex("sample-bundle.zip")]),
            ("verify", 0, ["verify", "--json", "--btc-headers", ex("sample-blocks.txt"), ex("sample-package.zip")]),
            ("verify", 1, ["verify", "--json", "--at-token-time", "--require-pinned-tsa", "--ots-require-bitcoin",
                           ex("sample-package.zip")]),
            ("verify", 1, ["verify", "--json", sc("capture-2-altered.zip")]),
            ("dossier", 0, ["verify-dossier", "--json", ex("sample-dossier.zip")]),
            # The samples' block line confirms every exhibit; another root for
            # that block contradicts each one.
            ("dossier", 0, ["verify-dossier", "--json", "--btc-headers", ex("sample-blocks.txt"),
                            "--ots-require-bitcoin", ex("sample-dossier.zip")]),
            ("dossier", 1, ["verify-dossier", "--json", "--btc-block", "871234:" + "00" * 32,
                            "--ots-require-bitcoin", ex("sample-dossier.zip")]),
            ("dossier", 1, ["verify-dossier", "--json", sc("dossier-failing.zip")]),
            ("dossier", 1, ["verify-dossier", "--json", sc("dossier-no-index.zip")]),
            ("timeline", 0, ["timeline", "--json", ex("capture-3.zip"), ex("capture-1.zip"), ex("capture-2.zip")]),
            ("timeline", 0, ["timeline", "--json", "--btc-headers", ex("sample-blocks.txt"), ex("capture-3.zip"),
                             ex("capture-1.zip"), ex("capture-2.zip")]),
            ("timeline", 1, ["timeline", "--json", "--btc-block", "871234:" + "00" * 32, ex("capture-1.zip"),
                             ex("capture-2.zip")]),
            ("timeline", 1, ["timeline", "--json", "--require-pinned-tsa", ex("capture-1.zip"), ex("capture-2.zip")]),
            ("timeline", 1, ["timeline", "--json", ex("capture-1.zip"), sc("capture-2-altered.zip"),
                             ex("capture-3.zip"), sc("not-a-package.zip")]),
            # Every sample, the failing cases and the dossiers, one line each.
            ("batch", 1, ["batch", examples, scratch]),
            ("batch", 1, ["batch", "--tsa-root", ex("demo-tsa-root.pem"), "--btc-headers", ex("sample-blocks.txt"),
                          "--ots-require-bitcoin", "--require-pinned-tsa", examples, scratch]),
            ("timeline", 1, ["timeline", "--json", ex("capture-1.zip"), sc("capture-2-text-over-bound.zip"),
                             ex("capture-3.zip")]),
        ]
        failures = 0
        for kind, code, args in cases:
            run = subprocess.run([binary] + args, capture_output=True, text=True, cwd=examples)
            label = " ".join(os.path.basename(a) for a in args)
            found = []
            if run.returncode != code:
                found.append("exit code %d, want %d" % (run.returncode, code))
            if kind == "batch":
                # The summary line, and nothing else, goes to standard error.
                if not run.stderr.startswith("batch: ") or run.stderr.count("\n") != 1:
                    found.append("stderr: %r" % run.stderr)
                found += validate_json.line_problems(validators[kind], run.stdout)
            else:
                if run.stderr:
                    found.append("stderr: %r" % run.stderr)
                found += validate_json.problems(validators[kind], run.stdout)
            for message in found:
                print("FAIL: %s: %s" % (label, message))
            failures += bool(found)
        if failures:
            print("%d schema case(s) failed" % failures)
            return 1
        print("schema: %d documents valid" % len(cases))
        return 0
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
