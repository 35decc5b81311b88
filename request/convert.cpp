// Packing of parsed host addresses into the 64-bit HmiAddress:
// station in byte 0, type letter in byte 1, area code in byte 2, 0xFF in
// byte 3, the unit address in the high word.
#include <cstring>

#include "os/text16.h"
#include "request/areas.h"

namespace {

constexpr int AREA_NAME_BYTES = 8;
constexpr uint8_t NO_BIT = 255;

struct AreaName {
    const char *Name;
    uint8_t Code;
};

// Compared in this order; the first equal name wins.
constexpr AreaName AREA_NAMES[] = {
    {"CDATA", AREA_CDATA}, {"CTRL", AREA_CTRL},   {"CTRLB", AREA_CTRLB},   {"CSID", AREA_CSID},
    {"CSBYTE", AREA_CSBYTE}, {"CSLEN", AREA_CSLEN}, {"RFLAG", AREA_RFLAG}, {"EFLAG", AREA_EFLAG},
    {"SFLAG", AREA_SFLAG}, {"LAMP", AREA_LAMP},
};

constexpr uint8_t TYPE_LETTERS[] = {TYPE_BIT, TYPE_BYTE, TYPE_WORD, TYPE_DWORD};

bool EqualIgnoringCase(const char *name, const char *known) {
    for (; *name && *known; ++name, ++known) {
        if (LowerAsciiByte(*name) != LowerAsciiByte(*known)) return false;
    }
    return *name == *known;
}

// The area code of a name of up to 8 characters, or -1. A one-character name
// is its own code, whatever it is.
int AreaCode(const char *name) {
    if (name[0] && !name[1]) return static_cast<uint8_t>(name[0]);
    for (const AreaName &area : AREA_NAMES) {
        if (EqualIgnoringCase(name, area.Name)) return area.Code;
    }
    return -1;
}

bool KnownType(uint8_t type) {
    for (uint8_t t : TYPE_LETTERS) {
        if (t == type) return true;
    }
    return false;
}

}  // namespace

uint64_t ConvertHmiAddress(int32_t defaultStation, const ParsedAddress *parsed) {
    if (!parsed) return HMI_ADDRESS_INVALID;
    uint8_t station = parsed->Station;
    if (station == 0 || station == 255) station = static_cast<uint8_t>(defaultStation & 0xFF);

    char name[AREA_NAME_BYTES + 1] = {};
    std::memcpy(name, parsed->AreaName, AREA_NAME_BYTES);
    int area = AreaCode(name);
    if (area < 0 || !KnownType(parsed->Type)) return HMI_ADDRESS_INVALID;

    uint32_t address = parsed->Address;
    if (parsed->Type == TYPE_BIT) {
        uint32_t bit = parsed->Bit == NO_BIT ? 0 : parsed->Bit;
        address = address * 16u + bit;
    }
    uint32_t low = station | uint32_t{parsed->Type} << 8 | uint32_t(area) << 16 | 0xFF000000u;
    return uint64_t{address} << 32 | low;
}

DataStep UnpackHmiAddress(uint32_t addrLow, uint32_t addrHigh) {
    DataStep step{};
    step.Station = static_cast<uint8_t>(addrLow);
    step.Type = static_cast<uint8_t>(addrLow >> 8);
    step.Area = static_cast<uint8_t>(addrLow >> 16);
    step.Address = addrHigh;
    return step;
}
