#include "tools/hmicheck/def_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "can/id_bytes.h"
#include "can/id_index.h"
#include "can/link_wait.h"
#include "protocol/data_len.h"
#include "host/address_text.h"
#include "request/areas.h"
#include "request/request.h"
#include "tools/hmicheck/attr_check.h"
#include "tools/hmicheck/option_check.h"
#include "tools/hmicheck/own_send_check.h"
#include "tools/hmicheck/finding_text.h"

namespace hmicheck {

namespace {

constexpr uint32_t kStandardIdMax = 0x7FF;
constexpr uint32_t kExtendedIdMax = 0x1FFFFFFF;
constexpr int32_t kSeqPayload = 7;  // payload bytes of a sequence-numbered frame

// The unit addresses a definition's part covers, as the driver's lookup sees
// them (PartSpanOf), and what the messages need to name them.
struct Span {
    bool ok = false;
    PartSpan part{};
    uint8_t type = 0;
    std::string area;
};

std::string Line(int line) { return "line " + std::to_string(line); }

std::string PartAddrText(const PartInfo &part) {
    std::string text;
    for (const char16_t *c = PartAddrOf(part); *c; ++c) text += *c < 0x80 ? static_cast<char>(*c) : '?';
    return text;
}

// The span, or a finding that says why the definition covers nothing.
Span SpanOf(const DefPlace &p, std::vector<CheckFinding> &out) {
    Span s;
    const PartInfo &part = p.def->PartInfo;
    std::string addr = "PartAddr \"" + Shorten(PartAddrText(part), 40) + "\"";
    ParsedAddress parsed;
    if (!ParseAddressText16(PartAddrOf(part), &parsed)) {
        Add(out, p.partLine, addr + " is not an address ([station#]AREA:TYPEaddress[.bit]): the definition serves no address");
        return s;
    }
    uint64_t packed = ConvertHmiAddress(0, &parsed);
    if (packed == HMI_ADDRESS_INVALID) {
        Add(out, p.partLine, addr + " has an unknown area or type letter: the definition serves no address");
        return s;
    }
    DataStep at = UnpackHmiAddress(static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32));
    s.area.assign(parsed.AreaName, strnlen(parsed.AreaName, sizeof parsed.AreaName));
    s.type = at.Type;
    if (at.Area != AREA_CDATA) {
        Add(out, p.partLine, addr + " is in area " + s.area +
                                 ", which frame definitions do not serve (only CDATA): no request reaches this definition");
        return s;
    }
    if (part.DataByteLen < 0) {
        Add(out, p.partLine, "DataByteLen " + std::to_string(part.DataByteLen) + " is negative: the definition covers no address");
        return s;
    }
    s.ok = PartSpanOf(p.def, &s.part);
    if (!s.ok && PartLength(at.Type, part.DataByteLen, part.ByteOrder) == 0)
        Add(out, p.partLine, "DataByteLen is 0: the definition covers no address");
    else if (!s.ok)
        Add(out, p.partLine, addr + " with DataByteLen " + std::to_string(part.DataByteLen) +
                                 " runs past the last address: the definition covers no address");
    return s;
}

// Whether the span serves requests of direction d.
bool Serves(const Span &s, int32_t d) { return s.ok && (!s.part.ExactOnly || d == 1); }

// For each direction, which definition the driver's lookup gives every unit
// address: the first in file order that covers it. Held as disjoint runs of
// addresses with their owner, so that a definition is compared only with the
// runs it meets.
class Owners {
public:
    struct Overlap {
        size_t owner;
        uint64_t lo, hi;
    };
    // Claims [lo, hi) for def; answers the first run an earlier definition
    // already owns there, if any.
    bool Claim(uint32_t key, uint64_t lo, uint64_t hi, size_t def, Overlap &found) {
        auto &runs = runs_[key];
        auto it = runs.upper_bound(lo);
        if (it != runs.begin() && std::prev(it)->second.end > lo) --it;
        bool any = false;
        uint64_t at = lo;
        while (at < hi) {
            uint64_t next = it == runs.end() ? hi : std::min<uint64_t>(it->first, hi);
            if (next > at) {  // a gap: this definition owns it
                runs.emplace_hint(it, at, Run{next, def});
                at = next;
                continue;
            }
            uint64_t end = std::min(it->second.end, hi);
            if (!any) found = {it->second.owner, std::max(it->first, at), end};
            else if (it->second.owner == found.owner && found.hi == std::max(it->first, at)) found.hi = end;
            any = true;
            at = it->second.end;
            ++it;
        }
        return any;
    }

private:
    struct Run {
        uint64_t end;
        size_t owner;
    };
    std::unordered_map<uint32_t, std::map<uint64_t, Run>> runs_;
};

void CheckOverlaps(const std::vector<DefPlace> &defs, const std::vector<Span> &spans, std::vector<CheckFinding> &out) {
    static const char *const kWhat[] = {"reads", "writes"};
    for (int32_t d = 0; d < 2; ++d) {
        Owners owners;
        for (size_t j = 0; j < defs.size(); ++j) {
            const Span &s = spans[j];
            if (defs[j].def->PartInfo.OperType != d || !Serves(s, d)) continue;
            Owners::Overlap o{};
            if (!owners.Claim(s.part.Key, s.part.Start, s.part.End, j, o)) continue;
            std::string units = UnitText(s.area, s.type, o.lo) + (o.hi - o.lo > 1 ? " to " + UnitText(s.area, s.type, o.hi - 1).substr(s.area.size() + 1) : "");
            Add(out, defs[j].partLine, std::string(kWhat[d]) + " of " + units + " go to the definition of " +
                                           Line(defs[o.owner].line) + ", which comes first and covers them too");
        }
    }
}

bool Served(const FrameDef *d) { return d->Slave || d->TransType; }
bool HasLamp(const FrameDef *d) { return d->OpLampBitType == 1 && (d->OpLampBitNo & 0xFF) < LAMP_NONE; }

// Which definitions the receive thread really hands a frame to: the first
// multi-frame one with the RespID gets every transfer; the first single-frame
// one that is served answers and keeps its lamp, the others of that RespID
// only share the stored frame.
// The identifier entry a definition without its own shares: RespID under its mask.
uint64_t EntryKey(const FrameDef *d) {
    const uint32_t mask = RespMaskOf(d);
    return (uint64_t(mask) << 32) | (IdFromBytes(d->RespID) & mask);
}

void CheckRespIds(const std::vector<DefPlace> &defs, std::vector<CheckFinding> &out) {
    std::unordered_map<uint64_t, size_t> firstMulti, firstServed;
    std::unordered_set<uint64_t> served;
    for (size_t i = 0; i < defs.size(); ++i) {
        const FrameDef *d = defs[i].def;
        // A definition with a data match or echo answers from an entry of its own.
        if (HasOwnEntry(d)) continue;
        uint64_t id = EntryKey(d);
        if (d->MulFrameType) firstMulti.emplace(id, i);
        else if (Served(d)) firstServed.emplace(id, i);
        if (Served(d)) served.insert(id);
    }
    for (size_t j = 0; j < defs.size(); ++j) {
        const FrameDef *d = defs[j].def;
        if (!defs[j].hasRespID) continue;
        if (HasOwnEntry(d)) {
            if (!Served(d) && (d->MulFrameType || d->PartInfo.OperType == 0))
                Add(out, defs[j].line, "a definition with a data match or echo that sets neither Slave nor TransType: "
                                       "the driver drops its frames, so reads of it always give 0");
            continue;
        }
        uint64_t id = EntryKey(d);
        std::string resp = "RespID " + Hex(IdFromBytes(d->RespID));
        bool multi = d->MulFrameType != 0;
        auto &firsts = multi ? firstMulti : firstServed;
        auto it = firsts.find(id);
        const DefPlace *first = it != firsts.end() && it->second < j ? &defs[it->second] : nullptr;
        if (multi && first) {
            Add(out, defs[j].line, resp + ": every frame goes to the multi-frame definition of " + Line(first->line) +
                                       " first, so this one never receives a transfer");
        } else if (!served.count(id) && (multi || d->PartInfo.OperType == 0)) {
            Add(out, defs[j].line, "no definition with " + resp + " sets Slave or TransType: the driver drops these frames, so " +
                                       (multi ? std::string("this multi-frame definition never receives a transfer")
                                              : std::string("reads of this definition always give 0")));
        } else if (!multi && first && Served(d)) {
            std::string lost;
            if (d->Slave && d->TransType) lost = "its answer is never sent";
            if (d->Slave && HasLamp(d)) lost += (lost.empty() ? "" : " and ") + std::string("its lamp is never set when the frame arrives");
            if (!lost.empty())
                Add(out, defs[j].line, resp + ": the receive thread picks the definition of " + Line(first->line) +
                                           " first, so " + lost);
        }
    }
}

// A read that sends its request and then waits for the answer at most
// outTIME ms: with a time-out of 0 or below the wait is over before it began,
// but for -1, which waits without limit.
// Slave definitions do not wait this way, and parts that start at byte 0 are
// answered with zeros before anything is sent.
bool WaitsOnOutTime(const FrameDef *d, const Span &s) {
    const PartInfo &part = d->PartInfo;
    if (!s.ok || part.OperType != 0 || d->Slave || d->bTime != 1 || OutTimeLimit(d->outTIME) != 0) return false;
    if (part.DataStart <= 0 || (s.type == TYPE_BIT && part.BitStart <= 0)) return false;
    return d->MulFrameType ? d->TransType != 0 : d->TransType == 1 || d->TransType == 2;
}

std::string OutcomeOf(const FrameDef *d) {
    if (d->MulFrameType)
        return "reads of this definition give 0 unless the whole transfer has arrived before the wait begins";
    if (d->OpCtrlBitType == 0) return "reads of this definition always give 0";
    return "reads that send the request (control byte " + std::to_string(d->OpCtrlBitNo & 0xFF) +
           " set) always give 0";
}

void CheckReadTimeout(const DefPlace &p, const Span &s, std::vector<CheckFinding> &out) {
    const FrameDef *d = p.def;
    if (!WaitsOnOutTime(d, s)) return;
    std::string timeout = p.hasOutTime ? "outTIME is " + std::to_string(d->outTIME) : "outTIME is missing (0)";
    Add(out, p.line, "bTime 1 with TransType " + std::to_string(d->TransType) + " waits at most outTIME ms for the " +
                         (d->MulFrameType ? "answering transfer" : "answer") + ", and " + timeout + ": " + OutcomeOf(d));
}

// Identifiers against the frame type that carries them. The driver hands the
// adapter COBID as a number with the frame type's flag; it matches received
// frames on the number alone.
void CheckIdentifiers(const DefPlace &p, std::vector<CheckFinding> &out) {
    const FrameDef *d = p.def;
    if (static_cast<uint32_t>(d->CANFramType) > 1 || static_cast<uint32_t>(d->Format) > 1) {
        Add(out, p.line, "CANFramType " + std::to_string(d->CANFramType) + " with Format " + std::to_string(d->Format) +
                             ": the driver sends frames only for CANFramType 0 or 1 and Format 0 or 1, so this "
                             "definition sends nothing");
        return;
    }
    bool ext = d->CANFramType == 1;
    uint32_t cob = IdFromBytes(d->COBID);
    if (p.hasCOBID && !ext && cob > kStandardIdMax)
        Add(out, p.line, "COBID " + Hex(cob) + " does not fit the 11 bits of a standard identifier (CANFramType 0, at most "
                             "0x7FF): the frame goes out with an identifier the bus cannot carry as written (set "
                             "CANFramType=\"1\" for an extended frame)");
    if (p.hasCOBID && ext && cob > kExtendedIdMax)
        Add(out, p.line, "COBID " + Hex(cob) + " is beyond the 29 bits of an extended identifier (at most 0x1FFFFFFF): "
                             "the bus cannot carry it as written");
    uint32_t resp = IdFromBytes(d->RespID);
    if (p.respIdWhole && !ext && resp > kStandardIdMax && resp <= kExtendedIdMax)
        Add(out, p.line, "RespID " + Hex(resp) + " does not fit the 11 bits of a standard identifier (CANFramType 0, at "
                             "most 0x7FF): no standard frame carries it (set CANFramType=\"1\" for an extended frame)");
    if (p.hasRespID && resp > kExtendedIdMax)
        Add(out, p.line, "RespID " + Hex(resp) + " is beyond the 29 bits of any CAN identifier: no frame ever matches it");
}

// The sequence-numbered layout ends a transfer with a frame shorter than 8
// bytes; a payload of a multiple of 7 bytes ends with a full frame, so the
// transfer completes only when the next one's frame 1 arrives (unless it
// announces its size, MulAnnounceID).
void CheckMultiLayout(const DefPlace &p, std::vector<CheckFinding> &out) {
    const FrameDef *d = p.def;
    if (d->MulFrameType != 1 || d->MulDataLen <= 0 || d->MulDataLen % kSeqPayload || Announces(d)) return;
    Add(out, p.line, "MulDataLen " + std::to_string(d->MulDataLen) +
                         " is a multiple of 7: a sequence-numbered transfer of that length ends with a full frame, so "
                         "the driver completes it only when the next transfer begins; each read waits in vain or gets "
                         "the previous answer");
}

// The last byte (from 1) of the frame or transfer that a part reaches.
int64_t PartLastByte(const PartInfo &part, uint8_t type) {
    int64_t len = part.DataByteLen;
    if (type == TYPE_BIT) return part.DataStart + (std::max<int64_t>(part.BitStart, 1) - 1 + len + 7) / 8 - 1;
    return part.DataStart + len - 1;
}

void CheckPartBounds(const DefPlace &p, const Span &s, std::vector<CheckFinding> &out) {
    const FrameDef *d = p.def;
    const PartInfo &part = d->PartInfo;
    if (!s.ok || part.DataStart <= 0 || part.DataByteLen <= 0) return;
    int64_t last = PartLastByte(part, s.type);
    std::string reaches = "the part reaches byte " + std::to_string(last);
    if (!d->MulFrameType) {
        if (last > kFrameBytes)
            Add(out, p.partLine, reaches + ", beyond the 8 bytes of a CAN frame: " +
                                     (part.OperType == 1 ? "writes drop the bytes past byte 8"
                                                         : "reads of its addresses past byte 8 answer 0"));
        else if (part.OperType == 1 && s.type == TYPE_WORD && part.PartType != PART_TYPE_WORD &&
                 d->DataLen < last && WritePartBytes(&part) < last)
            Add(out, p.partLine, "a word part without PartType=\"87\" (PartType " + std::to_string(part.PartType) +
                                     "): the driver sizes the frame as if DataByteLen counted bits and sends " +
                                     std::to_string(std::max<int64_t>(d->DataLen, WritePartBytes(&part))) + " bytes, so " +
                                     reaches + " and its last bytes never go out");
        return;
    }
    int64_t length = part.OperType == 1 ? d->MulDataRspLen : d->MulDataLen;
    if (length <= 0 || last <= length) return;
    if (part.OperType == 1)
        Add(out, p.partLine, reaches + ", beyond the " + std::to_string(length) +
                                 " bytes of MulDataRsp: the driver keeps what is written there but sends only those bytes");
    else
        Add(out, p.partLine, reaches + ", beyond MulDataLen " + std::to_string(length) +
                                 ": reads of its addresses past that byte answer 0");
}

// A received frame is matched on its number alone, so an extended frame
// whose number equals a standard RespID feeds that definition too.
void CheckFrameTypeMix(const std::vector<DefPlace> &defs, std::vector<CheckFinding> &out) {
    std::unordered_map<uint32_t, size_t> extended;
    for (size_t i = 0; i < defs.size(); ++i) {
        const FrameDef *d = defs[i].def;
        if (d->CANFramType != 1) continue;
        if (defs[i].hasRespID) extended.emplace(IdFromBytes(d->RespID), i);
        if (defs[i].hasCOBID) extended.emplace(IdFromBytes(d->COBID), i);
    }
    for (const DefPlace &p : defs) {
        const FrameDef *d = p.def;
        uint32_t id = IdFromBytes(d->RespID);
        // A masked definition takes only frames of its own type.
        if (!p.hasRespID || d->CANFramType != 0 || id > kStandardIdMax || RespMaskOf(d) != 0xFFFFFFFFu) continue;
        auto it = extended.find(id);
        if (it == extended.end()) continue;
        Add(out, p.line, "RespID " + Hex(id) + " of this standard definition is also an extended identifier of the "
                             "definition of " + Line(defs[it->second].line) + ": the driver matches received frames on the "
                             "number alone, so an extended frame " + Hex(id) + " feeds this definition as well");
    }
}

}  // namespace

