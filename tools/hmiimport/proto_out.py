"""The files of an import: the protocol file, tags.csv, values.csv and, with
--format json, tags.json; all of them or none."""
import csv
import io
import json
import os
from xml.sax.saxutils import quoteattr

TAG_COLUMNS = ["tag", "address", "count", "layout", "type", "bits", "factor", "offset", "unit",
               "min", "max", "message", "id", "comment"]


def comment_text(text):
    """Text that may stand inside an XML comment."""
    text = " ".join(str(text).split())
    while "--" in text:
        text = text.replace("--", "- -")
    return text.rstrip("-")


def protocol_xml(root, tags, openset_attr, header):
    """The protocol file: one frame set, the definitions of each tag in order."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- %s -->" % comment_text(header),
           "<%s>" % root, "  <CANOpen>", "    <Frame>", "      <OpenSet %s>" % openset_attr]
    number = 0
    for tag in tags:
        out.append("        <!-- %s: %s -->" % (comment_text(tag.name), comment_text(tag.how)))
        for d in tag.definitions:
            number += 1
            attrs = " ".join('%s=%s' % (k, quoteattr(v)) for k, v in [("No", str(number))] + d.attrs)
            p = d.part
            part = [("PartAddr", tag.part_address(p)), ("PartType", "87" if p.kind == "word" else "88"),
                    ("OperType", str(d.oper)), ("ByteOrder", str(p.byte_order)), ("DataStart", str(p.data_start))]
            if p.kind == "bit":
                part.append(("BitStart", str(p.bit_start)))
            part.append(("DataByteLen", str(p.length)))
            out.append("        <Open %s>" % attrs)
            out.append("          <PartInfo %s/>" % " ".join('%s=%s' % (k, quoteattr(v)) for k, v in part))
            out.append("        </Open>")
    out += ["      </OpenSet>", "    </Frame>", "  </CANOpen>", "</%s>" % root, ""]
    return "\n".join(out)


def number_text(value):
    """A factor, offset or limit as the database gave it, without float noise."""
    if value is None or value == "":
        return ""
    text = str(value)
    if "E" in text or "e" in text:
        text = format(float(value), ".15g")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text or "0"


def tag_row(tag):
    return {"tag": tag.name, "address": tag.address_text(), "count": tag.count, "layout": tag.layout,
            "type": "int" if tag.signed else "uint", "bits": tag.bits, "factor": number_text(tag.factor),
            "offset": number_text(tag.offset), "unit": tag.unit, "min": number_text(tag.minimum),
            "max": number_text(tag.maximum), "message": tag.message, "id": tag.ident, "comment": tag.comment}


def csv_text(columns, rows):
    buf = io.StringIO()
    w = csv.DictWriter(buf, fieldnames=columns, lineterminator="\n")
    w.writeheader()
    for r in rows:
        w.writerow(r)
    return buf.getvalue()


def tags_csv(tags):
    return csv_text(TAG_COLUMNS, [tag_row(t) for t in tags])


def values_csv(tags):
    return csv_text(["tag", "raw", "text"], [{"tag": t.name, "raw": raw, "text": text}
                                             for t in tags for raw, text in sorted(t.values.items())])


def tags_json(tags):
    return "".join(json.dumps(tag_row(t), ensure_ascii=False) + "\n" for t in tags)


def write_all(directory, files):
    """Writes {name: text} into directory: each file first beside its final
    name, then renamed over it, so a failure leaves the directory as it was."""
    os.makedirs(directory, exist_ok=True)
    written = []
    try:
        for name, text in files.items():
            tmp = os.path.join(directory, ".%s.hmiimport-%d" % (name, os.getpid()))
            written.append((tmp, os.path.join(directory, name)))
            with open(tmp, "w", encoding="utf-8", newline="") as f:
                f.write(text)
    except OSError:
        for tmp, _ in written:
            if os.path.exists(tmp):
                os.unlink(tmp)
        raise
    for tmp, final in written:
        os.replace(tmp, final)
