// The demo session of examples/demo/ against its simulation: the values the
// driver answers and the frames on the bus, with the timestamps masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <fstream>

#include "tests/e2e/run_tool.h"
#include "tools/hmihost/driver/dyn_lib.h"

namespace {

// One line of a candump log as the trace writes it:
// "(SSSSSSSSSS.UUUUUU) can1 ID#DATA D", ID of 3 or 8 upper-case hex digits,
// DATA upper-case hex or R, D the direction (T or R).
struct CandumpLine {
    long long micros = 0;  // the timestamp
    std::string frame;     // "ID#DATA D"
};

bool Digits(const std::string &s, size_t at, size_t n, bool hex) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!(hex ? std::isdigit(c) || (c >= 'A' && c <= 'F') : std::isdigit(c))) return false;
    }
    return true;
}

bool ParseCandumpLine(const std::string &l, CandumpLine *out) {
    const std::string iface = ") can1 ";
    if (l.size() < 19 + iface.size() || l[0] != '(' || !Digits(l, 1, 10, false) || l[11] != '.' ||
        !Digits(l, 12, 6, false) || l.compare(18, iface.size(), iface) != 0)
        return false;
    const size_t id = 18 + iface.size(), hash = l.find('#', id);
    if (hash == std::string::npos || !(hash - id == 3 || hash - id == 8) || !Digits(l, id, hash - id, true)) return false;
    const size_t space = l.find(' ', hash);
    if (space == std::string::npos || space + 2 != l.size() || (l[space + 1] != 'T' && l[space + 1] != 'R')) return false;
    const std::string data = l.substr(hash + 1, space - hash - 1);
    if (data != "R" && !Digits(data, 0, data.size(), true)) return false;
    out->micros = std::stoll(l.substr(1, 10)) * 1000000 + std::stoll(l.substr(12, 6));
    out->frame = l.substr(id);
    return true;
}

const char *const kTranscript[] = {
    "hmihost> read CDATA:W100",
    "read  CDATA:W100  -> 1 ok:  0x04B0 (1200)",
    "hmihost> write CDATA:W200 1500",
    "write CDATA:W200 0x05DC (1500)  -> 1 ok",
    "hmihost> sleep 50",
    "hmihost> read CDATA:W200",
    "read  CDATA:W200  -> 1 ok:  0x05DC (1500)",
    "hmihost> sleep 300",
    "hmihost> read CDATA:W300",
    "read  CDATA:W300  -> 1 ok:  0x01F4 (500)",
    "hmihost> read CDATA:X310.0 3",
    "read  CDATA:X310.0 [3]  -> 1 ok:  0x0001 (1), 0x0000 (0), 0x0001 (1)",
    "hmihost> filter 181~7FF",
    "the live view shows every frame but those that match 181:7FF (the live view is off: 'live on' or --trace - turns it on)",
    "hmihost> read CDATA:W400 7",
    "read  CDATA:W400 [7]  -> 1 ok:  0x0064 (100), 0x00C8 (200), 0x012C (300), 0x0190 (400), "
    "0x01F4 (500), 0x0258 (600), 0x02BC (700)",
    "hmihost> read CDATA:W500 5",
    "read  CDATA:W500 [5]  -> 1 ok:  0x5055 (20565), 0x4D50 (19792), 0x2D30 (11568), 0x3034 (12340), "
    "0x3200 (12800)",
    "hmihost> read CDATA:W600",
    "read  CDATA:W600  -> 0 failed",
    "  note: no answer on 584 within 100 ms (the device sent nothing on that id)",
    "hmihost> read LAMP:X0 4",
    "read  LAMP:X0 [4]  -> 1 ok:  0x0000 (0), 0x0000 (0), 0x0000 (0), 0x0001 (1)",
    "hmihost> write CSBYTE:W0 0x01 0x00",
    "write CSBYTE:W0 0x0001 (1) 0x0000 (0)  -> 1 ok",
    "hmihost> write CSLEN:W0 2",
    "write CSLEN:W0 0x0002 (2)  -> 1 ok",
    "hmihost> write SFLAG:W0 1",
    "write SFLAG:W0 0x0001 (1)  -> 1 ok",
    "hmihost> send 601#40.00.20.00.00.00.00.00",
    "send  601#4000200000000000  -> 1 ok",
    "hmihost> sleep 50",
};

