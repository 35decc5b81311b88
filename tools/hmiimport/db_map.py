"""A signal database (whatever canmatrix loads) as tags and frame definitions.

Messages the panel receives become read definitions that the device's frames
feed (`Slave` 1, nothing sent on a read); messages it sends become write
definitions, one per signal, that share their frame's template (`ShareData`),
so a write of one signal sends the frame with the others' last values."""
from decimal import Decimal

import frame_bits
from tag_model import Definition, Miss, Tag, frame_id_text

MAX_FRAME = 8
# A write of a big-endian field that crosses a byte boundary is one step per
# part. The parts before the last only change the shared template: they are
# gated by this control bit, which the import leaves to nobody (OpCtrlBitType
# 2 sends only while it is set), so the value goes out in one frame.
HOLD_BIT = 255


class InputError(Exception):
    """The database cannot become a protocol file; nothing is written."""


def hexbytes(data):
    return "".join("%02X" % b for b in data)


def raw_of(signal, physical):
    """The raw value of a physical one, by the signal's factor and offset."""
    try:
        factor = Decimal(str(signal.factor)) or Decimal(1)
        return int(round((Decimal(str(physical)) - Decimal(str(signal.offset))) / factor))
    except (ArithmeticError, ValueError):
        return 0


def check_database(db, path):
    """The faults that stop the import: each names the message and signal."""
    problems = []
    if not db.frames:
        problems.append("%s: the database holds no messages" % path)
    seen = {}
    for frame in db.frames:
        size = frame.size
        if size > MAX_FRAME or frame.is_fd:
            beyond = [s.name for s in frame.signals
                      if max(frame_bits.positions(s.start_bit, s.size, s.is_little_endian), default=0) >= MAX_FRAME * 8]
            problems.append("message %s (%s): %d bytes (CAN FD); the driver carries frames of up to 8 bytes%s"
                            % (frame.name, frame_id_text(frame.arbitration_id.id, frame.arbitration_id.extended), size,
                               "; signals beyond byte 8: " + ", ".join(beyond) if beyond else ""))
            continue
        for s in frame.signals:
            tag = "%s.%s" % (frame.name, s.name)
            if tag in seen:
                problems.append("message %s: signal %s appears twice (tag %s)" % (frame.name, s.name, tag))
            seen[tag] = True
            pos = frame_bits.positions(s.start_bit, s.size, s.is_little_endian)
            if s.size <= 0:
                problems.append("message %s: signal %s has no bits" % (frame.name, s.name))
            elif min(pos) < 0 or max(pos) >= size * 8:
                problems.append("message %s: signal %s (%d bits) is longer than its frame of %d bytes"
                                % (frame.name, s.name, s.size, size))
    for e in getattr(db, "load_errors", []) or []:
        problems.append("%s: %s" % (path, e))
    if problems:
        raise InputError("\n".join(p if p.startswith(path) else "%s: %s" % (path, p) for p in problems))


def frame_direction(frame, node):
    """'read', 'write' or None (the node neither sends nor receives it)."""
    if node is None:
        return "read"
    if node in frame.transmitters:
        return "write"
    receivers = set(frame.receivers)
    for s in frame.signals:
        receivers.update(s.receivers)
    return "read" if node in receivers else None


def pgn_of(ident):
    """The PGN of a J1939 identifier; a PDU1 one (PF below F0) without its destination."""
    pf = (ident >> 16) & 0xFF
    return (ident >> 8) & (0x3FFFF if pf >= 0xF0 else 0x3FF00)


def j1939_mask(ident, shared_pgn):
    """Identifier mask of a J1939 message: its PGN, so any priority and source
    address feed it. When the database has the PGN from several sources, only
    the priority is left out, so each source keeps its own definitions."""
    if shared_pgn:
        return 0x03FFFFFF
    pf = (ident >> 16) & 0xFF
    return 0x03FFFF00 if pf >= 0xF0 else 0x03FF0000


def signal_parts(s):
    """(layout, parts) or (None, reason)."""
    if s.is_float:
        return None, "a floating-point value (the driver carries integers)"
    pos = frame_bits.positions(s.start_bit, s.size, s.is_little_endian)
    if s.size > 32:
        return None, "%d bits: the driver carries at most 32 bits as words" % s.size
    part = frame_bits.word_part(pos, s.is_little_endian)
    if part:
        return "word", [part]
    if s.size <= 16:
        return "bit", frame_bits.bit_parts(pos)
    return None, ("%d bits: the driver carries 8, 16 and 32 bits on whole bytes as words, other fields "
                  "of up to 16 bits as bits" % s.size)


def describe(direction, ident_text, layout, parts):
    if layout == "word":
        p = parts[0]
        return "%s %s: word part, ByteOrder %d, bytes %d to %d" % (
            direction, ident_text, p.byte_order, p.data_start, p.data_start + p.length - 1)
    spans = ", ".join("%d bit%s from byte %d bit %d" % (p.length, "s" if p.length > 1 else "", p.data_start,
                                                          p.bit_start - 1) for p in parts)
    return "%s %s: %d bit part%s (%s)" % (direction, ident_text, len(parts), "s" if len(parts) > 1 else "", spans)


def template(frame):
    """The frame's data with each signal's initial value (most databases: 0)."""
    data = bytearray(frame.size)
    for s in frame.signals:
        if s.is_float or s.size > 64:
            continue
        raw = raw_of(s, s.initial_value or 0) & ((1 << s.size) - 1)
        frame_bits.set_bits(data, frame_bits.positions(s.start_bit, s.size, s.is_little_endian), raw)
    return data


