#!/usr/bin/env python3
"""Makes the sample files that the README's commands verify.

Everything here is a demonstration: a throw-away time-stamp authority made
for the samples (its root certificate is kept as demo-tsa-root.pem; its keys
are discarded), OpenTimestamps proofs built byte by byte whose bitcoin
attestations name a made-up block, and sample-blocks.txt, which lists that
block's Merkle root so that the offline confirmation has something to confirm.

Needs python3 and the openssl command. Run from anywhere:
    python3 examples/make_samples.py
"""
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_TIME = (2026, 11, 1, 10, 0, 0)
SOURCE = "https://www.voorbeeld.example/bekendmakingen"
DEMO_BLOCK_HEIGHT = 871234

OTS_MAGIC = bytes.fromhex("004f70656e54696d657374616d7073000050726f6f6600bf89e2e884e89294")
PENDING_TAG = bytes.fromhex("83dfe30d2ef90c8e")
BITCOIN_TAG = bytes.fromhex("0588960d73d71901")


def write_zip(path, members):
    with zipfile.ZipFile(path, "w") as zf:
        for name, data, compress in members:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
            info.external_attr = 0o100644 << 16
            zf.writestr(info, data)


def zip_bytes(members):
    with tempfile.NamedTemporaryFile(delete=False) as tmp:
        path = tmp.name
    try:
        write_zip(path, members)
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.unlink(path)


def bundle(captured_at, text, extra_line=""):
    page = ("<html><body><h1>Gemeente Voorbeeld</h1><pre>%s</pre></body></html>\n" % text).encode()
    response = json.dumps({
        "status": 200,
        "userAgent": "Mozilla/5.0 (X11; Linux x86_64) MorraCapture/1.4",
        "tlsCertificate": {
            "subject": "CN=www.voorbeeld.example",
            "issuer": "CN=Example Issuing CA, O=Example Trust",
            "validFrom": "2026-01-01T00:00:00Z",
            "validTo": "2027-01-01T00:00:00Z",
            "fingerprintSha256": "3f1c2e9a7b5d4c6e8f0a1b2c3d4e5f60718293a4b5c6d7e8f9011223344556677",
            "chainValidatedAtCapture": True,
        },
    }, indent=2).encode()
    artifacts = [("page.html", page), ("text.txt", text.encode()), ("response.json", response)]
    manifest = {
        "schema": "quillharbor.morra/manifest@v1",
        "sourceUrl": SOURCE,
        "capturedAt": captured_at,
        "artifacts": [{"name": n, "sha256": hashlib.sha256(d).hexdigest(), "size": len(d)} for n, d in artifacts],
    }
    members = [("manifest.json", json.dumps(manifest, indent=2).encode(), True)]
    members += [(n, d, True) for n, d in artifacts]
    return zip_bytes(members)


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


def ots_proof(data, nonce):
    """A proof over sha256(data): append a nonce, sha256, then a fork into a
    pending calendar entry and a bitcoin attestation. Returns the proof and
    the Merkle root (internal byte order) that the bitcoin branch commits to."""
    digest = hashlib.sha256(data).digest()
    msg = hashlib.sha256(digest + nonce).digest()
    tree = b"\xf0" + varbytes(nonce) + b"\x08"
    tree += b"\xff" + b"\x00" + PENDING_TAG + varbytes(varbytes(b"https://calendar.demo.example"))
    prefix = b"demo-block-" + nonce[:4]
    root = hashlib.sha256(prefix + msg).digest()
    tree += b"\xf1" + varbytes(prefix) + b"\x08" + b"\x00" + BITCOIN_TAG + varbytes(varuint(DEMO_BLOCK_HEIGHT))
    return OTS_MAGIC + b"\x01\x08" + digest + tree, root