// Several PartInfo children are read into the one part of the definition,
// each overwriting what it gives: an earlier PartAddr is dead.
void CheckPartInfos(const XmlElement &open, std::vector<CheckFinding> &out) {
    const XmlElement *first = nullptr;
    for (const XmlElement *c : open.children) {
        if (c->name != "PartInfo") continue;
        if (!first) {
            first = c;
            continue;
        }
        const XmlAttribute *was = KeptAttr(*first, "PartAddr");
        std::string lost = was && KeptAttr(*c, "PartAddr")
                               ? "PartAddr \"" + Shorten(was->value, 40) + "\" of " + Line(first->at.line) + " is never served"
                               : "what it gives replaces the values of " + Line(first->at.line);
        Add(out, c->at.line, "a second <PartInfo> in one <Open>: the driver reads both into the definition's one part, "
                             "the later overwriting the earlier, so " + lost);
    }
}

std::string UnitText(const std::string &area, uint8_t type, uint64_t a) {
    char s[48];
    if (type == TYPE_BIT)
        std::snprintf(s, sizeof s, "X%llu.%llu", static_cast<unsigned long long>(a / 16),
                      static_cast<unsigned long long>(a % 16));
    else
        std::snprintf(s, sizeof s, "%c%llu", static_cast<char>(type), static_cast<unsigned long long>(a));
    return area + ":" + s;
}

