// The cases the check used to report clean: each is written into a protocol
// directory of its own, and the check must name it (a warning with its line)
// or, where the driver refuses the file, say why (exit status 2).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "tools/hmicheck/diagnose.h"
#include "tools/hmicheck/proto_check.h"
#include "tests/hmicheck/listing.h"

using namespace hmicheck;
namespace fs = std::filesystem;

namespace {

// One Open (line 3) with the given attributes and PartInfo children (from line 4).
std::string OneOpen(const std::string &openAttrs, const std::string &parts) {
    return "<R><CANOpen><Frame><OpenSet Id=\"0\">\n"
           "<!-- line 2 -->\n"
           "<Open No=\"1\" " + openAttrs + ">\n" + parts + "</Open>\n</OpenSet></Frame></CANOpen></R>\n";
}

// DataStart counts from 1, so these two bytes are bytes 5 and 6 and stay inside an 8-byte frame.
// The part must raise no finding of its own, because the cases that use it expect exactly one.
const char kReadPart[] =
    "<PartInfo PartAddr=\"CDATA:W100\" PartType=\"87\" OperType=\"0\" ByteOrder=\"0\" DataStart=\"5\" DataByteLen=\"2\"/>\n";
// Both identifiers fit in 11 bits and the timing attributes are present, so a case built on this
// string reports just the fault it adds.
const char kAsked[] = "TransType=\"1\" COBID=\"00000601\" RespID=\"00000581\" outTIME=\"100\" bTime=\"1\"";

// Gives each case a fresh directory under misses_fixture, so names must be unique within a run or
// a later case would delete the files of an earlier one. The bytes go out in binary and by the
// string's length, which keeps embedded zero bytes intact. The returned path ends in a separator
// because the check expects one.
std::string DirWith(const std::string &name, const std::string &bytes, const char *file = "UserProtoInfo.xml") {
    fs::path dir = fs::absolute("misses_fixture") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / file, std::ios::binary) << bytes;
    return dir.string() + "/";
}

}  // namespace

