#!/usr/bin/env python3
"""Makes the sample files that the README's run command verifies.

sample-bundle.zip: a bare capture bundle of a small page, with its manifest
and capture record.
"""
import hashlib
import json
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_TIME = (2026, 11, 1, 10, 0, 0)


def write_zip(path, members):
    with zipfile.ZipFile(path, "w") as zf:
        for name, data, compress in members:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
            info.external_attr = 0o100644 << 16
            zf.writestr(info, data)


def bundle(source_url, captured_at, artifacts):
    manifest = {
        "schema": "quillharbor.morra/manifest@v1",
        "sourceUrl": source_url,
        "capturedAt": captured_at,
        "artifacts": [
            {"name": name, "sha256": hashlib.sha256(data).hexdigest(), "size": len(data)}
            for name, data in artifacts
        ],
    }
    members = [("manifest.json", json.dumps(manifest, indent=2).encode(), True)]
    members += [(name, data, True) for name, data in artifacts]
    return members


PAGE_TEXT = b"Gemeente Voorbeeld\nBekendmaking: de markt verhuist naar het plein.\nOpenbaar tot 1 december.\n"
PAGE_HTML = b"<html><body><h1>Gemeente Voorbeeld</h1><p>Bekendmaking: de markt verhuist naar het plein.</p></body></html>\n"
RESPONSE = json.dumps({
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


def main():
    artifacts = [("page.html", PAGE_HTML), ("text.txt", PAGE_TEXT), ("response.json", RESPONSE)]
    write_zip(os.path.join(HERE, "sample-bundle.zip"),
              bundle("https://www.voorbeeld.example/bekendmakingen", "2026-11-01T10:00:00Z", artifacts))


if __name__ == "__main__":
    main()
