"""A generated DBC of many messages with every layout the import meets:
Intel and Motorola, aligned 8/16/32-bit words and bit fields of 1 to 16 bits
(Motorola ones across byte boundaries), signed and unsigned, multiplexed
messages, extended identifiers, J1939 messages, and a few fields the driver
cannot carry (floats, 24- and 64-bit). The panel node PANEL sends every
fifth message and receives the others.

  gen_dbc.py OUT.dbc [MESSAGES] [SIGNALS_PER_MESSAGE] [SEED]"""
import random
import sys

# (bits, little endian, aligned): the kinds a message is filled with.
KINDS = [(8, True, True), (8, False, True), (16, True, True), (16, False, True), (32, True, True),
         (32, False, True)] + [(n, le, False) for n in (1, 2, 3, 4, 5, 7, 9, 10, 12, 13, 16) for le in (True, False)]
UNCARRIED = [("float", 32, True, True), ("wide", 24, True, True), ("long", 64, True, True)]


def positions(dbc_start, size, little):
    """Frame bits (bit p of byte p // 8) of a field given as the DBC writes its start bit."""
    if little:
        return [dbc_start + k for k in range(size)]
    msb = (dbc_start // 8) * 8 + 7 - dbc_start % 8   # index into the bits written MSB of byte 0 first
    out = []
    for k in range(size):
        i = msb + size - 1 - k
        out.append((i // 8) * 8 + 7 - i % 8)
    return out


def place(rng, free, size, little, aligned):
    """A DBC start bit for a field that fits in the free bits, or None."""
    starts = list(range(0, 64, 8) if aligned else range(64))
    rng.shuffle(starts)
    for s in starts:
        if aligned and not little:
            s = s + 7    # a Motorola field starts at its most significant bit: bit 7 of its first byte
        pos = positions(s, size, little)
        if all(0 <= p < 64 for p in pos) and all(p in free for p in pos):
            for p in pos:
                free.discard(p)
            return s
    return None


def extended_mux_message(rng, dbc_id, dst, out):
    """Extended multiplexing: Top (4 bits) selects Sub (a big-endian 6-bit
    multiplexor) or plain fields; Sub selects fields of its own; one field is
    valid for two values of Top (the import cannot carry that one)."""
    free = set(range(64))
    top = place(rng, free, 4, True, False)
    sub = place(rng, free, 6, False, False)
    out.append(' SG_ Top M : %d|4@1+ (1,0) [0|15] "" %s' % (top, dst))
    out.append(' SG_ Sub m1M : %d|6@0+ (1,0) [0|63] "" %s' % (sub, dst))
    lines = ["SG_MUL_VAL_ %d Sub Top 1-1;" % dbc_id]
    for parent, value, group in (("Top", 0, "T0"), ("Sub", 2, "S2"), ("Sub", 5, "S5"), ("Top", 2, "T2")):
        room = set(free)
        for k in range(3):
            size, little, aligned = rng.choice(KINDS)
            start = place(rng, room, size, little, aligned)
            if start is None:
                continue
            name = "%s_%d" % (group, k)
            out.append(' SG_ %s m%d : %d|%d@%d- (1,0) [0|1] "" %s' % (name, value, start, size, 1 if little else 0, dst))
            last = 3 if group == "T2" and k == 0 else value   # valid for Top 2 and 3
            lines.append("SG_MUL_VAL_ %d %s %s %d-%d;" % (dbc_id, name, parent, value, last))
    return lines


def generate(messages=60, per_message=8, seed=20):
    rng = random.Random(seed)
    out = ['VERSION ""', "", "", "NS_ :", "\tCM_", "\tBA_DEF_", "\tBA_", "\tVAL_", "\tSIG_VALTYPE_", "",
           "BS_:", "", "BU_: PANEL DEVICE", ""]
    floats, cycles, j1939, mul_vals = [], [], [], []
    for m in range(messages):
        sends = m % 5 == 4
        extended = m % 3 == 2
        is_j1939 = extended and m % 6 == 5
        muxed = m % 4 == 1
        extended_mux = not sends and m % 25 == 7
        if is_j1939:
            # PDU2 (PF F0 and up: PS is part of the PGN) and PDU1 (PS is the
            # destination), two PDU1 messages of each PGN to two destinations.
            pf = 0xFF - (m >> 8) if m % 12 == 5 else 0xE0 + (m // 36) % 16
            ident = (6 << 26) | (pf << 16) | ((m & 0xFF) << 8) | 0x21
            j1939.append(ident | 0x80000000)
        elif extended:
            ident = 0x10000000 | (m << 8) | 0x55
        else:
            ident = 0x100 + m
        dbc_id = ident | 0x80000000 if extended else ident
        name = "M%03d_%s" % (m, "Cmd" if sends else "Sts")
        src, dst = ("PANEL", "DEVICE") if sends else ("DEVICE", "PANEL")
        out.append("BO_ %d %s: 8 %s" % (dbc_id, name, src))
        if not sends and m % 2 == 0:
            cycles.append((dbc_id, 10 * (1 + m % 10)))
        groups = [("", set(range(64)))]
        if extended_mux:
            mul_vals.extend(extended_mux_message(rng, dbc_id, dst, out))
            out.append("")
            continue
        if muxed:
            free = set(range(64))
            size, little = (8, True) if m % 8 == 1 else (4, False)
            start = place(rng, free, size, little, size == 8)
            out.append(' SG_ Mux M : %d|%d@%d+ (1,0) [0|%d] "" %s' % (start, size, 1 if little else 0,
                                                                      (1 << size) - 1, dst))
            groups = [("m%d " % v, set(free)) for v in range(3)]
        for g, (prefix, free) in enumerate(groups):
            for k in range(per_message if not muxed else max(2, per_message // 2)):
                if k == 0 and g == 0 and m % 7 == 3:
                    label, size, little, aligned = UNCARRIED[m % 3]
                else:
                    label = "S"
                    size, little, aligned = rng.choice(KINDS)
                start = place(rng, free, size, little, aligned)
                if start is None:
                    continue
                signed = rng.random() < 0.4 and size > 1
                sig = "%s%d_%d" % (label, g, k)
                factor = rng.choice(["1", "0.1", "0.01", "0.5", "2"])
                lo, hi = (-(1 << (size - 1)), (1 << (size - 1)) - 1) if signed else (0, (1 << size) - 1)
                out.append(' SG_ %s %s: %d|%d@%d%s (%s,0) [%d|%d] "" %s' % (
                    sig, prefix, start, size, 1 if little else 0, "-" if signed else "+", factor, lo, hi, dst))
                if label == "float":
                    floats.append((dbc_id, sig))
        out.append("")
    out.append('BA_DEF_ BO_ "GenMsgCycleTime" INT 0 65535;')
    out.append('BA_DEF_ BO_ "VFrameFormat" ENUM "StandardCAN","ExtendedCAN","reserved","J1939PG";')
    out.append('BA_DEF_DEF_ "GenMsgCycleTime" 0;')
    out.append('BA_DEF_DEF_ "VFrameFormat" "StandardCAN";')
    for dbc_id, cycle in cycles:
        out.append('BA_ "GenMsgCycleTime" BO_ %d %d;' % (dbc_id, cycle))
    for dbc_id in j1939:
        out.append('BA_ "VFrameFormat" BO_ %d 3;' % dbc_id)
    for dbc_id, sig in floats:
        out.append("SIG_VALTYPE_ %d %s : 1;" % (dbc_id, sig))
    out.extend(mul_vals)
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    args = sys.argv[1:]
    path = args[0]
    counts = [int(a) for a in args[1:4]]
    with open(path, "w") as f:
        f.write(generate(*counts))
