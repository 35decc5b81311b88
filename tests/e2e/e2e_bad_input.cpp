// Bad input of every kind ends hmihost with one line naming the problem and
// status 2, never with a crash or a half-run session.
#include <gtest/gtest.h>

#include <fstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/e2e/run_tool.h"

TEST(BadInput, OneLineAndStatusTwo) {
    const std::string demo = SourcePath("examples/demo/");
    const std::string sim = " --sim " + Arg(SourcePath("examples/demo/demo.sim"));
    struct Case { std::string args; std::string says; };
    const Case cases[] = {
        {"--dir " + Arg(SourcePath("examples/no-such-dir/")) + " -c quit", "does not exist"},
        {"--dir " + Arg(SourcePath("examples/demo")) + " -c quit", "lacks its trailing separator"},
        {"--dir " + Arg(SourcePath("tests/e2e/")) + " -c quit", "neither CanOpenInfo.xml nor UserProtoInfo.xml"},
        {"--dir " + Arg(SourcePath("tests/e2e/data/broken/")) + " -c quit",
         "UserProtoInfo.xml' is not well-formed XML, line 7, column 9: </Opn> closes <Open> of line 6"},
        {"--dir " + Arg(demo) + sim + " -c " + Arg("read CDATA:Q100"), "bad address 'CDATA:Q100'"},
        {"--dir " + Arg(demo) + sim + " -c " + Arg("read NOAREA:W1"), "bad address 'NOAREA:W1'"},
        {"--dir " + Arg(demo) + sim + " -c " + Arg("read CDATA:W100.3"), "a bit (.N) is given only with type X"},
        {"--dir " + Arg(demo) + sim + " -c " + Arg("read CDATA:X310.16"), "bit 16 is beyond a word's bits 0 to 15"},
        {"--dir " + Arg(demo) + " -c " + Arg("write CDATA:W200 70000"), "value '70000' is not a 16-bit number"},
        {"--dir " + Arg(demo) + " -c " + Arg("write CDATA:W200 0x12G"), "value '0x12G' is not a 16-bit number"},
        {"--dir " + Arg(demo) + " --sim " + Arg(SourcePath("tests/e2e/data/bad.sim")) + " -c quit",
         "bad.sim:2: data byte '4G' is not two hex digits"},
        {"--dir " + Arg(demo) + " --sim " + Arg(SourcePath("tests/e2e/data/none.sim")) + " -c quit",
         "cannot open simulation file"},
        {"--dir " + Arg(demo) + " --baud fast", "needs a number"},
        // A bus that does not open is a start error, told in the user's words.
        {"--dir " + Arg(demo) + " --bus slcan:" + Arg(SourcePath("tests/e2e/data/no-such-port")) + " -c " +
             Arg("read CDATA:W100"),
         "did not start: bus 'slcan:"},
        {"--dir " + Arg(demo) + " --bus nosuchbus -c quit", "in the setting 'nosuchbus' from --bus; known:"},
        // Lines from a pipe: the one that ends the session is named.
        {"--dir " + Arg(demo) + sim + " < " + Arg(SourcePath("tests/e2e/data/bad_line.hmi")),
         "standard input line 2: unknown command 'fetch'"},
        {"--dir " + Arg(demo) + " --trace bus.blf -c quit", "'bus.blf' has none of the known extensions .log, .asc, .pcap, .pcapng"},
        // --check checks the simulation file too; no input file may be a
        // directory or an endless device.
        {"--dir " + Arg(demo) + " --check --sim " + Arg(SourcePath("tests/e2e/data/bad.sim")),
         "bad.sim:2: data byte '4G' is not two hex digits"},
        {"--dir " + Arg(demo) + " --sim " + Arg(SourcePath("tests/e2e/data")) + " -c quit", "is a directory, not a file"},
        {"--dir " + Arg(demo) + " " + Arg(SourcePath("tests/e2e/data")), "is a directory, not a file"},
#if !defined(_WIN32)
        {"--dir " + Arg(demo) + " --sim /dev/zero -c quit", "is a device, not a file"},
        {"--dir " + Arg(demo) + " /dev/zero", "is a device, not a file"},
#endif
    };
    for (const Case &c : cases) {
        ToolRun r = RunTool(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        int messages = 0;
        for (const std::string &l : r.lines) messages += l.rfind("hmihost:", 0) == 0;
        EXPECT_EQ(messages, 1) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST(BadInput, ARequestThatAnswersZeroGivesStatusOne) {
    ToolRun r = RunTool("--dir " + Arg(SourcePath("examples/demo/")) + " -c " + Arg("read CDATA:W600"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("read  CDATA:W600  -> 0 failed"), std::string::npos) << r.output;
}

// Input that is not a file, or a line that never ends, is refused at once;
// no message quotes a huge token whole, and the one that shortens it says so.
TEST(BadInput, HostileInputIsBounded) {
    const std::string demo = SourcePath("examples/demo/");
    std::ofstream("long_token.sim") << "on 601#" << std::string(1 << 20, '4') << " reply 581#00\n";
    std::ofstream("long_token.hmi") << "read " << std::string(1 << 20, 'C') << "\n";
    struct Case { std::string args; std::string says; };
    std::vector<Case> cases = {
        {"--dir " + Arg(demo) + " --sim long_token.sim -c quit", "more bytes)"},
        {"--dir " + Arg(demo) + " --check --sim long_token.sim", "more bytes)"},
        {"--dir " + Arg(demo) + " long_token.hmi", "more bytes)"},
    };
#if !defined(_WIN32)
    // A FIFO that nobody writes to: opening it for reading would wait forever.
    ::unlink("no_writer.fifo");
    ASSERT_EQ(::mkfifo("no_writer.fifo", 0600), 0);
    cases.push_back({"--dir " + Arg(demo) + " --sim no_writer.fifo -c quit", "is a FIFO, not a file"});
    cases.push_back({"--dir " + Arg(demo) + " no_writer.fifo", "is a FIFO, not a file"});
#endif
    for (const Case &c : cases) {
        ToolRun r = RunTool(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_LT(r.output.size(), 2000u) << c.args << "\n" << r.output.substr(0, 2000);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output.substr(0, 2000);
    }
}

// The driver answers 1 with zeros for an address no definition covers; the
// tool keeps that answer and adds a note that says so.
TEST(BadInput, AnUncoveredReadIsNamed) {
    ToolRun r = RunTool("--dir " + Arg(SourcePath("examples/demo/")) + " -c " + Arg("read CDATA:W1000 2"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("read  CDATA:W1000 [2]  -> 1 ok"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("note: no definition covers CDATA:W1000 to W1001; the driver answers 1 with zeros"),
              std::string::npos)
        << r.output;
}