def mux_conditions(frame, s):
    """[(multiplexor signal, value)] that select the frames carrying s (none for
    a plain signal), or the reason why no single data pattern selects them."""
    if not frame.is_complex_multiplexed:
        if s.mux_val is None or s.is_multiplexer:
            return []
        return [(next(m for m in frame.signals if m.is_multiplexer), s.mux_val)]
    # Extended multiplexing: the chain of multiplexors up to the top one, each
    # with the one value it must have; several values would need several
    # definitions on the same addresses, of which the driver serves the first.
    out, cur = [], s
    while cur.muxer_for_signal:
        muxer = frame.signal_by_name(cur.muxer_for_signal)
        values = sorted({v for lo, hi in cur.mux_val_grp for v in range(int(lo), int(hi) + 1)})
        if muxer is None or len(values) != 1:
            return ("extended multiplexing: valid for %d values of %s (the driver serves an address from one "
                    "data pattern)" % (len(values), cur.muxer_for_signal))
        out.append((muxer, values[0]))
        cur = muxer
    return out


def mux_match(conditions):
    """RespMatch and RespMatchMask bytes that select frames where every
    multiplexor of the conditions has its value."""
    match = bytearray(MAX_FRAME)
    mask = bytearray(MAX_FRAME)
    used = 0
    for mux, value in conditions:
        pos = frame_bits.positions(mux.start_bit, mux.size, mux.is_little_endian)
        frame_bits.set_bits(match, pos, value)
        frame_bits.set_bits(mask, pos, (1 << mux.size) - 1)
        used = max(used, max(p // 8 for p in pos) + 1)
    return hexbytes(match[:used]), hexbytes(mask[:used])


def map_database(db, node=None, rx_factor=3, j1939=False):
    """(tags, misses) for every signal of the database, in file order."""
    tags, misses = [], []
    is_j1939 = {id(f): f.arbitration_id.extended and (j1939 or f.is_j1939) for f in db.frames}
    # PGNs of the messages the panel receives: only these are matched.
    pgns = [pgn_of(f.arbitration_id.id) for f in db.frames
            if is_j1939[id(f)] and frame_direction(f, node) == "read"]
    for frame in db.frames:
        ident = frame.arbitration_id.id
        extended = bool(frame.arbitration_id.extended)
        ident_text = frame_id_text(ident, extended)
        direction = frame_direction(frame, node)
        common = [("Format", "0"), ("CANFramType", "1" if extended else "0")]
        if direction == "read":
            head = [("Slave", "1"), ("TransType", "0")] + common + [("RespID", "%08X" % ident)]
            if is_j1939[id(frame)]:
                head.append(("RespMask", "%08X" % j1939_mask(ident, pgns.count(pgn_of(ident)) > 1)))
            cycle = int(frame.cycle_time or 0)
            if rx_factor > 0 and cycle > 0:
                head.append(("RxTimeout", str(int(round(cycle * rx_factor)))))
        else:
            head = [("Slave", "0"), ("TransType", "0")] + common + [
                ("COBID", "%08X" % ident), ("Data", hexbytes(template(frame))), ("ShareData", "1")]
        taken = {}   # frame bit -> the written signal that has it (sent messages)
        for s in frame.signals:
            name = "%s.%s" % (frame.name, s.name)

            def miss(reason):
                misses.append(Miss(name, frame.name, ident_text, reason))

            if direction is None:
                miss("node %s neither sends nor receives message %s" % (node, frame.name))
                continue
            layout, parts = signal_parts(s)
            if layout is None:
                miss(parts)
                continue
            attrs = list(head)
            conditions = mux_conditions(frame, s)
            if isinstance(conditions, str):
                miss(conditions)
                continue
            if direction == "write" and not conditions:
                # Two signals on the same bits of a sent frame: a write of one would
                # change the other in the shared template.
                pos = frame_bits.positions(s.start_bit, s.size, s.is_little_endian)
                other = next((taken[p] for p in pos if p in taken), None)
                if other:
                    miss("shares bits with %s.%s in the frame the panel sends: a write of one would change "
                         "the other" % (frame.name, other))
                    continue
                taken.update((p, s.name) for p in pos)
            if conditions:
                if direction == "write":
                    miss("a multiplexed signal of a message the panel sends: its frames share one template, "
                         "which holds one multiplexor value")
                    continue
                match, mask = mux_match(conditions)
                attrs += [("RespMatch", match), ("RespMatchMask", mask)]
            tag = Tag(name=name, layout=layout,
                      count=(parts[0].length + 1) // 2 if layout == "word" and parts[0].byte_order != 4
                      else (1 if layout == "word" else s.size),
                      signed=bool(s.is_signed), bits=s.size, factor=s.factor, offset=s.offset,
                      unit=s.unit or "", minimum=s.min if s.min is not None else "",
                      maximum=s.max if s.max is not None else "", message=frame.name, ident=ident_text,
                      comment=(s.comment or "").replace("\r", " ").replace("\n", " "),
                      values={int(k): str(v) for k, v in (s.values or {}).items()})
            oper = 1 if direction == "write" else 0
            for i, part in enumerate(parts):
                a = list(attrs)
                if oper and i < len(parts) - 1:
                    a += [("OpCtrlBitNo", str(HOLD_BIT)), ("OpCtrlBitType", "2")]
                tag.definitions.append(Definition(a, part, oper))
            tag.how = describe(direction, ident_text, layout, parts) + "".join(
                ", when %s is %d" % (("the multiplexor" if not frame.is_complex_multiplexed else m.name), v)
                for m, v in conditions)
            tags.append(tag)
    return tags, misses
