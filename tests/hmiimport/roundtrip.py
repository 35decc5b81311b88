"""Every signal through the real driver, against canmatrix's own decoding.

For the example DBC, a generated one of 60 messages, and KCD files converted
from both by canmatrix's converter: hmiimport writes the protocol file, which
the driver's check passes without a warning; random frames go onto the bus
(`inject`), hmihost reads every tag's addresses, and the raw value rebuilt
by tags.csv's rules must equal canmatrix's decoding of the same frame. For
the messages the panel sends, each tag is written with a random value; the
frame the driver sends, decoded by canmatrix, must carry that value and the
earlier values of the frame's other signals.

  roundtrip.py HMIHOST WORKDIR"""
import json
import os
import random
import re
import shutil
import subprocess
import sys

import import_rig as rig

rig.need_canmatrix()
import canmatrix.formats  # noqa: E402
import gen_dbc  # noqa: E402

hmihost, work = sys.argv[1:3]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
verdict = rig.Verdict()
rng = random.Random(7)
NODE = "PANEL"
ROUNDS = 3
MISSING = rig.missing_behaviours(hmihost, work)
if MISSING:
    verdict.skip("the driver does not apply %s yet: what needs them is not tested" % ", ".join(sorted(MISSING)))


def set_field(data, signal, value):
    """The frame with a field set, by canmatrix's own bit strings."""
    size = len(data) * 8
    little, big = canmatrix.Frame.bytes_to_bitstrings(bytes(data))
    bits = format(value & ((1 << signal.size) - 1), "0%db" % signal.size)
    if signal.is_little_endian:
        lo = size - signal.start_bit - signal.size
        little = little[:lo] + bits + little[lo + signal.size:]
        big = "".join(little[size - 8 * (i + 1):size - 8 * i] for i in range(len(data)))
    else:
        big = big[:signal.start_bit] + bits + big[signal.start_bit + signal.size:]
    return bytearray(int(big[8 * i:8 * i + 8], 2) for i in range(len(data)))


def selections(frame):
    """Multiplexor settings, each a list of (multiplexor, value), whose frames
    together carry every signal of the frame: one per multiplexor value, and
    with extended multiplexing one per chain of multiplexors up to the top."""
    if not frame.is_multiplexed:
        return [[]]
    if not frame.is_complex_multiplexed:
        mux = next(s for s in frame.signals if s.is_multiplexer)
        return [[(mux, v)] for v in sorted({s.mux_val for s in frame.signals if s.mux_val is not None})]
    chains = set()
    for s in frame.signals:
        chain, cur = [], s
        while cur.muxer_for_signal:
            chain.append((cur.muxer_for_signal, int(cur.mux_val_grp[0][0])))
            cur = frame.signal_by_name(cur.muxer_for_signal)
        chains.add(tuple(chain))
    return [[(frame.signal_by_name(n), v) for n, v in chain] for chain in sorted(chains)]


def raw_values(frame, data):
    return {name: d.raw_value for name, d in frame.decode(bytes(data)).items()}


def id_text(ident, extended):
    return "%08X" % ident if extended else "%03X" % ident


def run_case(label, db_path):
    out = os.path.join(work, label)
    imported = rig.hmiimport(db_path, "--node", NODE, "--out", out + "/")
    if imported.returncode not in (0, 1):
        verdict.fail("%s: hmiimport ended with %d: %s" % (label, imported.returncode, imported.stderr))
        return
    status, warnings, unknown = rig.check(hmihost, out)
    known_warnings = [w for w in warnings if not rig.UNKNOWN.search(w)]
    if status == 2 or known_warnings:
        verdict.fail("%s: the driver's check warns: %s" % (label, "; ".join(known_warnings[:5]) or status))
    if unknown:
        verdict.skip("%s: the driver's check does not know %s yet" % (label, ", ".join(sorted(unknown))))
    unknown = unknown | MISSING
    check_stale(label, out, db_path, unknown)
    # The value round trips without receive time-outs: a session reads for
    # longer than the generated messages' cycle times.
    fast = os.path.join(work, label + "-values")
    rig.hmiimport(db_path, "--node", NODE, "--out", fast + "/", "--rx-timeout", "0")
    tags = rig.read_tags(fast)
    db = canmatrix.formats.loadp_flat(db_path)
    check_report(label, db_path, db, tags)
    reads, writes = [], []
    for frame in db.frames:
        mapped = [s for s in frame.signals if "%s.%s" % (frame.name, s.name) in tags]
        (writes if NODE in frame.transmitters else reads).append((frame, mapped))
    check_reads(label, fast, tags, reads, unknown)
    check_writes(label, fast, tags, writes, unknown)


