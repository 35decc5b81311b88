#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tools/hmicheck/proto_check.h"
#include "tests/hmicheck/listing.h"

using namespace hmicheck;
namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(HMICAN_SOURCE_DIR) / "tests" / "hmicheck" / "data";
const fs::path kExamples = fs::path(HMICAN_SOURCE_DIR) / "examples";

// A protocol directory holding only the fixture, under the name the driver
// looks for.
std::string DirWith(const std::string &fixture, const char *asName) {
    fs::path dir = fs::absolute("check_fixture") / fixture;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(kData / (fixture + ".xml"), dir / asName);
    return dir.string() + "/";
}

// A finding the check must give: its line and a piece of its text.
struct Said {
    int line;
    const char *says;
};

template <size_t N>
void ExpectSaid(const CheckReport &r, const Said (&cases)[N]) {
    for (const Said &c : cases) {
        bool found = false;
        for (const CheckFinding &f : r.findings) found |= f.line == c.line && f.text.find(c.says) != std::string::npos;
        EXPECT_TRUE(found) << c.says << "\n" << Listing(r);
    }
}

}  // namespace

// Each fixture carries one mistake that the driver accepts without a word;
// the check must name its line and what the driver makes of it, and nothing
// else.
TEST(ProtocolCheck, OneFindingPerFixture) {
    struct Case { const char *fixture; int line; const char *says; };
    const Case cases[] = {
        {"unquoted", 7, "COBID=00000601 is not quoted: the driver ignores it and sends with COBID 0"},
        {"empty", 7, "COBID is empty: the driver ignores it and sends with COBID 0"},
        {"twice", 7, "COBID is given twice (also on line 7): the driver uses the last value, \"00000602\""},
        {"unknown_attr", 7, "attribute RespId is not one of <Open>'s: the driver ignores it (did you mean RespID?"},
        {"odd_hex", 7, "COBID=\"0000601\" has an odd number of digits: the driver drops the last one and reads 00 00 60, identifier 0x00006000"},
        {"nonhex", 7, "Data=\"40002000000000ZZ\" holds characters that are not hex digits: the driver reads 40 00 20 00 00 00 00 00"},
        {"short_id", 7, "RespID=\"0581\" has 2 of the identifier's 4 bytes, most significant first: the driver uses 0x05810000 (write 00000581)"},
        {"dec_junk", 7, "outTIME=\"200ms\" has more than a number: the driver reads 200 and ignores \"ms\""},
        {"long_data", 7, "Data has 16 bytes: the driver keeps the first 12"},
        {"long_mul", 7, "MulDataHead has 1800 bytes: the driver keeps the first 1785"},
        {"long_partaddr", 8, "PartAddr is 130 characters long: the driver keeps the first 127"},
        {"bad_partaddr", 8, "PartAddr \"CDATA-W100\" is not an address"},
        {"area_ctrl", 8, "PartAddr \"CTRL:W100\" is in area CTRL, which frame definitions do not serve"},
        {"lamp_range", 7, "OpLampBitNo=\"511\" is outside 0..255: the driver keeps the low 8 bits, 255 (no lamp)"},
        {"ctrl_range", 7, "OpCtrlBitNo=\"300\" is outside 0..255: the driver uses control byte 44"},
        {"no_units", 8, "DataByteLen is 0: the definition covers no address"},
        {"oper_type", 8, "OperType 2 is neither 0 (read) nor 1 (write): the definition is used only when no definition serves"},
        {"two_sets", 11, "<OpenSet> is never read: without CanOpenInfo.xml the driver reads only the first set"},
        {"overlap", 11, "reads of CDATA:W101 go to the definition of line 7"},
        {"shadow_answer", 10, "RespID 0x00000181: the receive thread picks the definition of line 7 first, so its answer is never sent"},
        {"shadow_mul", 10, "RespID 0x00000581: every frame goes to the multi-frame definition of line 7 first, so this one never receives"},
        {"dropped", 7, "no definition with RespID 0x00000581 sets Slave or TransType: the driver drops these frames, so reads of this definition always give 0"},
        {"byte_order", 8, "ByteOrder 5 is not a byte order (0 to 4): the driver converts nothing, so a write sends the frame without the value"},
        {"data_start0", 8, "DataStart 0 is before the first data byte (DataStart counts from 1): reads give 0"},
        {"mul_frame_type", 7, "MulFrameType 3 is not a frame layout"},
        {"mul_data_type", 7, "MulDataType 7 is not a transfer rule (1 to 4)"},
        {"ctrl_type", 7, "OpCtrlBitType 3 is not a send-gate mode (0, 1 or 2): the driver never sends this definition's frame"},
        {"btime_code", 7, "bTime 2 is not a waiting mode (0 or 1)"},
        {"misspelt", 8, "attribute DataStrat is not one of <PartInfo>'s: the driver ignores it (did you mean DataStart?)"},
        {"partinfo_case", 8, "<partinfo> inside <Open> is ignored by the driver (did you mean <PartInfo>?)"},
        {"data_spaces", 7, "Data=\"01 01 00 00\" holds characters that are not hex digits"},
        {"std_respid", 7, "RespID 0x18DAF210 does not fit the 11 bits of a standard identifier"},
        {"no_timeout", 7, "bTime 1 with TransType 1 waits at most outTIME ms for the answer, and outTIME is missing (0): reads of this definition always give 0"},
    };
    for (const Case &c : cases) {
        CheckReport r = CheckProtocol(DirWith(c.fixture, "UserProtoInfo.xml"), 0);
        ASSERT_TRUE(r.error.empty()) << c.fixture << ": " << r.error;
        ASSERT_EQ(r.findings.size(), 1u) << c.fixture << ":\n" << Listing(r);
        EXPECT_EQ(r.findings[0].line, c.line) << c.fixture;
        EXPECT_NE(r.findings[0].text.find(c.says), std::string::npos) << c.fixture << ": " << r.findings[0].text;
    }
}

