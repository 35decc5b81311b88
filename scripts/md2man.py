#!/usr/bin/env python3
"""The man page of a reference page in this project's Markdown: headings,
paragraphs, lists, tables and code blocks, as docs/hmihost.md uses them.
  md2man.py PAGE.md NAME SECTION VERSION > NAME.SECTION"""
import re
import sys


def inline(text):
    text = text.replace("\\", "\\e")
    text = re.sub(r"`([^`]*)`", lambda m: "\\fB" + m.group(1).replace("\\|", "|") + "\\fR", text)
    return text.replace("\\|", "|")


def line(text):
    # A line that starts with a dot or an apostrophe would be a request.
    return "\\&" + text if text[:1] in (".", "'") else text


def cells(row):
    return [c.strip() for c in re.split(r"(?<!\\)\|", row.strip().strip("|"))]


PLAIN = {"value", "meaning", "what it does", "form", "field"}


def main():
    path, name, section, version = sys.argv[1:5]
    lines = open(path, encoding="utf-8").read().splitlines()
    title = lines[0].lstrip("#").strip()
    summary = title.split(":", 1)[1].strip() if ":" in title else title
    out = ['.TH %s %s "" "hmican %s" "hmican"' % (name.upper(), section, version),
           ".SH NAME", "%s \\- %s" % (name, summary)]
    code = False
    header = None
    for raw in lines[1:]:
        if raw.startswith("```"):
            out.append(".fi" if code else ".nf")
            code = not code
            continue
        if code:
            out.append(line(raw.replace("\\", "\\e")))
            continue
        if raw.startswith("|"):
            row = cells(raw)
            if all(re.fullmatch(r":?-+:?", c) for c in row):
                continue
            if header is None:
                header = row
                continue
            out.append(".TP")
            out.append(line(inline(row[0])))
            # A column of plain text speaks for itself; one headed by a
            # value (an exit status) keeps its head.
            rest = [c if h in PLAIN else "%s: %s" % (h, c) for h, c in zip(header[1:], row[1:]) if c]
            out.append(line(inline(("; " if any(h not in PLAIN for h in header[1:]) else ": ").join(rest))))
            continue
        header = None
        if raw.startswith("## ") or raw.startswith("# "):
            out.append(".SH " + inline(raw.lstrip("#").strip()).upper())
        elif raw.startswith("### "):
            out.append(".SS " + inline(raw[4:]))
        elif raw.startswith("- "):
            out.append(".IP \\(bu 2")
            out.append(line(inline(raw[2:])))
        elif not raw.strip():
            out.append(".PP")
        else:
            out.append(line(inline(raw.strip())))
    sys.stdout.write("\n".join(out) + "\n")


main()
