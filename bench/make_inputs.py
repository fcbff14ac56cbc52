#!/usr/bin/env python3
"""Makes the large inputs that bench/run.sh times.

Three bundles, each with a correct manifest.json:
  stored-512m    512 MiB of incompressible members, stored
  deflated-512m  512 MiB of text, deflated
  tiny-100k      100,000 tiny members, deflated
and, for each bundle NAME:
  NAME.zip       the bare bundle
  NAME.zip.tsr   an RFC 3161 token over the bundle, from a throw-away TSA
                 made here with the openssl command (its keys are discarded)
  NAME.zip.ots   an OpenTimestamps proof over the bundle's SHA-256, built
                 byte by byte (a pending and a bitcoin attestation naming a
                 made-up block)
  NAME-package.zip  an evidence package: bundle.zip stored, timestamp.tsr
                 and bundle.zip.ots
and a dossier:
  dossier-10x64m.zip  ten exhibit packages (stored), each holding a bundle
                 of 64 MiB of incompressible members with its token and
                 proof, with dossier-index.json and a cover document

The contents are deterministic (seeded); the tokens are not (fresh keys,
current time). Existing outputs are kept; remove the folder to remake them.
Needs python3 (standard library only) and openssl.

    python3 bench/make_inputs.py [--huge] [OUTDIR]      (default: bench-out)

--huge adds stored-2g: one incompressible stored member of 2 GiB + 1 byte,
bare bundle with its token and proof only (no package).
"""
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

MIB = 1 << 20
FIXED_TIME = (2026, 11, 1, 10, 0, 0)
SOURCE = "https://www.voorbeeld.example/bekendmakingen"
DEMO_BLOCK_HEIGHT = 871234

OTS_MAGIC = bytes.fromhex("004f70656e54696d657374616d7073000050726f6f6600bf89e2e884e89294")
PENDING_TAG = bytes.fromhex("83dfe30d2ef90c8e")
BITCOIN_TAG = bytes.fromhex("0588960d73d71901")


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- member contents: each a list of chunks, produced lazily -------------

def random_member(seed, size):
    """Incompressible bytes, in chunks of 1 MiB."""
    rng = random.Random(seed)
    left = size
    while left:
        n = min(left, MIB)
        yield rng.randbytes(n)
        left -= n


SYLLABLES = ["ge", "meen", "te", "be", "kend", "ma", "king", "markt", "plein", "ha", "ven", "raad", "be", "sluit",
             "ver", "gun", "ning", "straat", "weg", "bouw", "plan", "om", "ge", "ving", "wo", "nin", "gen", "per",
             "ceel", "bur", "ge", "mees", "ter", "wet", "hou", "ders", "in", "spraak", "be", "zwaar", "ter", "in",
             "zage", "open", "baar", "re", "gels", "ver", "keer", "bord", "park", "eer", "zo", "ne", "den", "dorp"]


def text_pool(seed, count):
    """count distinct blocks of about 1 MiB of word salad. Repeating a block
    1 MiB further on gains deflate nothing (its window is 32 KiB), so a
    member built from the pool compresses like ordinary prose: about 3 to 1."""
    rng = random.Random(seed)
    words = sorted({"".join(rng.choices(SYLLABLES, k=rng.randint(1, 4))) for _ in range(6000)})
    pool = []
    for _ in range(count):
        lines, size = [], 0
        while size < MIB:
            line = " ".join(rng.choices(words, k=rng.randint(6, 16))).capitalize() + ".\n"
            lines.append(line)
            size += len(line)
        pool.append("".join(lines).encode()[:MIB])
    return pool


def text_member(pool, seed, size):
    rng = random.Random(seed)
    left = size
    while left:
        block = pool[rng.randrange(len(pool))]
        n = min(left, len(block))
        yield block[:n]
        left -= n


# ---- zips ----------------------------------------------------------------

def write_bundle(path, members):
    """members: (name, size, chunk-generator factory, deflate?). The digests
    are taken while the members are written; manifest.json comes last, since
    only then are they known (readers find it by name, not by position)."""
    entries = []
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", allowZip64=True) as zf:
        for name, size, chunks, deflate in members:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
            info.external_attr = 0o100644 << 16
            info.file_size = size
            digest = hashlib.sha256()
            written = 0
            with zf.open(info, "w") as out:
                for chunk in chunks():
                    digest.update(chunk)
                    out.write(chunk)
                    written += len(chunk)
            assert written == size, (name, written, size)
            entries.append({"name": name, "sha256": digest.hexdigest(), "size": size})
        manifest = {
            "schema": "quillharbor.morra/manifest@v1",
            "sourceUrl": SOURCE,
            "capturedAt": "2026-11-01T10:00:00Z",
            "artifacts": entries,
        }
        info = zipfile.ZipInfo("manifest.json", date_time=FIXED_TIME)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o100644 << 16
        zf.writestr(info, json.dumps(manifest, indent=2).encode())
    os.replace(tmp, path)