// Bad values of the optional attributes are read as the file's other hex
// and decimal fields are, and each is named.
TEST(ProtocolCheck, OptionalAttributeValues) {
    const Said cases[] = {
        {8, "RespMask=\"7FF\" has an odd number of digits: the driver drops the last one and reads 7F"},
        {9, "RespMatch has 10 bytes: the driver compares only the first 8 with the answer"},
        {10, "RespEcho=\"00FFFFZZ\" holds characters that are not hex digits: the driver reads 00 FF FF 00"},
        {11, "RxTimeout -1 is below 0: the driver takes it as 0, no receive time-out"},
        {12, "AckWait 2 is neither 0 nor 1: the driver takes any value but 0 as 1"},
        {13, "ShareData=\"yes\" is not a number: the driver reads 0"},
    };
    CheckReport r = CheckProtocol(DirWith("option_values", "UserProtoInfo.xml"), 0);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ExpectSaid(r, cases);
}

// Combinations of the optional attributes that the driver ignores or that
// defeat themselves, one on each definition; signals of one frame that
// overwrite each other unless they share their template. SDO downloads of
// different objects on one COBID (their templates differ outside the value)
// are not signals of one frame.
TEST(ProtocolCheck, OptionalAttributeCombinations) {
    const Said cases[] = {
        {7, "RespMatchMask without RespMatch: the driver has no match to mask and ignores it"},
        {10, "RespEcho on a Slave definition, which sends no request"},
        {13, "RxTimeout on a definition whose reads send a request and wait for its answer: the driver ignores it"},
        {16, "AckWait works on single-frame write definitions with TransType 1: the driver ignores it here"},
        {19, "AckWait with outTIME 0: the wait is over before it began, so every write answers 0"},
        {25, "this write definition and the one of line 22 send one frame (COBID 0x00000201) but each keeps its own template"},
        {47, "this write definition and the one of line 41 share one template and write the same bits"},
        {47, "this write definition and the one of line 44 share one template and write the same bits"},
        {50, "Data differs from the shared template (line 41) outside the parts: the driver sends the template's bytes"},
        {54, "RespFail names bytes that RespEcho wants equal to the request's, and they differ"},
    };
    CheckReport r = CheckProtocol(DirWith("option_checks", "UserProtoInfo.xml"), 0);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.findings.size(), sizeof cases / sizeof cases[0]) << Listing(r);
    ExpectSaid(r, cases);
}

