"""The demo's trace written three ways in one run, a candump log, a pcap and
a pcapng file; tshark reads both capture files back and must find every
frame of the log with its identifier, flags and data, and in the pcapng file
its direction. Prints "skipped:" and exits 77 when tshark is missing."""
import re
import shutil
import subprocess
import sys

if not shutil.which("tshark"):
    print("skipped: tshark is not installed (Debian package tshark)")
    sys.exit(77)

hmihost, demo, out = sys.argv[1:4]
files = {kind: out + "." + kind for kind in ("log", "pcap", "pcapng")}
command = [hmihost, "--dir", demo + "/", "--sim", demo + "/demo.sim",
           "-c", "send 18FF0001#R2", "-c", "inject 123#R", "-c", "send 7FF#"]
for path in files.values():
    command += ["--trace", path]
run = subprocess.run(command + [demo + "/demo.hmi"], capture_output=True, text=True)
if run.returncode != 1:
    sys.exit("hmihost ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))

pattern = re.compile(r"^\((\d+)\.(\d{6})\) \w+ ([0-9A-F]{3}|[0-9A-F]{8})#(R\d?|[0-9A-F]*) ([TR])$")
expected = []
with open(files["log"]) as f:
    for line in f:
        m = pattern.match(line.rstrip("\n"))
        if not m:
            sys.exit("not a candump log line: %r" % line)
        sec, usec, ident, data, direction = m.groups()
        remote = data.startswith("R")
        length = (int(data[1:]) if len(data) > 1 else 0) if remote else len(data) // 2
        expected.append(("%s.%s" % (sec, usec), int(ident, 16), int(len(ident) == 8), int(remote), length,
                         "" if remote else data.lower(), "0x00000002" if direction == "T" else "0x00000001"))

fields = ["frame.time_epoch", "can.id", "can.flags.xtd", "can.flags.rtr", "can.len", "data.data",
          "frame.packet_flags_direction"]
for kind in ("pcap", "pcapng"):
    args = ["tshark", "-r", files[kind], "--disable-protocol", "autosar-nm", "-T", "fields", "-E", "separator=;"]
    for name in fields:
        args += ["-e", name]
    read = subprocess.run(args, capture_output=True, text=True)
    if read.returncode != 0:
        sys.exit("tshark refused the %s file (status %d): %s" % (kind, read.returncode, read.stderr))
    rows = [r.split(";") for r in read.stdout.splitlines()]
    if len(rows) != len(expected):
        sys.exit("tshark read %d frames from the %s file, the log holds %d" % (len(rows), kind, len(expected)))
    for row, want in zip(rows, expected):
        stamp, ident, xtd, rtr, length, data, direction = row
        seen = (stamp[:len(want[0])], int(ident), int(xtd), int(rtr), int(length), data)
        if seen != want[:6]:
            sys.exit("tshark read %r from the %s file, the log says %r" % (seen, kind, want[:6]))
        if kind == "pcapng" and direction != want[6]:
            sys.exit("tshark read direction %s for %r, the log says %s" % (direction, want[:6], want[6]))
print("tshark read all %d frames of the pcap and pcapng files" % len(expected))