def check_report(label, db_path, db, tags):
    """--check --format json: every signal of the database once, mapped as
    tags.csv has it or with a reason; and nothing written."""
    nowhere = os.path.join(work, label + "-unwritten")
    run = rig.hmiimport(db_path, "--node", NODE, "--check", "--format", "json", "--rx-timeout", "0")
    lines = [json.loads(ln) for ln in run.stdout.splitlines()]
    names = sorted("%s.%s" % (f.name, s.name) for f in db.frames for s in f.signals)
    problems = []
    if sorted(r["tag"] for r in lines) != names:
        problems.append("the report does not list each signal once")
    for r in lines:
        if r["mapped"] and {k: str(v) for k, v in r.items() if k in tags.get(r["tag"], {})} != tags.get(r["tag"]):
            problems.append("%s: the report differs from tags.csv" % r["tag"])
        if not r["mapped"] and (r["tag"] in tags or not r.get("reason")):
            problems.append("%s: not mapped without a reason, or in tags.csv" % r["tag"])
    if os.path.exists(nowhere) or run.returncode != (1 if any(not r["mapped"] for r in lines) else 0):
        problems.append("status %d" % run.returncode)
    if problems:
        verdict.fail("%s --check: %s" % (label, "; ".join(problems[:5])))
    else:
        verdict.ok("%s --check --format json: %d signals, %d not mapped" % (
            label, len(lines), sum(not r["mapped"] for r in lines)))


def check_stale(label, directory, db_path, unknown):
    """With RxTimeout from the cycle times, a tag of a cyclic message reads as
    failed before its first frame and once its frame is older than that."""
    if "RxTimeout" in unknown:
        return
    db = canmatrix.formats.loadp_flat(db_path)
    cyclic = [f for f in db.frames if f.cycle_time and NODE not in f.transmitters and not f.is_multiplexed
              and not f.is_j1939]
    if not cyclic:
        return
    frame = max(cyclic, key=lambda f: int(f.cycle_time))   # the longest time: a loaded machine reads in time
    row = rig.read_tags(directory)["%s.%s" % (frame.name, frame.signals[0].name)]
    ident = frame.arbitration_id
    inject = "inject %s#%s" % (rig_id(ident.id, ident.extended), "00" * frame.size)
    stale_ms = int(frame.cycle_time) * 3
    commands = ["read %s %s" % (row["address"], row["count"]), inject, "sleep 20",
                "read %s %s" % (row["address"], row["count"]), "sleep %d" % (stale_ms + 50),
                "read %s %s" % (row["address"], row["count"])]
    results, _ = rig.session(hmihost, directory, commands)
    seen = [r["ok"] for r in results if r.get("command") == "read"]
    if seen != [False, True, False]:
        verdict.fail("%s: %s before a frame, just after one and %d ms later read %s (want failed, ok, failed)"
                     % (label, row["tag"], stale_ms + 50, seen))
    else:
        verdict.ok("%s: %s goes stale after %d ms without a frame" % (label, row["tag"], stale_ms))


def rig_id(ident, extended):
    return "%08X" % ident if extended else "%03X" % ident


def pgn(ident):
    """A J1939 PGN: PF and, from PF F0 on, PS (below it PS is the destination)."""
    pf = (ident >> 16) & 0xFF
    return (ident >> 8) & (0x3FFFF if pf >= 0xF0 else 0x3FF00)


