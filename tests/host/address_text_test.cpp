// The address-text parser: what it writes into the parsed-address record for
// readable texts, and that anything else leaves the record zero.
#include <gtest/gtest.h>

#include <cstring>

#include "host/address_text.h"

namespace {

// One text and the record it must give. Rows with Readable 0 need only the text, because
// ExpectRecord then skips the other fields and wants all zero bytes.
struct TextCase {
    const char *Text;
    int Readable;
    char Type;
    uint8_t Station;
    uint8_t Bit;
    uint32_t Address;
    const char *Area;  // up to 8 characters
};

// Station is 0 when the text has no number before '#', and Bit is 255 when it has no '.' part, so
// 254 is the highest bit a text can name.
const TextCase CASES[] = {
    {"CDATA:W100", 1, 'W', 0, 255, 100, "CDATA"},
    {"CDATA:X12.3", 1, 'X', 0, 3, 12, "CDATA"},
    {"CTRLB:X3", 1, 'X', 0, 255, 3, "CTRLB"},
    {"2#CDATA:W100", 1, 'W', 2, 255, 100, "CDATA"},
    {"255#cdata:D0", 1, 'D', 255, 255, 0, "cdata"},
    {"  LAMP:X0  ", 1, 'X', 0, 255, 0, "LAMP"},
    {"c:W4294967295", 1, 'W', 0, 255, 4294967295u, "c"},
    {"ABCDEFGH:Q1.254", 1, 'Q', 0, 254, 1, "ABCDEFGH"},  // stored as written; conversion judges
    {"CDATA:x7", 1, 'x', 0, 255, 7, "CDATA"},
    {"", 0, 0, 0, 0, 0, ""},
    {"CDATA", 0, 0, 0, 0, 0, ""},
    {"CDATA:W", 0, 0, 0, 0, 0, ""},
    {"CDATA:100", 0, 0, 0, 0, 0, ""},
    {":W100", 0, 0, 0, 0, 0, ""},
    {"ABCDEFGHI:W1", 0, 0, 0, 0, 0, ""},  // more than the record holds
    {"CDATA:W4294967296", 0, 0, 0, 0, 0, ""},
    {"256#CDATA:W1", 0, 0, 0, 0, 0, ""},
    {"2CDATA:W1", 0, 0, 0, 0, 0, ""},
    {"#CDATA:W1", 0, 0, 0, 0, 0, ""},
    {"CDATA:X1.255", 0, 0, 0, 0, 0, ""},  // 255 is "no bit"
    {"CDATA:X1.", 0, 0, 0, 0, 0, ""},
    {"CDATA:W1x", 0, 0, 0, 0, 0, ""},
    {"CDATA:W-1", 0, 0, 0, 0, 0, ""},
    {"CD ATA:W1", 0, 0, 0, 0, 0, ""},
};

// Builds the wanted record from zero bytes, so the unused tail of AreaName must be zero too. An
// eight-character area is copied without a terminator.
void ExpectRecord(const TextCase &c, const ParsedAddress &rec) {
    ParsedAddress want;
    std::memset(&want, 0, sizeof want);
    if (c.Readable) {
        want.Type = static_cast<uint8_t>(c.Type);
        want.Station = c.Station;
        want.Bit = c.Bit;
        want.Address = c.Address;
        std::memcpy(want.AreaName, c.Area, std::strlen(c.Area));
    }
    EXPECT_EQ(std::memcmp(&want, &rec, sizeof rec), 0) << c.Text;
}

TEST(AddressText, FillsTheRecordOrLeavesItZero) {
    for (const TextCase &c : CASES) {
        ParsedAddress rec;
        std::memset(&rec, 0xA5, sizeof rec);  // stale bytes must not survive
        EXPECT_EQ(ParseAddressText(c.Text, &rec), c.Readable) << c.Text;
        ExpectRecord(c, rec);

        // The zero fill supplies the terminator, so a text in CASES must stay below 64 characters.
        char16_t wide[64] = {};
        for (size_t i = 0; c.Text[i]; ++i) wide[i] = static_cast<unsigned char>(c.Text[i]);
        // Filled again because the first parse left the right answer in rec, which would hide a
        // 16-bit parser that writes nothing.
        std::memset(&rec, 0xA5, sizeof rec);
        EXPECT_EQ(ParseAddressText16(wide, &rec), c.Readable) << c.Text;
        ExpectRecord(c, rec);
    }
}

TEST(AddressText, WideUnitsBeyondAsciiAreNotReadAsLetters) {
    ParsedAddress rec;
    // Cut to bytes, this would read "CD:W1", a well-formed address, so a result of 0 shows that
    // the whole unit is checked.
    const char16_t text[] = {u'C', 0x0144, u':', u'W', u'1', 0};  // 0x144 truncates to 'D'
    EXPECT_EQ(ParseAddressText16(text, &rec), 0);
    EXPECT_EQ(ParseAddressText16(nullptr, &rec), 0);
    EXPECT_EQ(ParseAddressText(nullptr, &rec), 0);
    EXPECT_EQ(ParseAddressText("CDATA:W1", nullptr), 0);
}

}  // namespace
