"""What the import tests share: running hmiimport and hmihost, reading
tags.csv, the driver's check and the trace, and the tags.csv rules."""
import csv
import json
import logging
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
HMIIMPORT = os.path.join(SOURCE, "tools", "hmiimport", "hmiimport.py")
PYTHON = "/usr/bin/python3"


def need_canmatrix():
    logging.getLogger("canmatrix").setLevel(logging.CRITICAL)
    try:
        import canmatrix.formats  # noqa: F401
    except ImportError:
        print("skipped: canmatrix is not installed (Debian package python3-canmatrix)")
        sys.exit(77)


def hmiimport(*args):
    return subprocess.run([PYTHON, HMIIMPORT] + [str(a) for a in args], capture_output=True, text=True)


def read_tags(directory):
    with open(os.path.join(directory, "tags.csv"), encoding="utf-8", newline="") as f:
        rows = list(csv.DictReader(f))
    return {r["tag"]: r for r in rows}


def raw_from_words(row, words):
    """The raw value by tags.csv's rules: words low word first (or one bit per
    address, least significant first), cut to `bits`, sign-extended for int."""
    bits = int(row["bits"])
    if row["layout"] == "word":
        raw = sum((w & 0xFFFF) << (16 * i) for i, w in enumerate(words))
    else:
        raw = sum((w & 1) << i for i, w in enumerate(words))
    raw &= (1 << bits) - 1
    if row["type"] == "int" and raw >> (bits - 1):
        raw -= 1 << bits
    return raw


def words_of(row, raw):
    """The words a panel writes for a raw value, by the same rules."""
    bits = int(row["bits"])
    raw &= (1 << bits) - 1
    count = int(row["count"])
    if row["layout"] == "word":
        return [(raw >> (16 * i)) & 0xFFFF for i in range(count)]
    return [(raw >> i) & 1 for i in range(count)]


UNKNOWN = re.compile(r"attribute (\w+) is not one of <Open>'s")


def check(hmihost, directory, openset=None):
    """hmihost --check: (status, warning lines, attributes the driver does not know yet)."""
    args = [hmihost, "--dir", directory.rstrip("/") + "/", "--check"]
    if openset is not None:
        args += ["--openset", str(openset)]
    run = subprocess.run(args, capture_output=True, text=True)
    lines = [ln for ln in (run.stdout + run.stderr).splitlines() if ln.strip()]
    warnings = [ln for ln in lines if not re.search(r": \d+ definitions?, (no|\d+) warnings?$", ln)]
    unknown = {m.group(1) for ln in warnings for m in [UNKNOWN.search(ln)] if m}
    return run.returncode, warnings, unknown


def session(hmihost, directory, commands, trace=None, sim=None, extra=()):
    """Runs the commands in one hmihost session (JSON output); the request
    objects in order, and the frames of the trace file when asked."""
    args = [hmihost, "--dir", directory.rstrip("/") + "/", "--format", "json"] + list(extra)
    if trace:
        args += ["--trace", trace]
    if sim:
        args += ["--sim", sim]
    run = subprocess.run(args + ["-"], input="\n".join(commands) + "\n", capture_output=True, text=True)
    if run.returncode == 2:
        sys.exit("hmihost refused the session (status 2):\n%s" % run.stderr[-3000:])
    out = [json.loads(ln) for ln in run.stdout.splitlines() if ln.startswith("{")]
    frames = []
    if trace and trace.endswith(".log"):
        pattern = re.compile(r"^\(\S+\) \w+ ([0-9A-F]{3}|[0-9A-F]{8})#([0-9A-F]*) ([TR])$")
        with open(trace) as f:
            for line in f:
                m = pattern.match(line.strip())
                if m:
                    frames.append((int(m.group(1), 16), len(m.group(1)) == 8, bytes.fromhex(m.group(2)), m.group(3)))
    return out, frames


class Verdict:
    """Collects failures and parts that cannot run yet; prints and exits."""

    def __init__(self):
        self.failures, self.skipped, self.passed = [], [], []

    def fail(self, text):
        self.failures.append(text)

    def skip(self, text):
        self.skipped.append(text)

    def ok(self, text):
        self.passed.append(text)
        print("ok: " + text)

    def finish(self):
        for s in self.skipped:
            print("skipped: " + s)
        for f in self.failures[:40]:
            print("FAIL: " + f)
        if len(self.failures) > 40:
            print("FAIL: ... and %d more" % (len(self.failures) - 40))
        sys.exit(1 if self.failures else 77 if self.skipped else 0)
