#include "tools/hmihost/def_check.h"

#include <cstdio>
#include <cstring>

#include "can/id_bytes.h"
#include "host/address_text.h"
#include "request/areas.h"
#include "request/request.h"

namespace hmihost {

namespace {

// The unit addresses a definition's part covers, as the request lookup sees
// them: start <= a < end, an exact part (remote frame without data) only for
// writes.
struct Span {
    bool ok = false;
    uint32_t key = 0;  // area << 8 | type
    uint32_t start = 0;
    uint64_t end = 0;
    bool exactOnly = false;
    uint8_t type = 0;
    std::string area;
};

std::string Hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08X", v);
    return s;
}

std::string Line(int line) { return "line " + std::to_string(line); }

// Formatted in place: GCC 12 at -O2 warns falsely on chains of string
// temporaries here.
std::string Unit(uint8_t type, uint64_t a) {
    char s[32];
    if (type == TYPE_BIT)
        std::snprintf(s, sizeof s, "X%llu.%llu", static_cast<unsigned long long>(a / 16),
                      static_cast<unsigned long long>(a % 16));
    else
        std::snprintf(s, sizeof s, "%c%llu", static_cast<char>(type), static_cast<unsigned long long>(a));
    return s;
}

void Add(std::vector<CheckFinding> &out, int line, const std::string &text) { out.push_back({line, text}); }

// The span, or a finding that says why the definition covers nothing.
Span SpanOf(const DefPlace &p, std::vector<CheckFinding> &out) {
    Span s;
    const PartInfo &part = p.def->PartInfo;
    std::string text;
    for (const char16_t *c = part.PartAddr; *c; ++c) text += *c < 0x80 ? static_cast<char>(*c) : '?';
    std::string addr = "PartAddr \"" + text + "\"";
    ParsedAddress parsed;
    if (!ParseAddressText16(part.PartAddr, &parsed)) {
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
    if (at.Area != AREA_CDATA) {
        Add(out, p.partLine, addr + " is in area " + s.area +
                                 ", which frame definitions do not serve (only CDATA): no request reaches this definition");
        return s;
    }
    if (part.DataByteLen < 0) {
        Add(out, p.partLine, "DataByteLen " + std::to_string(part.DataByteLen) + " is negative: the definition covers no address");
        return s;
    }
    int32_t length = PartLength(at.Type, part.DataByteLen, part.ByteOrder);
    s.exactOnly = length == 0 && p.def->Format == 1;
    if (length == 0 && !s.exactOnly) {
        Add(out, p.partLine, "DataByteLen is 0: the definition covers no address");
        return s;
    }
    s.key = uint32_t{at.Area} << 8 | at.Type;
    s.type = at.Type;
    s.start = at.Address;
    s.end = uint64_t{at.Address} + (s.exactOnly ? 1 : static_cast<uint64_t>(length));
    s.ok = s.end <= 0xFFFFFFFFull;
    return s;
}

bool Covers(const Span &s, int32_t direction, uint64_t &lo, uint64_t &hi) {
    if (!s.ok || (s.exactOnly && direction != 1)) return false;
    lo = s.start;
    hi = s.end;
    return true;
}

void CheckOverlaps(const std::vector<DefPlace> &defs, const std::vector<Span> &spans, std::vector<CheckFinding> &out) {
    static const char *const kWhat[] = {"reads", "writes"};
    for (int32_t d = 0; d < 2; ++d) {
        for (size_t j = 0; j < defs.size(); ++j) {
            uint64_t jlo, jhi, ilo, ihi;
            if (defs[j].def->PartInfo.OperType != d || !Covers(spans[j], d, jlo, jhi)) continue;
            for (size_t i = 0; i < j; ++i) {
                if (defs[i].def->PartInfo.OperType != d || spans[i].key != spans[j].key ||
                    !Covers(spans[i], d, ilo, ihi))
                    continue;
                uint64_t lo = std::max(ilo, jlo), hi = std::min(ihi, jhi);
                if (lo >= hi) continue;
                const Span &s = spans[j];
                std::string units = s.area + ":" + Unit(s.type, lo) + (hi - lo > 1 ? " to " + Unit(s.type, hi - 1) : "");
                Add(out, defs[j].partLine, std::string(kWhat[d]) + " of " + units +
                                               " go to the definition of " + Line(defs[i].line) +
                                               ", which comes first and covers them too");
                break;
            }
        }
    }
}

bool Served(const FrameDef *d) { return d->Slave || d->TransType; }
bool HasLamp(const FrameDef *d) { return d->OpLampBitType == 1 && (d->OpLampBitNo & 0xFF) < LAMP_NONE; }

const DefPlace *Earlier(const std::vector<DefPlace> &defs, size_t j, bool multi) {
    uint32_t id = IdFromBytes(defs[j].def->RespID);
    for (size_t i = 0; i < j; ++i) {
        const FrameDef *d = defs[i].def;
        if (IdFromBytes(d->RespID) != id || (d->MulFrameType != 0) != multi) continue;
        if (multi || Served(d)) return &defs[i];
    }
    return nullptr;
}

bool AnyServed(const std::vector<DefPlace> &defs, uint32_t id) {
    for (const DefPlace &p : defs)
        if (IdFromBytes(p.def->RespID) == id && Served(p.def)) return true;
    return false;
}

// Which definitions the receive thread really hands a frame to: the first
// multi-frame one with the RespID gets every transfer; the first single-frame
// one that is served answers and keeps its lamp, the others of that RespID
// only share the stored frame.
void CheckRespIds(const std::vector<DefPlace> &defs, std::vector<CheckFinding> &out) {
    for (size_t j = 0; j < defs.size(); ++j) {
        const FrameDef *d = defs[j].def;
        if (!defs[j].hasRespID) continue;
        uint32_t id = IdFromBytes(d->RespID);
        std::string resp = "RespID " + Hex(id);
        bool multi = d->MulFrameType != 0;
        const DefPlace *first = Earlier(defs, j, multi);
        if (multi && first) {
            Add(out, defs[j].line, resp + ": every frame goes to the multi-frame definition of " + Line(first->line) +
                                       " first, so this one never receives a transfer");
        } else if (!AnyServed(defs, id) && (multi || d->PartInfo.OperType == 0)) {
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
// outTIME ms: with a time-out of 0 or below the wait is over before it began.
// Slave definitions do not wait this way, and parts that start at byte 0 are
// answered with zeros before anything is sent.
bool WaitsOnOutTime(const FrameDef *d, const Span &s) {
    const PartInfo &part = d->PartInfo;
    if (!s.ok || part.OperType != 0 || d->Slave || d->bTime != 1 || d->outTIME > 0) return false;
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

void CheckReadTimeouts(const std::vector<DefPlace> &defs, const std::vector<Span> &spans, std::vector<CheckFinding> &out) {
    for (size_t i = 0; i < defs.size(); ++i) {
        const FrameDef *d = defs[i].def;
        if (!WaitsOnOutTime(d, spans[i])) continue;
        std::string timeout = defs[i].hasOutTime ? "outTIME is " + std::to_string(d->outTIME) : "outTIME is missing (0)";
        Add(out, defs[i].line, "bTime 1 with TransType " + std::to_string(d->TransType) + " waits at most outTIME ms for the " +
                                   (d->MulFrameType ? "answering transfer" : "answer") + ", and " + timeout + ": " +
                                   OutcomeOf(d));
    }
}

}  // namespace

DefPlace PlaceOf(const ScanNode &open, const FrameDef *def) {
    DefPlace p;
    p.def = def;
    p.line = p.partLine = open.line;
    auto stored = [](const ScanNode &n, const char *name) {
        for (const ScanAttr &a : n.attrs)
            if (a.name == name && a.quoted && !a.value.empty()) return true;
        return false;
    };
    p.hasRespID = stored(open, "RespID");
    p.hasOutTime = stored(open, "outTIME");
    for (const auto &c : open.children) {
        if (c->name == "PartInfo" && stored(*c, "PartAddr")) {
            p.hasPartAddr = true;
            p.partLine = c->line;
        }
    }
    return p;
}

void CheckDefinitions(const std::vector<DefPlace> &defs, std::vector<CheckFinding> &out) {
    std::vector<Span> spans(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        if (!defs[i].hasPartAddr) continue;
        spans[i] = SpanOf(defs[i], out);
        int32_t oper = defs[i].def->PartInfo.OperType;
        if (spans[i].ok && oper != 0 && oper != 1)
            Add(out, defs[i].partLine, "OperType " + std::to_string(oper) +
                                           " is neither 0 (read) nor 1 (write): the definition is used only when no "
                                           "definition serves the request's direction");
    }
    CheckOverlaps(defs, spans, out);
    CheckRespIds(defs, out);
    CheckReadTimeouts(defs, spans, out);
}

}  // namespace hmihost
