"""What an import produces: tags, each with the frame definitions that carry it,
and the signals it could not map, with the reason."""
from dataclasses import dataclass, field


@dataclass
class Definition:
    """One `Open` element with its `PartInfo`."""
    attrs: list            # [(name, text)] of the Open element, in file order
    part: object           # frame_bits.Part
    oper: int              # OperType: 0 read, 1 write


@dataclass
class Tag:
    name: str
    layout: str            # "word" or "bit"
    count: int             # addresses the tag spans
    signed: bool
    bits: int
    factor: object = 1
    offset: object = 0
    unit: str = ""
    minimum: object = ""
    maximum: object = ""
    message: str = ""
    ident: str = ""        # the frame identifier as hmihost's send writes it
    comment: str = ""
    values: dict = field(default_factory=dict)
    definitions: list = field(default_factory=list)
    how: str = ""          # a line for --check: the direction and the parts
    address: int = 0       # the first word number, given by AssignAddresses

    def address_text(self):
        if self.layout == "bit":
            return "CDATA:X%d.0" % self.address
        return "CDATA:W%d" % self.address

    def part_address(self, part):
        if self.layout == "bit":
            bit = self.address * 16 + part.first
            return "CDATA:X%d.%d" % (bit // 16, bit % 16)
        return "CDATA:W%d" % (self.address + part.first)


@dataclass
class Miss:
    """A signal that is not in the output, and why."""
    name: str
    message: str
    ident: str
    reason: str


def assign_addresses(tags, base):
    """Word tags take their words one after the other from base; a bit tag
    (at most 16 bits) takes one word of its own and its bits from .0 on, so
    that no word address and no bit address of two tags ever meet."""
    n = base
    for tag in tags:
        tag.address = n
        n += tag.count if tag.layout == "word" else 1
    return n


def frame_id_text(ident, extended):
    """An identifier as can-utils' cansend writes it: 3 digits or 8 for extended."""
    return "%08X" % ident if extended else "%03X" % ident
