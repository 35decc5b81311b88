"""Where a value sits in a frame, and how the driver's parts carry it.

Bit positions count as the driver's bit parts do: frame bit p is bit p % 8
(0 the least significant) of data byte p // 8 (0 the first byte). A value's
positions are listed from its least significant bit up.

The driver carries a value in one of two ways:
- a word part (`PartType` 87): whole bytes in a byte order, 16-bit words,
  the lower address the less significant word;
- bit parts (`PartType` 88): a run of consecutive frame bits, one bit
  address per bit. A big-endian field that crosses a byte boundary is not one
  run, so it takes one part per byte it touches, on consecutive addresses.
"""
from dataclasses import dataclass


@dataclass
class Part:
    """One `PartInfo`: where it sits in the frame and which addresses of the tag it covers."""
    kind: str          # "word" or "bit"
    byte_order: int    # ByteOrder (word parts; 0 for bit parts)
    data_start: int    # DataStart, the first data byte counted from 1
    bit_start: int     # BitStart, bit parts only, counted from 1
    length: int        # DataByteLen: bytes of a word part, bits of a bit part
    first: int         # the part's first address, counted from the tag's first one


def positions(start_bit, size, little_endian):
    """The frame bits of a value, least significant first.

    start_bit as canmatrix keeps it: the least significant bit of a
    little-endian value; for a big-endian one the most significant bit as an
    index into the frame written out most significant bit of byte 0 first."""
    if little_endian:
        return [start_bit + k for k in range(size)]
    out = []
    for k in range(size):
        i = start_bit + size - 1 - k
        out.append((i // 8) * 8 + 7 - i % 8)
    return out


# Aligned values that a word part carries: (bits, little endian) -> ByteOrder.
# One byte is one address (4); two bytes one word in either order (0, 1); four
# bytes two words, the less significant first (0; 2 exchanges the big-endian words).
WORD_ORDERS = {(8, True): 4, (8, False): 4, (16, True): 0, (16, False): 1, (32, True): 0, (32, False): 2}


def word_part(pos, little_endian):
    """A word part for an aligned 8-, 16- or 32-bit value, or None."""
    size = len(pos)
    order = WORD_ORDERS.get((size, little_endian))
    if order is None:
        return None
    lsb = pos[0]
    if little_endian:
        if lsb % 8 or pos != list(range(lsb, lsb + size)):
            return None
        first_byte = lsb // 8
    else:
        if lsb % 8:
            return None
        first_byte = lsb // 8 - (size // 8 - 1)
        if first_byte < 0 or pos != positions(first_byte * 8, size, False):
            return None
    return Part("word", order, first_byte + 1, 0, size // 8, 0)


def bit_parts(pos):
    """Bit parts for the runs of consecutive frame bits, on consecutive addresses."""
    parts = []
    run_start = 0
    for k in range(1, len(pos) + 1):
        if k == len(pos) or pos[k] != pos[k - 1] + 1:
            p = pos[run_start]
            parts.append(Part("bit", 0, p // 8 + 1, p % 8 + 1, k - run_start, run_start))
            run_start = k
    return parts


def set_bits(buffer, pos, value):
    """Writes value's bits into the bytes at the given positions."""
    for k, p in enumerate(pos):
        if (value >> k) & 1:
            buffer[p // 8] |= 1 << (p % 8)
        else:
            buffer[p // 8] &= ~(1 << (p % 8)) & 0xFF
