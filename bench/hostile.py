#!/usr/bin/env python3
"""Makes small hostile inputs at the sizes that once cost minutes or
gigabytes, runs morra-verify on each once, and prints its wall time, peak
resident set size, exit code and first line of standard error.

    python3 bench/hostile.py MORRA-VERIFY [OUTDIR [WORD]]   (default: bench-out)

With WORD only the rows whose label holds it are made and run.

The inputs go to OUTDIR/hostile/ and are kept; remove the folder to remake
them. Each row must end within 10 s and 256 MiB. Needs python3 (standard
library only), openssl and /usr/bin/time.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_inputs as mk  # noqa: E402

MIB = 1 << 20


# ---- DER surgery on a time-stamp response ----------------------------------

def der_split(data):
    """The whole elements of a run of DER elements."""
    out, i = [], 0
    while i < len(data):
        first = data[i + 1]
        if first < 0x80:
            header, length = 2, first
        else:
            k = first & 0x7F
            header, length = 2 + k, int.from_bytes(data[i + 2:i + 2 + k], "big")
        out.append(data[i:i + header + length])
        i += header + length
    return out


def der_content(element):
    first = element[1]
    return element[2:] if first < 0x80 else element[2 + (first & 0x7F):]


def der(tag, content):
    n = len(content)
    if n < 0x80:
        return bytes([tag, n]) + content
    size = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(size)]) + size + content


def repeat_certs_and_signers(response, count):
    """The response with its first certificate and its first SignerInfo each
    repeated count times."""
    status, token = der_split(der_content(response))
    oid, wrapper = der_split(der_content(token))
    (signed,) = der_split(der_content(wrapper))
    fields = der_split(der_content(signed))
    cert = der_split(der_content(fields[3]))[0]
    signer = der_split(der_content(fields[-1]))[0]
    fields[3] = der(0xA0, cert * count)
    fields[-1] = der(0x31, signer * count)
    signed = der(0x30, b"".join(fields))
    token = der(0x30, oid + der(0xA0, signed))
    return der(0x30, status + token)


# ---- zips --------------------------------------------------------------------

def add(zf, name, data, deflate=True):
    info = zipfile.ZipInfo(name, date_time=mk.FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    info.external_attr = 0o100644 << 16
    zf.writestr(info, data)


def add_zeros(zf, name, size):
    info = zipfile.ZipInfo(name, date_time=mk.FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o100644 << 16
    info.file_size = size
    chunk = bytes(MIB)
    with zf.open(info, "w", force_zip64=size >= 1 << 31) as out:
        for _ in range(size // MIB):
            out.write(chunk)
        out.write(bytes(size % MIB))


def manifest(entries, captured_at="2026-11-01T10:00:00Z"):
    return json.dumps({"schema": "quillharbor.morra/manifest@v1", "sourceUrl": mk.SOURCE,
                       "capturedAt": captured_at, "artifacts": entries}).encode()


def small_bundle(path, files, captured_at="2026-11-01T10:00:00Z"):
    with zipfile.ZipFile(path, "w") as zf:
        add(zf, "manifest.json", manifest([{"name": n, "sha256": hashlib.sha256(d).hexdigest(), "size": len(d)}
                                           for n, d in files], captured_at))
        for name, data in files:
            add(zf, name, data)
    with open(path, "rb") as f:
        return f.read()


def costly_proof(digest):
    """Twenty hexlify and eight reverse, then an attestation: 107 bytes."""
    tree = b"\xf3" * 20 + b"\xf2" * 8 + b"\x00" + mk.BITCOIN_TAG + mk.varbytes(mk.varuint(mk.DEMO_BLOCK_HEIGHT))
    return mk.OTS_MAGIC + b"\x01\x08" + digest + tree


# ---- the inputs --------------------------------------------------------------

def make_token_package(path, work, count=80000):
    bundle = small_bundle(os.path.join(work, "b.zip"), [("page.html", b"<p>x</p>")])
    tsr = mk.ThrowAwayTSA(work).stamp(hashlib.sha256(bundle).digest())
    with zipfile.ZipFile(path, "w") as zf:
        add(zf, "bundle.zip", bundle, deflate=False)
        add(zf, "timestamp.tsr", repeat_certs_and_signers(tsr, count))


def make_small_token_package(path, work):
    """As many as fit in the token bound, so that the count bound ends it."""
    make_token_package(path, work, 15000)


def make_sidecar_package(path, work):
    bundle = small_bundle(os.path.join(work, "b.zip"), [("page.html", b"<p>x</p>")])
    with zipfile.ZipFile(path, "w", allowZip64=True) as zf:
        add(zf, "bundle.zip", bundle, deflate=False)
        add_zeros(zf, "timestamp.tsr", 1 << 30)
        add_zeros(zf, "bundle.zip.ots", 1 << 30)


def page_text(tag):
    lines, size, i = [], 0, 0
    while size < 32 * MIB - 64:
        line = b"regel %d %s\n" % (i, tag)
        if size + len(line) > 32 * MIB:
            break
        lines.append(line)
        size += len(line)
        i += 1
    return b"".join(lines)


def make_timeline_packages(paths, work):
    tsa = mk.ThrowAwayTSA(work)
    for n, path in enumerate(paths):
        bundle = small_bundle(os.path.join(work, "b.zip"), [("text.txt", page_text(b"v%d" % n))])
        digest = hashlib.sha256(bundle).digest()
        with zipfile.ZipFile(path, "w") as zf:
            add(zf, "bundle.zip", bundle, deflate=False)
            add(zf, "timestamp.tsr", tsa.stamp(digest))
            add(zf, "bundle.zip.ots", mk.ots_proof(digest, b"timeline-%d" % n))


def make_repeated_listing(path, work):
    big = 16 * MIB
    digest = hashlib.sha256(bytes(big)).hexdigest()
    with zipfile.ZipFile(path, "w") as zf:
        add(zf, "manifest.json", manifest([{"name": "big.bin", "sha256": digest, "size": big}] * 200))
        add_zeros(zf, "big.bin", big)


def make_many_entries(path, work):
    entry = {"name": "a", "sha256": "", "size": 0}
    one = len(json.dumps(entry)) + 2
    count = (64 * MIB - 200) // one
    with zipfile.ZipFile(path, "w") as zf:
        add(zf, "manifest.json", manifest([entry] * count))
        add(zf, "a", b"")


def make_costly_dossier(path, work):
    exhibits = []
    with zipfile.ZipFile(path, "w") as zf:
        for n in range(1, 201):
            bundle = small_bundle(os.path.join(work, "b.zip"), [("page.html", b"<p>%d</p>" % n)])
            digest = hashlib.sha256(bundle).digest()
            package = os.path.join(work, "p.zip")
            with zipfile.ZipFile(package, "w") as pz:
                add(pz, "bundle.zip", bundle, deflate=False)
                add(pz, "bundle.zip.ots", costly_proof(digest))
            name = "exhibit-%d-opname.zip" % n
            with open(package, "rb") as f:
                add(zf, "exhibits/" + name, f.read())
            exhibits.append({"Number": n, "Ref": "BW-%d" % n, "Source": mk.SOURCE,
                             "CapturedAt": "2026-11-01T10:00:00Z", "BundleSha256": digest.hex(), "Note": "",
                             "Package": name})
        index = {"dossier": {"ID": "D-HOSTILE", "Title": "t", "Description": "d", "Opgesteld": "o"},
                 "exhibits": exhibits}
        add(zf, "dossier-index.json", json.dumps(index).encode())


def make_expanding_index(path, work):
    """A dossier whose 64 MiB index of empty entries deflates to some 65 KB."""
    bundle = small_bundle(os.path.join(work, "b.zip"), [("page.html", b"<p>x</p>")])
    tsr = mk.ThrowAwayTSA(work).stamp(hashlib.sha256(bundle).digest())
    package = os.path.join(work, "p.zip")
    with zipfile.ZipFile(package, "w") as pz:
        add(pz, "bundle.zip", bundle, deflate=False)
        add(pz, "timestamp.tsr", tsr)
    count = (64 * MIB - 32) // 3
    with zipfile.ZipFile(path, "w") as zf:
        with open(package, "rb") as f:
            add(zf, "exhibit-1-opname.zip", f.read())
        add(zf, "dossier-index.json", b'{"exhibits":[' + b"{}," * (count - 1) + b"{}]}")


def make_many_captures(paths, work):
    """Sixteen captures whose texts inflate to just under 32 MiB each (the
    text bound), one line apart."""
    tsa = mk.ThrowAwayTSA(work)
    repeated = b"regel van zestien\n"
    half = (32 * MIB // len(repeated) - 4) // 2
    for n, path in enumerate(paths):
        text = repeated * half + b"versie %02d van zestien\n" % n + repeated * half
        bundle = small_bundle(os.path.join(work, "b.zip"), [("text.txt", text)])
        digest = hashlib.sha256(bundle).digest()
        with zipfile.ZipFile(path, "w") as zf:
            add(zf, "bundle.zip", bundle, deflate=False)
            add(zf, "timestamp.tsr", tsa.stamp(digest))


def long_lines_text(tag):
    """2,400 distinct lines of some 14 KB each: 32 MiB, within the text bound."""
    width = 32 * MIB // 2400
    lines = []
    for i in range(2400):
        head = b"%s regel %04d " % (tag, i)
        lines.append(head + b"x" * (width - len(head) - 1) + b"\n")
    return b"".join(lines)


def make_alternating_captures(paths, work):
    """Captures alternating two 32 MiB texts that share no line: every pair
    is a change of all 4,800 lines, within the exact table's cell bound."""
    tsa = mk.ThrowAwayTSA(work)
    texts = [long_lines_text(b"A"), long_lines_text(b"B")]
    for n, path in enumerate(paths):
        bundle = small_bundle(os.path.join(work, "b.zip"), [("text.txt", texts[n % 2])],
                              "2026-11-01T%02d:00:00Z" % n)
        digest = hashlib.sha256(bundle).digest()
        with zipfile.ZipFile(path, "w") as zf:
            add(zf, "bundle.zip", bundle, deflate=False)
            add(zf, "timestamp.tsr", tsa.stamp(digest))