def write_package(path, bundle_path, tsr, ots):
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", allowZip64=True) as zf:
        zf.write(bundle_path, "bundle.zip", compress_type=zipfile.ZIP_STORED)
        for name, data in (("timestamp.tsr", tsr), ("bundle.zip.ots", ots)):
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.external_attr = 0o100644 << 16
            zf.writestr(info, data)
    os.replace(tmp, path)


# ---- time anchors --------------------------------------------------------

def varuint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def varbytes(b):
    return varuint(len(b)) + b


def ots_proof(digest, nonce):
    """A proof over a SHA-256 digest: append a nonce, sha256, then a fork
    into a pending calendar entry and a bitcoin attestation."""
    tree = b"\xf0" + varbytes(nonce) + b"\x08"
    tree += b"\xff" + b"\x00" + PENDING_TAG + varbytes(varbytes(b"https://calendar.demo.example"))
    prefix = b"demo-block-" + nonce[:4]
    tree += b"\xf1" + varbytes(prefix) + b"\x08" + b"\x00" + BITCOIN_TAG + varbytes(varuint(DEMO_BLOCK_HEIGHT))
    return OTS_MAGIC + b"\x01\x08" + digest + tree


class ThrowAwayTSA:
    def __init__(self, work):
        self.work = work
        ext = self.p("tsa.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=critical,timeStamping\n")
        self.cfg = self.p("ts.cnf")
        with open(self.cfg, "w") as f:
            f.write("[tsa]\ndefault_tsa=bench\n[bench]\nserial=%s\nsigner_digest=sha256\n"
                    "default_policy=1.3.6.1.4.1.99999.1\ndigests=sha256\naccuracy=secs:1\n"
                    "ess_cert_id_alg=sha256\n" % self.p("serial"))
        with open(self.p("serial"), "w") as f:
            f.write("01\n")
        run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", self.p("root.key"), "-out", self.p("root.pem"), "-days", "3650",
             "-subj", "/CN=Bench TSA Root/O=morra-verify benchmarks"])
        run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", self.p("tsa.key"), "-out", self.p("tsa.csr"), "-subj", "/CN=Bench TSA/O=morra-verify benchmarks"])
        run(["openssl", "x509", "-req", "-in", self.p("tsa.csr"), "-CA", self.p("root.pem"), "-CAkey",
             self.p("root.key"), "-CAcreateserial", "-days", "3650", "-extfile", ext, "-out", self.p("tsa.pem")])

    def p(self, name):
        return os.path.join(self.work, name)

    def stamp(self, digest):
        run(["openssl", "ts", "-query", "-digest", digest.hex(), "-sha256", "-cert", "-no_nonce",
             "-out", self.p("q.tsq")])
        run(["openssl", "ts", "-reply", "-config", self.cfg, "-queryfile", self.p("q.tsq"), "-signer",
             self.p("tsa.pem"), "-inkey", self.p("tsa.key"), "-chain", self.p("root.pem"), "-out", self.p("r.tsr")])
        with open(self.p("r.tsr"), "rb") as f:
            return f.read()


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(4 * MIB):
            digest.update(chunk)
    return digest.digest()


# ---- the three inputs ----------------------------------------------------

def stored_members():
    sizes = [448 * MIB] + [16 * MIB] * 4
    names = ["media/recording.webm"] + ["media/screenshot-%d.png" % i for i in range(1, 5)]
    return [(n, s, (lambda s=s, i=i: random_member(1000 + i, s)), False)
            for i, (n, s) in enumerate(zip(names, sizes))]


def deflated_members():
    pool = text_pool(7, 32)
    sizes = [448 * MIB] + [16 * MIB] * 4
    names = ["text.txt"] + ["pages/page-%d.html" % i for i in range(1, 5)]
    return [(n, s, (lambda s=s, i=i: text_member(pool, 2000 + i, s)), True)
            for i, (n, s) in enumerate(zip(names, sizes))]


