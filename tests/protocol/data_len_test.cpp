// Data-length sizing of write definitions.
#include <gtest/gtest.h>

#include <climits>

#include "protocol/data_len.h"

namespace {

struct SizingCase {
    int32_t partType, dataStart, bitStart, dataByteLen;
    int32_t dataLen;   // before sizing
    int32_t expected;  // after sizing
};

constexpr int32_t W = PART_TYPE_WORD;
constexpr int32_t X = 'X';

const SizingCase kSizing[] = {
    {W, 3, 0, 2, 0, 4},     // bytes 3..4
    {W, 0, 0, 2, 0, 2},     // 0 stands for the first byte
    {W, 7, 0, 4, 2, 8},     // 10 capped at 8
    {W, 1, 0, -1, 0, 8},    // negative length: the whole frame
    {W, -5, 0, 3, 0, 3},    // negative start counts as 0
    {W, 2, 0, 1, 6, 6},     // never shrinks
    {X, 2, 3, 4, 0, 2},     // 8 + 2 + 4 = 14 bits
    {X, 0, 0, 16, 0, 2},
    {X, 1, 1, 1, 0, 1},
    {X, 0, 0, -1, 0, 8},    // 64 bits
    {X, 1, 9, 0, 0, 1},     // 8 bits exactly
    {X, 1, 9, 1, 0, 2},     // 9 bits round up
    {0, 8, 8, 1, 0, 8},     // any non-'W' type counts bits: 56 + 7 + 1
    {X, 9, 0, 64, 0, 8},    // capped at 64 bits
    {W, INT32_MAX, 0, INT32_MAX, 0, 8},  // no overflow past the cap
    {X, INT32_MAX, INT32_MAX, INT32_MAX, 0, 8},
};

TEST(DataLen, SizingTable) {
    for (const auto &c : kSizing) {
        FrameDef def{};
        def.PartInfo.PartType = c.partType;
        def.PartInfo.DataStart = c.dataStart;
        def.PartInfo.BitStart = c.bitStart;
        def.PartInfo.DataByteLen = c.dataByteLen;
        def.DataLen = c.dataLen;
        SizeDataLen(&def);
        EXPECT_EQ(def.DataLen, c.expected) << c.partType << " " << c.dataStart << " " << c.bitStart << " "
                                           << c.dataByteLen;
    }
    EXPECT_EQ(DataLenNeeded(nullptr), 0);
    SizeDataLen(nullptr);
}

}  // namespace
