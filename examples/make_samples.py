#!/usr/bin/env python3
"""Makes the sample files that the README's commands verify.

Everything here is a demonstration: a throw-away time-stamp authority made
for the samples (its root certificate is kept as demo-tsa-root.pem; its keys
are discarded), a small screenshot drawn as a PNG for each capture, and
OpenTimestamps proofs built byte by byte the way a calendar builds them: the
commitments of every sample bundle are the leaves of one Merkle tree, whose
root stands in one made-up block. Each proof walks from its bundle's digest
up that tree (append or prepend the sibling, then sha256) to the root, so
sample-blocks.txt, one line with that block's Merkle root, confirms every
sample: the bare bundle, the package, each dossier exhibit and each capture.

Needs python3 and the openssl command. Run from anywhere:
    python3 examples/make_samples.py
"""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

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


def png(width, height, pixel_rows):
    """A truecolour PNG of the given rows (each a bytes object of RGB
    triples), written with zlib and struct alone."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in pixel_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def screenshot(text):
    """A small picture of the captured page: a title bar, then one grey bar
    per line of its text, as long as the line, so each capture looks like
    its own text."""
    width, height = 240, 120
    white, title, ink, rule = (255, 255, 255), (32, 74, 135), (90, 90, 90), (200, 200, 200)
    canvas = [[white] * width for _ in range(height)]

    def box(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(height, y1)):
            for x in range(max(0, x0), min(width, x1)):
                canvas[y][x] = colour

    box(0, 0, width, 22, title)
    box(10, 8, 130, 14, white)
    box(0, 22, width, 23, rule)
    for i, line in enumerate(text.splitlines()[:8]):
        top = 32 + i * 12
        box(10, top, 10 + min(width - 20, 4 * len(line)), top + 6, ink)
    box(0, height - 1, width, height, rule)
    return png(width, height, [bytes(c for pixel in row for c in pixel) for row in canvas])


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
    artifacts = [("page.html", page), ("screenshot.png", screenshot(text)), ("text.txt", text.encode()),
                 ("response.json", response)]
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


def calendar_tree(bundles):
    """The proofs of all bundles the way a calendar makes them. Each bundle's
    commitment is sha256(sha256(bundle) + nonce), the message a calendar is
    sent; the distinct commitments are the leaves of one Merkle tree (an odd
    node is paired with itself, as in Bitcoin), whose root stands in the
    demo block. Returns the proof of each bundle (by its bytes) and the root
    in internal byte order."""
    distinct = []
    for data in bundles:
        if data not in distinct:
            distinct.append(data)
    leaves = [hashlib.sha256(hashlib.sha256(data).digest() + b"nonce-%d" % i).digest()
              for i, data in enumerate(distinct)]
    # paths[i]: the operations from leaf i up to the root.
    paths = [b"" for _ in leaves]
    level = [[i] for i in range(len(leaves))]  # the leaves under each node
    nodes = list(leaves)
    while len(nodes) > 1:
        if len(nodes) % 2:
            nodes.append(nodes[-1])
            level.append([])
        parents, under = [], []
        for left in range(0, len(nodes), 2):
            l, r = nodes[left], nodes[left + 1]
            for i in level[left]:
                paths[i] += b"\xf0" + varbytes(r) + b"\x08"  # append the right sibling, sha256
            for i in level[left + 1]:
                paths[i] += b"\xf1" + varbytes(l) + b"\x08"  # prepend the left sibling, sha256
            parents.append(hashlib.sha256(l + r).digest())
            under.append(level[left] + level[left + 1])
        nodes, level = parents, under
    root = nodes[0]
    proofs = {}
    for i, data in enumerate(distinct):
        digest = hashlib.sha256(data).digest()
        nonce = b"nonce-%d" % i
        # Append the nonce and hash: the commitment. A fork then keeps the
        # calendar's pending entry beside the path up to the block.
        tree = b"\xf0" + varbytes(nonce) + b"\x08"
        tree += b"\xff" + b"\x00" + PENDING_TAG + varbytes(varbytes(b"https://calendar.demo.example"))
        tree += paths[i] + b"\x00" + BITCOIN_TAG + varbytes(varuint(DEMO_BLOCK_HEIGHT))
        proofs[data] = OTS_MAGIC + b"\x01\x08" + digest + tree
        # The path must end at the root.
        msg = hashlib.sha256(digest + nonce).digest()
        rest = paths[i]
        while rest:
            op, n = rest[0], rest[1]
            arg, rest = rest[2:2 + n], rest[2 + n + 1:]
            msg = hashlib.sha256(msg + arg if op == 0xF0 else arg + msg).digest()
        assert msg == root
    return proofs, root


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


def package(tsa, bundle_bytes, proof):
    members = [("bundle.zip", bundle_bytes, False), ("timestamp.tsr", tsa.stamp(bundle_bytes), False),
               ("bundle.zip.ots", proof, False), ("LEESMIJ.txt", b"Bewijspakket van een demo-capture.\n", True)]
    return zip_bytes(members)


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

        times = ["2026-11-01T10:00:00Z", "2026-11-08T10:00:00Z", "2026-11-15T10:00:00Z"]
        # The sample bundle is also the first capture and the first exhibit.
        bundles = [bundle(when, text) for when, text in zip(times, [text1, text2, text3])]
        proofs, root = calendar_tree(bundles)

        b1 = bundles[0]
        out("sample-bundle.zip", b1)
        out("sample-bundle.zip.tsr", tsa.stamp(b1))
        out("sample-bundle.zip.ots", proofs[b1])
        # Explorer byte order (reversed), as a block explorer shows it.
        with open(os.path.join(HERE, "sample-blocks.txt"), "w") as f:
            f.write("# height merkleroot (demo block data for the samples)\n")
            f.write("%d %s\n" % (DEMO_BLOCK_HEIGHT, root[::-1].hex()))

        out("sample-package.zip", package(tsa, b1, proofs[b1]))

        # A timeline of three captures of the same page.
        captures = []
        for i, b in enumerate(bundles, start=1):
            pkg = package(tsa, b, proofs[b])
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
