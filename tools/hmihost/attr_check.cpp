/*
 * Predicts what the driver will make of the attributes of one Open or PartInfo element and reports
 * each value it would drop, cut or read differently from how it looks. Two rule tables name the
 * known attributes and the form of each value. CheckAttributes first settles which value of each
 * name survives, then explains the dropped ones, and last passes the survivors to CheckValue,
 * which branches to the decimal, hex or text check. Decimal and hex values go through AttrDecimal
 * and AttrHexBytes, so the findings quote the results of those readers.
 */
#include "tools/hmihost/attr_check.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <map>
#include <string_view>

#include "can/id_bytes.h"
#include "protocol/attr_value.h"
#include "protocol/frame_def.h"
#include "tools/hmihost/driver_host.h"

namespace hmihost {

namespace {

// Decimal accepts the whole 32-bit range. ByteField, Low8, CtrlIndex and LampIndex also want
// 0..255 and differ only in the wording of the finding, with ByteField and Low8 sharing one. A
// rule added here is treated as a decimal unless CheckValue gets a case for it.
enum Rule { Decimal, ByteField, Low8, CtrlIndex, LampIndex, HexId, Hex12, HexMul, Text };

struct AttrRule {
    const char *name;
    Rule rule;
};

// Names are matched by exact case, and a name found in neither this table nor the next is reported
// as ignored.
const AttrRule kOpenRules[] = {
    {"No", Decimal}, {"Slave", Decimal}, {"TransType", Decimal}, {"Format", Decimal},
    {"CANFramType", Decimal}, {"COBID", HexId}, {"Data", Hex12}, {"RespID", HexId},
    {"ACKData", Hex12}, {"outTIME", Decimal}, {"bTime", Decimal}, {"OpCtrlBitNo", CtrlIndex},
    {"OpCtrlBitType", Decimal}, {"MulFrameType", ByteField}, {"MulDataType", ByteField},
    {"MulDataLen", Decimal}, {"MulDataHead", HexMul}, {"MulDataTail", HexMul}, {"MulDataRsp", HexMul},
    {"MulRspFirst", ByteField}, {"MulRspLast", ByteField}, {"MulRspMid", ByteField},
    {"OpLampBitNo", LampIndex}, {"OpLampBitType", Low8},
};

const AttrRule kPartRules[] = {
    {"PartAddr", Text}, {"PartType", Decimal}, {"OperType", Decimal}, {"ByteOrder", Decimal},
    {"DataStart", Decimal}, {"BitStart", Decimal}, {"DataByteLen", Decimal},
};

// The array is taken by reference so that N comes from the table itself and a new row needs no
// count. The result points into the static table and stays valid; null means no match.
template <size_t N>
const AttrRule *Find(const AttrRule (&rules)[N], const std::string &name, bool anyCase) {
    for (const AttrRule &r : rules) {
        std::string_view known = r.name;
        // Equal length is required first, which keeps known[i] in range below and stops a prefix
        // from matching.
        if (known.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = anyCase ? std::tolower(static_cast<unsigned char>(name[i])) ==
                                 std::tolower(static_cast<unsigned char>(known[i]))
                           : name[i] == known[i];
        if (same) return &r;
    }
    return nullptr;
}

// The rule of an attribute of <Open> (onOpen) or of <PartInfo>.
const AttrRule *RuleOf(bool onOpen, const std::string &name, bool anyCase = false) {
    return onOpen ? Find(kOpenRules, name, anyCase) : Find(kPartRules, name, anyCase);
}

// A value of up to 40 characters is shown whole; one of 41 becomes its first 37 and three dots, 40
// again.
std::string Shown(const std::string &v) { return v.size() > 40 ? v.substr(0, 37) + "..." : v; }
std::string Quoted(const ScanAttr &a) { return a.name + "=\"" + Shown(a.value) + "\""; }

// What an attribute that the driver drops leaves behind.
std::string Missing(const std::string &name) {
    if (name == "COBID") return "sends with COBID 0";
    if (name == "RespID") return "listens for RespID 0";
    if (name == "PartAddr") return "the definition serves no address";
    return name + " stays 0";
}

// Lists at most 12 bytes, so 3 bytes give "06 01 00" and 13 give twelve pairs and " ...". The
// buffer of 4 holds exactly a space, two digits and the terminating zero.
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

void Add(std::vector<CheckFinding> &out, int line, const std::string &text) { out.push_back({line, text}); }

// The strict form of a decimal: white space, a sign, digits, nothing after.
void CheckDecimal(const ScanAttr &a, Rule rule, std::vector<CheckFinding> &out) {
    std::u16string v = ToUtf16(a.value);
    int32_t got = AttrDecimal(v.c_str());
    size_t i = 0;
    while (i < a.value.size() && std::isspace(static_cast<unsigned char>(a.value[i]))) ++i;
    if (i < a.value.size() && (a.value[i] == '+' || a.value[i] == '-')) ++i;
    size_t digits = i;
    long long exact = 0;
    while (i < a.value.size() && std::isdigit(static_cast<unsigned char>(a.value[i]))) {
        // Growth stops once the value has passed INT_MAX + 1, so a very long run of digits can't
        // overflow the 64-bit sum, yet the value stays large enough to count as out of range.
        if (exact <= INT_MAX + 1LL) exact = exact * 10 + (a.value[i] - '0');
        ++i;
    }
    // Without any digit the later findings would have no number to speak of, so this one stands
    // alone.
    if (i == digits) return Add(out, a.line, Quoted(a) + " is not a number: the driver reads 0");
    if (i < a.value.size())
        Add(out, a.line, Quoted(a) + " has more than a number: the driver reads " + std::to_string(got) +
                             " and ignores \"" + Shown(a.value.substr(i)) + "\"");
    // The negative side reaches one further: 2147483648 is accepted when the driver's result is
    // negative, as in "-2147483648", and reported when it is positive.
    if (exact > INT_MAX + (got < 0 ? 1LL : 0LL))
        Add(out, a.line, Quoted(a) + " is beyond the 32-bit range: the driver reads " + std::to_string(got));
    // The byte rules judge the driver's number, not the text. For 300 the low 8 bits are 44, and
    // for -1 they are 255.
    if (rule == Decimal || (got >= 0 && got <= 255)) return;
    std::string low = std::to_string(got & 0xFF);
    if (rule == CtrlIndex)
        Add(out, a.line, Quoted(a) + " is outside 0..255: the driver uses control byte " + low);
    else if (rule == LampIndex)
        Add(out, a.line, Quoted(a) + " is outside 0..255: the driver keeps the low 8 bits, " + low +
                             ((got & 0xFF) == LAMP_NONE ? " (no lamp)" : ""));
    else
        Add(out, a.line, Quoted(a) + " does not fit a byte: the driver keeps the low 8 bits, " + low);
}

// Decodes the value with AttrHexBytes into a buffer of the field's capacity and words the findings
// from the result. Non-hex characters, an odd length and excess bytes are reported independently,
// so one value can draw all three.
void CheckHex(const ScanAttr &a, Rule rule, std::vector<CheckFinding> &out) {
    std::u16string v = ToUtf16(a.value);
    int32_t cap = rule == HexMul ? MUL_FIELD_BYTES : FRAME_FIELD_BYTES;
    // Zero-filled, so bytes that a short value doesn't reach count as 0 when the identifier is
    // formed.
    std::vector<uint8_t> bytes(static_cast<size_t>(cap), 0);
    int32_t n = AttrHexBytes(v.c_str(), bytes.data(), cap);
    bool nonHex = false;
    for (char c : a.value) nonHex |= !std::isxdigit(static_cast<unsigned char>(c));
    uint32_t id = IdFromBytes(bytes.data());
    char idText[16];
    std::snprintf(idText, sizeof idText, "0x%08X", id);
    // HexMul findings leave out the decoded bytes, and the empty string marks that for the lines
    // below. A non-hex HexMul value gets a general sentence about its pairs instead.
    std::string reads = rule == HexMul ? "" : " reads " + Bytes(bytes.data(), n);
    if (rule == HexId && !reads.empty()) reads += std::string(", identifier ") + idText;
    std::string bad = reads.empty() ? " reads each such pair only as far as its leading hex digits go" : reads;
    if (nonHex) Add(out, a.line, Quoted(a) + " holds characters that are not hex digits: the driver" + bad);
    if (v.size() % 2)
        Add(out, a.line, Quoted(a) + " has an odd number of digits: the driver drops the last one" +
                             (nonHex || reads.empty() ? std::string() : " and" + reads));
    if (v.size() / 2 > static_cast<size_t>(cap))
        Add(out, a.line, a.name + " has " + std::to_string(v.size() / 2) + " bytes: the driver keeps the first " +
                             std::to_string(cap));
    // An odd or non-hex value has had its say above.
    if (rule != HexId || n >= 4 || nonHex || v.size() % 2) return;
    // Here the value is all hex digits, of even length and under 4 bytes, so it has at most 6
    // digits and 8 - v.size() can't wrap. COBID="0601" fills only the two leading bytes, leaving
    // the last two 0, and the suggestion pads it to 00000601.
    std::string fix = " (write " + std::string(8 - v.size(), '0') + a.value + ")";
    Add(out, a.line, Quoted(a) + " has " + std::to_string(n) +
                         " of the identifier's 4 bytes, most significant first: the driver uses " + idText + fix);
}

void CheckValue(const ScanAttr &a, Rule rule, std::vector<CheckFinding> &out) {
    switch (rule) {
    case HexId:
    case Hex12:
    case HexMul: return CheckHex(a, rule, out);
    case Text: {
        // Length is counted in 16-bit units, not UTF-8 bytes, so a non-ASCII address is measured
        // as the driver's field holds it. One unit of PART_ADDR_UNITS is kept back from the text.
        size_t units = ToUtf16(a.value).size();
        if (units > PART_ADDR_UNITS - 1)
            Add(out, a.line, a.name + " is " + std::to_string(units) + " characters long: the driver keeps the first " +
                                 std::to_string(PART_ADDR_UNITS - 1));
        return;
    }
    default: return CheckDecimal(a, rule, out);
    }
}

// Looks for the likeliest slip: first the exact name in the other element's table, then this
// element's table without regard to case. The caller has already failed to find an exact match
// here, so a hit in the second search differs in case alone.
void Unknown(const ScanNode &e, const ScanAttr &a, bool onOpen, std::vector<CheckFinding> &out) {
    std::string why = "attribute " + a.name + " is not one of <" + e.name + ">'s: the driver ignores it";
    const AttrRule *other = RuleOf(!onOpen, a.name);
    const AttrRule *near = RuleOf(onOpen, a.name, true);
    if (other) why += " (it belongs on <" + std::string(onOpen ? "PartInfo" : "Open") + ">)";
    else if (near) why += std::string(" (did you mean ") + near->name + "? names are case-sensitive)";
    Add(out, a.line, why);
}

}  // namespace

// Any element not named Open is checked as a PartInfo, so the caller must pass only these two. The
// first two passes report in the order written; the last goes through the map and so reports by
// attribute name.
void CheckAttributes(const ScanNode &e, std::vector<CheckFinding> &out) {
    bool onOpen = e.name == "Open";
    // The pointers refer to entries of e.attrs, which must stay unchanged until the function
    // returns.
    std::map<std::string, const ScanAttr *> stored;
    for (const ScanAttr &a : e.attrs) {
        const AttrRule *rule = RuleOf(onOpen, a.name);
        if (!rule) {
            // Reported in this pass only; the second pass skips names without a rule.
            Unknown(e, a, onOpen, out);
        } else if (a.quoted && !a.value.empty()) {
            auto it = stored.find(a.name);
            if (it != stored.end())
                Add(out, a.line, a.name + " is given twice (also on line " + std::to_string(it->second->line) +
                                     "): the driver uses the last value, \"" + Shown(a.value) + "\"");
            // The last quoted, non-empty value wins. With No="1" No="" No="2" the map ends at "2",
            // the third is reported as a repeat of the first, and the empty one is left to the
            // next pass.
            stored[a.name] = &a;
        }
    }
    // A separate pass, since a dropped attribute may stand before the one that counts; what the
    // driver keeps is known only once all have been seen.
    for (const ScanAttr &a : e.attrs) {
        const AttrRule *rule = RuleOf(onOpen, a.name);
        if (!rule || (a.quoted && !a.value.empty())) continue;
        auto it = stored.find(a.name);
        std::string then = it != stored.end() ? "keeps " + Quoted(*it->second) : Missing(a.name);
        if (!a.quoted)
            Add(out, a.line, a.name + "=" + Shown(a.value) + " is not quoted: the driver ignores it and " + then);
        else
            Add(out, a.line, a.name + " is empty: the driver ignores it and " + then);
    }
    for (const auto &[name, a] : stored) {
        const AttrRule *rule = RuleOf(onOpen, name);
        // The rule can't be null here, because a name enters the map only after its rule was
        // found.
        CheckValue(*a, rule->rule, out);
    }
}

}  // namespace hmihost
