// Packing of parsed addresses into HmiAddress values.
#include <gtest/gtest.h>

#include <cstring>

#include "request/areas.h"

namespace {

// Bit 255 stands for "no bit given". An eight-letter name fills AreaName completely and leaves no
// NUL, which the CDATAXYZ case relies on; longer names are cut to eight bytes.
ParsedAddress Record(const char *area, char type, uint32_t address, uint8_t bit = 255, uint8_t station = 0) {
    ParsedAddress p;
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.AreaName, area, std::strlen(area) < 8 ? std::strlen(area) : 8);
    p.Type = static_cast<uint8_t>(type);
    p.Address = address;
    p.Bit = bit;
    p.Station = station;
    return p;
}

constexpr uint64_t BAD = HMI_ADDRESS_INVALID;

// Address in bits 32 to 63, a fixed 0xFF in bits 24 to 31, then area, type and station, one byte
// each. Packed(2, 'W', 99, 100) gives 0x00000064FF635702. The cast of type to uint8_t keeps a
// negative char from spreading into the higher fields.
uint64_t Packed(uint8_t station, char type, uint8_t area, uint32_t address) {
    return uint64_t{address} << 32 | 0xFF000000u | uint32_t{area} << 16 | uint32_t(uint8_t(type)) << 8 | station;
}

struct ConvertCase {
    const char *Name;
    ParsedAddress In;
    uint64_t Want;
};

TEST(ConvertHmiAddress, PacksAreaTypeStationAndAddress) {
    // Area names match in any case, and a single letter stands for its own character code: c is
    // 99, the same area as CDATA, and s is 115, the same as CTRL. For type X the packed address is
    // address * 16 + bit in 32 bits, so X12.3 gives 195, bit 20 carries into the next word (16 +
    // 20 = 36), and 0x10000000 * 16 wraps to 0. A missing bit counts as 0.
    const ConvertCase cases[] = {
        {"CDATA", Record("CDATA", 'W', 100), Packed(2, 'W', 99, 100)},
        {"cdata", Record("cdata", 'W', 100), Packed(2, 'W', 99, 100)},
        {"Cdata", Record("Cdata", 'B', 1), Packed(2, 'B', 99, 1)},
        {"CDATAX", Record("CDATAX", 'W', 1), BAD},
        {"one-letter c", Record("c", 'W', 5), Packed(2, 'W', 99, 5)},
        {"one-letter s", Record("s", 'D', 0), Packed(2, 'D', 115, 0)},
        {"one-letter M", Record("M", 'W', 0), Packed(2, 'W', 77, 0)},
        {"empty name", Record("", 'W', 0), BAD},
        {"CTRL", Record("ctrl", 'X', 0), Packed(2, 'X', 115, 0)},
        {"CTRLB", Record("CTRLB", 'X', 3), Packed(2, 'X', 1, 48)},
        {"CSID", Record("CSID", 'W', 2), Packed(2, 'W', 128, 2)},
        {"CSBYTE", Record("csbyte", 'W', 7), Packed(2, 'W', 129, 7)},
        {"CSLEN", Record("CSLEN", 'W', 0), Packed(2, 'W', 130, 0)},
        {"RFLAG", Record("RFLAG", 'W', 0), Packed(2, 'W', 131, 0)},
        {"EFLAG", Record("EFlag", 'W', 0), Packed(2, 'W', 132, 0)},
        {"SFLAG", Record("SFLAG", 'W', 0), Packed(2, 'W', 133, 0)},
        {"LAMP", Record("Lamp", 'X', 5), Packed(2, 'X', 134, 80)},
        {"8 letters, no NUL", Record("CDATAXYZ", 'W', 0), BAD},
        {"X bit 3", Record("CDATA", 'X', 12, 3), Packed(2, 'X', 99, 195)},
        {"X no bit", Record("CDATA", 'X', 12, 255), Packed(2, 'X', 99, 192)},
        {"X bit 20 adds", Record("CDATA", 'X', 1, 20), Packed(2, 'X', 99, 36)},
        {"X wraps", Record("CDATA", 'X', 0x10000000u, 1), Packed(2, 'X', 99, 1)},
        {"W ignores bit", Record("CDATA", 'W', 12, 3), Packed(2, 'W', 99, 12)},
        {"type x", Record("CDATA", 'x', 1), BAD},
        {"type Q", Record("CDATA", 'Q', 1), BAD},
        {"station 7", Record("CDATA", 'W', 1, 255, 7), Packed(7, 'W', 99, 1)},
        {"station 255", Record("CDATA", 'W', 1, 255, 255), Packed(2, 'W', 99, 1)},
        {"station 254", Record("CDATA", 'W', 1, 255, 254), Packed(254, 'W', 99, 1)},
    };
    for (const ConvertCase &c : cases) {
        // 258 is 0x102, and its low byte 2 is the station used when the record's own station is 0
        // or 255. Any other station in the cases, 254 included, is kept.
        uint64_t got = ConvertHmiAddress(258, &c.In);
        EXPECT_EQ(got, c.Want) << c.Name;
        // Refused cases are left out because the fixed 0xFF byte is a property of packed addresses
        // only.
        if (got != BAD) {
            EXPECT_EQ(got & 0xFF000000u, 0xFF000000u) << c.Name;
        }
    }
    EXPECT_EQ(ConvertHmiAddress(258, nullptr), BAD);
}

// An all-zero record has an empty area name and type 0.
TEST(ConvertHmiAddress, UnreadableTextConvertsToTheInvalidAddress) {
    ParsedAddress zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(ConvertHmiAddress(1, &zero), BAD);
}

}  // namespace
