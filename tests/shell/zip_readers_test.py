#!/usr/bin/env python3
"""Zip archives that other readers read otherwise, and archives that ordinary
tools write, end to end through the built binary.

attacks: each hostile archive is refused with its message (exit code, standard
output and standard error compared exactly), and another reader (Python's
zipfile, unzip -p, or bsdtar reading the archive front to back from a pipe,
as streaming readers do) gets bytes other than the genuine ones from it, so
the case is a real attack. A zip64 archive and an archive comment verify.

tools: the same bundle written by Python's zipfile, Info-ZIP zip, bsdtar and
7-Zip verifies with the report of the reference archive; bundles (with a
UTF-8 name) and packages written by Go's archive/zip, node's yazl and Java's
ZipOutputStream (tests/shell/zip_writers) verify with the reports of
reference archives of the same members.

extract: bundles of two members whose names a table builds from the parts
that extractors clean up (".", "..", empty components, "\\", trailing dots and
spaces, letter case, NFC against NFD, names without the UTF-8 flag read as
CP437), each listed in the manifest with its own digest. Every bundle that
verifies is extracted by bsdtar (C and UTF-8 locales), unzip, 7z and Python's
zipfile: each member must come out as one file of its own holding its bytes.
Sound names of the same kinds verify.

Usage: zip_readers_test.py MORRA_BINARY attacks|tools|extract
"""
import bz2
import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

BINARY, TABLE = os.path.abspath(sys.argv[1]), sys.argv[2]

PAGE = b"".join(b"<p>line %d of the captured page</p>\n" % i for i in range(300))
FORGED = b"".join(b"<p>line %d of another page</p>\n" % i for i in range(300))
TEXT = b"the captured text\n"


def manifest(files):
    return json.dumps({
        "schema": "quillharbor.morra/manifest@v1",
        "sourceUrl": "https://example.org/page",
        "capturedAt": "2026-11-01T10:00:00Z",
        "artifacts": [{"name": n, "sha256": hashlib.sha256(d).hexdigest(), "size": len(d)} for n, d in files],
    }).encode()


GENUINE_FILES = [("page.html", PAGE), ("text.txt", TEXT)]
MANIFEST = manifest(GENUINE_FILES)


# A zip written field by field, so that every record can be made to lie.
def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Member:
    def __init__(self, name, data, method=0, **local):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.data = data
        self.method = method
        self.payload = {0: lambda d: d, 8: deflate, 12: bz2.compress}[method](data)
        self.crc = zlib.crc32(data)
        self.flags = 0
        self.local = local  # fields of the local header that differ: flags, method, crc, csize, usize
        self.after = b""    # bytes after the data (a data descriptor)
        self.local_extra = b""
        self.central_extra = b""
        self.made_by = 0x031e  # Unix
        self.attributes = 0o100644 << 16


def local_record(m, zip64=False):
    l = m.local
    csize, usize = l.get("csize", len(m.payload)), l.get("usize", len(m.data))
    extra = m.local_extra
    if zip64:
        extra += struct.pack("<HHQQ", 1, 16, usize, csize)
        csize = usize = 0xFFFFFFFF
    return struct.pack("<IHHHHHIIIHH", 0x04034b50, 45 if zip64 else 20, l.get("flags", m.flags),
                       l.get("method", m.method), 0, 0x21, l.get("crc", m.crc), csize, usize, len(m.name),
                       len(extra)) + m.name + extra + m.payload + m.after


def central_record(m, offset, zip64=False):
    csize, usize, extra = len(m.payload), len(m.data), m.central_extra
    if zip64:
        extra += struct.pack("<HHQQQ", 1, 24, usize, csize, offset)
        csize = usize = offset = 0xFFFFFFFF
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, m.made_by, 45 if zip64 else 20, m.flags, m.method, 0, 0x21,
                       m.crc, csize, usize, len(m.name), len(extra), 0, 0, 0, m.attributes,
                       offset) + m.name + extra


def end_record(count, size, offset, comment=b""):
    return struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, count, count, size, offset, len(comment)) + comment


