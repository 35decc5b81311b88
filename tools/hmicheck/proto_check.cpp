/*
 * Checks a protocol directory and prints the result. CheckProtocol loads the source and either
 * returns the reason why nothing could be loaded or passes it to CheckSet, which pairs each loaded
 * definition with the XML element it came from. Attribute rules run on the elements, and the rules
 * between definitions run afterwards on the collected pairs. Findings are gathered in any order
 * and sorted by line at the end, before PrintCheckReport writes them and gives the exit code.
 */
#include "tools/hmicheck/proto_check.h"

#include <algorithm>

#include "tools/hmicheck/attr_check.h"
#include "tools/hmicheck/def_check.h"
#include "tools/hmicheck/diagnose.h"
#include "tools/hmicheck/proto_source.h"
#include "protocol/attr_value.h"

namespace hmicheck {

namespace {

// Notes the sets that user-protocol mode never reads and a selector that
// matches no set; the set itself is the one the driver's loader chose.
void CheckSetChoice(const ProtoSource &src, int32_t selector, std::vector<CheckFinding> &out) {
    // Must not be null; CheckSet returns before calling this when the walk has no element.
    const XmlElement *set = src.walk.at;
    const XmlElement *frame = set->parent;
    if (!frame) return;
    if (!src.canOpen) {
        // Starts at 1 because the first set is the one that is read.
        for (size_t i = 1; i < frame->children.size(); ++i)
            out.push_back({frame->children[i]->at.line, "<" + Shorten(frame->children[i]->name) +
                                                            "> is never read: without CanOpenInfo.xml the driver reads "
                                                            "only the first set"});
        return;
    }
    // The driver took the last set: either its first attribute matched, or
    // none did.
    const XmlAttribute *a = set->kept.empty() ? nullptr : &set->attrs[set->kept[0]];
    // kept holds indices into attrs, so the first kept attribute is compared, not simply the first
    // one written. The value goes through the protocol code's own decimal conversion.
    bool matched = a && AttrDecimal(Utf16Of(a->value).c_str()) == selector;
    // Only the last set can be a fallback, so a choice before it needs no test. A last set whose
    // attribute does match is not reported.
    if (set == frame->children.back() && !matched)
        out.push_back({set->at.line, "no set's first attribute equals the OpenSet selector " + std::to_string(selector) +
                                         ": the driver reads the last one, this <" + Shorten(set->name) + ">"});
}

// " (did you mean <Known>?)" for a name a slip away from the one element the
// driver reads there.
std::string ElementHint(const std::string &name, const char *known) {
    // At most two edits away counts as a slip; a more distant name gets no hint.
    return NameDistance(name, known) <= 2 ? std::string(" (did you mean <") + known + ">?)" : std::string();
}

// Attributes are checked on <Open> and on each <PartInfo>, even on a second one, which
// CheckPartInfos then reports.
void CheckOpen(const XmlElement &open, std::vector<CheckFinding> &out) {
    CheckAttributes(open, out);
    for (const XmlElement *c : open.children) {
        if (c->name == "PartInfo")
            CheckAttributes(*c, out);
        else
            out.push_back({c->at.line, "<" + Shorten(c->name) + "> inside <Open> is ignored by the driver" +
                                        ElementHint(c->name, "PartInfo")});
    }
    CheckPartInfos(open, out);
}

void CheckSet(const ProtoSource &src, int32_t selector, CheckReport &r) {
    std::vector<const FrameDef *> defs;
    for (const FrameDef *d = src.walk.list; d; d = d->Next) defs.push_back(d);
    r.definitions = static_cast<int>(defs.size());
    const XmlElement *set = src.walk.at;
    if (!set) {
        r.findings.push_back({0, "the tool cannot follow this file's structure as the driver reads it"});
        return;
    }
    // Definitions and elements are matched by position alone, so unequal counts would attach
    // findings to the wrong lines. The check stops here instead.
    if (set->children.size() != defs.size()) {
        r.findings.push_back({set->at.line, "the driver read " + std::to_string(defs.size()) +
                                                " definitions from this set but the file shows " +
                                                std::to_string(set->children.size()) +
                                                ": the text is cut short or malformed after the last one it read"});
        return;
    }
    CheckSetChoice(src, selector, r.findings);
    std::vector<DefPlace> places;
    places.reserve(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        const XmlElement &e = *set->children[i];
        if (e.name == "Open")
            CheckOpen(e, r.findings);
        else
            r.findings.push_back({e.at.line, "<" + Shorten(e.name) + "> in the set gives an empty definition (only <Open> is read)" +
                                              ElementHint(e.name, "Open")});
        // An element other than <Open> gets a place too, since the driver made a definition of it
        // that can meet the others.
        places.push_back(PlaceOf(e, defs[i]));
    }
    CheckDefinitions(places, r.findings);
}

}  // namespace

CheckReport CheckProtocol(const std::string &dir, int32_t selector) {
    CheckReport r;
    ProtoSource src;
    LoadProtoSource(dir, selector, src);
    r.path = src.path;
    if (!src.error.empty() || !src.walk.list) {
        // DiagnoseStart examines the directory afresh, so the text is the same as for a failed
        // start.
        r.error = DiagnoseStart(dir, selector);
        return r;
    }
    // A zero byte is a finding and not an error: definitions before it were loaded and are still
    // checked.
    if (src.encoding.zeroByte)
        r.findings.push_back({src.encoding.zeroAt.line, "a zero byte at column " + std::to_string(src.encoding.zeroAt.column) +
                                                            ": the driver's text ends here and it reads nothing after it"});
    CheckSet(src, selector, r);
    std::stable_sort(r.findings.begin(), r.findings.end(),
                     [](const CheckFinding &a, const CheckFinding &b) { return a.line < b.line; });
    return r;
}

int PrintCheckReport(const CheckReport &r, std::ostream &out, std::ostream &err) {
    if (!r.error.empty()) {
        err << "hmihost: cannot check: " << r.error << std::endl;
        // Exit codes: 2 when nothing could be checked, 1 with findings, 0 without. An error goes
        // to err only, so out stays empty.
        return 2;
    }
    for (const CheckFinding &f : r.findings) out << r.path << ":" << f.line << ": " << f.text << "\n";
    size_t n = r.findings.size();
    out << r.path << ": " << r.definitions << (r.definitions == 1 ? " definition, " : " definitions, ")
        << (n ? std::to_string(n) + (n == 1 ? " warning" : " warnings") : std::string("no warnings")) << std::endl;
    return n ? 1 : 0;
}

}  // namespace hmicheck