class DemoTSA:
    def __init__(self, work):
        self.work = work
        ext = os.path.join(work, "tsa.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=critical,timeStamping\n")
        cfg = os.path.join(work, "ts.cnf")
        with open(cfg, "w") as f:
            f.write("[tsa]\ndefault_tsa=demo\n[demo]\nserial=%s/serial\nsigner_digest=sha256\n"
                    "default_policy=1.3.6.1.4.1.99999.1\ndigests=sha256\naccuracy=secs:1\n"
                    "ess_cert_id_alg=sha256\n" % work)
        with open(os.path.join(work, "serial"), "w") as f:
            f.write("01\n")
        self.cfg = cfg
        run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", self.p("root.key"), "-out", self.p("root.pem"), "-days", "36500",
             "-subj", "/CN=Morra Demo TSA Root/O=Quillharbor Demo"])
        run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", self.p("tsa.key"), "-out", self.p("tsa.csr"), "-subj", "/CN=Morra Demo TSA/O=Quillharbor Demo"])
        run(["openssl", "x509", "-req", "-in", self.p("tsa.csr"), "-CA", self.p("root.pem"), "-CAkey",
             self.p("root.key"), "-CAcreateserial", "-days", "36500", "-extfile", ext, "-out", self.p("tsa.pem")])

    def p(self, name):
        return os.path.join(self.work, name)

    def stamp(self, data):
        with open(self.p("data.bin"), "wb") as f:
            f.write(data)
        run(["openssl", "ts", "-query", "-data", self.p("data.bin"), "-sha256", "-cert", "-no_nonce",
             "-out", self.p("q.tsq")])
        run(["openssl", "ts", "-reply", "-config", self.cfg, "-queryfile", self.p("q.tsq"), "-signer",
             self.p("tsa.pem"), "-inkey", self.p("tsa.key"), "-chain", self.p("root.pem"), "-out", self.p("r.tsr")])
        with open(self.p("r.tsr"), "rb") as f:
            return f.read()


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def package(tsa, bundle_bytes, nonce):
    proof, root = ots_proof(bundle_bytes, nonce)
    members = [("bundle.zip", bundle_bytes, False), ("timestamp.tsr", tsa.stamp(bundle_bytes), False),
               ("bundle.zip.ots", proof, False), ("LEESMIJ.txt", b"Bewijspakket van een demo-capture.\n", True)]
    return zip_bytes(members), root


def out(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    work = tempfile.mkdtemp()
    try:
        tsa = DemoTSA(work)
        shutil.copy(tsa.p("root.pem"), os.path.join(HERE, "demo-tsa-root.pem"))

        text1 = "Gemeente Voorbeeld\nBekendmaking: de markt verhuist naar het plein.\nOpenbaar tot 1 december.\n"
        text2 = "Gemeente Voorbeeld\nBekendmaking: de markt verhuist naar de haven.\nOpenbaar tot 1 december.\n"
        text3 = text2 + "Bezwaar maken kan tot 15 december.\n"

        b1 = bundle("2026-11-01T10:00:00Z", text1)
        out("sample-bundle.zip", b1)
        out("sample-bundle.zip.tsr", tsa.stamp(b1))
        proof, root = ots_proof(b1, b"sample-bundle-00")
        out("sample-bundle.zip.ots", proof)
        # Explorer byte order (reversed), as a block explorer shows it.
        with open(os.path.join(HERE, "sample-blocks.txt"), "w") as f:
            f.write("# height merkleroot (demo block data for the samples)\n")
            f.write("%d %s\n" % (DEMO_BLOCK_HEIGHT, root[::-1].hex()))

        pkg1, root1 = package(tsa, b1, b"sample-bundle-00")
        assert root1 == root
        out("sample-package.zip", pkg1)

        # A timeline of three captures of the same page.
        captures = []
        for i, (when, text) in enumerate([("2026-11-01T10:00:00Z", text1), ("2026-11-08T10:00:00Z", text2),
                                          ("2026-11-15T10:00:00Z", text3)], start=1):
            b = b1 if i == 1 else bundle(when, text)
            pkg, _ = package(tsa, b, b"sample-bundle-00" if i == 1 else b"capture-%d-nonce" % i)
            out("capture-%d.zip" % i, pkg)
            captures.append((b, pkg))

        # A dossier of two exhibits with its index and a cover document.
        exhibits = [("exhibit-1-bekendmaking.zip", captures[0]), ("exhibit-2-wijziging.zip", captures[1])]
        index = {
            "dossier": {"ID": "D-2026-017", "Title": "Bekendmakingen markt Voorbeeld",
                        "Description": "Wijziging van de marktlocatie", "Opgesteld": "2026-11-20, J. Jansen"},
            "exhibits": [
                {"Number": n, "Ref": "BW-%d" % n, "Source": SOURCE,
                 "CapturedAt": ["2026-11-01T10:00:00Z", "2026-11-08T10:00:00Z"][n - 1],
                 "BundleSha256": hashlib.sha256(pair[0]).hexdigest(), "Note": note, "Package": name}
                for n, (name, pair), note in zip([1, 2], exhibits, ["Oorspronkelijke bekendmaking", "Gewijzigde locatie"])
            ],
        }
        members = [("dossier-index.json", json.dumps(index, indent=2).encode(), True),
                   ("bewijsdossier.pdf", b"%PDF-1.4\n% demo cover\n%%EOF\n", True)]
        members += [("exhibits/" + name, pair[1], False) for name, pair in exhibits]
        out("sample-dossier.zip", zip_bytes(members))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