def write_zip(members, comment=b"", zip64=False, records=None):
    """The archive; records, when given, is the list of local records in
    file order (default: each member's own, in order)."""
    out, offsets = b"", []
    for m in members:
        offsets.append(len(out))
        out += local_record(m, zip64)
    if records is not None:
        out, offsets, cursor = b"".join(records), [], 0
        for m in members:
            offsets.append(out.index(local_record(m, zip64), cursor))
            cursor = offsets[-1] + 1
    directory = b"".join(central_record(m, o, zip64) for m, o in zip(members, offsets))
    at = len(out)
    out += directory
    if zip64:
        z64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, len(members), len(members), len(directory), at)
        out += struct.pack("<IIQI", 0x07064b50, 0, z64, 1)
        return out + end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, comment)
    return out + end_record(len(members), len(directory), at, comment)


def genuine_members(page_method=0):
    return [Member("manifest.json", MANIFEST), Member("page.html", PAGE, page_method), Member("text.txt", TEXT)]


GENUINE = write_zip(genuine_members())
FORGED_BUNDLE = write_zip([Member("manifest.json", manifest([("page.html", FORGED), ("text.txt", TEXT)])),
                           Member("page.html", FORGED), Member("text.txt", TEXT)])


def py_zip(entries, compression=zipfile.ZIP_STORED):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", compression) as z:
        for name, data, *method in entries:
            z.writestr(name, data, compress_type=method[0] if method else None)
    return b.getvalue()


# Readers other than this program.
def python_reads(name):
    def read(path):
        with zipfile.ZipFile(path) as z:
            return z.read(name)
    return read


def unzip_reads(name):
    return lambda path: subprocess.run(["unzip", "-p", path, name], capture_output=True).stdout


def seekable_reads(name):
    """bsdtar reading a file takes the central directory first."""
    return lambda path: subprocess.run(["bsdtar", "-xOf", path, name], capture_output=True).stdout


def streaming_reads(name):
    """bsdtar reading from a pipe walks the local headers front to back."""
    def read(path):
        with open(path, "rb") as f:
            data = f.read()
        return subprocess.run(["bsdtar", "-xOf", "-", name], input=data, capture_output=True).stdout
    return read


def extracted_by(tool, name):
    """The bytes an extraction writes to the file of this name."""
    def read(path):
        with tempfile.TemporaryDirectory() as dest:
            command = {"bsdtar": ["bsdtar", "-xf", path, "-C", dest],
                       "unzip": ["unzip", "-o", "-q", path, "-d", dest]}[tool]
            subprocess.run(command, capture_output=True)
            try:
                with open(os.path.join(dest, name), "rb") as f:
                    return f.read()
            except OSError:
                return b""
    return read


# The attacks.
def two_end_records():
    # Copy A of page.html is listed by the first directory, copy B by a second
    # directory and end record inside the first one's comment.
    manifest_m, page_a, text = genuine_members(page_method=12)
    page_b = Member("page.html", FORGED, 12)
    records = [local_record(m) for m in (manifest_m, page_a, text, page_b)]
    offsets = [sum(map(len, records[:i])) for i in range(4)]
    body = b"".join(records)
    dir_a = b"".join(central_record(m, o) for m, o in zip((manifest_m, page_a, text), offsets))
    dir_b = b"".join(central_record(m, o) for m, o in zip((manifest_m, page_b, text), (offsets[0], offsets[3], offsets[2])))
    at_b = len(body) + len(dir_a) + 22
    end_b = end_record(3, len(dir_b), at_b)
    return body + dir_a + end_record(3, len(dir_a), len(body), dir_b + end_b)


def hidden_local_member():
    manifest_m, page, text = genuine_members()
    hidden = Member("page.html", FORGED)
    records = [local_record(manifest_m), local_record(hidden), local_record(page), local_record(text)]
    return write_zip([manifest_m, page, text], records=records)


def prepended_zip():
    # The genuine archive's offsets count from the start of the file, as
    # `zip -A` leaves them.
    members = genuine_members()
    prefix = FORGED_BUNDLE
    shifted = write_zip(members, records=[prefix] + [local_record(m) for m in members])
    return shifted


def lying_local_header():
    # The local header says the size follows in a data descriptor, and one
    # stands after the first bytes; the directory takes the data whole.
    descriptor = struct.pack("<IIII", 0x08074b50, zlib.crc32(FORGED), len(FORGED), len(FORGED))
    page_data = FORGED + descriptor + PAGE
    page = Member("page.html", page_data, flags=0x08, crc=0, csize=0, usize=0)
    files = [("page.html", page_data), ("text.txt", TEXT)]
    return write_zip([Member("manifest.json", manifest(files)), page, Member("text.txt", TEXT)]), page_data