def make_text_over_bound(paths, work):
    """Three captures, the middle one's text one byte over the 32 MiB bound."""
    tsa = mk.ThrowAwayTSA(work)
    texts = [b"een\n", b"x" * (32 * MIB) + b"\n", b"twee\n"]
    for n, path in enumerate(paths):
        bundle = small_bundle(os.path.join(work, "b.zip"), [("text.txt", texts[n])], "2026-11-01T%02d:00:00Z" % n)
        digest = hashlib.sha256(bundle).digest()
        with zipfile.ZipFile(path, "w") as zf:
            add(zf, "bundle.zip", bundle)
            add(zf, "timestamp.tsr", tsa.stamp(digest))


def make_hostile_lists(path, work):
    """A folder of trusted lists that would expand, nest or weigh without
    bound: a billion laughs, 100,000 nested elements, and 100 MB (sparse)."""
    os.makedirs(path, exist_ok=True)
    ns = 'xmlns="http://uri.etsi.org/02231/v2#"'
    entities = ['<!ENTITY lol "lol">'] + ['<!ENTITY lol%d "%s">' % (i, ("&lol%s;" % (i - 1 if i > 1 else "")) * 10)
                                          for i in range(1, 10)]
    with open(os.path.join(path, "laughs.xml"), "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE lolz [%s]>\n<TrustServiceStatusList %s>&lol9;'
                '</TrustServiceStatusList>\n' % ("".join(entities), ns))
    with open(os.path.join(path, "deep.xml"), "w") as f:
        f.write("<a>" * 100000 + "</a>" * 100000)
    with open(os.path.join(path, "big.xml"), "wb") as f:
        f.write(b"<TrustServiceStatusList %s>" % ns.encode())
        f.seek(100 << 20)
        f.write(b"</TrustServiceStatusList>")


