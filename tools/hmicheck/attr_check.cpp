#include "tools/hmicheck/attr_check.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <unordered_map>

#include "can/id_bytes.h"
#include "protocol/attr_value.h"
#include "protocol/frame_def.h"
#include "protocol/loader.h"
#include "protocol/tag_dict.h"
#include "tools/hmicheck/finding_text.h"

namespace hmicheck {

namespace {


// What the request side does with a value beyond how the loader stores it.
enum Use { Plain, CtrlIndex, LampIndex, Identifier, SentBytes, ComparedBytes };

// One row per attribute that needs more than the loader's storage rule: what
// the request side does with it and, for a decimal that names a code, the
// codes the driver knows (lo..hi) and what any other value does. Rows with
// lo > hi take any number.
struct UseOf {
    int32_t tag;
    Use use;
    int32_t lo = 0;
    int32_t hi = -1;
    const char *outside = nullptr;
};
const UseOf kUses[] = {
    {TAG_OpCtrlBitNo, CtrlIndex}, {TAG_OpLampBitNo, LampIndex}, {TAG_COBID, Identifier},
    {TAG_RespID, Identifier},     {TAG_Data, SentBytes},        {TAG_ACKData, ComparedBytes},
    {TAG_ByteOrder, Plain, 0, 4,
     "is not a byte order (0 to 4): the driver converts nothing, so a write sends the frame without the value "
     "and a read gives 0"},
    {TAG_DataStart, Plain, 1, INT32_MAX,
     "is before the first data byte (DataStart counts from 1): reads give 0 and writes leave the value out of the "
     "frame, both answering success"},
    {TAG_MulFrameType, Plain, 0, 2,
     "is not a frame layout (0 single frame, 1 sequence-numbered, 2 header-matched): no reassembly takes the "
     "answer, so reads give 0"},
    {TAG_MulDataType, Plain, 0, 4,
     "is not a transfer rule (1 to 4): a multi-frame read accepts no transfer and gives 0"},
    {TAG_OpCtrlBitType, Plain, 0, 2,
     "is not a send-gate mode (0, 1 or 2): the driver never sends this definition's frame"},
    {TAG_bTime, Plain, 0, 1,
     "is not a waiting mode (0 or 1): reads do not wait for the device's answer (only 1 waits), so a read gives "
     "what came before its request, or fails"},
    {TAG_RespMask, Identifier},   {TAG_RespMatch, ComparedBytes}, {TAG_RespMatchMask, ComparedBytes},
    {TAG_RespEcho, ComparedBytes}, {TAG_RespFail, ComparedBytes}, {TAG_RespFailMask, ComparedBytes},
    {TAG_AckWait, Plain, 0, 1, "is neither 0 nor 1: the driver takes any value but 0 as 1"},
    {TAG_ShareData, Plain, 0, 1, "is neither 0 nor 1: the driver takes any value but 0 as 1"},
    {TAG_RxTimeout, Plain, 0, INT32_MAX, "is below 0: the driver takes it as 0, no receive time-out"},
    {TAG_Cycle, Plain, 1, INT32_MAX,
     "is not a period (1 ms or more): the driver does not send this frame on its own"},
    {TAG_CycleOnChange, Plain, 0, 1, "is neither 0 nor 1: the driver takes any value but 0 as 1"},
    {TAG_CycleCounter, Plain, 0, INT32_MAX, "is below 0: the definition has no counter byte"},
    {TAG_CycleCounterMod, Plain, 2, 256, "is outside 2..256: the counter counts modulo 256"},
    {TAG_SendAtStart, Plain, 0, 1, "is neither 0 nor 1: the driver takes any value but 0 as 1"},
    {TAG_MulAnnounceID, Identifier},
    {TAG_MulAnnounceSize, Plain, 1, 7,
     "puts the announced size outside the announcement's 8 bytes (its 2 bytes start at byte 1 to 7): no "
     "announcement starts a transfer, so the definition never receives one"},
};

// The bytes of one frame that the driver sends or compares.
struct Judged {
    int32_t tag = TAG_NONE;
    FieldRuleInfo info{};
    Use use = Plain;
    const UseOf *row = nullptr;
};

int32_t ElementTag(const XmlElement &e) { return e.name == "Open" ? TAG_Open : TAG_PartInfo; }

// The loader's rule for name on the element of elementTag; false when the
// loader ignores it there.
bool JudgeOnce(int32_t elementTag, const std::string &name, Judged &j) {
    std::u16string n = Utf16Of(name);
    j.tag = TagLookup(n.c_str());
    j.use = Plain;
    j.row = nullptr;
    if (j.tag == TAG_NONE || !LoaderFieldRule(elementTag, j.tag, &j.info)) return false;
    for (const UseOf &u : kUses)
        if (u.tag == j.tag) j.use = u.use, j.row = &u;
    return true;
}

// A file names few attributes many times: each name is judged once per
// element kind (the tables do not change while the program runs).
bool Judge(int32_t elementTag, const std::string &name, Judged &j) {
    struct Verdict {
        bool known;
        Judged judged;
    };
    thread_local std::unordered_map<std::string, Verdict> verdicts[2];
    auto &cache = verdicts[elementTag == TAG_Open ? 0 : 1];
    auto it = cache.find(name);
    if (it == cache.end()) {
        Verdict v{};
        v.known = JudgeOnce(elementTag, name, v.judged);
        // Names are bounded by the file; a file of made-up names must not grow this without end.
        if (cache.size() > 4096) cache.clear();
        it = cache.emplace(name, v).first;
    }
    j = it->second.judged;
    return it->second.known;
}

// The known attribute name of the element nearest to name, when it is near
// enough to be a slip of the keyboard.
const char16_t *NearName(int32_t elementTag, const std::string &name) {
    const char16_t *best = nullptr;
    size_t bestCost = name.size() >= 6 ? 3 : 2;
    for (int32_t i = 0; i + 1 < TAG_DICT_COUNT; ++i) {
        if (!LoaderFieldRule(elementTag, TagDict[i].Id, nullptr)) continue;
        std::string known = ToUtf8(TagDict[i].Name);
        size_t cost = NameDistance(name, known);
        if (cost < bestCost) best = TagDict[i].Name, bestCost = cost;
    }
    return best;
}

std::string Shown(const std::string &v) { return Shorten(v, 40); }
std::string Quoted(const XmlAttribute &a) { return a.name + "=\"" + Shown(a.value) + "\""; }

// What an attribute that the driver drops leaves behind.
std::string Missing(const std::string &name) {
    if (name == "COBID") return "sends with COBID 0";
    if (name == "RespID") return "listens for RespID 0";
    if (name == "PartAddr") return "the definition serves no address";
    return name + " stays 0";
}

std::string Bytes(const uint8_t *b, int32_t n) {
    if (n == 0) return "no bytes";
    std::string s;
    char hex[4];
    for (int32_t i = 0; i < n && i < 12; ++i) {
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", b[i]);
        s += hex;
    }
    return n > 12 ? s + " ..." : s;
}

// The strict form of a decimal: white space, a sign, digits, nothing after.
void CheckDecimal(const XmlAttribute &a, const Judged &j, std::vector<CheckFinding> &out) {
    std::u16string v = Utf16Of(a.value);
    int32_t got = AttrDecimal(v.c_str());
    size_t i = 0;
    while (i < a.value.size() && std::isspace(static_cast<unsigned char>(a.value[i]))) ++i;
    if (i < a.value.size() && (a.value[i] == '+' || a.value[i] == '-')) ++i;
    size_t digits = i;
    long long exact = 0;
    while (i < a.value.size() && std::isdigit(static_cast<unsigned char>(a.value[i]))) {
        if (exact <= INT_MAX + 1LL) exact = exact * 10 + (a.value[i] - '0');
        ++i;
    }
    if (i == digits) return Add(out, a.at.line, Quoted(a) + " is not a number: the driver reads 0");
    if (i < a.value.size())
        Add(out, a.at.line, Quoted(a) + " has more than a number: the driver reads " + std::to_string(got) +
                                " and ignores \"" + Shown(std::string(a.value.substr(i))) + "\"");
    if (exact > INT_MAX + (got < 0 ? 1LL : 0LL))
        Add(out, a.at.line, Quoted(a) + " is beyond the 32-bit range: the driver reads " + std::to_string(got));
    bool byteWide = j.info.rule != RULE_DECIMAL || j.use == CtrlIndex;
    // A code is judged as the driver stores it (the low 8 bits of a byte field).
    int32_t stored = j.info.rule != RULE_DECIMAL ? (got & 0xFF) : got;
    if (j.row && j.row->lo <= j.row->hi && (stored < j.row->lo || stored > j.row->hi))
        Add(out, a.at.line, a.name + " " + std::to_string(stored) + " " + j.row->outside);
    if (!byteWide || (got >= 0 && got <= 255)) return;
    std::string low = std::to_string(got & 0xFF);
    if (j.use == CtrlIndex)
        Add(out, a.at.line, Quoted(a) + " is outside 0..255: the driver uses control byte " + low);
    else if (j.use == LampIndex)
        Add(out, a.at.line, Quoted(a) + " is outside 0..255: the driver keeps the low 8 bits, " + low +
                                ((got & 0xFF) == LAMP_NONE ? " (no lamp)" : ""));
    else
        Add(out, a.at.line, Quoted(a) + " does not fit a byte: the driver keeps the low 8 bits, " + low);
}

std::string TooLong(const XmlAttribute &a, size_t bytes, const Judged &j) {
    std::string s = a.name + " has " + std::to_string(bytes) + " bytes: the driver ";
    if (bytes > static_cast<size_t>(j.info.capacity)) s += "keeps the first " + std::to_string(j.info.capacity) + " and ";
    if (j.use == SentBytes) return s + "sends only the first " + std::to_string(kFrameBytes) + " (one CAN frame)";
    return s + "compares only the first " + std::to_string(kFrameBytes) + " with the answer";
}

void CheckHex(const XmlAttribute &a, const Judged &j, std::vector<CheckFinding> &out) {
    std::u16string v = Utf16Of(a.value);
    int32_t cap = j.info.capacity;
    bool wide = cap > FRAME_FIELD_BYTES;
    std::vector<uint8_t> bytes(static_cast<size_t>(cap), 0);
    int32_t n = AttrHexBytes(v.c_str(), bytes.data(), cap);
    bool nonHex = false;
    for (char c : a.value) nonHex |= !std::isxdigit(static_cast<unsigned char>(c));
    size_t given = v.size() / 2;
    bool framed = j.use == SentBytes || j.use == ComparedBytes;
    bool shortId = j.use == Identifier && n < 4 && !nonHex && v.size() % 2 == 0;
    // Most values are fine: only a finding needs its texts.
    if (!nonHex && v.size() % 2 == 0 && given <= static_cast<size_t>(framed ? kFrameBytes : cap) && !shortId) return;
    uint32_t id = IdFromBytes(bytes.data());
    char idText[16];
    std::snprintf(idText, sizeof idText, "0x%08X", id);
    std::string reads = wide ? "" : " reads " + Bytes(bytes.data(), n);
    if (j.use == Identifier && !reads.empty()) reads += std::string(", identifier ") + idText;
    std::string bad = reads.empty() ? " reads each such pair only as far as its leading hex digits go" : reads;
    if (nonHex) Add(out, a.at.line, Quoted(a) + " holds characters that are not hex digits: the driver" + bad);
    if (v.size() % 2 && !nonHex)
        Add(out, a.at.line, Quoted(a) + " has an odd number of digits: the driver drops the last one" +
                                (nonHex || reads.empty() ? std::string() : " and" + reads));
    if (framed && given > static_cast<size_t>(kFrameBytes))
        Add(out, a.at.line, TooLong(a, given, j));
    else if (given > static_cast<size_t>(cap))
        Add(out, a.at.line, a.name + " has " + std::to_string(given) + " bytes: the driver keeps the first " +
                                std::to_string(cap));
    // An odd or non-hex value has had its say above.
    if (j.use != Identifier || n >= 4 || nonHex || v.size() % 2) return;
    std::string fix = " (write " + std::string(8 - v.size(), '0') + a.value + ")";
    Add(out, a.at.line, Quoted(a) + " has " + std::to_string(n) +
                            " of the identifier's 4 bytes, most significant first: the driver uses " + idText + fix);
}

void CheckValue(const XmlAttribute &a, const Judged &j, std::vector<CheckFinding> &out) {
    switch (j.info.rule) {
    case RULE_HEX_BYTES:
    case RULE_MUL_BYTES: return CheckHex(a, j, out);
    case RULE_TEXT:
        if (a.units > static_cast<size_t>(j.info.capacity))
            Add(out, a.at.line, a.name + " is " + std::to_string(a.units) +
                                    " characters long: the driver keeps the first " + std::to_string(j.info.capacity));
        return;
    default: return CheckDecimal(a, j, out);
    }
}

void Unknown(const XmlElement &e, const XmlAttribute &a, std::vector<CheckFinding> &out) {
    int32_t tag = ElementTag(e);
    int32_t other = tag == TAG_Open ? TAG_PartInfo : TAG_Open;
    std::string why = "attribute " + Shown(a.name) + " is not one of <" + e.name + ">'s: the driver ignores it";
    Judged j;
    const char16_t *near = NearName(tag, a.name);
    if (Judge(other, a.name, j)) why += " (it belongs on <" + std::string(other == TAG_Open ? "Open" : "PartInfo") + ">)";
    else if (near) why += " (did you mean " + ToUtf8(near) + "?" + (SameLetters(a.name, ToUtf8(near)) ? " names are case-sensitive)" : ")");
    Add(out, a.at.line, why);
}

}  // namespace

const XmlAttribute *KeptAttr(const XmlElement &e, const char *name) {
    for (uint32_t k : e.kept)
        if (e.attrs[k].name == name) return &e.attrs[k];
    return nullptr;
}

void CheckAttributes(const XmlElement &e, std::vector<CheckFinding> &out) {
    int32_t tag = ElementTag(e);
    // The value the driver stores for each name, the last one given: an
    // element has a handful, so a short list beats a map's allocations.
    std::vector<const XmlAttribute *> stored;
    auto storedFor = [&stored](const std::string &name) -> const XmlAttribute ** {
        // Names of one reading are held once: the same name is the same string.
        for (const XmlAttribute *&s : stored)
            if (&s->name == &name) return &s;
        return nullptr;
    };
    Judged j;
    for (const XmlAttribute &a : e.attrs) {
        if (!Judge(tag, a.name, j)) {
            Unknown(e, a, out);
        } else if (a.quoted && a.units) {
            if (const XmlAttribute **was = storedFor(a.name)) {
                Add(out, a.at.line, a.name + " is given twice (also on line " + std::to_string((*was)->at.line) +
                                        "): the driver uses the last value, \"" + Shown(a.value) + "\"");
                *was = &a;
            } else {
                stored.push_back(&a);
            }
        }
    }
    for (const XmlAttribute &a : e.attrs) {
        if (!Judge(tag, a.name, j) || (a.quoted && a.units)) continue;
        const XmlAttribute **kept = storedFor(a.name);
        std::string then = kept ? "keeps " + Quoted(**kept) : Missing(a.name);
        if (!a.quoted)
            Add(out, a.at.line, a.name + "=" + Shown(a.value) + " is not quoted: the driver ignores it and " + then);
        else
            Add(out, a.at.line, a.name + " is empty: the driver ignores it and " + then);
    }
    // In the order of their names, as the findings of one line have always come.
    std::sort(stored.begin(), stored.end(), [](const XmlAttribute *x, const XmlAttribute *y) { return x->name < y->name; });
    for (const XmlAttribute *a : stored) {
        Judge(tag, a->name, j);
        CheckValue(*a, j, out);
    }
}

}  // namespace hmicheck
