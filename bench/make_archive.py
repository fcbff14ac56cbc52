#!/usr/bin/env python3
"""Makes evidence archives for `morra-verify batch`: folders of captures.

    python3 bench/make_archive.py mixed N OUTDIR
        N inputs of every kind an archive's keeper meets, in nested folders:
        packages (bundle.zip stored, bundle.zip.ots, some with a
        timestamp.tsr), bare bundles with both sidecars, with the proof
        only and with none, forged packages (a member altered after the
        manifest was written), bare bundles with a token over another
        bundle, truncated zips, files that are no zip, FIFOs named .zip;
        and beside them orphan sidecars, zips that are dossiers, a
        symbolic link and other files that are no input.
    python3 bench/make_archive.py packages N OUTDIR [SIZE]
        N packages of about SIZE bytes each (default a few KB: one small
        page), each with a token and a proof, 1000 to a folder.

Contents are seeded (deterministic) apart from the tokens, which a
throw-away TSA made here with the openssl command signs (its root is left
as OUTDIR/../NAME-tsa-root.pem for --tsa-root; its keys are discarded).
The output folder must not exist yet. Needs python3 and openssl.
"""
import hashlib
import io
import json
import multiprocessing
import os
import random
import shutil
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_inputs  # noqa: E402

FIXED_TIME = make_inputs.FIXED_TIME


def bundle_bytes(members, source=make_inputs.SOURCE):
    """A bundle zip in memory: members (name, bytes) stored, manifest.json last."""
    out = io.BytesIO()
    entries = []
    with zipfile.ZipFile(out, "w") as zf:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            zf.writestr(info, data)
            entries.append({"name": name, "sha256": hashlib.sha256(data).hexdigest(), "size": len(data)})
        manifest = {"schema": "quillharbor.morra/manifest@v1", "sourceUrl": source,
                    "capturedAt": "2026-11-01T10:00:00Z", "artifacts": entries}
        info = zipfile.ZipInfo("manifest.json", date_time=FIXED_TIME)
        info.compress_type = zipfile.ZIP_DEFLATED
        zf.writestr(info, json.dumps(manifest, indent=2).encode())
    return out.getvalue()


