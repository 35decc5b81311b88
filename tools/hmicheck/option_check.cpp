/*
 * Reports option attributes that have no effect or work against each other, and write definitions
 * that disturb one another on a shared frame. CheckOptions judges one definition by itself, while
 * CheckSharedFrames needs the whole list, because it groups single-frame writes by identifier,
 * frame type and format and compares them within a group. Both work on the loaded FrameDef values
 * and use DefPlace for the line to report. The overlap and negative-answer rules rest on 64-bit
 * masks in which byte 1 of a frame takes bits 0 to 7.
 */
#include "tools/hmicheck/option_check.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "can/id_bytes.h"
#include "can/id_index.h"
#include "can/resp_match.h"
#include "protocol/data_len.h"
#include "tools/hmicheck/finding_text.h"

namespace hmicheck {

namespace {

// A read that sends its request and waits for the answer.
bool WaitsForAnswer(const FrameDef *d) {
    return !d->Slave && d->PartInfo.OperType == 0 && d->bTime == 1 && (d->TransType == 1 || d->TransType == 2);
}

// A mask given without the bytes it masks.
void CheckMaskPairs(const DefPlace &p, const FrameOptions &o, std::vector<CheckFinding> &out) {
    // A length of 0 stands for an attribute without bytes, so these rules compare lengths and not
    // contents.
    if (o.RespMatchMaskLen > 0 && o.RespMatchLen == 0)
        Add(out, p.line, "RespMatchMask without RespMatch: the driver has no match to mask and ignores it, so every "
                         "frame of RespID feeds this definition");
    if (o.RespFailMaskLen > 0 && o.RespFailLen == 0)
        Add(out, p.line, "RespFailMask without RespFail: the driver has no negative answer to mask and ignores it");
    // With a 2-byte RespMatch and a 4-byte RespMatchMask, bytes 3 and 4 are compared with 0. The
    // first length test leaves a mask without any match to the finding above.
    if (o.RespMatchLen > 0 && o.RespMatchMaskLen > o.RespMatchLen)
        Add(out, p.line, "RespMatchMask is longer than RespMatch (" + std::to_string(o.RespMatchMaskLen) + " against " +
                             std::to_string(o.RespMatchLen) + " bytes): the driver compares the bytes past the match "
                             "with 0");
    // The length test is needed so that only a RespMask that was given is judged by its value.
    if (o.RespMaskLen > 0 && RespMaskOf(p.def) == 0)
        Add(out, p.line, "RespMask is 0: every frame of the definition's frame type feeds this definition");
}

// Attributes the driver does not use on this kind of definition.
void CheckIgnored(const DefPlace &p, const FrameOptions &o, std::vector<CheckFinding> &out) {
    const FrameDef *d = p.def;
    const bool multi = d->MulFrameType != 0;
    if (multi && (o.RespMatchLen > 0 || o.RespEchoLen > 0 || o.RespFailLen > 0))
        Add(out, p.line, "RespMatch, RespEcho and RespFail work on single-frame definitions: this multi-frame "
                         "definition takes its transfers without them");
    // The Slave case comes first, since its DataLen says nothing about request bytes. In the
    // second case a RespEcho of 8 bytes on a request of 3 has bytes 4 to 8 compared with 0; a
    // DataLen of 8 or more is not reported.
    if (!multi && o.RespEchoLen > 0 && d->Slave)
        Add(out, p.line, "RespEcho on a Slave definition, which sends no request: no request bytes come back, so "
                         "the driver compares the answers with zeros");
    else if (!multi && o.RespEchoLen > d->DataLen && d->DataLen < kFrameBytes)
        Add(out, p.line, "RespEcho reaches byte " + std::to_string(o.RespEchoLen) + " but the request carries only " +
                             std::to_string(d->DataLen) + " bytes: the bytes past it are compared with 0");
    // outTIME is judged only where AckWait applies at all, so a definition gets at most one of
    // these two findings.
    if (o.AckWait && (d->TransType != 1 || d->PartInfo.OperType != 1 || multi))
        Add(out, p.line, "AckWait works on single-frame write definitions with TransType 1: the driver ignores it here");
    else if (o.AckWait && d->outTIME <= 0)
        Add(out, p.line, "AckWait with outTIME " + std::to_string(d->outTIME) +
                             ": the wait is over before it began, so every write answers 0");
    // The order picks the reason reported: a multi-frame definition is named as such even if it is
    // also a write or a waiting read.
    if (o.RxTimeout > 0 && multi)
        Add(out, p.line, "RxTimeout works on single-frame definitions: this multi-frame definition never goes stale");
    else if (o.RxTimeout > 0 && WaitsForAnswer(d))
        Add(out, p.line, "RxTimeout on a definition whose reads send a request and wait for its answer: the driver "
                         "ignores it, each answer is as fresh as its request");
    else if (o.RxTimeout > 0 && d->PartInfo.OperType == 1 && !d->Slave)
        Add(out, p.line, "RxTimeout on a write definition: writes are not affected, so the driver ignores it");
    // A single-frame Slave definition passes whatever its OperType; others must be writes.
    if (o.ShareData && (multi || (d->PartInfo.OperType != 1 && !d->Slave)))
        Add(out, p.line, "ShareData works on single-frame write and slave definitions: the driver ignores it here");
}

// The bytes (from 1) a write part changes.
void PartBytes(const PartInfo &part, int32_t *first, int32_t *last) {
    *first = part.DataStart > 0 ? part.DataStart : 1;
    *last = WritePartBytes(&part);
}

// The templates agree on every byte that neither part writes.
bool SameOutsideParts(const FrameDef *a, const FrameDef *b) {
    // Positions count from 1 while Data is indexed from 0. With parts on bytes 1 to 2 and 3 to 4,
    // only bytes 5 to 8 are compared. The loop covers all eight bytes whatever DataLen says.
    int32_t fa, la, fb, lb;
    PartBytes(a->PartInfo, &fa, &la);
    PartBytes(b->PartInfo, &fb, &lb);
    for (int32_t i = 1; i <= kFrameBytes; ++i) {
        if ((i >= fa && i <= la) || (i >= fb && i <= lb)) continue;
        if (a->Data[i - 1] != b->Data[i - 1]) return false;
    }
    return true;
}

// Options is null for a definition without optional attributes, so it must be tested before
// ShareData.
bool Shares(const FrameDef *d) { return d->Options && d->Options->ShareData; }

// The bits a write part changes, bit 8 * (byte - 1) + k of the frame: a bit
// part its DataByteLen bits from BitStart, a word part its whole bytes.
uint64_t PartBits(const PartInfo &part) {
    // The sums are made in 64 bits so that large positions or lengths from the file do not
    // overflow 32 bits.
    int64_t first, n;
    if (part.PartType != PART_TYPE_WORD && part.BitStart > 0 && part.DataStart > 0) {
        // DataStart 2, BitStart 3 and DataByteLen 4 give first = 8 + 3 - 1 = 10, so bits 10 to 13
        // are set, the mask 0x3C00.
        first = int64_t(part.DataStart - 1) * 8 + part.BitStart - 1;
        n = part.DataByteLen;
    } else {
        // A bit part without a positive DataStart or BitStart is also taken as whole bytes. Bytes
        // 3 to 4 give first = 16 and n = 16, the mask 0xFFFF0000.
        int32_t a, b;
        PartBytes(part, &a, &b);
        first = int64_t(a - 1) * 8;
        n = int64_t(b - a + 1) * 8;
    }
    uint64_t bits = 0;
    // Stopping at bit 64 keeps the shift defined when a part reaches beyond byte 8; those bits are
    // dropped.
    for (int64_t i = first; i < first + n && i < 64; ++i) bits |= uint64_t(1) << i;
    return bits;
}

// Definitions that share one template: parts on the same bits overwrite each
// other, and a template byte that neither part writes goes out as the
// template owner's, whatever this definition's Data says.
void CheckSharers(const DefPlace &later, const DefPlace &earlier, std::vector<CheckFinding> &out) {
    if ((PartBits(later.def->PartInfo) & PartBits(earlier.def->PartInfo)) != 0)
        Add(out, later.line, "this write definition and the one of line " + std::to_string(earlier.line) +
                                 " share one template and write the same bits: each write changes the other's value");
}

void CheckOwnerData(const DefPlace &p, const std::map<const FrameDef *, int> &lines, std::vector<CheckFinding> &out) {
    const FrameDef *owner = TemplateOwner(p.def);
    // The owner's own Data is the template, so it has nothing to differ from.
    if (owner == p.def || SameOutsideParts(owner, p.def)) return;
    // The owner is looked up by address; if it is not among the checked definitions, the finding
    // describes it in words instead of by line.
    auto at = lines.find(owner);
    const std::string where = at == lines.end() ? "the first sharing definition" : "line " + std::to_string(at->second);
    Add(out, p.line, "Data differs from the shared template (" + where + ") outside the parts: the driver sends the "
                     "template's bytes, not this definition's");
}

// A negative answer that the echo never lets through: under both masks,
// RespFail's bits differ from the request's own (the value bytes of a write
// aside, which change). A UDS negative response, 7F and the service, sits
// where the request has the data identifier.
void CheckFailPastEcho(const DefPlace &p, const FrameOptions &o, std::vector<CheckFinding> &out) {
    const FrameDef *d = p.def;
    if (o.RespFailLen <= 0 || o.RespEchoLen <= 0 || d->Slave || d->MulFrameType != 0) return;
    // Capped at eight because the request's Data is read over this length below.
    const int32_t n = o.RespEchoLen < kFrameBytes ? o.RespEchoLen : kFrameBytes;
    const PackedRule fail = PackRule(o.RespFail, o.RespFailLen, o.RespFailMask, o.RespFailMaskLen);
    // The request's own bytes are the expected bits and RespEcho is the mask over them, so the
    // rule describes what an echoed answer must hold.
    const PackedRule echo = PackRule(d->Data, n, o.RespEcho, n);
    uint64_t both = fail.Mask & echo.Mask;
    // The written value changes from call to call, so a difference there proves nothing. This
    // needs the packed mask to use the same bit layout as PartBits.
    if (d->PartInfo.OperType == 1) both &= ~PartBits(d->PartInfo);
    // A byte of 7F in RespFail against 22 in the request, both masks FF, leaves 7F ^ 22 = 5D, so
    // the rules contradict each other. One differing bit under both masks is enough.
    if (((fail.Bits ^ echo.Bits) & both) == 0) return;
    Add(out, p.line, "RespFail names bytes that RespEcho wants equal to the request's, and they differ: the driver "
                     "never takes that negative answer, so the request fails only after outTIME (a UDS negative "
                     "response does not repeat the data identifier: match the answer with RespMatch instead of "
                     "RespEcho)");
}

}  // namespace

void CheckOptions(const DefPlace &p, std::vector<CheckFinding> &out) {
    if (!p.def->Options) return;
    CheckMaskPairs(p, *p.def->Options, out);
    CheckIgnored(p, *p.def->Options, out);
    CheckFailPastEcho(p, *p.def->Options, out);
}

void CheckSharedFrames(const std::vector<DefPlace> &defs, std::vector<CheckFinding> &out) {
    // The write definitions of each frame, in file order.
    std::map<std::tuple<uint32_t, int32_t, int32_t>, std::vector<size_t>> frames;
    for (size_t i = 0; i < defs.size(); ++i) {
        const FrameDef *d = defs[i].def;
        // A definition without COBID in the file is left out, so that such definitions are not
        // grouped by an identifier nobody wrote.
        if (d->MulFrameType != 0 || d->PartInfo.OperType != 1 || !defs[i].hasCOBID) continue;
        // Indices are added in the order of defs, so within a group a smaller position is an
        // earlier definition.
        frames[{IdFromBytes(d->COBID), d->CANFramType, d->Format}].push_back(i);
    }
    std::map<const FrameDef *, int> lines;
    // Holds all definitions, not only the grouped ones, so that CheckOwnerData can find the
    // owner's line.
    for (const DefPlace &p : defs) lines[p.def] = p.line;
    for (const auto &[key, group] : frames) {
        for (size_t k = 0; k < group.size(); ++k) {
            const DefPlace &later = defs[group[k]];
            if (Shares(later.def)) CheckOwnerData(later, lines, out);
            for (size_t e = 0; e < k; ++e) {
                const DefPlace &earlier = defs[group[e]];
                // Two sharing definitions cannot lose each other's fields through separate
                // templates, so only overlapping bits matter, and the scan goes on to the next
                // pair.
                if (Shares(later.def) && Shares(earlier.def)) {
                    CheckSharers(later, earlier, out);
                    continue;
                }
                // Templates that differ outside both parts are taken as different messages under
                // one identifier, not as fields of one frame.
                if (!SameOutsideParts(earlier.def, later.def)) continue;
                Add(out, later.line, "this write definition and the one of line " + std::to_string(earlier.line) +
                                         " send one frame (COBID " + Hex(std::get<0>(key)) +
                                         ") but each keeps its own template: writing one sends zeros or stale bytes "
                                         "over the other's fields (set ShareData=\"1\" on both to share one template)");
                // One partner is enough to make the point; without the break a frame of many
                // signals would repeat the finding for each earlier one.
                break;
            }
        }
    }
}

}  // namespace hmicheck