// The driver's own sends and announced transfers: what each combination
// makes of the definition.
TEST(ProtocolCheck, OwnSendsAndAnnouncedTransfers) {
    const Said cases[] = {
        {7, "Cycle 0 is not a period (1 ms or more): the driver does not send this frame on its own"},
        {8, "Cycle 100 on a slave definition"},
        {9, "CycleOnChange without a Cycle"},
        {10, "CycleCounter 5 is beyond the 2 bytes the definition sends"},
        {10, "CycleCounterMod 300 is outside 2..256"},
        {12, "MulAnnounceSize 8 puts the announced size outside the announcement's 8 bytes"},
        {13, "MulAnnounceID without MulAnnounceSize"},
        {14, "MulAnnounceID on a definition that is not sequence-numbered (MulFrameType 2)"},
        {15, "MulAnnouncePGN is more than a PGN"},
        {17, "Cycle 50 on a multi-frame definition without MulDataRsp"},
    };
    CheckReport r = CheckProtocol(DirWith("own_sends", "UserProtoInfo.xml"), 0);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ExpectSaid(r, cases);
    // An announced transfer of 14 bytes ends at its size: no multiple-of-7 warning.
    for (const CheckFinding &f : r.findings)
        EXPECT_EQ(f.text.find("multiple of 7"), std::string::npos) << f.line << ": " << f.text;
}

// The set is chosen as the driver chooses it: a selector that matches no
// set's first attribute falls to the last set, which is worth a warning;
// a matching one is clean.
TEST(ProtocolCheck, SelectorThatSelectsNothing) {
    std::string dir = DirWith("openset", "CanOpenInfo.xml");
    CheckReport none = CheckProtocol(dir, 5);
    ASSERT_EQ(none.findings.size(), 1u) << Listing(none);
    EXPECT_EQ(none.findings[0].line, 11);
    EXPECT_NE(none.findings[0].text.find("selector 5: the driver reads the last one"), std::string::npos);
    for (int32_t selector : {1, 2}) EXPECT_EQ(CheckProtocol(dir, selector).findings.size(), 0u) << Listing(CheckProtocol(dir, selector));
}

TEST(ProtocolCheck, ExamplesAreClean) {
    struct Case { const char *dir; int32_t selector; int definitions; };
    // import/: what hmiimport made of the example DBC and EDS.
    for (const Case &c : {Case{"demo", 0, 7}, Case{"canopen", 1, 3}, Case{"canopen", 2, 2},
                          Case{"import/hpu", 0, 28}, Case{"import/drive", 0, 64}, Case{"canopen-sdo", 0, 11},
                          Case{"j1939", 0, 6}, Case{"multiplex", 0, 4}, Case{"rx-timeout", 0, 2}}) {
        CheckReport r = CheckProtocol((kExamples / c.dir).string() + "/", c.selector);
        EXPECT_TRUE(r.error.empty()) << c.dir << ": " << r.error;
        EXPECT_EQ(r.definitions, c.definitions) << c.dir;
        EXPECT_TRUE(r.findings.empty()) << c.dir << " " << c.selector << ":\n" << Listing(r);
    }
}

// Exit status and the printed form: one "path:line: text" per finding and a
// summary; 2 with the reason when the driver would not load the file.
TEST(ProtocolCheck, ExitStatusAndListing) {
    std::ostringstream out, err;
    CheckReport warn = CheckProtocol(DirWith("unquoted", "UserProtoInfo.xml"), 0);
    EXPECT_EQ(PrintCheckReport(warn, out, err), 1);
    EXPECT_NE(out.str().find(warn.path + ":7: COBID=00000601 is not quoted"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(warn.path + ": 1 definition, 1 warning"), std::string::npos) << out.str();

    std::ostringstream out2, err2;
    EXPECT_EQ(PrintCheckReport(CheckProtocol((kExamples / "demo").string() + "/", 0), out2, err2), 0);
    EXPECT_NE(out2.str().find("7 definitions, no warnings"), std::string::npos) << out2.str();

    std::ostringstream out3, err3;
    CheckReport broken = CheckProtocol(DirWith("no_frame", "UserProtoInfo.xml"), 0);
    EXPECT_EQ(PrintCheckReport(broken, out3, err3), 2);
    EXPECT_NE(err3.str().find("must begin with a <Frame> element"), std::string::npos) << err3.str();
    EXPECT_EQ(PrintCheckReport(CheckProtocol((kExamples / "demo").string(), 0), out3, err3), 2);
}