def zip_bytes(members):
    """A zip in memory of (name, bytes), stored."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.external_attr = 0o100644 << 16
            zf.writestr(info, data)
    return out.getvalue()


def page_members(rng, number, size):
    text = " ".join(rng.choice(make_inputs.SYLLABLES) for _ in range(max(8, size // 4)))[:size]
    html = "<html><body><h1>Bekendmaking %d</h1><p>%s</p></body></html>" % (number, text)
    return [("page.html", html.encode()), ("text.txt", text.encode()),
            ("meta/response.json", json.dumps({"status": 200, "n": number}).encode())]


def proof_for(bundle, number):
    digest = hashlib.sha256(bundle).digest()
    return make_inputs.ots_proof(digest, hashlib.sha256(b"nonce-%d" % number).digest()[:16])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Stamper:
    """Tokens from one throw-away TSA, made in a folder of its own."""

    def __init__(self, work=None):
        self.work = work or tempfile.mkdtemp()
        self.tsa = make_inputs.ThrowAwayTSA(self.work)

    def root_pem(self):
        with open(self.tsa.p("root.pem"), "rb") as f:
            return f.read()

    def stamp(self, data):
        return self.tsa.stamp(hashlib.sha256(data).digest())

    def close(self):
        shutil.rmtree(self.work)


def make_mixed(count, out):
    rng = random.Random(31)
    stamper = Stamper()
    try:
        for i in range(count):
            folder = os.path.join(out, "box-%d" % (i % 7), "shelf-%d" % ((i // 7) % 5))
            base = os.path.join(folder, "capture-%04d" % i)
            kind = i % 10
            bundle = bundle_bytes(page_members(rng, i, 200 + (i * 37) % 900))
            if kind in (0, 1, 2):  # a package; every third with a token
                members = [("bundle.zip", bundle), ("bundle.zip.ots", proof_for(bundle, i))]
                if i % 3 == 0:
                    members.append(("timestamp.tsr", stamper.stamp(bundle)))
                write(base + ".zip", zip_bytes(members))
            elif kind == 3:  # a bare bundle with both sidecars
                write(base + ".zip", bundle)
                write(base + ".zip.tsr", stamper.stamp(bundle))
                write(base + ".zip.ots", proof_for(bundle, i))
            elif kind == 4:  # a bare bundle with its proof only
                write(base + ".zip", bundle)
                write(base + ".zip.ots", proof_for(bundle, i))
            elif kind == 5:  # a bare bundle alone
                write(base + ".zip", bundle)
            elif kind == 6:  # forged: a member changed after the manifest was written
                forged = io.BytesIO()
                with zipfile.ZipFile(io.BytesIO(bundle)) as src, zipfile.ZipFile(forged, "w") as dst:
                    for info in src.infolist():
                        data = src.read(info.filename)
                        if info.filename == "page.html":
                            data = data.replace(b"Bekendmaking", b"Bekendmakinq")
                        dst.writestr(info, data)
                forged = forged.getvalue()
                write(base + ".zip", zip_bytes([("bundle.zip", forged), ("bundle.zip.ots", proof_for(forged, i))]))
            elif kind == 7:  # a bundle whose token is over another bundle
                write(base + ".zip", bundle)
                write(base + ".zip.tsr", stamper.stamp(bundle + b"other"))
            elif kind == 8:  # truncated
                package = zip_bytes([("bundle.zip", bundle), ("bundle.zip.ots", proof_for(bundle, i))])
                write(base + ".zip", package[: len(package) // 2])
            elif i % 20 == 9:  # a FIFO where a zip should be
                os.makedirs(folder, exist_ok=True)
                os.mkfifo(base + ".zip")
            else:  # no zip at all
                write(base + ".zip", b"PK\x03\x04 not really a zip\n")
        # Beside the captures: orphan sidecars, dossiers, and what is no input.
        write(os.path.join(out, "box-0", "lost-1.zip.tsr"), stamper.stamp(b"lost"))
        write(os.path.join(out, "box-1", "lost-2.zip.ots"), proof_for(b"lost", 2))
        write(os.path.join(out, "box-2", "shelf-0", "lost-3.ZIP.ots"), proof_for(b"lost", 3))
        index = json.dumps({"dossier": {"ID": "D-1"}, "exhibits": []}).encode()
        write(os.path.join(out, "box-3", "dossier-a.zip"), zip_bytes([("dossier-index.json", index)]))
        write(os.path.join(out, "dossier-b.zip"), zip_bytes([("dossier-index.json", index), ("cover.pdf", b"%PDF")]))
        write(os.path.join(out, "box-4", "README.txt"), b"not an input\n")
        os.makedirs(os.path.join(out, "box-5", "empty"), exist_ok=True)
        os.symlink("capture-0000.zip", os.path.join(out, "box-0", "shelf-0", "link-to-capture.zip"))
        write(os.path.join(os.path.dirname(os.path.abspath(out)), os.path.basename(out) + "-tsa-root.pem"),
              stamper.root_pem())
    finally:
        stamper.close()


_stamper = None


def _start_worker(work):
    """Each worker signs with a TSA of its own (every token is valid alone),
    made in a folder below work."""
    global _stamper
    _stamper = Stamper(tempfile.mkdtemp(dir=work))


def _package_in_worker(args):
    number, path, size = args
    rng = random.Random(number)
    if size > 64 * 1024:
        members = [("media/recording.webm", rng.randbytes(size)), ("page.html", b"<html>large</html>")]
    else:
        members = page_members(rng, number, size)
    bundle = bundle_bytes(members)
    write(path, zip_bytes([("bundle.zip", bundle), ("timestamp.tsr", _stamper.stamp(bundle)),
                           ("bundle.zip.ots", proof_for(bundle, number))]))


def make_packages(count, out, size):
    jobs = [(n, os.path.join(out, "folder-%03d" % (n // 1000), "capture-%06d.zip" % n), size) for n in range(count)]
    work = tempfile.mkdtemp()
    try:
        with multiprocessing.Pool(os.cpu_count() or 1, _start_worker, (work,)) as pool:
            for done, _ in enumerate(pool.imap_unordered(_package_in_worker, jobs, chunksize=16), start=1):
                if done % 1000 == 0:
                    print("  %d of %d" % (done, count), flush=True)
    finally:
        shutil.rmtree(work)


def main(argv):
    if len(argv) < 4 or argv[1] not in ("mixed", "packages"):
        sys.stderr.write(__doc__)
        return 2
    mode, count, out = argv[1], int(argv[2]), argv[3]
    os.makedirs(out)
    if mode == "mixed":
        make_mixed(count, out)
    else:
        make_packages(count, out, int(argv[4]) if len(argv) > 4 else 1500)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
