// The sessions of the examples that match answers to their requests
// (examples/canopen-sdo, j1939, multiplex, rx-timeout), each against its own
// simulation: the driver's answers as examples/README.md shows them. Lines
// the tool adds to explain an answer (notes) are not part of the comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/run_tool.h"

namespace {

struct ExampleSession {
    const char *dir;
    const char *sim;
    const char *script;
    int status;  // 1: the session has failures on purpose
    std::vector<std::string> answers;
};

const ExampleSession kSessions[] = {
    {"canopen-sdo", "drive.sim", "drive.hmi", 1,
     {
         // The drive's heartbeat, operational once the panel's start frame
         // (SendAtStart) has started it.
         "read  CDATA:W120  -> 1 ok:  0x0005 (5)",
         "read  CDATA:W100  -> 1 ok:  0x0637 (1591)",
         "read  CDATA:W101 [2]  -> 1 ok:  0x2345 (9029), 0x0001 (1)",
         "read  CDATA:W103 [2]  -> 1 ok:  0x03E6 (998), 0x0000 (0)",
         "write CDATA:W110 0x000F (15)  -> 1 ok",
         "write CDATA:W111 0x03E8 (1000) 0x0000 (0)  -> 1 ok",
         "write CDATA:W113 0x0003 (3)  -> 1 ok",
         // The abort 06090030 of the refused mode, the abort 06020000 of the
         // missing object, the late answer of the temperature.
         "write CDATA:W113 0x0007 (7)  -> 0 failed",
         "read  CDATA:W106  -> 0 failed",
         "read  CDATA:W105  -> 0 failed",
         // The temperature's late answer 4B 10 20 01 9C 01 arrives during
         // this read and is not taken for the position.
         "read  CDATA:W101 [2]  -> 1 ok:  0x2345 (9029), 0x0001 (1)",
         "read  LAMP:X0 [8]  -> 1 ok:  0x0000 (0), 0x0000 (0), 0x0000 (0), 0x0001 (1), 0x0001 (1), "
         "0x0000 (0), 0x0000 (0), 0x0001 (1)",
     }},
    {"j1939", "vehicle.sim", "vehicle.hmi", 0,
     {
         "read  CDATA:W100  -> 1 ok:  0x2EE0 (12000)",
         "read  CDATA:W101  -> 1 ok:  0x1900 (6400)",  // priority 6 for RespID 0CF00401
         "read  CDATA:W120  -> 1 ok:  0x007D (125)",
         "read  CDATA:W110  -> 1 ok:  0x1E00 (7680)",  // from 17
         "read  CDATA:W110  -> 1 ok:  0x3200 (12800)",  // from 0B, priority 3
         "read  CDATA:W110  -> 1 ok:  0x1400 (5120)",  // from 21
         "read  CDATA:W130 [2]  -> 1 ok:  0x6072 (24690), 0x0000 (0)",
         // DM1 of engine 1, a 14-byte broadcast transfer: lamps and 3 faults.
         "read  CDATA:W140 [14]  -> 1 ok:  0x0004 (4), 0x00FF (255), 0x0064 (100), 0x0000 (0), 0x0001 (1), "
         "0x0001 (1), 0x006E (110), 0x0000 (0), 0x0000 (0), 0x0001 (1), 0x00BE (190), 0x0000 (0), 0x0002 (2), "
         "0x0003 (3)",
     }},
    {"multiplex", "pack.sim", "pack.hmi", 0,
     {
         "read  CDATA:W100 [3]  -> 1 ok:  3984, -125, 76",
         "read  CDATA:W110 [2]  -> 1 ok:  0x0CE5 (3301), 0x0D0E (3342)",
         "read  CDATA:W120 [2]  -> 1 ok:  0x003D (61), 0x0043 (67)",
     }},
    {"rx-timeout", "sensor.sim", "sensor.hmi", 1,
     {
         "read  CDATA:W100  -> 0 failed",  // before the first frame
         "read  CDATA:W101  -> 1 ok:  0x0000 (0)",
         "send  000#0105  -> 1 ok",
         "read  CDATA:W100  -> 1 ok:  0x01F4 (500)",
         "read  CDATA:W101  -> 1 ok:  0x0017 (23)",
         "send  000#0205  -> 1 ok",
         "read  CDATA:W100  -> 0 failed",  // stale: nothing for 400 ms
         "read  CDATA:W101  -> 1 ok:  0x0017 (23)",  // no RxTimeout: the last value
         "read  LAMP:X0  -> 1 ok:  0x0001 (1)",
     }},
};

bool IsAnswer(const std::string &line) {
    for (const char *start : {"read ", "write ", "send "})
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

}  // namespace

TEST(Examples, SessionsGiveTheDocumentedAnswers) {
    for (const ExampleSession &s : kSessions) {
        const std::string dir = std::string("examples/") + s.dir + "/";
        ToolRun r = RunTool("--dir " + Arg(SourcePath(dir)) + " --sim " + Arg(SourcePath(dir + s.sim)) + " " +
                            Arg(SourcePath(dir + s.script)));
        EXPECT_EQ(r.status, s.status) << s.dir << "\n" << r.output;
        std::vector<std::string> answers;
        for (const std::string &l : r.lines)
            if (IsAnswer(l)) answers.push_back(l);
        EXPECT_EQ(answers, s.answers) << s.dir << "\n" << r.output;
    }
}