TEST(CheckMisses, EachCaseIsNamedAtItsLine) {
    // The text is a std::string rather than a char pointer because the zero_byte case has to carry
    // characters past its zero.
    struct Case { const char *name; std::string text; int line; const char *says; };
    // A multi-frame definition with 29-bit identifiers. It leaves out MulDataLen, so each case
    // that uses it must append its own.
    const std::string multi = "Slave=\"0\" TransType=\"1\" CANFramType=\"1\" COBID=\"18DA10F1\" RespID=\"18DAF110\" "
                              "outTIME=\"500\" bTime=\"1\" MulFrameType=\"1\" MulDataType=\"3\" MulDataRsp=\"22F190\"";
    // A part ends at DataStart + DataByteLen - 1: beyond_frame gives 7 + 4 - 1 = 10 against 8,
    // beyond_mul gives 1 + 12 - 1 = 12 against 10. In seq_of_seven the part ends exactly at 14, so
    // only the length itself is reported. The identifier cases exceed 0x7FF and 0x1FFFFFFF, the
    // largest 11-bit and 29-bit values. In data_ten, 20 hex digits make 10 bytes. In word_no_type,
    // two bytes from DataStart 5 would reach byte 6, while two bits fit into byte 5, hence the 5
    // bytes sent.
    const Case cases[] = {
        {"two_parts", OneOpen(kAsked, kReadPart + std::string("<PartInfo PartAddr=\"CDATA:W200\" DataByteLen=\"2\"/>\n")),
         5, "a second <PartInfo> in one <Open>: the driver reads both into the definition's one part, the later "
            "overwriting the earlier, so PartAddr \"CDATA:W100\" of line 4 is never served"},
        {"beyond_frame", OneOpen(kAsked, "<PartInfo PartAddr=\"CDATA:W100\" PartType=\"87\" DataStart=\"7\" DataByteLen=\"4\"/>\n"),
         4, "the part reaches byte 10, beyond the 8 bytes of a CAN frame: reads of its addresses past byte 8 answer 0"},
        {"beyond_mul", OneOpen(multi + " MulDataLen=\"10\"", "<PartInfo PartAddr=\"CDATA:W500\" PartType=\"87\" DataStart=\"1\" DataByteLen=\"12\"/>\n"),
         4, "the part reaches byte 12, beyond MulDataLen 10"},
        {"data_ten", OneOpen(std::string(kAsked) + " Data=\"40002000000000001122\"", kReadPart),
         3, "Data has 10 bytes: the driver sends only the first 8 (one CAN frame)"},
        {"std_wide_id", OneOpen("TransType=\"1\" COBID=\"1FFFFFFF\" RespID=\"00000581\" outTIME=\"100\" bTime=\"1\"", kReadPart),
         3, "COBID 0x1FFFFFFF does not fit the 11 bits of a standard identifier"},
        {"ext_too_wide", OneOpen("TransType=\"1\" CANFramType=\"1\" COBID=\"3FFFFFFF\" RespID=\"18DAF110\" outTIME=\"100\" bTime=\"1\"", kReadPart),
         3, "COBID 0x3FFFFFFF is beyond the 29 bits of an extended identifier"},
        {"seq_of_seven", OneOpen(multi + " MulDataLen=\"14\"", "<PartInfo PartAddr=\"CDATA:W500\" PartType=\"87\" DataStart=\"1\" DataByteLen=\"14\"/>\n"),
         3, "MulDataLen 14 is a multiple of 7: a sequence-numbered transfer of that length ends with a full frame"},
        {"word_no_type", OneOpen("TransType=\"0\" COBID=\"00000602\" Data=\"2B012000\"",
                                 "<PartInfo PartAddr=\"CDATA:W200\" OperType=\"1\" DataStart=\"5\" DataByteLen=\"2\"/>\n"),
         4, "a word part without PartType=\"87\" (PartType 0): the driver sizes the frame as if DataByteLen counted bits and sends 5 bytes"},
        {"frame_kind", OneOpen("TransType=\"1\" CANFramType=\"2\" COBID=\"00000601\" RespID=\"00000581\" outTIME=\"100\" bTime=\"1\"", kReadPart),
         3, "CANFramType 2 with Format 0: the driver sends frames only for CANFramType 0 or 1"},
        {"zero_byte", OneOpen(kAsked, kReadPart) + std::string(1, '\0') + "<!-- -->", 7,
         "a zero byte at column 1: the driver's text ends here and it reads nothing after it"},
    };
    for (const Case &c : cases) {
        CheckReport r = CheckProtocol(DirWith(c.name, c.text), 0);
        ASSERT_TRUE(r.error.empty()) << c.name << ": " << r.error;
        // Exactly one finding is required, so a case also fails when its fault sets off a second,
        // unrelated warning. The assertion must stop the test here because the next lines index
        // the first finding.
        ASSERT_EQ(r.findings.size(), 1u) << c.name << ":\n" << Listing(r);
        EXPECT_EQ(r.findings[0].line, c.line) << c.name;
        EXPECT_NE(r.findings[0].text.find(c.says), std::string::npos) << c.name << ": " << r.findings[0].text;
    }
}

// An extended frame whose number equals a standard RespID still matches it:
// the receive thread compares numbers only.
TEST(CheckMisses, ExtendedFrameWithAStandardNumber) {
    std::string text = "<R><CANOpen><Frame><OpenSet Id=\"0\">\n"
                       "<Open No=\"1\" TransType=\"1\" COBID=\"00000601\" RespID=\"00000581\" outTIME=\"100\" bTime=\"1\">\n" +
                       std::string(kReadPart) +
                       "</Open>\n<Open No=\"2\" TransType=\"1\" CANFramType=\"1\" COBID=\"00000602\" RespID=\"00000581\" outTIME=\"100\" bTime=\"1\">\n"
                       "<PartInfo PartAddr=\"CDATA:W300\" PartType=\"87\" DataStart=\"1\" DataByteLen=\"2\"/>\n"
                       "</Open>\n</OpenSet></Frame></CANOpen></R>\n";
    CheckReport r = CheckProtocol(DirWith("ext_mix", text), 0);
    ASSERT_EQ(r.findings.size(), 1u) << Listing(r);
    EXPECT_EQ(r.findings[0].line, 2);
    EXPECT_NE(r.findings[0].text.find("the driver matches received frames on the number alone, so an extended frame "
                                      "0x00000581 feeds this definition as well"),
              std::string::npos)
        << r.findings[0].text;
}

