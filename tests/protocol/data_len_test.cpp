// Data-length sizing of single-frame write definitions.
#include <gtest/gtest.h>

#include "protocol/data_len.h"

namespace {

TEST(DataLen, PartBytesByType) {
    struct Case {
        int32_t type, start, bit, len, bytes;
    };
    const Case cases[] = {
        {87, 3, 0, 2, 4},          // bytes 3 and 4
        {87, 0, 0, 2, 2},          // 0 stands for the first byte
        {87, 7, 0, 4, 8},          // 10, capped at the frame
        {87, 1, 0, -1, 8},         // negative: the whole frame
        {87, -5, 0, 3, 3},         // a negative start counts as 0
        {88, 2, 3, 4, 2},          // 8 + 2 + 4 = 14 bits
        {88, 0, 0, 16, 2},
        {88, 1, 1, 1, 1},
        {88, 0, 0, -1, 8},
        {88, 1, 8, 1, 1},          // the eighth bit still fits the first byte
        {88, 1, 9, 1, 2},
        {88, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 8},  // no wrap past the 32-bit limit
        {87, 0x7FFFFFFF, 0, 0x7FFFFFFF, 8},
        {87, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        PartInfo part{};
        part.PartType = c.type;
        part.DataStart = c.start;
        part.BitStart = c.bit;
        part.DataByteLen = c.len;
        EXPECT_EQ(WritePartBytes(&part), c.bytes) << c.type << " " << c.start << " " << c.bit << " " << c.len;
    }
}

TEST(DataLen, NeverShrinks) {
    FrameDef def{};
    def.PartInfo.PartType = 87;
    def.PartInfo.DataByteLen = 2;
    def.DataLen = 6;
    SizeWriteDataLen(&def);
    EXPECT_EQ(def.DataLen, 6);
    def.DataLen = 1;
    SizeWriteDataLen(&def);
    EXPECT_EQ(def.DataLen, 2);
}

}  // namespace
