"""The demo's trace file read back by python-can's log reader, frame by frame
with its direction (is_rx), and accepted by can-utils' log2long; the .asc
trace of the same session read back by python-can's ASCReader and written
as can-utils' log2asc writes that log. Prints
"skipped:" and exits 77 when python-can or log2long is missing."""
import re
import shutil
import subprocess
import sys

try:
    import can
except ImportError:
    print("skipped: python-can is not installed (Debian package python3-can)")
    sys.exit(77)
for tool in ("log2long", "log2asc"):
    if not shutil.which(tool):
        print("skipped: %s is not installed (Debian package can-utils)" % tool)
        sys.exit(77)

hmihost, demo, trace = sys.argv[1:4]
asc = trace[:-len(".log")] + ".asc"
# The demo, plus a remote frame from each side of the bus.
run = subprocess.run([hmihost, "--dir", demo + "/", "--sim", demo + "/demo.sim", "--trace", trace, "--trace", asc,
                      "-c", "send 18FF0001#R2", "-c", "inject 123#R", demo + "/demo.hmi"],
                     capture_output=True, text=True)
if run.returncode != 1:
    sys.exit("hmihost ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))

pattern = re.compile(r"^\((\d+\.\d{6})\) (\w+) ([0-9A-F]{3}|[0-9A-F]{8})#(R\d?|[0-9A-F]*) ([TR])$")
expected = []
with open(trace) as f:
    for line in f:
        m = pattern.match(line.rstrip("\n"))
        if not m:
            sys.exit("not a candump log line with a direction: %r" % line)
        stamp, iface, ident, data, direction = m.groups()
        remote = data.startswith("R")
        expected.append((float(stamp), iface, int(ident, 16), len(ident) == 8, remote,
                         b"" if remote else bytes.fromhex(data), direction == "R"))
for what, check in (("extended", lambda e: e[3]), ("remote", lambda e: e[4]),
                    ("sent", lambda e: not e[6]), ("received", lambda e: e[6])):
    if not any(check(e) for e in expected):
        sys.exit("the trace should hold %s frames" % what)

got = list(can.LogReader(trace))
if len(got) != len(expected):
    sys.exit("python-can read %d frames, the file holds %d" % (len(got), len(expected)))
for msg, (stamp, iface, ident, ext, remote, data, rx) in zip(got, expected):
    seen = (msg.arbitration_id, msg.is_extended_id, msg.is_remote_frame, bytes(msg.data), msg.channel, msg.is_rx)
    want = (ident, ext, remote, data, iface, rx)
    if seen != want or abs(msg.timestamp - stamp) > 1e-6:
        sys.exit("python-can read %r at %f, the file says %r at %f" % (seen, msg.timestamp, want, stamp))
# The driver's own frames are the ones it sent.
sent = {(m.arbitration_id, m.is_remote_frame) for m in got if not m.is_rx}
for frame in ((0x601, False), (0x18FF0001, True), (0x000, False)):
    if frame not in sent:
        sys.exit("python-can does not see %r as sent by the driver" % (frame,))
if (0x123, True) in sent:
    sys.exit("the injected remote frame 123 shows as sent by the driver")

with open(trace) as f:
    long = subprocess.run(["log2long"], stdin=f, capture_output=True, text=True)
if long.returncode != 0 or len(long.stdout.splitlines()) != len(expected):
    sys.exit("log2long refused the trace (status %d):\n%s%s" % (long.returncode, long.stdout, long.stderr))

# The .asc file: python-can's ASCReader reads the same frames, directions
# and times (counted from the file's start) back ...
got = list(can.ASCReader(asc))
if len(got) != len(expected):
    sys.exit("ASCReader read %d frames from the .asc, the .log holds %d" % (len(got), len(expected)))
for msg, (stamp, iface, ident, ext, remote, data, rx) in zip(got, expected):
    seen = (msg.arbitration_id, msg.is_extended_id, msg.is_remote_frame, bytes(msg.data), msg.is_rx)
    if seen != (ident, ext, remote, data, rx):
        sys.exit("ASCReader read %r, the .log says %r" % (seen, (ident, ext, remote, data, rx)))
first = expected[0][0]
for msg, e in zip(got, expected):
    if abs((msg.timestamp - got[0].timestamp) - (e[0] - first)) > 2e-6:
        sys.exit("ASCReader's times do not follow the .log's: %f against %f" % (msg.timestamp, e[0]))
# ... and its lines are log2asc's for the same frames, but for the time.
def frame_lines(text):
    return [l.split(None, 1)[1] for l in text.splitlines() if re.match(r"^ *\d+\.\d{6} ", l)]
with open(asc) as f:
    ours = frame_lines(f.read())
conv = subprocess.run(["log2asc", "-I", trace, expected[0][1]], capture_output=True, text=True)
if conv.returncode != 0 or frame_lines(conv.stdout) != ours:
    sys.exit("the .asc differs from log2asc's:\n%s\n---\n%s" % ("\n".join(ours[:5]), conv.stdout[:600]))
print("python-can and log2long read all %d frames with their directions; ASCReader reads the .asc "
      "as log2asc writes it" % len(expected))