def check_reads(label, directory, tags, reads, unknown):
    commands, expect, model = [], [], {}
    pgns = [pgn(f.arbitration_id.id) for f, _ in reads if f.is_j1939]
    for _ in range(ROUNDS):
        for frame, signals in reads:
            ident, extended = frame.arbitration_id.id, bool(frame.arbitration_id.extended)
            settings = selections(frame)
            rng.shuffle(settings)
            for setting in settings:
                data = bytearray(rng.randrange(256) for _ in range(frame.size))
                for mux, v in setting:
                    data = set_field(data, mux, v)
                sent = ident
                if extended and frame.is_j1939 and "RespMask" not in unknown:
                    # Another priority, and another source address where the
                    # database has the PGN from this message alone.
                    sent = (ident & 0x03FFFFFF) | (rng.randrange(8) << 26)
                    if pgns.count(pgn(ident)) == 1:
                        sent = (sent & ~0xFF) | rng.randrange(256)
                commands.append("inject %s#%s" % (id_text(sent, extended), data.hex().upper()))
                for name, raw in raw_values(frame, data).items():
                    model[(frame.name, name)] = raw
        commands.append("sleep 30")
        for frame, signals in reads:
            for s in signals:
                row = tags["%s.%s" % (frame.name, s.name)]
                muxed = frame.is_multiplexed and (s.mux_val is not None or s.muxer_for_signal)
                if muxed and "RespMatch" in unknown:
                    continue
                commands.append("read %s %s" % (row["address"], row["count"]))
                expect.append((row, model[(frame.name, s.name)]))
    results, _ = rig.session(hmihost, directory, commands)
    results = [r for r in results if r.get("command") == "read"]
    if len(results) != len(expect):
        verdict.fail("%s: %d reads asked, %d answered" % (label, len(expect), len(results)))
        return
    bad = 0
    for (row, want), got in zip(expect, results):
        if not got["ok"]:
            verdict.fail("%s: read of %s (%s) failed" % (label, row["tag"], row["address"]))
            bad += 1
            continue
        raw = rig.raw_from_words(row, got["words"])
        if raw != want:
            verdict.fail("%s: %s read %d, canmatrix decodes %d (words %s)" % (label, row["tag"], raw, want, got["words"]))
            bad += 1
    if not bad:
        verdict.ok("%s: %d reads of %d tags equal canmatrix's decoding" % (
            label, len(expect), len({r["tag"] for r, _ in expect})))


def check_writes(label, directory, tags, writes, unknown):
    shared = "ShareData" not in unknown
    commands, expect = [], []
    for frame, signals in writes:
        model = raw_values(frame, frame.encode({}))
        order = [s for s in signals for _ in range(2)]
        rng.shuffle(order)
        for s in order:
            row = tags["%s.%s" % (frame.name, s.name)]
            lo, hi = (-(1 << (s.size - 1)), (1 << (s.size - 1)) - 1) if s.is_signed else (0, (1 << s.size) - 1)
            raw = rng.randint(lo, hi)
            commands.append("write %s %s" % (row["address"], " ".join(str(w) for w in rig.words_of(row, raw))))
            model[s.name] = raw
            expect.append((frame, s, row, raw, dict(model)))
    trace = os.path.join(directory, "writes.log")
    results, frames = rig.session(hmihost, directory, commands, trace=trace)
    sent = [f for f in frames if f[3] == "T"]
    if len(sent) != len(expect):
        verdict.fail("%s: %d writes sent %d frames" % (label, len(expect), len(sent)))
        return
    bad = 0
    split = {r["tag"] for r in tags.values() if r["layout"] == "bit"}
    for (frame, s, row, raw, model), (ident, extended, data, _) in zip(expect, sent):
        if ident != frame.arbitration_id.id or len(data) != frame.size:
            verdict.fail("%s: write of %s sent %s#%s" % (label, row["tag"], id_text(ident, extended), data.hex()))
            bad += 1
            continue
        got = raw_values(frame, data)
        if not shared and row["tag"] in split:
            continue   # bit parts of one field share the frame only through ShareData
        if got[s.name] != raw:
            verdict.fail("%s: wrote %d to %s, the frame carries %s" % (label, raw, row["tag"], got[s.name]))
            bad += 1
        elif shared:
            others = {n: v for n, v in got.items() if n in model and v != model[n]}
            if others:
                verdict.fail("%s: the frame of a write to %s changed %s" % (label, row["tag"], others))
                bad += 1
    if not shared:
        verdict.skip("%s: the other signals' values in written frames (ShareData)" % label)
    if not bad:
        verdict.ok("%s: %d writes of %d tags, each frame decoded by canmatrix" % (
            label, len(expect), len({e[2]["tag"] for e in expect})))


