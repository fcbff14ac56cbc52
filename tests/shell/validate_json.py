#!/usr/bin/env python3
"""Validates morra-verify JSON documents against doc/morra-verify.schema.json.

Usage: validate_json.py SCHEMA KIND FILE...
KIND is verify, dossier, timeline or batch: the document must match that one
of the schema's definitions. Each FILE holds one document followed by a line
feed; for batch, any number of lines (JSON Lines), each validated alone.
Prints every violation; exit status 1 when any file fails.
"""
import json
import sys

from jsonschema import Draft202012Validator

DEFINITIONS = {"verify": "verifyDocument", "dossier": "dossierDocument", "timeline": "timelineDocument",
               "batch": "batchLine"}


def validator_for(schema, kind):
    """The schema with its choice of document narrowed to KIND's definition."""
    narrowed = dict(schema)
    narrowed.pop("oneOf", None)
    narrowed["$ref"] = "#/$defs/" + DEFINITIONS[kind]
    return Draft202012Validator(narrowed)


def line_problems(validator, text):
    """The violations of JSON Lines text: every line a batch line."""
    if text and not text.endswith("\n"):
        return ["the last line does not end in a line feed"]
    found = []
    for number, line in enumerate(text.splitlines(keepends=True), start=1):
        found += ["line %d: %s" % (number, message) for message in problems(validator, line)]
    return found


def problems(validator, text):
    """The violations of one document's text; a list of messages."""
    if not text.endswith("\n") or text.count("\n") != 1:
        return ["not one line ending in a line feed"]
    try:
        document = json.loads(text)
    except json.JSONDecodeError as error:
        return ["not JSON: %s" % error]
    return ["%s: %s" % ("/".join(str(p) for p in error.absolute_path) or "(root)", error.message)
            for error in validator.iter_errors(document)]


def main(argv):
    if len(argv) < 4 or argv[2] not in DEFINITIONS:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as handle:
        schema = json.load(handle)
    Draft202012Validator.check_schema(schema)
    validator = validator_for(schema, argv[2])
    failed = False
    for path in argv[3:]:
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
            found = line_problems(validator, text) if argv[2] == "batch" else problems(validator, text)
        for message in found:
            print("FAIL: %s: %s" % (path, message))
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
