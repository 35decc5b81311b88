#!/usr/bin/python3
"""hmiimport: a signal database (DBC, ARXML, KCD, SYM, XLS/XLSX, ... whatever
canmatrix loads) or a CANopen EDS/DCF as a protocol file for the driver and a
tag list.

  hmiimport DB.dbc --out DIR/ [--node NAME] [--base W100] [--rx-timeout FACTOR] [--j1939] [--format json]
  hmiimport DEVICE.eds --node-id N --out DIR/ [--base W100] [--sdo-timeout MS] [--format json]
  hmiimport --check DB.dbc|DEVICE.eds [options]      what would be mapped and how; writes nothing

Exit status: 0 every signal mapped; 1 written, but some signals are not
mapped (one line each says why); 2 nothing written (bad input or usage)."""
import argparse
import json
import logging
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

import proto_out  # noqa: E402
from tag_model import assign_addresses  # noqa: E402

EDS_EXTENSIONS = (".eds", ".dcf")


def fail(text):
    for line in text.splitlines():
        print("hmiimport: " + line, file=sys.stderr)
    sys.exit(2)


def parse_args(argv):
    p = argparse.ArgumentParser(prog="hmiimport", description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("database", help="signal database or EDS/DCF file")
    p.add_argument("--out", metavar="DIR/", help="protocol directory to write")
    p.add_argument("--check", action="store_true", help="say what would be mapped and how, write nothing")
    p.add_argument("--node", metavar="NAME", help="the panel's node: frames it receives are read, frames it sends written")
    p.add_argument("--base", default="W100", metavar="W100", help="first CDATA word address (default W100)")
    p.add_argument("--rx-timeout", type=float, default=3, metavar="FACTOR",
                   help="RxTimeout = cycle time x FACTOR (default 3; 0 off)")
    p.add_argument("--j1939", action="store_true", help="treat every extended message as J1939 (match on its PGN)")
    p.add_argument("--node-id", type=int, metavar="N", help="CANopen node id of the device (EDS/DCF)")
    p.add_argument("--sdo-timeout", type=int, default=200, metavar="MS", help="SDO answer wait (default 200 ms)")
    p.add_argument("--format", choices=["text", "json"], default="text",
                   help="json: the tag list as JSON lines as well (DIR/tags.json, and the report on stdout)")
    a = p.parse_args(argv)
    if not a.check and not a.out:
        p.error("--out DIR/ is needed (or --check)")
    m = re.fullmatch(r"(?:CDATA:)?W(\d+)", a.base)
    if not m:
        p.error("--base must be a word address such as W100")
    a.base_word = int(m.group(1))
    if a.rx_timeout < 0:
        p.error("--rx-timeout must be 0 or more")
    if a.sdo_timeout <= 0:
        p.error("--sdo-timeout must be above 0")
    return a


def load_database(path):
    """The signal database as one canmatrix matrix; the format by extension."""
    # canmatrix logs the formats it lacks (ldf) and its parsers' doubts; what
    # matters comes back as an exception or in load_errors.
    logging.getLogger("canmatrix").setLevel(logging.CRITICAL)
    try:
        import canmatrix.formats
    except ImportError:
        fail("canmatrix is missing: install python3-canmatrix (Debian, Ubuntu) or "
             "'python3 -m pip install canmatrix' (%s runs it)" % sys.executable)
    ext = os.path.splitext(path)[1].lower().lstrip(".")
    loaders = [f for f, ops in canmatrix.formats.supportedFormats.items()
               if "load" in ops and canmatrix.formats.extensionMapping.get(f, f) == ext]
    if not loaders:
        readable = sorted(canmatrix.formats.extensionMapping.get(f, f)
                          for f, ops in canmatrix.formats.supportedFormats.items() if "load" in ops)
        fail("%s: canmatrix reads no format with the extension .%s (it reads %s; and .eds, .dcf)"
             % (path, ext, ", ".join("." + r for r in readable)))
    if not os.path.isfile(path):
        fail("%s: no such file" % path)
    try:
        dbs = canmatrix.formats.loadp(path, import_type=loaders[0])
    except Exception as e:   # canmatrix's parsers raise whatever their libraries raise
        fail("%s: canmatrix cannot read it as %s: %s: %s" % (path, loaders[0], type(e).__name__, e))
    if not dbs:
        fail("%s: canmatrix cannot read it as %s" % (path, loaders[0]))
    frames = [db for db in dbs.values() if db.frames]
    if len(frames) > 1:
        fail("%s holds %d buses (%s): import one bus per protocol file" % (path, len(frames), ", ".join(dbs)))
    return frames[0] if frames else next(iter(dbs.values()))


def import_database(a):
    import db_map
    db = load_database(a.database)
    try:
        db_map.check_database(db, a.database)
    except db_map.InputError as e:
        fail(str(e))
    if a.node is not None and a.node not in [e.name for e in db.ecus]:
        fail("%s: no node %s (nodes: %s)" % (a.database, a.node, ", ".join(e.name for e in db.ecus) or "none"))
    tags, misses = db_map.map_database(db, node=a.node, rx_factor=a.rx_timeout, j1939=a.j1939)
    header = "Made by hmiimport from %s%s; tags.csv lists the tags." % (
        os.path.basename(a.database), " for node %s" % a.node if a.node else "")
    return "UserProtoInfo.xml", "UserProtoInfo", 'Id="0"', header, tags, misses


def import_eds(a):
    import eds_map
    if a.node_id is None or not 1 <= a.node_id <= 127:
        fail("an EDS or DCF needs --node-id N, 1 to 127")
    try:
        eds = eds_map.Eds(a.database, a.node_id)
    except eds_map.EdsError as e:
        fail(str(e))
    tags, misses = eds_map.map_eds(eds, timeout_ms=a.sdo_timeout, rx_factor=a.rx_timeout)
    if not tags and not misses:
        fail("%s: no objects to map" % a.database)
    header = "Made by hmiimport from %s for node %d (CANopen mode); tags.csv lists the tags." % (
        os.path.basename(a.database), a.node_id)
    return "CanOpenInfo.xml", "CanOpenInfo", 'Id="0"', header, tags, misses


def report(tags, misses, a, checking):
    if a.format == "json":
        for t in tags:
            row = proto_out.tag_row(t)
            row.update(mapped=True, how=t.how)
            print(json.dumps(row, ensure_ascii=False))
        for m in misses:
            print(json.dumps({"tag": m.name, "mapped": False, "message": m.message, "id": m.ident,
                              "reason": m.reason}, ensure_ascii=False))
    else:
        if checking:
            for t in tags:
                print("%s -> %s [%d %s%s]: %s" % (t.name, t.address_text(), t.count, t.layout,
                                                   "s" if t.count > 1 else "", t.how))
        for m in misses:
            print("not mapped: %s (message %s, id %s): %s" % (m.name, m.message, m.ident, m.reason))
    summary = "%d signal%s mapped to %d definitions, %d not mapped" % (
        len(tags), "" if len(tags) == 1 else "s", sum(len(t.definitions) for t in tags), len(misses))
    print("hmiimport: %s%s" % (summary, "" if checking else " -> " + a.out), file=sys.stderr)


def main(argv):
    a = parse_args(argv)
    is_eds = a.database.lower().endswith(EDS_EXTENSIONS)
    name, root, openset, header, tags, misses = (import_eds if is_eds else import_database)(a)
    if not tags:
        for m in misses:
            print("not mapped: %s (message %s, id %s): %s" % (m.name, m.message, m.ident, m.reason))
        fail("%s: no signal could be mapped" % a.database)
    last = assign_addresses(tags, a.base_word)
    if last > 65536:
        fail("the tags need CDATA words up to W%d, beyond W65535: give a lower --base" % (last - 1))
    if not a.check:
        other = os.path.join(a.out, "UserProtoInfo.xml" if is_eds else "CanOpenInfo.xml")
        if not is_eds and os.path.exists(other):
            fail("%s exists: the driver would read it instead of UserProtoInfo.xml; remove it first" % other)
        files = {name: proto_out.protocol_xml(root, tags, openset, header),
                 "tags.csv": proto_out.tags_csv(tags), "values.csv": proto_out.values_csv(tags)}
        if a.format == "json":
            files["tags.json"] = proto_out.tags_json(tags)
        try:
            proto_out.write_all(a.out, files)
        except OSError as e:
            fail("%s: %s" % (a.out, e))
    report(tags, misses, a, a.check)
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
