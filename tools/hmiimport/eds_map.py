"""A CANopen device description (EDS or DCF, INI text) as tags and frame
definitions of the driver's CANopen mode.

Every object of 1 to 4 bytes gets expedited SDO transfers by its access type:
an upload for reads (client 40, answer 4F/4B/47/43 with the value from byte 5)
and an acknowledged download for writes (2F/2B/27/23, answer 60). The answer
must echo the request's index and subindex (`RespEcho`), and an abort (80)
completes the exchange as a failure (`RespFail`). The default transmit PDOs
(1A00..1A03 with the COB-ID of 1800..1803) become device-sent definitions."""
import configparser
import re

import frame_bits
from frame_bits import Part
from tag_model import Definition, Miss, Tag, frame_id_text

SECTION = re.compile(r"^([0-9A-Fa-f]{4})(?:sub([0-9A-Fa-f]{1,2}))?$")

# DataType -> (bytes, signed); None: not carried (floats, strings, domains,
# values over 4 bytes, which need segmented transfers).
DATA_TYPES = {
    0x0001: (1, False), 0x0002: (1, True), 0x0003: (2, True), 0x0004: (4, True),
    0x0005: (1, False), 0x0006: (2, False), 0x0007: (4, False),
    0x0010: (3, True), 0x0016: (3, False),
}
TYPE_NAMES = {0x0008: "REAL32", 0x0009: "VISIBLE_STRING", 0x000A: "OCTET_STRING", 0x000B: "UNICODE_STRING",
              0x000F: "DOMAIN", 0x0011: "REAL64", 0x0012: "INTEGER40", 0x0013: "INTEGER48", 0x0014: "INTEGER56",
              0x0015: "INTEGER64", 0x0018: "UNSIGNED40", 0x0019: "UNSIGNED48", 0x001A: "UNSIGNED56",
              0x001B: "UNSIGNED64"}
SEGMENTED = {0x0009, 0x000A, 0x000B, 0x000F, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0018, 0x0019, 0x001A, 0x001B}
# Access type -> (read, write).
ACCESS = {"ro": (True, False), "const": (True, False), "wo": (False, True),
          "rw": (True, True), "rwr": (True, True), "rww": (True, True)}
# Download command byte by size.
DOWNLOAD = {1: 0x2F, 2: 0x2B, 3: 0x27, 4: 0x23}
WORD_ORDER = {1: 4, 2: 0, 3: 0, 4: 0}


class EdsError(Exception):
    pass


def number(text, node_id):
    """An EDS number: decimal, 0x hex or octal 0..., with $NODEID."""
    text = (text or "").strip()
    if not text:
        return None
    text = re.sub(r"\$NODEID", str(node_id), text, flags=re.I)
    try:
        return sum(int(t.strip(), 0) if not re.fullmatch(r"0[0-7]+", t.strip()) else int(t.strip(), 8)
                   for t in text.split("+"))
    except ValueError:
        return None


class Eds:
    def __init__(self, path, node_id):
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        parser.optionxform = str.lower
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                parser.read_file(f)
        except (OSError, configparser.Error) as e:
            raise EdsError("%s: cannot read as EDS: %s" % (path, e))
        self.node_id = node_id
        self.objects = {}     # (index, sub) -> section
        self.order = []
        for name in parser.sections():
            m = SECTION.match(name)
            if m:
                key = (int(m.group(1), 16), int(m.group(2), 16) if m.group(2) else None)
                self.objects[key] = parser[name]
                self.order.append(key)
        if not self.objects:
            raise EdsError("%s: no object sections ([1000], [6041sub0], ...): not an EDS or DCF" % path)

    def value(self, index, sub, key="defaultvalue"):
        sec = self.objects.get((index, sub)) or (self.objects.get((index, None)) if sub == 0 else None)
        return number(sec.get(key), self.node_id) if sec is not None and sec.get(key) is not None else None

    def name(self, index, sub):
        sec = self.objects.get((index, sub))
        if sub is None:
            return (sec.get("parametername") or "%04X" % index).strip()
        parent = self.objects.get((index, None))
        parent_name = (parent.get("parametername") if parent is not None else None) or "%04X" % index
        own = (sec.get("parametername") if sec is not None else None) or "sub%d" % sub
        return "%s.%s" % (parent_name.strip(), own.strip())

    def variables(self):
        """(index, sub, section) of every object that holds a value: plain
        variables (sub None, subindex 0 on the bus) and the subentries."""
        for index, sub in self.order:
            sec = self.objects[(index, sub)]
            kind = number(sec.get("objecttype"), self.node_id)
            if sub is None and kind in (8, 9):
                continue   # an array or record: its subentries hold the values
            yield index, sub, sec


def unique(name, used, index, sub):
    if name in used:
        name = "%s (%04Xsub%d)" % (name, index, sub or 0)
    used.add(name)
    return name


def le_bytes(value, size):
    return [(value >> (8 * i)) & 0xFF for i in range(size)]


def hexbytes(data):
    return "".join("%02X" % b for b in data)