def stored_deflated_mismatch():
    manifest_m, page, text = genuine_members(page_method=8)
    page.local = {"method": 0, "csize": len(page.payload), "usize": len(page.payload)}
    return write_zip([manifest_m, page, text])


def unicode_path(header_name, path):
    """An Info-ZIP Unicode Path extra field with a valid CRC-32 of the header name."""
    body = struct.pack("<BI", 1, zlib.crc32(header_name)) + path
    return struct.pack("<HH", 0x7075, len(body)) + body


def xl_field(attributes):
    """libarchive's "xl" extra field: the version made by (Unix) and the external attributes."""
    body = struct.pack("<BHI", 0x05, 0x0314, attributes)
    return struct.pack("<HH", 0x6c78, len(body)) + body


def swapped_names():
    # Each page's local header names it as the other: readers of the local
    # headers take the forged page for page.html.
    _, page, text = genuine_members()
    other = Member("other.html", FORGED)
    manifest_m = Member("manifest.json", manifest(GENUINE_FILES + [("other.html", FORGED)]))
    page.local_extra = unicode_path(b"page.html", b"other.html")
    other.local_extra = unicode_path(b"other.html", b"page.html")
    return write_zip([manifest_m, page, text, other])


def linked_page(where):
    manifest_m, page, text = genuine_members()
    if where == "xl":
        page.local_extra = xl_field(0o120777 << 16)
    else:
        page.attributes = 0o120777 << 16
    return write_zip([manifest_m, page, text])


def early_descriptor():
    # A stored page with a descriptor: one after the forged prefix fits it,
    # and streaming readers end the member there.
    descriptor = struct.pack("<IIII", 0x08074b50, zlib.crc32(FORGED), len(FORGED), len(FORGED))
    page_data = FORGED + descriptor + PAGE
    page = Member("page.html", page_data, crc=0, csize=0, usize=0)
    page.flags = 0x08
    page.after = struct.pack("<IIII", 0x08074b50, page.crc, len(page_data), len(page_data))
    files = [("page.html", page_data), ("text.txt", TEXT)]
    return write_zip([Member("manifest.json", manifest(files)), page, Member("text.txt", TEXT)]), page_data


def fat_member(name, data):
    m = Member(name, data)
    m.made_by, m.attributes = 0x0014, 0x20  # MS-DOS host, archive bit
    return m


def package(*members):
    return write_zip([Member(n, d) if isinstance(n, (str, bytes)) else n for n, d in members])


def lzma_package():
    return py_zip([("bundle.zip", GENUINE), ("bundle.zip", FORGED_BUNDLE, zipfile.ZIP_LZMA)])


def bad_crc_package():
    forged = Member("bundle.zip", FORGED_BUNDLE)
    forged.crc ^= 0xDEADBEEF
    return write_zip([Member("bundle.zip", GENUINE), forged])


def dossier():
    notice = package(("bundle.zip", GENUINE))
    forged = package(("bundle.zip", FORGED_BUNDLE))
    return write_zip([Member("exhibit-1-notice.zip", notice), Member("forged/exhibit-1-notice.zip", forged)]), notice


def reference_report():
    return run(["verify"], GENUINE)


def run(args, data):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "evidence.zip")
        with open(path, "wb") as f:
            f.write(data)
        r = subprocess.run([BINARY] + args + [path], capture_output=True)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


failures = []


def check(label, got, want):
    if got != want:
        failures.append("%s:\n  got  %r\n  want %r" % (label, got, want))


