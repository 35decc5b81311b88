"""The driver's cyclic frames in hmihost's own trace on the virtual bus, over
a 10 s run: at Cycle 10 and Cycle 100 (both at once) the mean period is
within 1% of the set one and no period is above twice it; a host write lands
in the next frame of its definition; a gated definition sends only while its
control bit is set. Plain writes of another definition mark the moments of
the host's actions in the trace.
    check_cyclic_trace.py HMIHOST PROTOCOL_DIR TRACE_FILE"""
import re
import subprocess
import sys

hmihost, proto, trace = sys.argv[1:4]
commands = [
    "sleep 3000",
    "write CDATA:W100 0x1234", "write CDATA:W150 1",  # mark 1: after the write
    "write CTRLB:X5 1", "write CDATA:W150 2",         # mark 2: the gate opened
    "sleep 3000",
    "write CTRLB:X5 0", "write CDATA:W150 3",         # mark 3: the gate closed
    "sleep 4000",
]
args = [hmihost, "--dir", proto + "/", "--trace", trace]
for c in commands:
    args += ["-c", c]
run = subprocess.run(args, capture_output=True, text=True, timeout=120)
if run.returncode != 0:
    sys.exit("hmihost ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))

line = re.compile(r"^\((\d+\.\d{6})\) \w+ ([0-9A-F]{3}|[0-9A-F]{8})#([0-9A-F]*) ([TR])$")
frames = []  # (time, id, data, direction)
with open(trace) as f:
    for text in f:
        m = line.match(text.rstrip("\n"))
        if m:
            frames.append((float(m.group(1)), int(m.group(2), 16), m.group(3), m.group(4)))
failures = []


def of(ident):
    return [f for f in frames if f[1] == ident]


marks = {int(f[2], 16): f[0] for f in of(0x2FF)}
if sorted(marks) != [1, 2, 3]:
    sys.exit("the marks 1, 2, 3 are not all in the trace: %s" % sorted(marks))

for ident, period in ((0x210, 10.0), (0x211, 100.0)):
    seen = of(ident)
    if any(f[3] != "T" for f in seen):
        failures.append("%03X: a frame not marked as sent by the driver" % ident)
    gaps = [(b[0] - a[0]) * 1000.0 for a, b in zip(seen, seen[1:])]
    if len(gaps) < 9000 / period:
        failures.append("%03X: only %d periods in 10 s" % (ident, len(gaps)))
        continue
    mean = sum(gaps) / len(gaps)
    print("%03X at Cycle %g: %d periods, mean %.3f ms, max %.3f ms" % (ident, period, len(gaps), mean, max(gaps)))
    if abs(mean - period) > period * 0.01:
        failures.append("%03X: mean period %.3f ms, not within 1%% of %g" % (ident, mean, period))
    if max(gaps) > 2 * period:
        failures.append("%03X: a period of %.3f ms, above twice %g" % (ident, max(gaps), period))

# The write lands in the next frame: everything before it carries 0000, the
# first frame after the mark (and every later one) 1234.
cmd = of(0x210)
before = [f for f in cmd if f[0] < marks[1]]
after = [f for f in cmd if f[0] > marks[1]]
if not after or any(f[2] != "1234" for f in after):
    failures.append("210 after the write: %s" % sorted({f[2] for f in after}))
if any(f[2] not in ("0000", "1234") for f in before) or before[0][2] != "0000":
    failures.append("210 before the write: %s" % sorted({f[2] for f in before}))

# The gate: nothing before it opened, about 300 frames while open, nothing
# after it closed (one frame already past the gate may still follow).
gated = of(0x212)
early = [f for f in gated if f[0] < marks[1]]
inside = [f for f in gated if marks[2] < f[0] < marks[3]]
late = [f for f in gated if f[0] > marks[3]]
print("212: %d frames before the gate opened, %d while open, %d after it closed" % (len(early), len(inside), len(late)))
if early or len(inside) < 250 or len(late) > 1:
    failures.append("212 did not follow its control bit")

if failures:
    sys.exit("\n".join(failures))
print("cyclic trace: periods, writes and the gate as set")