def map_eds(eds, timeout_ms=200, rx_factor=3):
    node = eds.node_id
    tx, rx = 0x600 + node, 0x580 + node
    tags, misses, used = [], [], set()
    sdo_id = frame_id_text(tx, False)
    for index, sub, sec in eds.variables():
        s = sub or 0
        name = unique(eds.name(index, sub), used, index, s)
        where = "SDO %04Xsub%d" % (index, s)
        dtype = number(sec.get("datatype"), node)
        access = (sec.get("accesstype") or "").strip().lower()
        if dtype in SEGMENTED:
            misses.append(Miss(name, where, sdo_id, "%s: needs a segmented transfer, the driver sends expedited ones"
                               % TYPE_NAMES[dtype]))
            continue
        if dtype == 0x0008:
            misses.append(Miss(name, where, sdo_id, "REAL32: a floating-point value (the driver carries integers)"))
            continue
        if dtype not in DATA_TYPES:
            misses.append(Miss(name, where, sdo_id, "%s: not a value of 1 to 4 bytes the driver carries" % (
                TYPE_NAMES.get(dtype, "DataType %s" % sec.get("datatype")))))
            continue
        if access not in ACCESS:
            misses.append(Miss(name, where, sdo_id, "AccessType %r is none of ro, wo, rw, rwr, rww, const" % access))
            continue
        size, signed = DATA_TYPES[dtype]
        readable, writable = ACCESS[access]
        idx = [0, index & 0xFF, index >> 8, s]
        common = [("Slave", "0"), ("TransType", "1"), ("Format", "0"), ("CANFramType", "0"),
                  ("COBID", "%08X" % tx)]
        answer = [("RespID", "%08X" % rx), ("outTIME", str(timeout_ms)), ("bTime", "1"),
                  ("RespEcho", "00FFFFFF"), ("RespFail", "80")]
        part = Part("word", WORD_ORDER[size], 5, 0, size, 0)
        tag = Tag(name=name, layout="word", count=1 if size == 1 else (size + 1) // 2, signed=signed,
                  bits=size * 8, message=where, ident=sdo_id,
                  comment=(sec.get("description") or "").strip())
        ways = []
        if readable:
            tag.definitions.append(Definition(
                common + [("Data", hexbytes([0x40] + idx[1:] + [0, 0, 0, 0]))] + answer, part, 0))
            ways.append("upload")
        if writable:
            default = eds.value(index, sub) or 0
            tag.definitions.append(Definition(
                common + [("Data", hexbytes([DOWNLOAD[size]] + idx[1:] + le_bytes(default, size) + [0] * (4 - size)))]
                + answer[:1] + [("ACKData", hexbytes([0x60] + idx[1:] + [0, 0, 0, 0]))] + answer[1:]
                + [("AckWait", "1")], part, 1))
            ways.append("download")
        tag.how = "%s %s: expedited %s, %d byte%s from byte 5" % (
            where, sdo_id, " and ".join(ways), size, "s" if size > 1 else "")
        tags.append(tag)
    tags += map_tpdos(eds, misses, used, rx_factor)
    return tags, misses


def map_tpdos(eds, misses, used, rx_factor):
    tags = []
    node = eds.node_id
    for n in range(4):
        count = eds.value(0x1A00 + n, 0)
        cob = eds.value(0x1800 + n, 1)
        if count is None or cob is None:
            continue
        pdo = "TPDO%d" % (n + 1)
        extended = bool(cob & 0x20000000)
        ident = cob & (0x1FFFFFFF if extended else 0x7FF)
        ident_text = frame_id_text(ident, extended)
        entries = [eds.value(0x1A00 + n, k) or 0 for k in range(1, count + 1)]
        if cob & 0x80000000:
            for e in entries:
                misses.append(Miss("%s.%s" % (pdo, eds.name(e >> 16, (e >> 8) & 0xFF)), pdo, ident_text,
                                   "the PDO is not valid by default (COB-ID bit 31 set)"))
            continue
        head = [("Slave", "1"), ("TransType", "0"), ("Format", "0"), ("CANFramType", "1" if extended else "0"),
                ("RespID", "%08X" % ident)]
        timer = eds.value(0x1800 + n, 5) or 0
        if rx_factor > 0 and timer > 0:
            head.append(("RxTimeout", str(int(round(timer * rx_factor)))))
        offset = 0
        for e in entries:
            index, sub, bits = e >> 16, (e >> 8) & 0xFF, e & 0xFF
            start, offset = offset, offset + bits
            if index < 0x1000:
                continue   # a dummy entry: bits the PDO skips
            sec = eds.objects.get((index, sub)) or (eds.objects.get((index, None)) if sub == 0 else None)
            label = eds.name(index, sub if (index, sub) in eds.objects else None)
            name = unique("%s.%s" % (pdo, label), used, index, sub)
            if offset > 64:
                misses.append(Miss(name, pdo, ident_text, "the mapping passes byte 8 of the frame"))
                continue
            dtype = number(sec.get("datatype"), node) if sec is not None else None
            signed = bool(dtype in DATA_TYPES and DATA_TYPES[dtype][1])
            pos = frame_bits.positions(start, bits, True)
            part = frame_bits.word_part(pos, True) if dtype not in (0x0008,) else None
            if dtype == 0x0008:
                misses.append(Miss(name, pdo, ident_text, "a floating-point value (the driver carries integers)"))
                continue
            if part:
                layout, parts = "word", [part]
            elif bits <= 16:
                layout, parts = "bit", frame_bits.bit_parts(pos)
            else:
                misses.append(Miss(name, pdo, ident_text, "%d bits not on whole bytes" % bits))
                continue
            tag = Tag(name=name, layout=layout,
                      count=(1 if part.byte_order == 4 else bits // 16) if layout == "word" else bits,
                      signed=signed, bits=bits, message=pdo, ident=ident_text,
                      comment="object %04Xsub%d" % (index, sub))
            tag.definitions = [Definition(list(head), p, 0) for p in parts]
            tag.how = "%s %s: %s part from byte %d, %d bit%s%s" % (
                pdo, ident_text, layout, parts[0].data_start, bits, "s" if bits > 1 else "",
                ", stale after %s ms" % dict(head)["RxTimeout"] if "RxTimeout" in dict(head) else "")
            tags.append(tag)
    return tags