def main():
    mv = sys.argv[1]
    out = os.path.join(sys.argv[2] if len(sys.argv) > 2 else "bench-out", "hostile")
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)  # noqa: E731
    timeline = [p("timeline-32m-a.zip"), p("timeline-32m-b.zip")]
    captures = [p("capture-%02d.zip" % n) for n in range(16)]
    alternating = [p("alternating-%d.zip" % n) for n in range(8)]
    over_bound = [p("over-bound-%d.zip" % n) for n in range(3)]
    inputs = [
        ("token of 80,000 certificates and SignerInfos", [p("token-80k.zip")], make_token_package,
         ["verify", p("token-80k.zip")]),
        ("token of 15,000 of each (within 16 MiB)", [p("token-15k.zip")], make_small_token_package,
         ["verify", p("token-15k.zip")]),
        ("sidecars inflating to 1 GiB each", [p("sidecars-1g.zip")], make_sidecar_package,
         ["verify", p("sidecars-1g.zip")]),
        ("timeline of two 32 MiB page texts", timeline, make_timeline_packages, ["timeline"] + timeline),
        ("one 16 MiB member listed 200 times", [p("listed-200x.zip")], make_repeated_listing,
         ["verify", p("listed-200x.zip")]),
        ("64 MiB manifest of tiny entries", [p("entries-64m.zip")], make_many_entries,
         ["verify", p("entries-64m.zip")]),
        ("dossier of 200 exhibits with costly proofs", [p("dossier-proofs.zip")], make_costly_dossier,
         ["verify-dossier", p("dossier-proofs.zip")]),
        ("dossier index expanding to 64 MiB", [p("index-64m.zip")], make_expanding_index,
         ["verify-dossier", p("index-64m.zip")]),
        ("timeline of 16 captures of 32 MiB texts", captures, make_many_captures, ["timeline"] + captures),
        ("timeline of 6 alternating 32 MiB texts", alternating,
         make_alternating_captures, ["timeline"] + alternating[:6]),
        ("timeline of 8 alternating 32 MiB texts", alternating,
         make_alternating_captures, ["timeline"] + alternating),
        ("timeline with a text 1 byte over its bound", over_bound, make_text_over_bound, ["timeline"] + over_bound),
        ("trusted lists: laughs, deep nesting, 100 MB", [p("hostile-lists")], make_hostile_lists,
         ["list-qualified", "--trusted-lists", p("hostile-lists")]),
    ]
    if len(sys.argv) > 3:
        inputs = [row for row in inputs if sys.argv[3] in row[0]]
    with tempfile.TemporaryDirectory() as work:
        for label, paths, make, _ in inputs:
            if not all(os.path.exists(x) for x in paths):
                print("make  %s" % label, flush=True)
                make(paths if len(paths) > 1 else paths[0], work)
    fd, timing = tempfile.mkstemp()
    os.close(fd)
    try:
        print("  %-46s %9s %9s %11s %5s  %s" % ("input", "size", "wall", "peak RSS", "exit", "first line of stderr"))
        for label, paths, _, args in inputs:
            run = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", timing, mv] + args,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            with open(timing) as f:
                wall, rss = f.read().split()[-2:]
            size = sum(os.path.getsize(x) for x in args if os.path.isfile(x))
            err = run.stderr.decode(errors="replace").splitlines()
            print("  %-46s %6d KB %7.2f s %7.1f MiB %5d  %s" % (label, size // 1000, float(wall), int(rss) / 1024,
                                                                run.returncode, err[0][:70] if err else ""),
                  flush=True)
    finally:
        os.remove(timing)


if __name__ == "__main__":
    main()