// Every frame but the pump's periodic status frame, in bus order, with its
// direction as the driver sees it (T sent, R received).
const char *const kFrames[] = {
    "601#4000200000000000 T", "581#43002000B0040000 R",
    "602#2B012000DC050000 T", "582#6001200000000000 R",
    "603#40100000 T", "583#4310006400C8012C R", "583#019001F4025802BC R",
    "18DA10F1#0122F190 T", "18DAF110#0150554D502D3030 R", "18DAF110#02343200 R",
    "604#4000200000000000 T",
    "000#0100 T",
    "601#4000200000000000 T", "581#43002000B0040000 R",
};

}  // namespace

TEST(Demo, TranscriptAndTraceMatch) {
    std::string trace = hmihost::ProgramDir() + "e2e_demo_trace.log";
    std::remove(trace.c_str());
    ToolRun r = RunTool("--dir " + Arg(SourcePath("examples/demo/")) + " --sim " +
                        Arg(SourcePath("examples/demo/demo.sim")) + " --trace " + Arg(trace) + " " +
                        Arg(SourcePath("examples/demo/demo.hmi")));
    // Node 4 never answers: one request answered 0.
    EXPECT_EQ(r.status, 1) << r.output;

    std::vector<std::string> got;
    for (const std::string &l : r.lines)
        if (!l.empty() && l.rfind("Can=", 0) != 0 && l.rfind("#", 0) != 0) got.push_back(l);
    EXPECT_EQ(got, std::vector<std::string>(std::begin(kTranscript), std::end(kTranscript))) << r.output;

    std::ifstream in(trace);
    ASSERT_TRUE(in) << trace;
    std::vector<std::string> frames;
    int status = 0;
    long long last = 0;
    for (std::string l; std::getline(in, l);) {
        CandumpLine c;
        ASSERT_TRUE(ParseCandumpLine(l, &c)) << l;
        EXPECT_GE(c.micros, last) << l;  // bus order is time order
        last = c.micros;
        const std::string &f = c.frame;
        if (f == "181#0501F4 R")
            ++status;
        else
            frames.push_back(f);
    }
    EXPECT_EQ(frames, std::vector<std::string>(std::begin(kFrames), std::end(kFrames)));
    EXPECT_GE(status, 3);  // every 100 ms during a session of well over 300 ms
}

// The OpenSet selector picks the frame set of CanOpenInfo.xml: the same
// address is the 16-bit statusword in set 1 and the 32-bit position in set 2;
// a selector that matches no set takes the last one.
TEST(CanOpenExample, SelectorPicksTheFrameSet) {
    const std::string base = "--dir " + Arg(SourcePath("examples/canopen/")) + " --sim " +
                             Arg(SourcePath("examples/canopen/canopen.sim"));
    struct Case { const char *openSet; const char *command; const char *want; };
    const Case cases[] = {
        {"1", "read CDATA:W100", "read  CDATA:W100  -> 1 ok:  0x0637 (1591)"},
        {"1", "write CDATA:W110 300", "write CDATA:W110 0x012C (300)  -> 1 ok"},
        {"2", "read CDATA:W100 2", "read  CDATA:W100 [2]  -> 1 ok:  0x2345 (9029), 0x0001 (1)"},
        {"7", "read CDATA:W100 2", "read  CDATA:W100 [2]  -> 1 ok:  0x2345 (9029), 0x0001 (1)"},
    };
    for (const Case &c : cases) {
        ToolRun r = RunTool(base + " --openset " + c.openSet + " -c " + Arg(c.command));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), c.want), r.lines.end())
            << "--openset " << c.openSet << "\n" << r.output;
    }
    // Periodic frames of a slave definition: the heartbeat's NMT state.
    ToolRun r = RunTool(base + " --openset 1 -c " + Arg("sleep 250") + " -c " + Arg("read CDATA:W120"));
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "read  CDATA:W120  -> 1 ok:  0x0005 (5)"), r.lines.end())
        << r.output;
}