def attacks():
    lying, lying_page = lying_local_header()
    page_end = 30 + len("manifest.json") + len(MANIFEST) + 30 + len("page.html") + len(FORGED)
    notice_dossier, notice = dossier()
    early, early_page = early_descriptor()
    notice_package = package(("bundle.zip", GENUINE))
    backslash_dossier = write_zip([Member("exhibit-1-notice.zip", notice_package),
                                   fat_member("forged\\exhibit-1-notice.zip", package(("bundle.zip", FORGED_BUNDLE)))])
    hidden_at = 30 + len("manifest.json") + len(MANIFEST)
    dot_forged = write_zip([Member("manifest.json", manifest([("page.html", PAGE), ("./page.html", FORGED)])),
                            Member("page.html", PAGE), Member("./page.html", FORGED)])
    dot_dossier = write_zip([Member("exhibits/exhibit-1-bekendmaking.zip", notice_package),
                             Member("exhibits/exhibit-1-bekendmaking.zip/.", package(("bundle.zip", FORGED_BUNDLE)))])
    # label, archive, command, exit code, standard error, another reader, the bytes the genuine archive holds
    cases = [
        ("two end records, bzip2 member", two_end_records(), "verify", 2,
         "error: open zip: zip: two end-of-central-directory records\n", python_reads("page.html"), PAGE),
        ("hidden local member", hidden_local_member(), "verify", 2,
         "error: open zip: zip: data between members at offset %d\n" % hidden_at, streaming_reads("page.html"), PAGE),
        ("prepended zip", prepended_zip(), "verify", 2,
         "error: open zip: zip: %d bytes before the first member\n" % len(FORGED_BUNDLE),
         streaming_reads("page.html"), PAGE),
        ("lying local header", lying, "verify", 2,
         "error: open zip: zip: local file header does not match the central directory\n",
         streaming_reads("page.html"), lying_page),
        ("stored where deflated", stored_deflated_mismatch(), "verify", 2,
         "error: open zip: zip: local file header does not match the central directory\n",
         streaming_reads("page.html"), PAGE),
        ("NUL in a name", package(("bundle.zip", GENUINE), (b"bundle.zip\0", FORGED_BUNDLE)), "verify", 2,
         'error: open zip: zip: NUL byte in member name "bundle.zip\\x00"\n', python_reads("bundle.zip"), GENUINE),
        ("unreadable later duplicate, LZMA", lzma_package(), "verify", 2,
         "error: open zip: zip: two members named bundle.zip\n", python_reads("bundle.zip"), GENUINE),
        ("unreadable later duplicate, bad CRC", bad_crc_package(), "verify", 2,
         "error: open zip: zip: two members named bundle.zip\n", unzip_reads("bundle.zip"), GENUINE),
        ("folder duplicate", package(("bundle.zip", GENUINE), ("evidence/bundle.zip", FORGED_BUNDLE)), "verify", 2,
         "error: open zip: zip: members of the same base name: bundle.zip, evidence/bundle.zip\n",
         python_reads("evidence/bundle.zip"), GENUINE),
        ("case collision", package(("bundle.zip", GENUINE), ("BUNDLE.ZIP", FORGED_BUNDLE)), "verify", 2,
         "error: open zip: zip: member names differ only in case: BUNDLE.ZIP, bundle.zip\n",
         python_reads("BUNDLE.ZIP"), GENUINE),
        ("dossier exhibit in another folder", notice_dossier, "verify-dossier", 2,
         "error: zip: members of the same base name: exhibit-1-notice.zip, forged/exhibit-1-notice.zip\n",
         python_reads("forged/exhibit-1-notice.zip"), notice),
        ("Unicode Path names the other member", swapped_names(), "verify", 2,
         "error: open zip: zip: an extra field renames member page.html to other.html\n",
         streaming_reads("page.html"), PAGE),
        ("xl field makes a symbolic link", linked_page("xl"), "verify", 2,
         "error: open zip: zip: member page.html is marked as a symbolic link\n", streaming_reads("page.html"), PAGE),
        ("Unix mode makes a symbolic link", linked_page("attributes"), "verify", 2,
         "error: open zip: zip: member page.html is marked as a symbolic link\n", seekable_reads("page.html"), PAGE),
        ("descriptor inside stored data", early, "verify", 2,
         "error: open zip: zip: stored member page.html holds a data descriptor after its first %d bytes\n"
         % len(FORGED), streaming_reads("page.html"), early_page),
        ("backslash folder duplicate",
         write_zip([Member("bundle.zip", GENUINE), fat_member("evidence\\bundle.zip", FORGED_BUNDLE)]), "verify", 2,
         "error: open zip: zip: members of the same base name: bundle.zip, evidence\\bundle.zip\n",
         unzip_reads("evidence/bundle.zip"), GENUINE),
        ("dossier exhibit in a backslash folder", backslash_dossier, "verify-dossier", 2,
         "error: zip: members of the same base name: exhibit-1-notice.zip, forged\\exhibit-1-notice.zip\n",
         unzip_reads("forged/exhibit-1-notice.zip"), notice_package),
        ("a forged page named with a dot component", dot_forged, "verify", 2,
         "error: open zip: zip: member name ./page.html has a \".\" path component\n",
         extracted_by("unzip", "page.html"), PAGE),
        ("a forged bundle named with a trailing dot component",
         package(("bundle.zip", GENUINE), ("bundle.zip/.", FORGED_BUNDLE)), "verify", 2,
         "error: open zip: zip: member name bundle.zip/. has a \".\" path component\n",
         extracted_by("bsdtar", "bundle.zip"), GENUINE),
        ("a forged exhibit named with a trailing dot component", dot_dossier, "verify-dossier", 2,
         "error: geen leesbare .zip: zip: member name exhibits/exhibit-1-bekendmaking.zip/. has a \".\" path "
         "component\n", extracted_by("bsdtar", "exhibits/exhibit-1-bekendmaking.zip"), notice_package),
    ]
    for label, data, command, code, err, reader, genuine in cases:
        check(label, run([command], data), (code, "", err))
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "evidence.zip")
            with open(path, "wb") as f:
                f.write(data)
            other = reader(path)
        if other == genuine:
            failures.append("%s: the other reader gets the genuine bytes; no attack" % label)
    del page_end

    # Sound archives of the rarer forms verify like the reference.
    reference = reference_report()
    check("reference passes", reference[0], 0)
    own_names = genuine_members()
    for m in own_names:  # as jszip writes them
        m.local_extra = m.central_extra = unicode_path(m.name, m.name)
    streamed = genuine_members()
    for m in streamed:  # as Go's archive/zip writes stored members
        m.flags, m.local = 0x08, {"crc": 0, "csize": 0, "usize": 0}
        m.after = struct.pack("<IIII", 0x08074b50, m.crc, len(m.data), len(m.data))
    sound = [
        ("zip64 records", write_zip(genuine_members(), zip64=True)),
        ("Unicode Path fields of the members' own names", write_zip(own_names)),
        ("stored members with data descriptors", write_zip(streamed)),
        ("archive comment", write_zip(genuine_members(), comment=b"written for the test")),
        ("bzip2 member", write_zip(genuine_members(page_method=12))),
    ]
    for label, data in sound:
        check(label, run(["verify"], data), reference)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "evidence.zip")
            with open(path, "wb") as f:
                f.write(data)
            check(label + " (python)", python_reads("page.html")(path), PAGE)


