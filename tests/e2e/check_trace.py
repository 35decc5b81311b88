"""The demo's trace file read back by python-can's log reader, frame by frame,
and accepted by can-utils' log2long."""
import re
import subprocess
import sys

import can

hmihost, demo, trace = sys.argv[1:4]
run = subprocess.run([hmihost, "--dir", demo + "/", "--sim", demo + "/demo.sim", "--trace", trace,
                      demo + "/demo.hmi"], capture_output=True, text=True)
if run.returncode != 1:
    sys.exit("hmihost ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))

pattern = re.compile(r"^\((\d+\.\d{6})\) (\w+) ([0-9A-F]{3}|[0-9A-F]{8})#(R\d?|[0-9A-F]*)$")
expected = []
with open(trace) as f:
    for line in f:
        m = pattern.match(line.rstrip("\n"))
        if not m:
            sys.exit("not a candump log line: %r" % line)
        stamp, iface, ident, data = m.groups()
        remote = data.startswith("R")
        expected.append((float(stamp), iface, int(ident, 16), len(ident) == 8, remote,
                         b"" if remote else bytes.fromhex(data)))
if not any(e[3] for e in expected):
    sys.exit("the demo trace should hold extended frames")

got = list(can.LogReader(trace))
if len(got) != len(expected):
    sys.exit("python-can read %d frames, the file holds %d" % (len(got), len(expected)))
for msg, (stamp, iface, ident, ext, remote, data) in zip(got, expected):
    seen = (msg.arbitration_id, msg.is_extended_id, msg.is_remote_frame, bytes(msg.data), msg.channel)
    want = (ident, ext, remote, data, iface)
    if seen != want or abs(msg.timestamp - stamp) > 1e-6:
        sys.exit("python-can read %r at %f, the file says %r at %f" % (seen, msg.timestamp, want, stamp))

with open(trace) as f:
    long = subprocess.run(["log2long"], stdin=f, capture_output=True, text=True)
if long.returncode != 0 or len(long.stdout.splitlines()) != len(expected):
    sys.exit("log2long refused the trace (status %d):\n%s%s" % (long.returncode, long.stdout, long.stderr))
print("python-can and log2long read all %d frames" % len(expected))
