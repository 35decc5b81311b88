// What the tool adds to the driver's answers, on the demo's protocol file:
// the lookup is the driver's, the lines are the file's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/address_text.h"
#include "request/request.h"
#include "tools/hmicheck/request_notes.h"

using namespace hmicheck;

namespace {

uint64_t Packed(const char *text) {
    ParsedAddress parsed;
    ParseAddressText(text, &parsed);
    return ConvertHmiAddress(1, &parsed);
}

std::string Joined(const std::vector<std::string> &notes) {
    std::string s;
    for (const std::string &n : notes) s += n + "\n";
    return s;
}

}  // namespace

TEST(RequestNotes, SaysWhatTheAnswerHides) {
    RequestNotes notes;
    ASSERT_TRUE(notes.Load(std::string(HMICAN_SOURCE_DIR) + "/examples/demo/", 0));
    struct Case { const char *addr; int32_t direction; int32_t count; int32_t answer; const char *says; };
    const Case cases[] = {
        {"CDATA:W1000", 0, 3, 1,
         "no definition covers CDATA:W1000 to W1002; the driver answers 1 with zeros after 30 ms each (nearest: CDATA:W600 (line 66))"},
        {"CDATA:W99", 0, 2, 1, "no definition covers CDATA:W99; the driver answers 1"},
        {"CDATA:W999", 1, 1, 0, "no definition covers CDATA:W999 for writes; the driver answers 0"},
        {"CDATA:W100", 1, 1, 1, "CDATA:W100 is covered only by the read definition of line 14: the write changes that "
                                "definition's request template"},
    };
    for (const Case &c : cases) {
        std::string got = Joined(notes.For(Packed(c.addr), c.direction, c.count, c.answer));
        EXPECT_NE(got.find(c.says), std::string::npos) << c.addr << ":\n" << got;
    }
    // Covered reads and writes get no note.
    EXPECT_TRUE(notes.For(Packed("CDATA:W100"), 0, 1, 1).empty());
    EXPECT_TRUE(notes.For(Packed("CDATA:W200"), 1, 1, 1).empty());
    EXPECT_TRUE(notes.For(Packed("CTRL:W0"), 0, 1, 1).empty());
}

// A write to a slave definition fails while the device has not asked; the
// driver says only 0, the note says why.
TEST(RequestNotes, NamesTheSlaveDefinitionOfAFailedWrite) {
    std::filesystem::path dir = std::filesystem::absolute("notes_fixture");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "UserProtoInfo.xml")
        << "<R><CANOpen><Frame><OpenSet Id=\"0\">\n"
           "<Open No=\"1\" Slave=\"1\" TransType=\"1\" COBID=\"00000581\" RespID=\"00000601\" Data=\"4300200000000000\">\n"
           "<PartInfo PartAddr=\"CDATA:W50\" PartType=\"87\" OperType=\"1\" DataStart=\"5\" DataByteLen=\"2\"/>\n"
           "</Open>\n</OpenSet></Frame></CANOpen></R>\n";
    RequestNotes notes;
    ASSERT_TRUE(notes.Load(dir.string() + "/", 0));
    std::string got = Joined(notes.For(Packed("CDATA:W50"), 1, 1, 0));
    EXPECT_NE(got.find("CDATA:W50 belongs to the slave definition of line 3: the driver takes a write only while the "
                       "device's request (RespID 0x601) is fresh, and it was not"),
              std::string::npos)
        << got;
    EXPECT_TRUE(notes.For(Packed("CDATA:W50"), 1, 1, 1).empty());
}

// The demo's status frame is a slave read definition: a write there while
// the device's frame is not fresh answers 0 and changes nothing, so the note
// names the slave rule and does not claim the template changed.
TEST(RequestNotes, AFailedWriteToASlaveReadDefinitionChangedNothing) {
    RequestNotes notes;
    ASSERT_TRUE(notes.Load(std::string(HMICAN_SOURCE_DIR) + "/examples/demo/", 0));
    std::string failed = Joined(notes.For(Packed("CDATA:W300"), 1, 1, 0));
    EXPECT_NE(failed.find("CDATA:W300 belongs to the slave definition of line 32: the driver takes a write only while "
                          "the device's request (RespID 0x181) is fresh, and it was not"),
              std::string::npos)
        << failed;
    EXPECT_EQ(failed.find("changes that definition's request template"), std::string::npos) << failed;
    std::string done = Joined(notes.For(Packed("CDATA:W300"), 1, 1, 1));
    EXPECT_NE(done.find("CDATA:W300 is covered only by the read definition of line 32"), std::string::npos) << done;
}
