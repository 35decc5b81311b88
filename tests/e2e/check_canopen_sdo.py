"""The SDO session of examples/canopen-sdo/ read back by tshark's CANopen
dissector from the pcapng trace hmihost writes: every request the driver
sent decodes as the upload (reads) or download (writes) of an object that the
protocol file names, with that definition's index and subindex; every answer
decodes with the index and subindex of a request still open, as an upload or
download answer, or as an abort; the aborts are exactly the ones the
simulation file gives, with their codes. Prints "skipped:" and exits 77 when
tshark is missing."""
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

if not shutil.which("tshark"):
    print("skipped: tshark is not installed (Debian package tshark)")
    sys.exit(77)

hmihost, example, trace = sys.argv[1:4]

# The objects the protocol file names: request bytes 2, 3 (index, low byte
# first) and 4 (subindex) of every definition sent on 601.
objects = {}
for d in ET.parse(example + "/CanOpenInfo.xml").iter("Open"):
    if d.get("COBID") != "00000601":
        continue
    data = bytes.fromhex(d.get("Data"))
    writes = d.find("PartInfo").get("OperType") == "1"
    objects[(data[1] | data[2] << 8, data[3])] = "download" if writes else "upload"

# The aborts the simulated drive answers: "on 601#<request> abort 581 <code>".
aborts = {}
with open(example + "/drive.sim") as f:
    for line in f:
        words = line.split()
        words = words[:next((i for i, w in enumerate(words) if w.startswith("#")), len(words))]
        if len(words) >= 5 and words[0] == "on" and words[2] == "abort":
            request = words[1].split("#", 1)[1]
            index = int(request[4:6] + request[2:4], 16), int(request[6:8], 16)
            aborts[index] = int(words[4], 16)
if not objects or not aborts:
    sys.exit("no SDO objects or no aborts found in %s" % example)

run = subprocess.run([hmihost, "--dir", example + "/", "--sim", example + "/drive.sim", "--trace", trace,
                      example + "/drive.hmi"], capture_output=True, text=True)
# The session has failures on purpose: a refused mode, a missing object and a late answer.
if run.returncode != 1:
    sys.exit("hmihost ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))

fields = ["can.id", "frame.packet_flags_direction", "canopen.sdo.ccs", "canopen.sdo.scs",
          "canopen.sdo.main_idx", "canopen.sdo.sub_idx", "canopen.sdo.abort_code"]
args = ["tshark", "-r", trace, "--disable-protocol", "autosar-nm", "-d", "can.subdissector,canopen",
        "-T", "fields", "-E", "separator=;"]
for name in fields:
    args += ["-e", name]
read = subprocess.run(args, capture_output=True, text=True)
if read.returncode != 0:
    sys.exit("tshark refused the trace (status %d): %s" % (read.returncode, read.stderr))

# CANopen command specifiers: client 1 download, 2 upload; server 3 download
# answer, 2 upload answer, 4 abort (both directions).
CLIENT = {"1": "download", "2": "upload"}
SERVER = {"3": "download", "2": "upload"}
open_requests = []  # (index, subindex, kind) sent and not answered yet
seen_objects, seen_aborts, requests, answers = set(), {}, 0, 0
# Beside the SDO traffic: the driver's NMT start (000, once) and heartbeat
# (710), and the drive's heartbeat (701).
NMT = {0x000: "0x00000002", 0x710: "0x00000002", 0x701: "0x00000001"}
nmt_seen = {ident: 0 for ident in NMT}
for row in read.stdout.splitlines():
    ident, direction, ccs, scs, index, sub, code = row.split(";")
    ident = int(ident)
    key = (int(index, 16), int(sub, 16)) if index and sub else None
    name = "0x%04X:%02X" % key if key else "?"
    if ident == 0x601:
        if direction != "0x00000002":
            sys.exit("601 %s is not a frame the driver sent (direction %s)" % (name, direction))
        if key not in objects or CLIENT.get(ccs) != objects[key]:
            sys.exit("request %s decodes as command %s, the protocol file names %s" % (name, ccs, objects.get(key)))
        seen_objects.add(key)
        requests += 1
        open_requests.append((key, objects[key]))
    elif ident == 0x581:
        answers += 1
        if direction != "0x00000001":
            sys.exit("581 %s is not a frame the driver received (direction %s)" % (name, direction))
        pending = [r for r in open_requests if r[0] == key]
        if not pending:
            sys.exit("answer %s decodes with an index and subindex no open request has" % name)
        if scs == "4":
            seen_aborts[key] = int(code, 16)
        elif SERVER.get(scs) != pending[0][1]:
            sys.exit("answer %s decodes as command %s, its request was an %s" % (name, scs, pending[0][1]))
        open_requests.remove(pending[0])
    elif ident in NMT:
        if direction != NMT[ident]:
            sys.exit("%03X has direction %s, not %s" % (ident, direction, NMT[ident]))
        nmt_seen[ident] += 1
    else:
        sys.exit("unexpected frame %x in the SDO session" % ident)

if nmt_seen[0x000] != 1 or not nmt_seen[0x710] or not nmt_seen[0x701]:
    sys.exit("NMT start, panel heartbeat, drive heartbeat seen %r times" % nmt_seen)

if seen_objects != set(objects):
    sys.exit("the session asked %s, the protocol file names %s" % (sorted(seen_objects), sorted(objects)))
if seen_aborts != aborts:
    sys.exit("tshark decoded the aborts %r, the simulation answers %r" % (seen_aborts, aborts))
if open_requests:
    sys.exit("requests without an answer: %r" % open_requests)
print("tshark decoded %d SDO requests of %d objects and %d answers, %d of them aborts"
      % (requests, len(objects), answers, len(aborts)))
