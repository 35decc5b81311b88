/*
 * Compares what the driver's loader makes of a protocol directory with the text of the same file,
 * and reports where they part. CheckProtocol loads the definitions through the loader, scans the
 * file into a tree, picks the set with FindSet and ChooseSet, and pairs the n-th child of that set
 * with the n-th definition. The pairs go through the attribute and definition checks, and the
 * findings, sorted by line, are printed by PrintCheckReport.
 */
#include "tools/hmihost/proto_check.h"

#include <algorithm>

#include "protocol/attr_value.h"
#include "protocol/frame_def.h"
#include "protocol/loader.h"
#include "tools/hmihost/attr_check.h"
#include "tools/hmihost/def_check.h"
#include "tools/hmihost/diagnose.h"
#include "tools/hmihost/driver_host.h"
#include "tools/hmihost/proto_scan.h"
#include "tools/hmihost/text_input.h"

namespace hmihost {

namespace {

std::string ToUtf8(const char16_t *s) {
    std::string out;
    for (; *s; ++s) {
        char16_t c = *s;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes: 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Takes null, so that lookups can be chained without a test at each level.
const ScanNode *FirstChild(const ScanNode *n) {
    return n && !n->children.empty() ? n->children[0].get() : nullptr;
}

// The driver's first attribute is the first one it stored: unquoted and
// empty values are dropped before it.
const char *FirstAttr(const ScanNode &n) {
    for (const ScanAttr &a : n.attrs)
        if (a.quoted && !a.value.empty()) return a.value.c_str();
    return nullptr;
}

// The set the driver reads, as its loader chooses it; notes a selector that
// matches no set and the sets that user-protocol mode never reads.
const ScanNode *ChooseSet(const ScanNode &frame, bool canOpen, int32_t selector, std::vector<CheckFinding> &out) {
    if (!canOpen) {
        // The first set is the one read, so the warnings start at the second; the selector plays
        // no part in this mode.
        for (size_t i = 1; i < frame.children.size(); ++i)
            out.push_back({frame.children[i]->line, "<" + frame.children[i]->name +
                                                        "> is never read: without CanOpenInfo.xml the driver reads "
                                                        "only the first set"});
        return FirstChild(&frame);
    }
    for (const auto &c : frame.children) {
        const char *first = FirstAttr(*c);
        // A set with no usable attribute cannot match; of several that do, the first wins.
        if (first && AttrDecimal(ToUtf16(first).c_str()) == selector) return c.get();
    }
    // FindSet has made sure that the frame has a child, so back() is valid.
    const ScanNode *last = frame.children.back().get();
    out.push_back({last->line, "no set's first attribute equals the OpenSet selector " + std::to_string(selector) +
                                   ": the driver reads the last one, this <" + last->name + ">"});
    return last;
}

const ScanNode *FindSet(const ScanNode &root, bool canOpen, int32_t selector, std::vector<CheckFinding> &out) {
    const ScanNode *co = nullptr;
    for (const auto &c : root.children)
        if (!co && c->name == "CANOpen") co = c.get();
    // Frame must be the first child of the first CANOpen, and OpenSet the first child of Frame. A
    // missing level gives null, and CheckProtocol then reports that it cannot follow the file.
    const ScanNode *frame = FirstChild(co);
    if (!frame || frame->name != "Frame" || !FirstChild(frame) || FirstChild(frame)->name != "OpenSet")
        return nullptr;
    return ChooseSet(*frame, canOpen, selector, out);
}

void CheckOpen(const ScanNode &open, std::vector<CheckFinding> &out) {
    CheckAttributes(open, out);
    for (const auto &c : open.children) {
        if (c->name == "PartInfo")
            CheckAttributes(*c, out);
        else
            out.push_back({c->line, "<" + c->name + "> inside <Open> is ignored by the driver"});
    }
}

}  // namespace

CheckReport CheckProtocol(const std::string &dir, int32_t selector) {
    CheckReport r;
    std::u16string dir16 = ToUtf16(dir);
    char16_t path[PROTO_PATH_UNITS] = {};
    bool canOpen = ChooseProtocolFile(dir16.c_str(), path) == PROTO_MODE_CANOPEN;
    r.path = ToUtf8(path);
    // The list is owned here and must go to FreeFrameList on both ways out.
    FrameDef *list = LoadFrameDefs(dir16.c_str(), selector);
    std::string text;
    if (!list || !ReadWholeFile(r.path, text)) {
        FreeFrameList(list);
        r.error = DiagnoseStart(dir, selector);
        return r;
    }
    // These pointers borrow from list, and places is built from them, so the list is freed only
    // after CheckDefinitions.
    std::vector<const FrameDef *> defs;
    for (const FrameDef *d = list; d; d = d->Next) defs.push_back(d);
    r.definitions = static_cast<int>(defs.size());
    std::unique_ptr<ScanNode> root = ScanProtocolText(text);
    const ScanNode *set = root ? FindSet(*root, canOpen, selector, r.findings) : nullptr;
    if (!set) {
        r.findings.push_back({0, "the tool cannot follow this file's structure as the driver reads it"});
    } else if (set->children.size() != defs.size()) {
        // With unequal counts the index no longer pairs an element with its definition, so the
        // checks for each one are skipped.
        r.findings.push_back({set->line, "the driver read " + std::to_string(defs.size()) + " definitions from this set "
                                         "but the file shows " + std::to_string(set->children.size()) +
                                         ": the text is cut short or malformed after the last one it read"});
    } else {
        std::vector<DefPlace> places;
        for (size_t i = 0; i < defs.size(); ++i) {
            const ScanNode &e = *set->children[i];
            if (e.name == "Open")
                CheckOpen(e, r.findings);
            else
                r.findings.push_back({e.line, "<" + e.name + "> in the set gives an empty definition (only <Open> is read)"});
            places.push_back(PlaceOf(e, defs[i]));
        }
        CheckDefinitions(places, r.findings);
    }
    FreeFrameList(list);
    // Stable, so findings on the same line keep the order in which the checks made them.
    std::stable_sort(r.findings.begin(), r.findings.end(),
                     [](const CheckFinding &a, const CheckFinding &b) { return a.line < b.line; });
    return r;
}

// Returns 2 when the report holds an error, 1 with warnings and 0 without, the numbers the usage
// text gives for --check.
int PrintCheckReport(const CheckReport &r, std::ostream &out, std::ostream &err) {
    if (!r.error.empty()) {
        err << "hmihost: cannot check: " << r.error << std::endl;
        return 2;
    }
    for (const CheckFinding &f : r.findings) out << r.path << ":" << f.line << ": " << f.text << "\n";
    size_t n = r.findings.size();
    out << r.path << ": " << r.definitions << (r.definitions == 1 ? " definition, " : " definitions, ")
        << (n ? std::to_string(n) + (n == 1 ? " warning" : " warnings") : std::string("no warnings")) << std::endl;
    return n ? 1 : 0;
}

}  // namespace hmihost
