/*
 * Checks the texts that explain why a protocol directory or its XML cannot be used, at two levels.
 * ReadProtocolXml is fed strings directly and must give the place and reason of the first fault.
 * DiagnoseStart is given directories on disk and must name the path, element or line that stops
 * it. The disk tests share a fixture that empties one directory before each test, so no test sees
 * files left by another. Messages are matched by fragments, which leaves their remaining wording
 * free to change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/hmicheck/diagnose.h"
#include "tools/hmicheck/xml_reader.h"

using namespace hmicheck;
namespace fs = std::filesystem;

namespace {

const char kGood[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Root>\n"
    "  <CANOpen>\n"
    "    <Frame>\n"
    "      <OpenSet Id=\"1\"><Open No=\"1\"/></OpenSet>\n"
    "      <OpenSet Id=\"2\"><!-- nothing yet --></OpenSet>\n"
    "    </Frame>\n"
    "  </CANOpen>\n"
    "</Root>\n";

class Diagnose : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::absolute("diagnose_fixture");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void Write(const char *name, const std::string &text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // DiagnoseStart looks for it.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string Dir() const { return dir_.string() + "/"; }
    fs::path dir_;
};

}  // namespace

// The first place where the text stops being well-formed XML, with its line
// and column, whether or not the driver's lenient reader goes on past it.
TEST(XmlCheck, NamesLineAndColumnOfTheFault) {
    struct Case { const char *text; const char *says; };
    // Columns count from 1: in the first case two spaces put the tag at column 3, so the unquoted
    // 1 after x= stands at column 8.
    const Case cases[] = {
        {"<a>\n  <b x=1/>\n</a>", "line 2, column 8: attribute 'x' needs a quoted value"},
        {"<a>\n<b>\n</a>", "line 3, column 1: </a> closes <b> of line 2"},
        {"<a>\n  <b>\n", "is not closed"},
        {"<a x=\"1\"y=\"2\"/>", "white space before an attribute"},
        {"", "no root element"},
        {"<a/><b/>", "text after the root element"},
        {"<a><!-- open </a>", "comment without '-->'"},
    };
    for (const Case &c : cases) {
        XmlRead r = ReadProtocolXml(Utf16Of(c.text));
        std::string err = PlaceText(r.malformed) + ": " + r.malformedWhy;
        EXPECT_FALSE(r.malformedWhy.empty()) << c.text;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.text << " gave: " << err;
    }
    XmlRead r = ReadProtocolXml(Utf16Of(kGood));
    ASSERT_NE(r.root, nullptr);
    EXPECT_TRUE(r.malformedWhy.empty()) << r.malformedWhy;
    EXPECT_EQ(r.root->children[0]->children[0]->children[1]->at.line, 6);
}

TEST_F(Diagnose, NamesTheDirectoryProblems) {
    EXPECT_NE(DiagnoseStart(Dir() + "missing/", 0).find("does not exist"), std::string::npos);
    Write("plain", "x");
    EXPECT_NE(DiagnoseStart(Dir() + "plain/", 0).find("is not a directory"), std::string::npos);
    // Without the separator the directory and file name run together, as in
    // diagnose_fixtureUserProtoInfo.xml, and the message must show that joined path.
    std::string bare = dir_.string();
    std::string why = DiagnoseStart(bare, 0);
    EXPECT_NE(why.find("lacks its trailing separator"), std::string::npos) << why;
    EXPECT_NE(why.find("'" + bare + "UserProtoInfo.xml'"), std::string::npos) << why;
    why = DiagnoseStart(Dir(), 0);
    EXPECT_NE(why.find("neither CanOpenInfo.xml nor UserProtoInfo.xml"), std::string::npos) << why;
}

TEST_F(Diagnose, NamesTheFileAndWhereItFails) {
    struct Case { const char *text; int32_t openSet; const char *says; };
    // After the syntax fault, the cases go one level deeper each time: CANOpen, Frame, OpenSet,
    // Open.
    const Case cases[] = {
        {"<Root>\n<CANOpen>\n<Frame a=1>", 0, "UserProtoInfo.xml' is not well-formed XML, line 3, column 10"},
        {"<Root><Other/></Root>", 0, "has no <CANOpen> element under its root <Root>"},
        {"<Root>\n<CANOpen><OpenSet/></CANOpen></Root>", 0, "<CANOpen> (line 2) must begin with a <Frame>"},
        {"<Root><CANOpen><Frame><Open/></Frame></CANOpen></Root>", 0, "must begin with an <OpenSet>"},
        {"<Root><CANOpen><Frame><OpenSet/></Frame></CANOpen></Root>", 0, "holds no <Open>"},
    };
    for (const Case &c : cases) {
        Write("UserProtoInfo.xml", c.text);
        std::string why = DiagnoseStart(Dir(), c.openSet);
        EXPECT_NE(why.find(c.says), std::string::npos) << c.text << " gave: " << why;
    }
}

TEST_F(Diagnose, FollowsTheDriversChoiceOfFileAndSet) {
    // Malformed on purpose: if this file were read, the answer would name its fault instead of
    // saying that the other one looks well-formed.
    Write("UserProtoInfo.xml", "<broken");
    Write("CanOpenInfo.xml", kGood);
    // CanOpenInfo.xml wins; selector 1 picks a set with a definition.
    EXPECT_NE(DiagnoseStart(Dir(), 1).find("looks well-formed"), std::string::npos);
    // Selector 2 picks the empty set, and so does a selector that matches none (the last set).
    for (int32_t sel : {2, 9}) {
        // The message repeats the selector as given, even 9, which matches no set, but the line is
        // that of the set chosen.
        std::string why = DiagnoseStart(Dir(), sel);
        EXPECT_NE(why.find("CanOpenInfo.xml' the chosen <OpenSet> (line 6, selector " + std::to_string(sel)),
                  std::string::npos)
            << why;
    }
}