class Unseekable(io.RawIOBase):
    """A pipe: writes only, so zipfile uses data descriptors."""

    def __init__(self):
        self.buffer = io.BytesIO()

    def writable(self):
        return True

    def write(self, b):
        return self.buffer.write(b)


def tools():
    reference = reference_report()
    check("reference passes", reference[0], 0)
    files = [("manifest.json", MANIFEST)] + GENUINE_FILES
    names = [n for n, _ in files]
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.mkdir(src)
        for n, d in files:
            with open(os.path.join(src, n), "wb") as f:
                f.write(d)

        def python(compression, stream=False, comment=b""):
            def make(out):
                target = Unseekable() if stream else open(out, "wb")
                with zipfile.ZipFile(target, "w", compression) as z:
                    z.comment = comment
                    for n, d in files:
                        with z.open(n, "w") as w:  # sizes unknown up front
                            w.write(d)
                if stream:
                    with open(out, "wb") as f:
                        f.write(target.buffer.getvalue())
                else:
                    target.close()
            return make

        def tool(*argv):
            return lambda out: subprocess.run([a.replace("{out}", out) for a in argv] + names, cwd=src, check=True,
                                              capture_output=True)

        makers = [
            ("python stored", python(zipfile.ZIP_STORED)),
            ("python deflated", python(zipfile.ZIP_DEFLATED)),
            ("python streamed to a pipe", python(zipfile.ZIP_DEFLATED, stream=True)),
            ("python with a comment", python(zipfile.ZIP_DEFLATED, comment=b"archive comment")),
            ("zip", tool("zip", "-q", "{out}")),
            ("zip -fz", tool("zip", "-q", "-fz", "{out}")),
            ("zip -0", tool("zip", "-q", "-0", "{out}")),
            ("bsdtar --format zip", tool("bsdtar", "--format", "zip", "-cf", "{out}")),
            ("7z", tool("7z", "a", "-tzip", "-bd", "{out}")),
        ]
        for i, (label, make) in enumerate(makers):
            out = os.path.join(tmp, "out-%d.zip" % i)
            make(out)
            with open(out, "rb") as f:
                check(label, run(["verify"], f.read()), reference)
        library_writers(tmp)


WRITERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zip_writers")
UTF8_FILES = GENUINE_FILES + [("beelden/stra\u00dfe.txt", b"een beeld\n")]


def library_writers(tmp):
    """Bundles and packages as zip libraries of other languages write them:
    each verifies with the report of a reference archive of the same members."""
    env = dict(os.environ, GOCACHE=os.path.join(tmp, "gocache"), HOME=tmp, GOFLAGS="", GO111MODULE="off",
               NODE_PATH="/usr/share/nodejs")
    go_binary = os.path.join(tmp, "go-writer")
    subprocess.run(["go", "build", "-o", go_binary, os.path.join(WRITERS, "writer.go")], env=env, check=True,
                   capture_output=True)
    writers = [
        ("Go archive/zip", [go_binary]),
        ("yazl", ["node", os.path.join(WRITERS, "writer.js")]),
        ("Java ZipOutputStream", ["java", os.path.join(WRITERS, "Writer.java")]),
    ]
    files = [("manifest.json", manifest(UTF8_FILES))] + UTF8_FILES
    src = os.path.join(tmp, "utf8")
    os.makedirs(src, exist_ok=True)
    args = []
    for i, (name, data) in enumerate(files):
        path = os.path.join(src, "%d" % i)
        with open(path, "wb") as f:
            f.write(data)
        args += [name, path]
    reference = run(["verify"], write_zip([Member(n, d) for n, d in files]))
    check("UTF-8 reference passes", reference[0], 0)
    for label, command in writers:
        for method in ("store", "deflate"):
            out = os.path.join(tmp, "bundle.zip")
            subprocess.run(command + [out, method] + args, env=env, check=True, capture_output=True)
            with open(out, "rb") as f:
                bundle = f.read()
            check("%s, %s bundle" % (label, method), run(["verify"], bundle), reference)
        # The package holds the last bundle (deflated members), stored.
        packaged = os.path.join(tmp, "package.zip")
        subprocess.run(command + [packaged, "store", "bundle.zip", out], env=env, check=True, capture_output=True)
        with open(packaged, "rb") as f:
            check("%s, package" % label, run(["verify"], f.read()), run(["verify"], package(("bundle.zip", bundle))))


def named(name, data):
    """A member as common writers store it: the UTF-8 flag on names beyond
    ASCII, unless the name is given as bytes."""
    m = Member(name, data)
    if isinstance(name, str) and not name.isascii():
        m.flags |= 0x0800
    return m


def hostile_pairs():
    """(genuine name, forged name) pairs of names that some extractor
    writes to one file, or outside the folder it extracts into."""
    pairs = [(b"\xc3\xa9.html", "\u251c\u2310.html"), ("caf\u00e9.html", "cafe\u0301.html"),
             ("caf\u00e9.html", "CAF\u00c9.html"), ("page.html", "C:page.html"), ("page.html", "c:\\page.html")]
    for genuine in ("page.html", "a/page.html", "a/b/page.html"):
        parts = genuine.split("/")
        for i in range(len(parts) + 1):
            for extra in (".", "", "x/.."):
                pairs.append((genuine, "/".join(parts[:i] + [extra] + parts[i:])))
        pairs += [(genuine, "/" + genuine), (genuine, "\\" + genuine), (genuine, genuine + "/."),
                  (genuine, genuine + "\\."), (genuine, genuine.replace("/", "\\")), (genuine, genuine.upper()),
                  (genuine, genuine + "."), (genuine, genuine + " "), (genuine, genuine + ". ."),
                  (genuine, "./" + genuine.replace("/", "\\"))]
        for i in range(len(parts) - 1):
            for suffix in (".", " "):
                pairs.append((genuine, "/".join(parts[:i] + [parts[i] + suffix] + parts[i + 1:])))
            pairs.append((genuine, "/".join(parts[:i] + [parts[i].upper()] + parts[i + 1:])))
    return [(a, b) for a, b in pairs if a != b]


SOUND_PAIRS = [("page.html", "page.html.bak"), ("a/page.html", "b/page.html"), ("page.html", "..page.html"),
               ("page.html", "page..html"), ("page.html", ".page.html"), ("a.b/page.html", "a.b/c.d"),
               ("caf\u00e9.html", "caf\u00e8.html"), ("stra\u00dfe.txt", "strasse.txt.bak"),
               (b"\xc3\xa9.html", "a/\u00e9.html")]