def convert(src, dst):
    run = subprocess.run([rig.PYTHON, "-m", "canmatrix.cli.convert", src, dst], capture_output=True, text=True)
    if run.returncode != 0 or not os.path.exists(dst):
        verdict.fail("canmatrix's converter refused %s: %s" % (src, run.stderr[-500:]))
        return None
    return dst


# The example's files as they are checked in are what hmiimport makes today.
for source, args, folder in [("hpu.dbc", ["--node", NODE], "hpu"), ("drive.eds", ["--node-id", "1"], "drive")]:
    fresh = os.path.join(work, "fresh-" + folder)
    rig.hmiimport(os.path.join(rig.SOURCE, "examples", "import", source), *args, "--out", fresh + "/")
    kept = os.path.join(rig.SOURCE, "examples", "import", folder)
    stale = [n for n in sorted(set(os.listdir(fresh)) | set(os.listdir(kept)))
             if not os.path.exists(os.path.join(kept, n)) or not os.path.exists(os.path.join(fresh, n))
             or open(os.path.join(kept, n), "rb").read() != open(os.path.join(fresh, n), "rb").read()]
    if stale:
        verdict.fail("examples/import/%s/: %s differ from what hmiimport makes of %s" % (folder, stale, source))
    else:
        verdict.ok("examples/import/%s/ is what hmiimport makes of %s" % (folder, source))

example = os.path.join(rig.SOURCE, "examples", "import", "hpu.dbc")
generated = os.path.join(work, "generated.dbc")
with open(generated, "w") as f:
    f.write(gen_dbc.generate(60, 8))
for label, path in [("example", example), ("generated", generated),
                    ("example-kcd", convert(example, os.path.join(work, "hpu.kcd"))),
                    ("generated-kcd", convert(generated, os.path.join(work, "generated.kcd")))]:
    if path:
        run_case(label, path)
# The formats whose writer and reader in canmatrix agree: the example
# converted by canmatrix's converter imports to a file the driver's check
# passes, each signal carried as from the DBC (tag names may differ by format:
# ARXML's frames are FRAME_..., so signals are matched by their own name).
# canmatrix's JSON, YAML and DBF converters do not read back what they write
# for the example (extended identifiers, Python object tags), so they are not here.
base = {r["tag"].split(".")[-1]: r for r in [json.loads(ln) for ln in rig.hmiimport(
    example, "--check", "--format", "json").stdout.splitlines()] if r["mapped"]}
# Compared: where and how each is carried. Not the type: canmatrix's ARXML
# and XLSX converters write the example's signed signals as unsigned.
FIELDS = ("layout", "bits", "count", "how")
for ext in ("arxml", "sym", "xlsx"):
    path = convert(example, os.path.join(work, "hpu." + ext))
    if not path:
        continue
    out = os.path.join(work, "format-" + ext)
    run = rig.hmiimport(path, "--out", out + "/", "--format", "json")
    if run.returncode not in (0, 1):
        verdict.fail(".%s: hmiimport ended with %d: %s" % (ext, run.returncode, run.stderr))
        continue
    status, warnings, _ = rig.check(hmihost, out)
    rows = [r for r in map(json.loads, run.stdout.splitlines()) if r["mapped"]]
    same = [r for r in rows if r["tag"].split(".")[-1] in base]

    def carried(r):
        # canmatrix's ARXML converter drops the multiplexing, so there the
        # multiplexed signals come back as plain ones on the same bits.
        return [re.sub(r", when the multiplexor is \d+$", "", str(r[k])) if ext == "arxml" else r[k] for k in FIELDS]
    differ = [r["tag"] for r in same if carried(r) != carried(base[r["tag"].split(".")[-1]])]
    if status != 0 or warnings or differ or len(same) < len(base) - 2:
        verdict.fail(".%s: check %s, %d of %d signals found, carried differently: %s" % (
            ext, warnings[:2] or status, len(same), len(base), differ[:5]))
    else:
        verdict.ok(".%s converted from the example: %d signals carried as from the DBC, the check passes"
                   % (ext, len(same)))
verdict.finish()
