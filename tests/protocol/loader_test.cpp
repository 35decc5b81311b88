// The protocol loader over small fixture directories (tests/protocol/data).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os.h"
#include "protocol/loader.h"
#include "protocol/tag_dict.h"
#include "tests/xml/blocking_file.h"

#ifndef HMICAN_PROTOCOL_DATA
#error "HMICAN_PROTOCOL_DATA must name the fixture directory, with a trailing separator"
#endif

namespace {

std::u16string Dir(const char *caseName, const char *separator = "/") {
    std::string narrow = std::string(HMICAN_PROTOCOL_DATA) + caseName + separator;
    return std::u16string(narrow.begin(), narrow.end());
}

std::vector<const FrameDef *> Records(const FrameDef *first) {
    std::vector<const FrameDef *> out;
    for (; first; first = first->Next) out.push_back(first);
    return out;
}

std::vector<uint32_t> Numbers(const FrameDef *first) {
    std::vector<uint32_t> out;
    for (; first; first = first->Next) out.push_back(first->No);
    return out;
}

std::vector<uint8_t> Bytes(const uint8_t *field, int32_t n) { return std::vector<uint8_t>(field, field + n); }

bool AllZero(const void *p, size_t n) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// A list loaded for one test and released after it.
struct Loaded {
    FrameDef *first;
    explicit Loaded(const std::u16string &dir, int32_t selector = 0)
        : first(LoadFrameDefs(dir.c_str(), selector)) {}
    ~Loaded() { FreeFrameList(first); }
};

TEST(Loader, ModeChoice) {
    char16_t path[PROTO_PATH_UNITS];
    struct Case {
        const char *dir;
        const char *separator;
        int32_t mode;
        const char *file;
        std::vector<uint32_t> numbers;  // the list LoadFrameDefs gives
    };
    const Case cases[] = {
        {"both", "/", PROTO_MODE_CANOPEN, "both/CanOpenInfo.xml", {1}},
        {"user", "/", PROTO_MODE_USER, "user/UserProtoInfo.xml", {2}},
        {"no_such_dir", "/", PROTO_MODE_USER, "no_such_dir/UserProtoInfo.xml", {}},
        // Without a separator the name is glued to the last component.
        {"both", "", PROTO_MODE_USER, "bothUserProtoInfo.xml", {}},
    };
    for (const auto &c : cases) {
        std::u16string dir = Dir(c.dir, c.separator);
        EXPECT_EQ(ChooseProtocolFile(dir.c_str(), path), c.mode) << c.dir << c.separator;
        std::string file = std::string(HMICAN_PROTOCOL_DATA) + c.file;
        EXPECT_EQ(std::u16string(path), std::u16string(file.begin(), file.end()));
        Loaded list(dir);
        EXPECT_EQ(Numbers(list.first), c.numbers) << c.dir << c.separator;
    }
    EXPECT_EQ(LoadFrameDefs(nullptr, 0), nullptr);
}

TEST(Loader, LongDirectoryIsCutTo259Units) {
    char16_t path[PROTO_PATH_UNITS];
    std::u16string dir(300, u'd');
    EXPECT_EQ(ChooseProtocolFile(dir.c_str(), path), PROTO_MODE_USER);
    EXPECT_EQ(std::u16string(path), dir.substr(0, PROTO_PATH_UNITS - 1));
    dir.resize(250);
    ChooseProtocolFile(dir.c_str(), path);
    EXPECT_EQ(std::u16string(path), dir + u"UserProto");  // 250 + 9 units
    Loaded list(std::u16string(400, u'x'));
    EXPECT_EQ(list.first, nullptr);
}

TEST(Loader, OpenSetSelection) {
    struct Case {
        const char *dir;
        int32_t selector;
        std::vector<uint32_t> numbers;
    };
    const Case cases[] = {
        {"canopen_sets", 1, {11}},
        {"canopen_sets", 2, {21, 22}},      // first attribute " 2", not Index="9"
        {"canopen_sets", 3, {31}},          // a child of another name may be chosen
        {"canopen_sets", 9, {31}},          // no match: the last child
        {"canopen_sets", 0, {31}},          // the child without attributes never matches
        {"user_sets", 2, {51}},             // user protocol: always the first set
        {"user_sets", 5, {51}},
        {"two_canopen", 0, {1}},            // only the first CANOpen is read
    };
    for (const auto &c : cases) {
        Loaded list(Dir(c.dir), c.selector);
        EXPECT_EQ(Numbers(list.first), c.numbers) << c.dir << " selector " << c.selector;
    }
}

TEST(Loader, FileShapesThatGiveNoList) {
    const char *cases[] = {"bad_no_children", "bad_no_canopen", "bad_not_frame",
                           "bad_not_openset", "bad_empty_set",   "bad_parse"};
    for (const char *c : cases) {
        Loaded list(Dir(c));
        EXPECT_EQ(list.first, nullptr) << c;
    }
}

TEST(Loader, AttributesOfOpenAndPartInfo) {
    Loaded list(Dir("values"));
    auto defs = Records(list.first);
    ASSERT_EQ(defs.size(), 5u);  // the comment gives none, the Note element an empty one

    const FrameDef &a = *defs[0];
    EXPECT_EQ(a.No, 7u);
    EXPECT_EQ(a.Slave, 1);
    EXPECT_EQ(a.TransType, 2);
    EXPECT_EQ(a.Format, 1);
    EXPECT_EQ(a.CANFramType, 1);
    EXPECT_EQ(Bytes(a.COBID, 4), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x81}));
    EXPECT_EQ(a.DataLen, 8);
    EXPECT_EQ(Bytes(a.Data, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Bytes(a.RespID, 4), (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x01}));
    EXPECT_EQ(a.AckLen, 2);
    EXPECT_EQ(Bytes(a.ACKData, 2), (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(a.outTIME, 500);
    EXPECT_EQ(a.bTime, 3);
    EXPECT_EQ(a.OpCtrlBitNo, 300);  // its users take the low 8 bits
    EXPECT_EQ(a.OpCtrlBitType, 2);
    EXPECT_EQ(a.MulFrameType, 2);   // 258
    EXPECT_EQ(a.MulDataType, 4);
    EXPECT_EQ(a.MulDataLen, 20);
    EXPECT_EQ(a.MulDataHeadLen, 2);
    EXPECT_EQ(Bytes(a.MulDataHead, 2), (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(a.MulDataTailLen, 1);
    EXPECT_EQ(a.MulDataTail[0], 0x33);
    EXPECT_EQ(a.MulDataRspLen, 3);
    EXPECT_EQ(Bytes(a.MulDataRsp, 3), (std::vector<uint8_t>{0x44, 0x55, 0x66}));
    EXPECT_EQ(a.MulRspFirst, 8);    // 264
    EXPECT_EQ(a.MulRspLast, 7);
    EXPECT_EQ(a.MulRspMid, 255);    // -1
    EXPECT_EQ(a.OpLampBitNo, 255);  // 511: no lamp
    EXPECT_EQ(a.OpLampBitType, 1);  // 257
    EXPECT_EQ(std::u16string(a.PartInfo.PartAddr), u"CDATA:W100");
    EXPECT_EQ(a.PartInfo.PartType, 87);
    EXPECT_EQ(a.PartInfo.OperType, 1);
    EXPECT_EQ(a.PartInfo.ByteOrder, 3);
    EXPECT_EQ(a.PartInfo.DataStart, 2);
    EXPECT_EQ(a.PartInfo.BitStart, 5);
    EXPECT_EQ(a.PartInfo.DataByteLen, 4);

    const FrameDef &b = *defs[1];
    EXPECT_EQ(Bytes(b.COBID, 4), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00}));  // 7 digits: 3 bytes
    EXPECT_EQ(b.DataLen, 12);
    EXPECT_EQ(Bytes(b.Data, 12), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(b.AckLen, 1);
    EXPECT_EQ(b.ACKData[0], 0x00);  // "zz" is no number
    EXPECT_EQ(Bytes(b.RespID, 12), std::vector<uint8_t>(12, 0x11));
    EXPECT_EQ(b.No, 0u);
    EXPECT_EQ(b.outTIME, INT32_MAX);
    EXPECT_EQ(b.bTime, -12);
    EXPECT_EQ(b.OpLampBitNo, 255);
    EXPECT_EQ(b.MulDataHeadLen, MUL_FIELD_BYTES);
    for (int k = 0; k < MUL_FIELD_BYTES; ++k) ASSERT_EQ(b.MulDataHead[k], (k % 16) * 0x11) << k;
    EXPECT_EQ(b.MulDataTailLen, MUL_FIELD_BYTES);
    EXPECT_EQ(b.MulDataTail[MUL_FIELD_BYTES - 1], 0x5A);
    EXPECT_EQ(b.MulDataRspLen, MUL_FIELD_BYTES);
    EXPECT_EQ(b.MulDataRsp[MUL_FIELD_BYTES - 1], 0xC3);
    // 200 units: the first 127 kept and terminated.
    std::u16string addr;
    for (int i = 0; i < PART_ADDR_UNITS - 1; ++i) addr += static_cast<char16_t>(u'a' + i % 26);
    EXPECT_EQ(std::u16string(b.PartInfo.PartAddr), addr);
    // PartType on Open is ignored; the second PartInfo changes only its own attributes.
    EXPECT_EQ(b.PartInfo.PartType, 88);
    EXPECT_EQ(b.PartInfo.DataStart, 5);
    EXPECT_EQ(b.PartInfo.OperType, 1);

    // A child of another name yields an all-zero record.
    EXPECT_TRUE(AllZero(defs[2], offsetof(FrameDef, Next)));
    EXPECT_EQ(defs[2]->OpLampBitNo, 0);
    // Open without PartInfo: a record with an all-zero PartInfo.
    for (int i : {3, 4}) {
        EXPECT_EQ(defs[i]->No, static_cast<uint32_t>(i + 1));
        EXPECT_TRUE(AllZero(&defs[i]->PartInfo, sizeof(PartInfo))) << i;
    }
}

TEST(Loader, LocaleStaysAtTheUserDefault) {
#if defined(_WIN32)
    GTEST_SKIP() << "the user default is the system's own here";
#else
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C");
    Loaded list(Dir("user"));
    const char *now = std::setlocale(LC_ALL, nullptr);
    std::string current = now ? now : "";
    std::setlocale(LC_ALL, "C");
    unsetenv("LC_ALL");
    EXPECT_EQ(current, "C.UTF-8");
    EXPECT_NE(list.first, nullptr);
#endif
}

int g_loaderBoxes = 0;
void CountBox(const char16_t *, const char16_t *) { ++g_loaderBoxes; }

TEST(Loader, FileReadsDefinitionsIntoAFreshListEachTime) {
    OsTestSetMessageBoxHook(CountBox);
    Loaded one(Dir("values"));
    Loaded two(Dir("values"));
    OsTestSetMessageBoxHook(nullptr);
    EXPECT_EQ(g_loaderBoxes, 0);  // the dictionary is in order
    ASSERT_NE(one.first, nullptr);
    ASSERT_NE(two.first, nullptr);
    EXPECT_NE(one.first, two.first);
    EXPECT_NE(TemplateLockOf(one.first), nullptr);
    EXPECT_EQ(Records(one.first).size(), Records(two.first).size());
}

// Multi-frame bytes live only in multi-frame definitions, whatever the
// order of the attributes; a single-frame write definition is sized as it is
// loaded.
TEST(Loader, MultiFrameBytesOnlyInMultiFrameDefinitions) {
    Loaded list(Dir("mul_buffers"));
    auto defs = Records(list.first);
    ASSERT_EQ(defs.size(), 3u);
    for (int i : {0, 2}) {
        const FrameDef &single = *defs[i];
        EXPECT_EQ(single.MulFrameType, 0) << i;
        EXPECT_EQ(single.MulDataHead, nullptr) << i;
        EXPECT_EQ(single.MulDataTail, nullptr) << i;
        EXPECT_EQ(single.MulDataRsp, nullptr) << i;
        EXPECT_EQ(single.MulDataHeadLen + single.MulDataTailLen + single.MulDataRspLen, 0) << i;
    }
    EXPECT_EQ(defs[0]->DataLen, 4);  // bytes 3 and 4 of the part

    const FrameDef &mul = *defs[1];
    EXPECT_EQ(mul.MulFrameType, 2);
    ASSERT_NE(mul.MulDataHead, nullptr);
    EXPECT_EQ(mul.MulDataHeadLen, 2);
    EXPECT_EQ(Bytes(mul.MulDataHead, 2), (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(mul.MulDataTailLen, 1);
    EXPECT_EQ(mul.MulDataTail[0], 0xCC);
    EXPECT_EQ(mul.MulDataRspLen, 3);
    EXPECT_EQ(Bytes(mul.MulDataRsp, 3), (std::vector<uint8_t>{0xDD, 0xEE, 0xFF}));
    EXPECT_TRUE(AllZero(mul.MulDataRsp + 3, MUL_FIELD_BYTES - 3));
    EXPECT_EQ(mul.DataLen, 1);  // multi-frame definitions are not sized
}

// The optional attributes: each read by the rule of the file's other hex or
// decimal fields into a record of their own that a definition without them
// does not have; ShareData links the write definitions of one frame.
TEST(Loader, OptionalAttributesOutOfLine) {
    Loaded list(Dir("options"));
    auto defs = Records(list.first);
    ASSERT_EQ(defs.size(), 7u);
    const FrameOptions *o = defs[0]->Options;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->RespMaskLen, 3);  // 7 digits: the last is dropped, as in RespID
    EXPECT_EQ(RespMaskOf(defs[0]), 0x1FFFFF00u);
    EXPECT_EQ(o->RespMatchLen, 5);
    EXPECT_EQ(Bytes(o->RespMatch, 5), (std::vector<uint8_t>{0x4B, 0x41, 0x60, 0x00, 0x00}));
    EXPECT_EQ(o->RespMatchMaskLen, FRAME_FIELD_BYTES);  // 14 bytes: the first 12 kept, as in Data
    EXPECT_EQ(o->RespMatchMask[11], 0x0B);
    EXPECT_EQ(o->RespEchoLen, 4);
    EXPECT_EQ(o->RespFailLen, 2);
    EXPECT_EQ(Bytes(o->RespFail, 2), (std::vector<uint8_t>{0x80, 0x00}));  // "zz" is no number
    EXPECT_EQ(o->RespFailMaskLen, 0);  // empty: its default
    EXPECT_EQ(o->AckWait, 1);
    EXPECT_EQ(o->RxTimeout, -5);
    EXPECT_EQ(o->ShareData, 7);
    EXPECT_EQ(o->SharedTemplate, nullptr);  // a read definition shares nothing

    EXPECT_EQ(defs[1]->Options, nullptr);
    EXPECT_EQ(RespMaskOf(defs[1]), 0xFFFFFFFFu);
    EXPECT_EQ(TemplateOwner(defs[1]), defs[1]);

    // 3 and 4 send one frame: 4 uses 3's template, raised to 4's six bytes;
    // another COBID (5) or frame type (6) is a template of its own.
    EXPECT_EQ(TemplateOwner(defs[2]), defs[2]);
    EXPECT_EQ(TemplateOwner(defs[3]), defs[2]);
    EXPECT_EQ(defs[2]->DataLen, 6);
    EXPECT_EQ(TemplateOwner(defs[4]), defs[4]);
    EXPECT_EQ(TemplateOwner(defs[5]), defs[5]);

    // The driver's own sends and announced transfers.
    const FrameOptions *own = defs[6]->Options;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Cycle, 10);
    EXPECT_EQ(own->CycleOnChange, 1);
    EXPECT_EQ(own->CycleCounter, 8);
    EXPECT_EQ(own->CycleCounterMod, 16);
    EXPECT_EQ(own->SendAtStart, 1);
    EXPECT_EQ(own->MulAnnounceIDLen, 3);  // 7 digits: the last is dropped, as in RespID
    EXPECT_EQ(Bytes(own->MulAnnounceID, 3), (std::vector<uint8_t>{0x18, 0xEC, 0xFF}));
    EXPECT_EQ(own->MulAnnounceSize, 2);
    EXPECT_EQ(own->MulAnnouncePGNLen, 3);
    EXPECT_EQ(Bytes(own->MulAnnouncePGN, 3), (std::vector<uint8_t>{0x00, 0xFE, 0xCA}));
    EXPECT_EQ(defs[1]->Options, nullptr) << "a definition without any keeps no record";
}

// The address text in a block of its own, as long as it is: empty texts take
// none, a long one is cut to 127 units, a new text releases the one before,
// and a text that finds no memory leaves the one before in place.
TEST(Loader, AddressTextOutOfLine) {
    const std::u16string longText(200, u'a');
    struct Case { const char16_t *text; std::u16string kept; bool block; };
    const Case cases[] = {
        {u"CDATA:W100", u"CDATA:W100", true},
        {longText.c_str(), longText.substr(0, PART_ADDR_UNITS - 1), true},
        {u"", u"", false},
        {nullptr, u"", false},
    };
    const int64_t before = OsTestLiveBlocks();
    PartInfo part = {};
    EXPECT_EQ(std::u16string(PartAddrOf(part)), u"");
    for (const Case &c : cases) {
        ASSERT_EQ(SetPartAddr(&part, u"CDATA:W1"), 1);
        ASSERT_EQ(SetPartAddr(&part, c.text), 1);
        EXPECT_EQ(std::u16string(PartAddrOf(part)), c.kept);
        EXPECT_EQ(part.PartAddr != nullptr, c.block);
        EXPECT_EQ(OsTestLiveBlocks(), before + (c.block ? 1 : 0));
    }
    ASSERT_EQ(SetPartAddr(&part, u"CDATA:W1"), 1);
    OsTestFailAlloc(1);
    EXPECT_EQ(SetPartAddr(&part, u"CDATA:W2"), 0);
    OsTestFailAlloc(0);
    EXPECT_EQ(std::u16string(PartAddrOf(part)), u"CDATA:W1");
    ASSERT_EQ(SetPartAddr(&part, nullptr), 1);
    EXPECT_EQ(OsTestLiveBlocks(), before);
}

// Every allocation of a load fails once in turn: the answer is then either
// none or the whole list, and nothing stays allocated.
TEST(Loader, EveryAllocationFailureReleasesWhatWasMade) {
    struct Case { const char *dir; size_t records; };
    for (const Case &c : {Case{"values", 5}, Case{"options", 7}}) {
        const std::u16string dir = Dir(c.dir);
        const int64_t before = OsTestLiveBlocks();
        const uint64_t start = OsTestAllocCount();
        FreeFrameList(LoadFrameDefs(dir.c_str(), 0));
        const uint64_t allocations = OsTestAllocCount() - start;
        ASSERT_GT(allocations, 10u);
        for (uint64_t n = 1; n <= allocations; ++n) {
            OsTestFailAlloc(static_cast<uint32_t>(n));
            FrameDef *list = LoadFrameDefs(dir.c_str(), 0);
            OsTestFailAlloc(0);
            size_t count = Records(list).size();
            EXPECT_TRUE(count == 0 || count == c.records) << c.dir << " allocation " << n << ": " << count << " records";
            FreeFrameList(list);
            ASSERT_EQ(OsTestLiveBlocks(), before) << c.dir << " allocation " << n;
        }
    }
}

// A FIFO named as a protocol file (on Windows a named pipe, whose directory
// is the pipe namespace) is refused as a file that cannot be opened, at once:
// alone it gives no list, and as CanOpenInfo.xml beside a regular
// UserProtoInfo.xml it leaves the choice to the user protocol. The limit only
// keeps a regression from hanging the run.
TEST(Loader, FifoIsRefusedWithoutWaiting) {
    const std::string dir = blocking::PlaceFor("loader_fifo") + "/";
#if defined(_WIN32)
    const std::string sep = "\\";
    const bool besideRegular = false;  // no regular file lives beside a pipe
#else
    const std::string sep = "/";
    const bool besideRegular = true;
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
#endif
    const std::string base = dir.substr(0, dir.size() - 1) + sep;
    const std::u16string wideDir(base.begin(), base.end());
    {
        blocking::Fifo user(base + "UserProtoInfo.xml");
        ASSERT_TRUE(user.Made());
        FrameDef *list = reinterpret_cast<FrameDef *>(1);
        EXPECT_TRUE(blocking::ReturnsWithin(
            std::chrono::seconds(10), [&] { list = LoadFrameDefs(wideDir.c_str(), 0); }, [&] { user.Release(); }));
        EXPECT_EQ(list, nullptr);
        if (list != reinterpret_cast<FrameDef *>(1)) FreeFrameList(list);
    }
    if (besideRegular) {
        blocking::Fifo canopen(base + "CanOpenInfo.xml");
        ASSERT_TRUE(canopen.Made());
        const std::string user = base + "UserProtoInfo.xml";
        std::FILE *f = std::fopen(user.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("<P><CANOpen><Frame><OpenSet><Open No=\"7\"/></OpenSet></Frame></CANOpen></P>", f);
        std::fclose(f);
        char16_t path[PROTO_PATH_UNITS];
        int32_t mode = -1;
        FrameDef *list = nullptr;
        EXPECT_TRUE(blocking::ReturnsWithin(
            std::chrono::seconds(10),
            [&] {
                mode = ChooseProtocolFile(wideDir.c_str(), path);
                list = LoadFrameDefs(wideDir.c_str(), 0);
            },
            [&] { canopen.Release(); }));
        EXPECT_EQ(mode, PROTO_MODE_USER);
        EXPECT_EQ(Numbers(list), std::vector<uint32_t>{7});
        FreeFrameList(list);
        std::remove(user.c_str());
    }
#if !defined(_WIN32)
    rmdir(dir.c_str());
#endif
}

}  // namespace
