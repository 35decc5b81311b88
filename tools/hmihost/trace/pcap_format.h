// Wireshark's capture files for CAN: pcap and pcapng with link type 227
// (LINKTYPE_CAN_SOCKETCAN). Each packet is a SocketCAN frame of 16 bytes:
// the identifier word big-endian with the flags (0x80000000 extended,
// 0x40000000 remote), the length, three zero bytes and eight data bytes.
// The files themselves are little-endian. pcapng also records the direction
// (outbound for the driver's frames, inbound for the others).
#pragma once

#include <cstdint>
#include <string>

#include "tools/hmihost/bus/can_frame_text.h"

namespace hmihost {

constexpr uint16_t kLinkTypeSocketCan = 227;

std::string SocketCanPacket(const CanFrame &f);

std::string PcapFileHeader();
std::string PcapRecord(uint64_t micros, const CanFrame &f);

// The section header and the one interface, named iface.
std::string PcapngFileHeader(const std::string &iface);
std::string PcapngRecord(uint64_t micros, const CanFrame &f, bool fromDriver);

}  // namespace hmihost
