/*
 * Spreads a frame over word writes, one byte per 16-bit word; the writes must be made in list
 * order because the last one triggers the send.
 */
#include "tools/hmihost/bus/raw_send.h"

namespace hmihost {

std::vector<AreaWrite> StatusAreaWrites(const CanFrame &f) {
    std::vector<AreaWrite> w;
    w.push_back({"CSID:W0", {}});
    // Identifier 0x18FF0001 becomes the words 0x01, 0x00, 0xFF, 0x18.
    for (int i = 0; i < 4; ++i) w.back().words.push_back(static_cast<uint16_t>(f.id >> (8 * i) & 0xFF));
    if (!f.rtr && f.len) {
        w.push_back({"CSBYTE:W0", {}});
        for (int i = 0; i < f.len && i < 8; ++i) w.back().words.push_back(f.data[i]);
    }
    w.push_back({"CSLEN:W0", {f.len}});
    w.push_back({"RFLAG:W0", {static_cast<uint16_t>(f.rtr ? 1 : 0)}});
    w.push_back({"EFLAG:W0", {static_cast<uint16_t>(f.ext ? 1 : 0)}});
    w.push_back({"SFLAG:W0", {1}});
    return w;
}

std::string RemoteLengthNote(const CanFrame &f) {
    if (!f.rtr || !f.len) return "";
    // Only the copy loses its length, so the note contrasts 123#R with 123#R2.
    CanFrame sent = f;
    sent.len = 0;
    return "the driver sends remote frames with length 0: " + FormatFrame(sent) + " went out, not " + FormatFrame(f);
}

}  // namespace hmihost
