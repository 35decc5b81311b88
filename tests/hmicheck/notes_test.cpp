// What the tool adds to the driver's answers, on the demo's protocol file:
// the lookup is the driver's, the lines are the file's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/address_text.h"
#include "request/request.h"
#include "tools/hmicheck/answer_codes.h"
#include "tools/hmicheck/request_notes.h"

#include <memory>
#include <vector>

using namespace hmicheck;

namespace {

// Takes the same steps from text to packed address for each test, so they can name addresses as
// the notes print them. The parse is not checked here, so callers must pass a well-formed address.
uint64_t Packed(const char *text) {
    ParsedAddress parsed;
    ParseAddressText(text, &parsed);
    return ConvertHmiAddress(1, &parsed);
}

// Puts the notes into one string so that a search succeeds whichever note holds the words. No
// notes give an empty string.
std::string Joined(const std::vector<std::string> &notes) {
    std::string s;
    for (const std::string &n : notes) s += n + "\n";
    return s;
}

}  // namespace

TEST(RequestNotes, SaysWhatTheAnswerHides) {
    RequestNotes notes;
    // The line numbers expected below are those of the demo's protocol file, so adding or removing
    // lines there means updating them here.
    ASSERT_TRUE(notes.Load(std::string(HMICAN_SOURCE_DIR) + "/examples/demo/", 0));
    struct Case { const char *addr; int32_t direction; int32_t count; int32_t answer; const char *says; };
    // Direction 0 is a read and 1 a write. The answer is handed in by the test, since the notes
    // explain a result and no request is run here. Three words from W1000 are named as the range
    // W1000 to W1002. Two words from W99 also take in W100, which has a read definition, so the
    // note must name W99 alone. In the last case the write is answered 1 although only a read
    // definition covers the address.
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
    // The same write with answer 1 went through, so there is nothing to explain.
    EXPECT_TRUE(notes.For(Packed("CDATA:W50"), 1, 1, 1).empty());
}

// The demo's status frame is a slave read definition: a write there while
// the device's frame is not fresh answers 0 and changes nothing, so the note
// names the slave rule and does not claim the template changed.
TEST(RequestNotes, AFailedWriteToASlaveReadDefinitionChangedNothing) {
    RequestNotes notes;
    ASSERT_TRUE(notes.Load(std::string(HMICAN_SOURCE_DIR) + "/examples/demo/", 0));
    // The address and direction are the same in both calls. Only the answer differs, and it
    // decides which of the two notes is right.
    std::string failed = Joined(notes.For(Packed("CDATA:W300"), 1, 1, 0));
    EXPECT_NE(failed.find("CDATA:W300 belongs to the slave definition of line 32: the driver takes a write only while "
                          "the device's request (RespID 0x181) is fresh, and it was not"),
              std::string::npos)
        << failed;
    EXPECT_EQ(failed.find("changes that definition's request template"), std::string::npos) << failed;
    std::string done = Joined(notes.For(Packed("CDATA:W300"), 1, 1, 1));
    EXPECT_NE(done.find("CDATA:W300 is covered only by the read definition of line 32"), std::string::npos) << done;
}

// Negative answers named from the standards' tables, only where the
// definition looks like SDO or UDS.
TEST(NegativeAnswerText, SdoAbortsAndUdsNegativeResponses) {
    auto def = [](uint32_t cob, uint32_t resp, int32_t ext, std::vector<uint8_t> fail) {
        auto d = std::make_unique<FrameDef>();
        for (int i = 0; i < 4; ++i) {
            // Stores the identifier with its most significant byte first: 0x18DA10F1 becomes 18 DA
            // 10 F1, and 0x601 becomes 00 00 06 01.
            d->COBID[i] = uint8_t(cob >> (24 - 8 * i));
            d->RespID[i] = uint8_t(resp >> (24 - 8 * i));
        }
        d->CANFramType = ext;
        // The definition gets only a raw pointer, so the options must outlive the lambda call. The
        // static vector keeps them until the program ends, and when it grows it moves the
        // unique_ptrs but not the objects they point to.
        static std::vector<std::unique_ptr<FrameOptions>> options;
        // With an empty list no failure bytes are set, so the abort or negative response has to be
        // recognized from the identifiers.
        if (!fail.empty()) {
            options.push_back(std::make_unique<FrameOptions>());
            d->Options = options.back().get();
            std::copy(fail.begin(), fail.end(), d->Options->RespFail);
            d->Options->RespFailLen = int32_t(fail.size());
        }
        return d;
    };
    struct Case {
        const char *name;
        std::unique_ptr<FrameDef> d;
        std::vector<uint8_t> frame;
        std::string says;
    };
    // An SDO abort carries index, subindex and code after the 80, low byte first: 41 60 00 00 00
    // 02 06 reads as object 6041:00 and code 06020000. In an ISO-TP single frame the leading 03 is
    // the length, followed by 7F, the service and the response code; the RespFail case has no
    // length byte and starts at 7F. The cases that expect an empty text guard against false
    // matches: an ordinary upload answer, an 80 on identifiers outside the SDO ranges, and a
    // positive UDS response.
    Case cases[] = {
        {"SDO abort by its identifiers", def(0x601, 0x581, 0, {}), {0x80, 0x41, 0x60, 0x00, 0x00, 0x00, 0x02, 0x06},
         "SDO abort 06020000 of object 6041:00: object does not exist in the object dictionary"},
        {"SDO abort by RespFail", def(0x123, 0x456, 0, {0x80}), {0x80, 0x64, 0x60, 0x01, 0x02, 0x00, 0x01, 0x06},
         "SDO abort 06010002 of object 6064:01: attempt to write a read-only object"},
        {"an abort code the table lacks", def(0x601, 0x581, 0, {}), {0x80, 0x00, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04},
         "SDO abort 04030201 of object 1000:00: a code the standard does not name"},
        {"SDO upload answer is no abort", def(0x601, 0x581, 0, {}), {0x4B, 0x41, 0x60, 0x00, 0x37, 0x06, 0, 0}, ""},
        {"80 on an identifier that is not SDO", def(0x201, 0x181, 0, {}), {0x80, 0x41, 0x60, 0x00, 0, 0, 2, 6}, ""},
        {"UDS in an ISO-TP single frame", def(0x7E0, 0x7E8, 0, {}), {0x03, 0x7F, 0x22, 0x31},
         "UDS negative response 31 to service 22: request out of range"},
        {"UDS on 29-bit identifiers", def(0x18DA10F1, 0x18DAF110, 1, {}), {0x03, 0x7F, 0x2E, 0x33},
         "UDS negative response 33 to service 2E: security access denied"},
        {"UDS without ISO-TP by RespFail", def(0x300, 0x301, 0, {0x7F}), {0x7F, 0x10, 0x78},
         "UDS negative response 78 to service 10: request correctly received, response pending"},
        {"UDS positive response", def(0x7E0, 0x7E8, 0, {}), {0x05, 0x62, 0xF1, 0x90, 0x01, 0x02}, ""},
    };
    // The loop takes a reference because a Case owns its definition through a unique_ptr and
    // cannot be copied.
    for (const Case &c : cases) {
        // Compares the whole text, because a search for a fragment would always succeed in the
        // cases that expect an empty one.
        EXPECT_EQ(hmicheck::NegativeAnswerText(c.d.get(), c.frame.data(), int32_t(c.frame.size())), c.says) << c.name;
    }
}
