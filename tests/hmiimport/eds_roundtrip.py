"""The example EDS through the real driver: hmiimport writes CanOpenInfo.xml
for node 5, which the driver's check passes without a warning; a simulated
drive answers every expedited SDO upload from the EDS's default values and
every download with its confirmation, and one object with an abort.
hmihost reads and writes every tag; tshark's CANopen dissector must find
each request the driver sent with the index and subindex of the object its
tag names; the reads give the default values, and the aborted read fails.

  eds_roundtrip.py HMIHOST WORKDIR"""
import configparser
import os
import re
import shutil
import subprocess
import sys

import import_rig as rig

if not shutil.which("tshark"):
    print("skipped: tshark is not installed (Debian package tshark)")
    sys.exit(77)

hmihost, work = sys.argv[1:3]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
verdict = rig.Verdict()
NODE = 5
EDS = os.path.join(rig.SOURCE, "examples", "import", "drive.eds")
ABORTED = (0x2011, 0)          # the simulated drive refuses this object's upload
SIZES = {0x0001: 1, 0x0002: 1, 0x0003: 2, 0x0004: 4, 0x0005: 1, 0x0006: 2, 0x0007: 4, 0x0010: 3, 0x0016: 3}

out = os.path.join(work, "drive")
imported = rig.hmiimport(EDS, "--node-id", NODE, "--out", out + "/")
if imported.returncode not in (0, 1):
    sys.exit("hmiimport ended with %d: %s" % (imported.returncode, imported.stderr))
status, warnings, unknown = rig.check(hmihost, out, openset=0)
known = [w for w in warnings if not rig.UNKNOWN.search(w)]
if status == 2 or known:
    verdict.fail("the driver's check warns: %s" % "; ".join(known[:5]))
if unknown:
    verdict.skip("the driver's check does not know %s yet" % ", ".join(sorted(unknown)))
missing = rig.missing_behaviours(hmihost, work)
if missing:
    verdict.skip("the driver does not apply %s yet: what needs them is not tested" % ", ".join(sorted(missing)))
unknown = unknown | missing

# The device: the EDS read on its own, every object of 1 to 4 bytes.
eds = configparser.ConfigParser(interpolation=None, strict=False)
eds.optionxform = str.lower
eds.read(EDS)
objects = {}
for name in eds.sections():
    m = re.fullmatch(r"([0-9A-Fa-f]{4})(?:sub([0-9A-Fa-f]+))?", name)
    sec = eds[name]
    if not m or "datatype" not in sec:
        continue
    size = SIZES.get(int(sec["datatype"], 0))
    if not size:
        continue
    text = sec.get("defaultvalue", "0").replace("$NODEID", str(NODE))
    value = sum(int(t, 0) for t in text.split("+"))
    objects[(int(m.group(1), 16), int(m.group(2) or "0", 16))] = (size, value & ((1 << (8 * size)) - 1),
                                                                   sec["accesstype"].strip().lower())
rules = []
for (index, sub), (size, value, access) in objects.items():
    head = "%02X%02X%02X" % (index & 0xFF, index >> 8, sub)
    data = "".join("%02X" % ((value >> (8 * i)) & 0xFF) for i in range(4))
    if (index, sub) == ABORTED:
        rules.append("on %03X#40%s00000000 reply %03X#80%s00000206" % (0x600 + NODE, head, 0x580 + NODE, head))
    elif access != "wo":
        rules.append("on %03X#40%s00000000 reply %03X#%02X%s%s" % (
            0x600 + NODE, head, 0x580 + NODE, 0x43 | ((4 - size) << 2), head, data))
    rules.append("on %03X#..%s........ reply %03X#60%s00000000" % (0x600 + NODE, head, 0x580 + NODE, head))
sim = os.path.join(work, "drive.sim")
with open(sim, "w") as f:
    f.write("\n".join(rules) + "\n")

# Which object each SDO tag names: tags.csv's message column ("SDO 6041sub0").
tags = rig.read_tags(out)
xml = open(os.path.join(out, "CanOpenInfo.xml"), encoding="utf-8").read()
writable = set(re.findall(r'PartAddr="([^"]+)" PartType="87" OperType="1"', xml))
commands, expect = [], []
for row in tags.values():
    m = re.fullmatch(r"SDO ([0-9A-F]{4})sub(\d+)", row["message"])
    if not m:
        continue
    key = (int(m.group(1), 16), int(m.group(2)))
    size, value, access = objects[key]
    if access != "wo":
        commands.append("read %s %s" % (row["address"], row["count"]))
        expect.append(("read", row, key, value))
    if row["address"] in writable:
        raw = (value + 1) & ((1 << (8 * size)) - 1)
        commands.append("write %s %s" % (row["address"], " ".join(str(w) for w in rig.words_of(row, raw))))
        expect.append(("write", row, key, raw))
        if "RespEcho" in unknown or "AckWait" in unknown:
            # Without them a write does not wait for its confirmation, and the
            # next read would take that confirmation for its answer.
            commands.append("sleep 50")
