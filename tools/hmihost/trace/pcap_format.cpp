/*
 * Builds the bytes of capture files in memory: a header for the start of the file, then one record
 * per frame. Both formats carry the same 16-byte packet from SocketCanPacket. Integers are put out
 * byte by byte, so the result does not depend on the host's byte order.
 */
#include "tools/hmihost/trace/pcap_format.h"

namespace hmihost {

namespace {

void Le16(std::string &s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

void Le32(std::string &s, uint32_t v) {
    Le16(s, v & 0xFFFF);
    Le16(s, v >> 16);
}

// Padding is counted from the start of s, so s must begin on a 32-bit boundary of the block.
void Pad32(std::string &s) {
    while (s.size() % 4) s += '\0';
}

// A pcapng option: code, length, value padded to 32 bits.
void Option(std::string &s, uint16_t code, const std::string &value) {
    Le16(s, code);
    // The stored length leaves out the padding: "vcan0" has length 5 but takes 8 bytes.
    Le16(s, static_cast<uint32_t>(value.size()));
    s += value;
    Pad32(s);
}

// A pcapng block: type, total length, body, total length again.
std::string Block(uint32_t type, const std::string &body) {
    std::string s;
    // The 12 bytes are the type and the two copies of the length. The section header's body of 16
    // bytes gives a total of 28.
    uint32_t total = static_cast<uint32_t>(12 + body.size());
    Le32(s, type);
    Le32(s, total);
    s += body;
    Le32(s, total);
    return s;
}

}  // namespace

std::string SocketCanPacket(const CanFrame &f) {
    uint32_t id = f.id | (f.ext ? 0x80000000u : 0) | (f.rtr ? 0x40000000u : 0);
    std::string s;
    // Highest byte first, unlike Le32: extended 18DA10F1 becomes 98 DA 10 F1.
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(id >> shift & 0xFF);
    s += static_cast<char>(f.len > 8 ? 8 : f.len);
    s.append(3, '\0');
    // Eight bytes are written whatever the length, which keeps the packet at 16. A remote frame
    // keeps its length but has zeros for data.
    for (int i = 0; i < 8; ++i) s += static_cast<char>(f.rtr || i >= f.len ? 0 : f.data[i]);
    return s;
}

std::string PcapFileHeader() {
    std::string s;
    Le32(s, 0xA1B2C3D4);  // microsecond timestamps
    Le16(s, 2);
    Le16(s, 4);
    Le32(s, 0);           // time zone
    Le32(s, 0);           // accuracy
    Le32(s, 0xFFFF);      // snapshot length
    Le32(s, kLinkTypeSocketCan);
    return s;
}

std::string PcapRecord(uint64_t micros, const CanFrame &f) {
    std::string packet = SocketCanPacket(f);
    std::string s;
    Le32(s, static_cast<uint32_t>(micros / 1000000));
    Le32(s, static_cast<uint32_t>(micros % 1000000));
    // The captured and the original length are equal, since no packet is cut short.
    Le32(s, static_cast<uint32_t>(packet.size()));
    Le32(s, static_cast<uint32_t>(packet.size()));
    return s + packet;
}

std::string PcapngFileHeader(const std::string &iface) {
    std::string shb;
    Le32(shb, 0x1A2B3C4D);  // byte-order magic
    Le16(shb, 1);
    Le16(shb, 0);
    Le32(shb, 0xFFFFFFFF);  // section length not given
    Le32(shb, 0xFFFFFFFF);
    std::string idb;
    Le16(idb, kLinkTypeSocketCan);
    Le16(idb, 0);
    Le32(idb, 0);           // no snapshot limit
    Option(idb, 2, iface);  // if_name; timestamps in the default microseconds
    // Code 0 with no value ends the option list.
    Option(idb, 0, "");
    return Block(0x0A0D0D0A, shb) + Block(1, idb);
}

std::string PcapngRecord(uint64_t micros, const CanFrame &f, bool fromDriver) {
    std::string packet = SocketCanPacket(f);
    std::string epb;
    Le32(epb, 0);  // interface 0
    // The timestamp is one 64-bit count of microseconds, high half first, not seconds and a
    // remainder as in PcapRecord.
    Le32(epb, static_cast<uint32_t>(micros >> 32));
    Le32(epb, static_cast<uint32_t>(micros & 0xFFFFFFFF));
    Le32(epb, static_cast<uint32_t>(packet.size()));
    Le32(epb, static_cast<uint32_t>(packet.size()));
    epb += packet;
    std::string flags;
    Le32(flags, fromDriver ? 2 : 1);  // epb_flags: direction outbound / inbound
    Option(epb, 2, flags);
    Option(epb, 0, "");
    return Block(6, epb);
}

}  // namespace hmihost