def tiny_members():
    rng = random.Random(3)
    members = []
    for i in range(100_000):
        line = ("item %06d: %s\n" % (i, " ".join(rng.choice(SYLLABLES) for _ in range(rng.randint(8, 30))))).encode()
        members.append(("items/%03d/%06d.txt" % (i // 1000, i), len(line), (lambda line=line: iter([line])), True))
    return members


def huge_members():
    size = 2048 * MIB + 1  # past 2 GiB, so the member carries zip64 sizes
    return [("media/recording.webm", size, (lambda: random_member(4000, size)), False)]


# (name, members, with a package)
INPUTS = [("stored-512m", stored_members, True), ("deflated-512m", deflated_members, True),
          ("tiny-100k", tiny_members, True)]
# Only with --huge: one member past 2 GiB, bare bundle only (its package
# would add another 2 GiB of disk and only show the package read whole).
HUGE = ("stored-2g", huge_members, False)


def dossier_member_sets():
    return [[("media/recording-%d.webm" % i, 64 * MIB, (lambda i=i: random_member(5000 + i, 64 * MIB)), False)]
            for i in range(1, 11)]


def write_dossier(path, exhibits):
    """exhibits: (package name, package path, bundle sha256 hex, number)."""
    index = {
        "dossier": {"ID": "D-BENCH-1", "Title": "Benchmark dossier", "Description": "Tien grote exhibits",
                    "Opgesteld": "2026-11-20, benchmark"},
        "exhibits": [{"Number": n, "Ref": "BW-%d" % n, "Source": SOURCE, "CapturedAt": "2026-11-01T10:00:00Z",
                      "BundleSha256": digest, "Note": "", "Package": name}
                     for name, _, digest, n in exhibits],
    }
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", allowZip64=True) as zf:
        for name, data in (("dossier-index.json", json.dumps(index, indent=2).encode()),
                           ("bewijsdossier.pdf", b"%PDF-1.4\n% bench cover\n%%EOF\n")):
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            zf.writestr(info, data)
        for name, package, _, _ in exhibits:
            zf.write(package, "exhibits/" + name, compress_type=zipfile.ZIP_STORED)
    os.replace(tmp, path)


def make_dossier(outdir, tsa_for):
    path = os.path.join(outdir, "dossier-10x64m.zip")
    if os.path.exists(path):
        print("keep  dossier-10x64m")
        return
    print("make  dossier-10x64m", flush=True)
    work = tempfile.mkdtemp(dir=outdir)
    try:
        exhibits = []
        for n, members in enumerate(dossier_member_sets(), start=1):
            bundle = os.path.join(work, "bundle-%d.zip" % n)
            write_bundle(bundle, members)
            digest = file_sha256(bundle)
            tsr = tsa_for().stamp(digest)
            ots = ots_proof(digest, hashlib.sha256(b"exhibit-%d" % n).digest()[:16])
            package = os.path.join(work, "exhibit-%d.zip" % n)
            write_package(package, bundle, tsr, ots)
            os.remove(bundle)
            exhibits.append(("exhibit-%d-opname.zip" % n, package, digest.hex(), n))
        write_dossier(path, exhibits)
    finally:
        shutil.rmtree(work)


def main():
    args = [a for a in sys.argv[1:] if a != "--huge"]
    outdir = args[0] if args else "bench-out"
    inputs = INPUTS + ([HUGE] if "--huge" in sys.argv[1:] else [])
    os.makedirs(outdir, exist_ok=True)
    work = tempfile.mkdtemp()
    try:
        tsa = None
        for name, members, with_package in inputs:
            bundle = os.path.join(outdir, name + ".zip")
            package = os.path.join(outdir, name + "-package.zip")
            outputs = [bundle, bundle + ".tsr", bundle + ".ots"] + ([package] if with_package else [])
            if all(os.path.exists(p) for p in outputs):
                print("keep  %s" % name)
                continue
            print("make  %s" % name, flush=True)
            write_bundle(bundle, members())
            digest = file_sha256(bundle)
            if tsa is None:
                tsa = ThrowAwayTSA(work)
                shutil.copy(tsa.p("root.pem"), os.path.join(outdir, "bench-tsa-root.pem"))
            tsr = tsa.stamp(digest)
            ots = ots_proof(digest, hashlib.sha256(name.encode()).digest()[:16])
            for path, data in ((bundle + ".tsr", tsr), (bundle + ".ots", ots)):
                with open(path, "wb") as f:
                    f.write(data)
            if with_package:
                write_package(package, bundle, tsr, ots)

        def tsa_for():
            nonlocal tsa
            if tsa is None:
                tsa = ThrowAwayTSA(work)
                shutil.copy(tsa.p("root.pem"), os.path.join(outdir, "bench-tsa-root.pem"))
            return tsa
        make_dossier(outdir, tsa_for)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
