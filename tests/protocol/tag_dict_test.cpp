// The tag dictionary: lookups by name and the order check with its message.
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "protocol/tag_dict.h"

namespace {

// CaptureBox gets no context argument, so what it records goes into these globals; SetUp resets
// them so that one test's box can't satisfy the next test's checks.
std::u16string g_text;
std::u16string g_caption;
int g_boxes = 0;

// Copies both strings, so the checks made after TagDictCheck returns don't depend on the caller's
// buffers. A null pointer is recorded as empty text, and the count shows whether a box came up at
// all.
void CaptureBox(const char16_t *text, const char16_t *caption) {
    g_text = text ? text : u"";
    g_caption = caption ? caption : u"";
    ++g_boxes;
}

class TagDictTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_text.clear();
        g_caption.clear();
        g_boxes = 0;
        OsTestSetMessageBoxHook(CaptureBox);
    }
    void TearDown() override { OsTestSetMessageBoxHook(nullptr); }
};

// Used for failure messages only. Null gives an empty string, and each UTF-16 unit from 0x80 up
// becomes one '?'.
std::string Narrow(const char16_t *s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(*s < 0x80 ? *s : '?');
    return out;
}

struct LookupCase {
    const char16_t *name;
    int32_t id;
};

// A hit answers the entry's position in the sorted table and a miss answers -1. Names sort by code
// unit, capitals before small letters, which is why bTime and outTIME come last at 51 and 52. The
// misses probe wrong case, a prefix (Ope), an extension (OpenSets) and a trailing space.
const LookupCase kLookups[] = {
    {u"Open", 33},   {u"OpenSet", 34}, {u"outTIME", 52}, {u"bTime", 51},  {u"open", -1},
    {u"OUTTIME", -1}, {u"", -1},       {u"zz", -1},      {u"A", -1},      {u"Ope", -1},
    {u"OpenSets", -1}, {u"ACKData", 0}, {u"Open ", -1},
    // The optional attributes sort among the others by the same rule.
    {u"AckWait", 1}, {u"RespEcho", 39}, {u"RespFail", 40}, {u"RespFailMask", 41}, {u"RespID", 42},
    {u"RespMask", 43}, {u"RespMatch", 44}, {u"RespMatchMask", 45}, {u"RxTimeout", 46},
    {u"ShareData", 48}, {u"ACKWait", -1}, {u"Respmask", -1},
    {u"Cycle", 7}, {u"CycleCounter", 8}, {u"CycleCounterMod", 9}, {u"CycleOnChange", 10},
    {u"MulAnnounceID", 16}, {u"MulAnnouncePGN", 17}, {u"MulAnnounceSize", 18}, {u"SendAtStart", 47},
    {u"cycle", -1}, {u"MulAnnounce", -1},
};

TEST_F(TagDictTest, LookupIsExactAndCaseSensitive) {
    for (const auto &c : kLookups) EXPECT_EQ(TagLookup(c.name), c.id) << Narrow(c.name);
    EXPECT_EQ(TagLookup(nullptr), -1);
}

// The loop stops one short of the count because the last entry is the terminator, with a null name
// and id -1; TagLookup answers -1 for a null name too.
TEST_F(TagDictTest, EveryKnownNameFindsItsOwnId) {
    for (int32_t i = 0; i < TAG_DICT_COUNT - 1; ++i) EXPECT_EQ(TagLookup(TagDict[i].Name), i) << i;
    EXPECT_EQ(TagDict[TAG_DICT_COUNT - 1].Name, nullptr);
    EXPECT_EQ(TagDict[TAG_DICT_COUNT - 1].Id, -1);
}

TEST_F(TagDictTest, TheTableItselfIsInOrder) {
    EXPECT_EQ(TagDictCheck(TagDict, TAG_DICT_COUNT), 1);
    EXPECT_EQ(g_boxes, 0);
}

TEST_F(TagDictTest, SwappedPairIsShownAndFails) {
    TagEntry copy[TAG_DICT_COUNT];
    for (int i = 0; i < TAG_DICT_COUNT; ++i) copy[i] = TagDict[i];
    // Position 6 now holds (Cycle,7) and position 7 holds (COBID,6). The message gives each entry
    // of the failing pair as position:(name,id), so both numbers show up crossed.
    std::swap(copy[6], copy[7]);
    EXPECT_EQ(TagDictCheck(copy, TAG_DICT_COUNT), 0);
    EXPECT_EQ(g_boxes, 1);
    EXPECT_EQ(g_text, u"Tag dictionary Error字典出错!!!!!!\r\n6:(Cycle,7)---7:(COBID,6)");
    EXPECT_EQ(g_caption, u"Error");
}

TEST_F(TagDictTest, IdThatDiffersFromItsPositionFails) {
    TagEntry copy[TAG_DICT_COUNT];
    for (int i = 0; i < TAG_DICT_COUNT; ++i) copy[i] = TagDict[i];
    // Only the id is changed, so the name order can't be what fails here. The message shows id 16
    // on both sides, at positions 15 and 16.
    copy[15].Id = 16;  // names still sorted, ids still ascending
    EXPECT_EQ(TagDictCheck(copy, TAG_DICT_COUNT), 0);
    EXPECT_EQ(g_text, u"Tag dictionary Error字典出错!!!!!!\r\n15:(Frame,16)---16:(MulAnnounceID,16)");
}

TEST_F(TagDictTest, LastNamedEntryIsComparedButNotTheTerminator) {
    TagEntry copy[TAG_DICT_COUNT];
    for (int i = 0; i < TAG_DICT_COUNT; ++i) copy[i] = TagDict[i];
    // Out of order only with the terminator: never looked at.
    copy[53] = {u"A", 0};
    // "A" sorts before the outTIME entry at 52, so a check that went on to the last entry would
    // fail here.
    EXPECT_EQ(TagDictCheck(copy, TAG_DICT_COUNT), 1);
    // The last pair of named entries is.
    copy[52] = {u"a", 52};
    // "a" sorts before "bTime", while id 52 still matches its position, so the name comparison of
    // the pair 51 and 52 has to fail.
    EXPECT_EQ(TagDictCheck(copy, TAG_DICT_COUNT), 0);
    EXPECT_EQ(g_text, u"Tag dictionary Error字典出错!!!!!!\r\n51:(bTime,51)---52:(a,52)");
}

// With no usable table there is no pair to show, so the answer is 0 and no box comes up.
TEST_F(TagDictTest, NoTableOrNegativeCountFailsSilently) {
    EXPECT_EQ(TagDictCheck(nullptr, TAG_DICT_COUNT), 0);
    EXPECT_EQ(TagDictCheck(TagDict, -1), 0);
    EXPECT_EQ(g_boxes, 0);
}

// "Z..." before "A" makes the pair 0 and 1 fail, and the 600-letter name alone overruns the
// message. The text then ends inside the first name, one unit short of the buffer size to leave
// room for the terminator.
TEST_F(TagDictTest, LongNamesAreCutToTheMessageBuffer) {
    std::u16string longName(600, u'Z');
    TagEntry table[3] = {{longName.c_str(), 0}, {u"A", 1}, {nullptr, -1}};
    EXPECT_EQ(TagDictCheck(table, 3), 0);
    EXPECT_EQ(g_text.size(), static_cast<size_t>(TAG_DICT_MESSAGE_UNITS - 1));
    std::u16string head = u"Tag dictionary Error字典出错!!!!!!\r\n0:(";
    EXPECT_EQ(g_text, head + longName.substr(0, g_text.size() - head.size()));
}

}  // namespace