DefPlace PlaceOf(const XmlElement &open, const FrameDef *def) {
    DefPlace p;
    p.def = def;
    p.line = p.partLine = open.at.line;
    p.hasRespID = KeptAttr(open, "RespID") != nullptr;
    // An identifier whose text has its own finding (odd, not hex, short) is
    // not judged again by its number.
    auto whole = [](const XmlAttribute *id) {
        return id && id->value.size() >= 8 && id->value.size() % 2 == 0 &&
               id->value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    };
    p.hasCOBID = whole(KeptAttr(open, "COBID"));
    p.respIdWhole = whole(KeptAttr(open, "RespID"));
    p.hasOutTime = KeptAttr(open, "outTIME") != nullptr;
    for (const XmlElement *c : open.children) {
        if (c->name == "PartInfo" && KeptAttr(*c, "PartAddr")) {
            p.hasPartAddr = true;
            p.partLine = c->at.line;
        }
    }
    return p;
}

void CheckDefinitions(const std::vector<DefPlace> &defs, std::vector<CheckFinding> &out) {
    std::vector<Span> spans(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].hasPartAddr) {
            spans[i] = SpanOf(defs[i], out);
            int32_t oper = defs[i].def->PartInfo.OperType;
            if (spans[i].ok && oper != 0 && oper != 1)
                Add(out, defs[i].partLine, "OperType " + std::to_string(oper) +
                                               " is neither 0 (read) nor 1 (write): the definition is used only when no "
                                               "definition serves the request's direction");
        }
        CheckIdentifiers(defs[i], out);
        CheckMultiLayout(defs[i], out);
        CheckPartBounds(defs[i], spans[i], out);
        CheckReadTimeout(defs[i], spans[i], out);
        CheckOptions(defs[i], out);
        CheckOwnSends(defs[i], out);
        CheckAnnounce(defs[i], out);
    }
    CheckOverlaps(defs, spans, out);
    CheckRespIds(defs, out);
    CheckFrameTypeMix(defs, out);
    CheckSharedFrames(defs, out);
}

}  // namespace hmicheck