def text_of(name):
    return name.decode("utf-8", "surrogateescape") if isinstance(name, bytes) else name


def bundle_of(first, second):
    files = [(text_of(first), PAGE), (text_of(second), FORGED)]
    listing = json.dumps({
        "schema": "quillharbor.morra/manifest@v1", "sourceUrl": "https://example.org/page",
        "capturedAt": "2026-11-01T10:00:00Z",
        "artifacts": [{"name": n, "sha256": hashlib.sha256(d).hexdigest(), "size": len(d)} for n, d in files]},
        ensure_ascii=False).encode("utf-8", "surrogateescape")
    return write_zip([Member("manifest.json", listing), named(first, PAGE), named(second, FORGED)])


def extractors():
    def bsdtar(locale):
        return lambda archive, dest: subprocess.run(["bsdtar", "-xf", archive, "-C", dest], capture_output=True,
                                                    env=dict(os.environ, LC_ALL=locale))

    def python(archive, dest):
        try:
            with zipfile.ZipFile(archive) as z:
                z.extractall(dest)
        except Exception:  # noqa: BLE001 - a refusal leaves files missing, which the check reports
            pass
    return [
        ("bsdtar, C locale", bsdtar("C")),
        ("bsdtar, UTF-8 locale", bsdtar("C.UTF-8")),
        ("unzip", lambda archive, dest: subprocess.run(["unzip", "-o", "-q", archive, "-d", dest],
                                                       capture_output=True)),
        ("7z", lambda archive, dest: subprocess.run(["7z", "x", "-y", "-bd", "-o" + dest, archive],
                                                    capture_output=True)),
        ("python zipfile", python),
    ]


def files_under(root):
    found = {}
    for folder, _, names in os.walk(root):
        for n in names:
            path = os.path.join(folder, n)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def written_paths(name):
    """The paths an extractor may fairly write a member of this name to."""
    raw = name if isinstance(name, bytes) else name.encode()
    readings = [raw.decode("utf-8", "surrogateescape")]
    if isinstance(name, bytes):
        readings.append(raw.decode("cp437"))
    return {os.path.join("dest", r.replace("\\", "/")) for r in readings} | {os.path.join("dest", r) for r in readings}


def extract():
    refused, accepted = 0, 0
    cases = [(p, False) for p in hostile_pairs()] + [(p, True) for p in SOUND_PAIRS]
    for (first, second), sound in cases:
        for order in ((first, second), (second, first)):
            label = "%r then %r" % order
            data = bundle_of(*order)
            code, out, err = run(["verify"], data)
            if sound:
                check(label + " verifies", (code, err), (0, ""))
            if code != 0:
                refused += 1
                if not err.startswith("error: open zip: zip: member"):
                    failures.append("%s: refused without naming a member and a rule: %r" % (label, err))
                continue
            accepted += 1
            with tempfile.TemporaryDirectory() as tmp:
                archive = os.path.join(tmp, "bundle.zip")
                with open(archive, "wb") as f:
                    f.write(data)
                for tool, run_tool in extractors():
                    root = os.path.join(tmp, tool.replace(" ", "-").replace(",", ""))
                    os.makedirs(os.path.join(root, "dest"))
                    run_tool(archive, os.path.join(root, "dest"))
                    found = files_under(root)
                    members = [("manifest.json", None), (order[0], PAGE), (order[1], FORGED)]
                    # Each file written holds the bytes of a member it may
                    # fairly stand for; none is written outside dest.
                    for path, data_found in found.items():
                        if not any(path in written_paths(n) and (d is None or d == data_found) for n, d in members):
                            failures.append("%s, %s: %r holds no member's bytes under its name" % (label, tool, path))
                    # Every member is written, but for names that bsdtar
                    # cannot convert to the C locale: it skips those.
                    for name, data_of_member in members[1:]:
                        if tool == "bsdtar, C locale" and not text_of(name).isascii():
                            continue
                        if not any(found.get(p) == data_of_member for p in written_paths(name)):
                            failures.append("%s, %s: %r is not written with its bytes: %r" % (label, tool, name,
                                                                                              sorted(found)))
    if refused == 0 or accepted == 0:
        failures.append("the table refused %d and accepted %d bundles" % (refused, accepted))


{"attacks": attacks, "tools": tools, "extract": extract}[TABLE]()
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