if len(expect) < len(objects):
    verdict.fail("%d SDO exchanges for %d objects of 1 to 4 bytes" % (len(expect), len(objects)))
pcap = os.path.join(work, "drive.pcap")
results, _ = rig.session(hmihost, out, commands, trace=pcap, sim=sim)
results = [r for r in results if r.get("command") in ("read", "write")]
if len(results) != len(expect):
    sys.exit("%d requests asked, %d answered" % (len(expect), len(results)))

bad = 0
for (kind, row, key, want), got in zip(expect, results):
    if key == ABORTED and kind == "read":
        if "RespFail" in unknown:
            continue
        if got["ok"]:
            verdict.fail("the aborted upload of %s read as %s" % (row["tag"], got["words"]))
            bad += 1
        continue
    if not got["ok"]:
        verdict.fail("%s of %s failed" % (kind, row["tag"]))
        bad += 1
    elif kind == "read" and (rig.raw_from_words(row, got["words"]) & ((1 << int(row["bits"])) - 1)) != want:
        verdict.fail("%s read %s, the EDS's default is %d" % (row["tag"], got["words"], want))
        bad += 1
if not bad:
    verdict.ok("%d SDO reads and writes of %d tags as the EDS says" % (len(expect), len({e[1]["tag"] for e in expect})))

# The transmit PDOs: random frames on their COB-IDs; each mapped object's
# tag reads its bits of the frame (little-endian, in mapping order).
pdo_rows = [r for r in tags.values() if r["message"].startswith("TPDO")]
commands, expect_pdo = [], []
for n in range(2):
    cob = objects[(0x1800 + n, 1)][1] & 0x7FF
    count = objects[(0x1A00 + n, 0)][1]
    data = os.urandom(8)
    commands += ["inject %03X#%s" % (cob, data.hex().upper()), "sleep 30"]
    offset, rows = 0, [r for r in pdo_rows if r["message"] == "TPDO%d" % (n + 1)]
    for k, row in zip(range(1, count + 1), rows):
        bits = objects[(0x1A00 + n, k)][1] & 0xFF
        raw = (int.from_bytes(data, "little") >> offset) & ((1 << bits) - 1)
        if row["type"] == "int" and raw >> (bits - 1):
            raw -= 1 << bits
        offset += bits
        commands.append("read %s %s" % (row["address"], row["count"]))
        expect_pdo.append((row, raw))
if len(expect_pdo) != len(pdo_rows) or len(pdo_rows) < 5:
    verdict.fail("%d PDO tags for %d mapped objects" % (len(pdo_rows), len(expect_pdo)))
got_pdo, _ = rig.session(hmihost, out, commands)
got_pdo = [r for r in got_pdo if r.get("command") == "read"]
wrong = [(row["tag"], want, g.get("words")) for (row, want), g in zip(expect_pdo, got_pdo)
         if not g["ok"] or rig.raw_from_words(row, g["words"]) != want]
if wrong or len(got_pdo) != len(expect_pdo):
    verdict.fail("PDO reads: %s" % wrong)
else:
    verdict.ok("%d PDO tags read their bits of the frames" % len(expect_pdo))

# tshark's view of what the driver sent: one SDO request per exchange, for the tag's object.
fields = ["can.id", "canopen.sdo.ccs", "canopen.sdo.main_idx", "canopen.sdo.sub_idx", "canopen.sdo.data.bytes",
          "frame.packet_flags_direction"]
args = ["tshark", "-r", pcap, "-d", "can.subdissector,canopen", "-T", "fields", "-E", "separator=;"]
for name in fields:
    args += ["-e", name]
read = subprocess.run(args, capture_output=True, text=True)
if read.returncode != 0:
    sys.exit("tshark refused the capture: %s" % read.stderr)
requests = [r.split(";") for r in read.stdout.splitlines() if r.split(";")[0] == str(0x600 + NODE)]
if len(requests) != len(expect):
    verdict.fail("tshark found %d SDO requests, %d were asked" % (len(requests), len(expect)))
else:
    bad = 0
    for (kind, row, key, want), (ident, ccs, idx, sub, data, _) in zip(expect, requests):
        seen = (ccs, int(idx, 16) if idx else None, int(sub, 16) if sub else None)
        wanted = ("2" if kind == "read" else "1", key[0], key[1])
        if seen != wanted:
            verdict.fail("%s of %s: tshark decodes command %s index %s sub %s" % (kind, row["tag"], *seen))
            bad += 1
        elif kind == "write":
            size = objects[key][0]
            value = int.from_bytes(bytes.fromhex(data)[:size], "little") if data else None
            if value != want:
                verdict.fail("write of %s: tshark decodes the data %s, written %d" % (row["tag"], data, want))
                bad += 1
    if not bad:
        verdict.ok("tshark decodes all %d SDO requests with their objects' index and subindex" % len(requests))
verdict.finish()
