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


# One small protocol file and simulation that show which of the attribute
# behaviours the import relies on the driver applies; the tests leave out
# (and say so) what it does not apply yet, instead of reporting its absence
# as a fault of the import.
PROBE_XML = """<?xml version="1.0" encoding="UTF-8"?>
<P><CANOpen><Frame><OpenSet Id="0">
<Open No="1" Slave="0" TransType="0" COBID="00000123" Data="0000" ShareData="1">
  <PartInfo PartAddr="CDATA:W0" PartType="87" OperType="1" ByteOrder="4" DataStart="1" DataByteLen="1"/></Open>
<Open No="2" Slave="0" TransType="0" COBID="00000123" Data="0000" ShareData="1">
  <PartInfo PartAddr="CDATA:W1" PartType="87" OperType="1" ByteOrder="4" DataStart="2" DataByteLen="1"/></Open>
<Open No="3" Slave="1" TransType="0" RespID="00000124" RespMatch="01" RespMatchMask="FF">
  <PartInfo PartAddr="CDATA:W10" PartType="87" OperType="0" ByteOrder="4" DataStart="2" DataByteLen="1"/></Open>
<Open No="4" Slave="1" TransType="0" RespID="00000124" RespMatch="02" RespMatchMask="FF">
  <PartInfo PartAddr="CDATA:W11" PartType="87" OperType="0" ByteOrder="4" DataStart="2" DataByteLen="1"/></Open>
<Open No="5" Slave="1" TransType="0" CANFramType="1" RespID="18FEF100" RespMask="03FFFF00">
  <PartInfo PartAddr="CDATA:W20" PartType="87" OperType="0" ByteOrder="4" DataStart="1" DataByteLen="1"/></Open>
<Open No="6" Slave="1" TransType="0" RespID="00000125" RxTimeout="50">
  <PartInfo PartAddr="CDATA:W30" PartType="87" OperType="0" ByteOrder="4" DataStart="1" DataByteLen="1"/></Open>
<Open No="7" Slave="0" TransType="1" COBID="00000605" Data="4011200000000000" RespID="00000585"
      outTIME="200" bTime="1" RespFail="80">
  <PartInfo PartAddr="CDATA:W40" PartType="87" OperType="0" ByteOrder="4" DataStart="5" DataByteLen="1"/></Open>
<Open No="8" Slave="0" TransType="1" COBID="00000605" Data="4012200000000000" RespID="00000585"
      outTIME="200" bTime="1" RespEcho="00FFFFFF">
  <PartInfo PartAddr="CDATA:W41" PartType="87" OperType="0" ByteOrder="4" DataStart="5" DataByteLen="1"/></Open>
<Open No="9" Slave="0" TransType="1" COBID="00000605" Data="2F13200000000000" RespID="00000585"
      ACKData="6013200000000000" outTIME="200" bTime="1" AckWait="1">
  <PartInfo PartAddr="CDATA:W42" PartType="87" OperType="1" ByteOrder="4" DataStart="5" DataByteLen="1"/></Open>
</OpenSet></Frame></CANOpen></P>
"""
PROBE_SIM = """on 605#4011200000000000 reply 585#8011200000000206
on 605#4012200000000000 reply 585#4F99990000000000
on 605#2F132000........ silent
"""
# behaviour: (commands, what the answers must be: one (ok, words or None) per request)
PROBES = {
    "ShareData": (["write CDATA:W0 17", "write CDATA:W1 34"], None),
    "RespMatch": (["inject 124#0155", "inject 124#0266", "sleep 30", "read CDATA:W10", "read CDATA:W11"],
                  [(True, [0x55]), (True, [0x66])]),
    "RespMask": (["inject 0CFEF1AB#77", "sleep 30", "read CDATA:W20"], [(True, [0x77])]),
    "RxTimeout": (["read CDATA:W30"], [(False, None)]),
    "RespFail": (["read CDATA:W40"], [(False, None)]),
    "RespEcho": (["read CDATA:W41"], [(False, None)]),
    "AckWait": (["write CDATA:W42 5"], [(False, None)]),
}


def missing_behaviours(hmihost, work):
    """The behaviours of PROBES that the driver does not apply (yet)."""
    directory = os.path.join(work, "probe")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "UserProtoInfo.xml"), "w") as f:
        f.write(PROBE_XML)
    sim = os.path.join(directory, "probe.sim")
    with open(sim, "w") as f:
        f.write(PROBE_SIM)
    missing = set()
    for name, (commands, want) in PROBES.items():
        trace = os.path.join(directory, name + ".log")
        out, frames = session(hmihost, directory, commands, trace=trace, sim=sim)
        requests = [r for r in out if r.get("command") in ("read", "write")]
        if want is None:   # ShareData: the second write's frame carries the first's byte
            sent = [f for f in frames if f[3] == "T" and f[0] == 0x123]
            good = bool(sent) and sent[-1][2] == bytes([17, 34])
        else:
            good = len(requests) == len(want) and all(
                r["ok"] == ok and (words is None or r["words"] == words) for r, (ok, words) in zip(requests, want))
        if not good:
            missing.add(name)
    return missing
