#!/usr/bin/env python3
"""The progress line, end to end through a pseudo-terminal.

With standard error on a terminal (and MORRA_PROGRESS_DELAY_MS=0, so the
line appears at once), each command draws its progress line, erases it,
and then writes exactly the report it writes to a pipe. In JSON mode, and
whenever standard error is no terminal, not one byte is added.

Usage: progress_test.py MORRA_BINARY EXAMPLES_DIR
"""
import os
import pty
import re
import subprocess
import sys
import tty

BINARY, EXAMPLES = os.path.abspath(sys.argv[1]), sys.argv[2]

# (name, arguments, a text the progress line must show, or None for no line)
CASES = [
    ("bare bundle", ["verify", "--tsr", "sample-bundle.zip.tsr", "--tsa-root", "demo-tsa-root.pem",
                     "--ots", "sample-bundle.zip.ots", "--btc-headers", "sample-blocks.txt",
                     "sample-bundle.zip"], " checked"),
    ("package", ["verify", "sample-package.zip"], " checked"),
    ("dossier", ["verify-dossier", "sample-dossier.zip"], "exhibit 1/2"),
    ("timeline", ["timeline", "capture-3.zip", "capture-1.zip", "capture-2.zip"], "package 1/3"),
    ("json", ["verify", "--json", "sample-package.zip"], None),
    ("usage error", ["verify"], None),
]

ERASE = b"\r\x1b[K"
PROGRESS = re.compile(rb"\A((?:\r[^\r\n\x1b]+\x1b\[K)+)\r\x1b\[K(.*)\Z", re.S)


def env(delay):
    e = dict(os.environ)
    e.pop("MORRA_PROGRESS_DELAY_MS", None)
    if delay is not None:
        e["MORRA_PROGRESS_DELAY_MS"] = delay
    return e


def run_piped(args, delay):
    p = subprocess.run([BINARY] + args, cwd=EXAMPLES, env=env(delay), stdin=subprocess.DEVNULL,
                       capture_output=True)
    return p.returncode, p.stdout, p.stderr


def run_on_terminal(args):
    """Both output streams on one terminal in raw mode (no newline
    translation), as a user sees them; returns the exit code and the bytes."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    p = subprocess.Popen([BINARY] + args, cwd=EXAMPLES, env=env("0"), stdin=subprocess.DEVNULL,
                         stdout=slave, stderr=slave)
    os.close(slave)
    data = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO once the child has closed the terminal
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    return p.wait(), data


failures = []
for name, args, shows in CASES:
    code, out, err = run_piped(args, None)
    # Without a terminal the delay changes nothing: the same bytes.
    if run_piped(args, "0") != (code, out, err):
        failures.append(f"{name}: piped output differs with MORRA_PROGRESS_DELAY_MS=0")
    tcode, seen = run_on_terminal(args)
    if tcode != code:
        failures.append(f"{name}: exit code {tcode} on a terminal, {code} piped")
    if shows is None:
        if seen != err + out and seen != out + err:
            failures.append(f"{name}: terminal shows {seen!r}, want exactly {out + err!r}")
        continue
    if err:
        failures.append(f"{name}: piped run wrote to standard error: {err!r}")
    m = PROGRESS.match(seen)
    if not m:
        failures.append(f"{name}: no drawn-and-erased progress line before the report: {seen[:200]!r}")
        continue
    lines, report = m.group(1), m.group(2)
    if shows.encode() not in lines:
        failures.append(f"{name}: progress line lacks {shows!r}: {lines!r}")
    if ERASE in report or b"\r" in report:
        failures.append(f"{name}: progress text after the erase")
    if report != out:
        failures.append(f"{name}: the report after the erased line differs from the piped report")

# batch: JSON lines on standard output while the line is drawn on standard
# error, here one terminal. Every drawn line is erased before any other byte
# (no JSON line starts behind it), and what remains is the piped run's lines
# and summary, its timing figures aside.
DRAW = re.compile(rb"\r[^\r\n\x1b]+\x1b\[K")
TIMING = re.compile(rb"in [0-9.]+ s: [0-9.]+ inputs/s, [0-9.]+ MB/s")


def without_progress(seen):
    """seen without its drawn and erased lines, and the drawn texts; None
    when a drawn line is followed by anything but a redraw or its erasure."""
    rest, kept, drawings, drawn = seen, b"", [], False
    while rest:
        if rest.startswith(ERASE):
            rest, drawn = rest[len(ERASE):], False
        elif m := DRAW.match(rest):
            rest, drawn = rest[m.end():], True
            drawings.append(m.group(0))
        elif drawn or rest.startswith(b"\r"):
            return None, drawings
        else:
            end = rest.find(b"\r") if b"\r" in rest else len(rest)
            kept, rest = kept + rest[:end], rest[end:]
    return (None if drawn else kept), drawings


code, out, err = run_piped(["batch", "."], None)
tcode, seen = run_on_terminal(["batch", "."])
kept, drawings = without_progress(seen)
if tcode != code:
    failures.append(f"batch: exit code {tcode} on a terminal, {code} piped")
if not any(b" inputs, " in d for d in drawings):
    failures.append(f"batch: no progress line with its inputs: {seen[:300]!r}")
if kept is None:
    failures.append(f"batch: text written behind a drawn progress line: {seen!r}")
elif TIMING.sub(b"", kept) != TIMING.sub(b"", out + err):
    failures.append(f"batch: terminal shows {kept!r}, want {out + err!r}")

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("progress: all cases pass")