// Files the driver refuses although each looks like a protocol file.
TEST(CheckMisses, FilesTheDriverRefusesSayWhy) {
    std::string good = OneOpen(kAsked, kReadPart);
    std::string utf16 = "\xFF\xFE";
    // Each character is followed by a zero byte, so '<' becomes 3C 00. This is valid little-endian
    // UTF-16 because the text is plain ASCII. The braces make a two-character string, whereas
    // parentheses would mean a repeat count.
    for (char c : good) utf16 += std::string{c, '\0'};
    struct Case { const char *name; std::string text; const char *file; int32_t selector; const char *says; };
    // The last case has only one OpenSet, so the choice falls on it whether or not selector 1
    // matches: a selector that matches none takes the last set.
    const Case cases[] = {
        {"bom", "\xEF\xBB\xBF" + good, "UserProtoInfo.xml", 0, "begins with a UTF-8 byte-order mark (EF BB BF)"},
        {"utf16", utf16, "UserProtoInfo.xml", 0, "is UTF-16 (little-endian, byte-order mark FF FE)"},
        {"empty_named", "<R><CANOpen><Frame><OpenSet Name=\"\" Device=\"1\"></OpenSet></Frame></CANOpen></R>",
         "CanOpenInfo.xml", 1, "the chosen <OpenSet> (line 1, selector 1) holds no <Open> frame definition"},
    };
    for (const Case &c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(PrintCheckReport(CheckProtocol(DirWith(c.name, c.text, c.file), c.selector), out, err), 2) << c.name;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << c.name << ": " << err.str();
        // A refused file must never be explained with the wording that DiagnoseStart uses for a
        // file in which it finds no fault.
        EXPECT_EQ(err.str().find("looks well-formed"), std::string::npos) << c.name << ": " << err.str();
    }
}

// A directory or (where the file system has them) a FIFO under the protocol
// file's name is refused at once; the FIFO never gets a writer, so a check
// that opened it would wait forever.
TEST(CheckMisses, NonRegularProtocolFilesAreRefused) {
    fs::path dir = fs::absolute("misses_fixture") / "not_a_file";
    fs::remove_all(dir);
    fs::create_directories(dir / "UserProtoInfo.xml");
    std::string why = CheckProtocol(dir.string() + "/", 0).error;
    EXPECT_NE(why.find("UserProtoInfo.xml' is a directory, not a file"), std::string::npos) << why;
#if !defined(_WIN32)
    // Clears the directory named UserProtoInfo.xml, so that the FIFO is the only entry and the
    // refusal can only be about it.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(mkfifo((dir / "CanOpenInfo.xml").c_str(), 0600), 0);
    why = CheckProtocol(dir.string() + "/", 0).error;
    EXPECT_NE(why.find("CanOpenInfo.xml' is a FIFO, not a file"), std::string::npos) << why;
#endif
}

// The check is linear in the number of definitions: the pair-wise overlap
// and RespID walks it had took minutes at this size. The bound is far above
// the expected time even in sanitizer builds; the benchmark measures it.
TEST(CheckMisses, ManyDefinitionsInBoundedTime) {
    // At this size a pair-wise walk would make about 800 million comparisons.
    constexpr int kDefs = 40000;
    std::string text = "<R><CANOpen><Frame><OpenSet Id=\"0\">\n";
    char buf[512];
    for (int i = 0; i < kDefs; ++i) {
        // Each definition has its own RespID and its own address, so neither the overlap check nor
        // the RespID check has anything to report. COBID repeats every 100 definitions, which must
        // not count as a fault. The RespIDs run from 0x10000 to 0x19C3F, too wide for 11 bits, so
        // CANFramType has to be 1.
        std::snprintf(buf, sizeof buf,
                      "<Open No=\"%d\" TransType=\"1\" CANFramType=\"1\" COBID=\"%08X\" RespID=\"%08X\" bTime=\"1\" outTIME=\"100\">"
                      "<PartInfo PartAddr=\"CDATA:W%d\" PartType=\"87\" OperType=\"0\" DataStart=\"5\" DataByteLen=\"2\"/></Open>\n",
                      i, 0x600 + i % 100, 0x10000 + i, i);
        text += buf;
    }
    text += "</OpenSet></Frame></CANOpen></R>\n";
    std::string dir = DirWith("many", text);
    // The clock starts after the file has been written, so only the check is timed.
    auto t0 = std::chrono::steady_clock::now();
    CheckReport r = CheckProtocol(dir, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Without this count, a check that stopped early would pass as both fast and free of findings.
    EXPECT_EQ(r.definitions, kDefs);
    // The listing is cut to 2000 characters because a failure could bring tens of thousands of
    // findings.
    EXPECT_TRUE(r.findings.empty()) << Listing(r).substr(0, 2000);
    EXPECT_LT(s, 120.0);
}
