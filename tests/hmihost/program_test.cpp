// The hmihost program for scripts: JSON and CSV on standard output (and
// nothing else there), raw frames from both sides of the bus, a script on
// standard input, --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/e2e/run_tool.h"
#include "tools/hmihost/driver/dyn_lib.h"

namespace {

using nlohmann::json;

std::string Demo() {
    return "--dir " + Arg(SourcePath("examples/demo/")) + " --sim " + Arg(SourcePath("examples/demo/demo.sim"));
}

std::string Commands(std::initializer_list<const char *> commands) {
    std::string s;
    for (const char *c : commands) s.append(" -c ").append(Arg(c));
    return s;
}

// A trace file beside the test, and how a tool argument names it.
std::string TracePath(const char *name) {
    std::string path = hmihost::ProgramDir() + name;
    std::remove(path.c_str());
    return path;
}

std::vector<std::string> FileLines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find(") ") + 2));  // without the time
    return lines;
}

bool Has(const std::vector<std::string> &lines, const std::string &l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
}

}  // namespace

TEST(Program, JsonHasOneObjectPerCommandAndFilteredFramesAndNothingElse) {
    ToolRun r = RunTool(Demo() + " --format json --trace - --filter 601:7FF,581:7FF" +
                            Commands({"read CDATA:W100", "READ CDATA:W600", "send 601#40.00.20.00.00.00.00.00",
                                      "words u32", "read CDATA:W400 2"}),
                        false);
    EXPECT_EQ(r.status, 1) << r.output;  // W600: node 4 never answers
    std::vector<json> commands, frames;
    for (const std::string &l : r.lines) {
        ASSERT_TRUE(json::accept(l)) << "not JSON: " << l << "\n" << r.output;
        json j = json::parse(l);
        (j.contains("command") ? commands : frames).push_back(j);
    }
    ASSERT_EQ(commands.size(), 5u) << r.output;
    EXPECT_EQ(commands[0]["address"], "CDATA:W100");
    EXPECT_EQ(commands[0]["result"], 1);
    EXPECT_EQ(commands[0]["words"], json({1200}));
    EXPECT_GE(commands[0]["ms"].get<double>(), 0.0);
    EXPECT_EQ(commands[1]["command"], "read");
    EXPECT_EQ(commands[1]["result"], 0);
    EXPECT_TRUE(commands[1]["words"].empty());  // a failed read has no values
    EXPECT_EQ(commands[2]["command"], "send");
    EXPECT_EQ(commands[2]["frame"], "601#4000200000000000");
    EXPECT_EQ(commands[2]["result"], 1);
    EXPECT_EQ(commands[4]["words"], json({100, 200}));
    EXPECT_EQ(commands[4]["values"], json({100 + 200 * 65536}));
    // Only the filtered identifiers: the read's and the send's 601, the pump's answers.
    std::vector<std::string> seen;
    for (const json &f : frames) seen.push_back(f["frame"].get<std::string>() + " " + f["direction"].get<std::string>());
    EXPECT_EQ(seen, (std::vector<std::string>{"601#4000200000000000 T", "581#43002000B0040000 R",
                                              "601#4000200000000000 T", "581#43002000B0040000 R"}))
        << r.output;
}

TEST(Program, CsvHasAHeaderAndOneRowPerCommand) {
    ToolRun r = RunTool(Demo() + " --format csv --words signed" + Commands({"read CDATA:W100", "write CDATA:W200 0xFFFF"}),
                        false);
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(r.lines.size(), 3u) << r.output;
    EXPECT_EQ(r.lines[0], "time,command,address,count,result,ms,words,frame,direction,text");
    auto fields = [](const std::string &row) {
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t comma; (comma = row.find(',', start)) != std::string::npos; start = comma + 1)
            f.push_back(row.substr(start, comma - start));
        f.push_back(row.substr(start));
        return f;
    };
    std::vector<std::string> read = fields(r.lines[1]), write = fields(r.lines[2]);
    ASSERT_EQ(read.size(), 10u) << r.lines[1];
    EXPECT_EQ(std::vector<std::string>(read.begin() + 1, read.begin() + 5),
              (std::vector<std::string>{"read", "CDATA:W100", "1", "1"}));
    EXPECT_EQ(read[6], "1200");
    EXPECT_EQ(write[1], "write");
    EXPECT_EQ(write[6], "-1");
}

TEST(Program, FramesFromTheHostAndFromTheDevicesSide) {
    std::string trace = TracePath("program_raw.log");
    // No simulation: the pressure word comes only from the injected status frame.
    ToolRun r = RunTool("--dir " + Arg(SourcePath("examples/demo/")) + " --trace " + Arg(trace) +
                        Commands({"inject 181#05.12.34", "sleep 50", "read CDATA:W300", "write CSID:W0 0x81 0x05",
                                  "send 18FF0001#R", "send 000#01.00", "inject 00000181#R3", "read CSID:W0 4",
                                  "read RFLAG:W0", "write SFLAG:W0 1"}));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.lines, "inject  181#051234  -> 1 ok")) << r.output;
    EXPECT_TRUE(Has(r.lines, "read  CDATA:W300  -> 1 ok:  0x1234 (4660)")) << r.output;
    EXPECT_TRUE(Has(r.lines, "send  18FF0001#R  -> 1 ok")) << r.output;
    // send leaves the host's own frame as it was: 581, empty.
    EXPECT_TRUE(Has(r.lines, "read  CSID:W0 [4]  -> 1 ok:  0x0081 (129), 0x0005 (5), 0x0000 (0), 0x0000 (0)"))
        << r.output;
    EXPECT_TRUE(Has(r.lines, "read  RFLAG:W0  -> 1 ok:  0x0000 (0)")) << r.output;
    std::vector<std::string> lines = FileLines(trace);
    for (const char *want : {"can1 181#051234 R", "can1 18FF0001#R T", "can1 000#0100 T", "can1 00000181#R3 R",
                             "can1 581# T"})
        EXPECT_TRUE(Has(lines, want)) << want << "\n" << r.output;
}

// The driver sends a remote frame with length 0 whatever CSLEN holds; the
// answer is 1, so the tool says that the asked length did not go out.
TEST(Program, ARemoteFrameOfTheHostGoesOutWithLengthZero) {
    std::string trace = TracePath("program_remote.log");
    ToolRun r = RunTool("--dir " + Arg(SourcePath("examples/demo/")) + " --trace " + Arg(trace) +
                        Commands({"send 123#R2", "send 124#R"}));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.lines, "send  123#R2  -> 1 ok")) << r.output;
    EXPECT_TRUE(Has(r.lines, "  note: the driver sends remote frames with length 0: 123#R went out, not 123#R2"))
        << r.output;
    EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(),
                            [](const std::string &l) { return l.find("note:") != std::string::npos; }),
              1)
        << r.output;
    std::vector<std::string> lines = FileLines(trace);
    EXPECT_TRUE(Has(lines, "can1 123#R T")) << r.output;
}

// A standard frame carries 11 identifier bits: the driver hands the adapter
// a standard frame with COBID 1FFFFFFF, and every trace shows the 7FF a bus
// carries (a candump log line "FFF#" is no standard frame at all).
TEST(Program, TracesShowTheIdentifierBitsAStandardFrameCarries) {
    std::string trace = TracePath("program_wide_id.log");
    ToolRun r = RunTool("--dir " + Arg(SourcePath("tests/hmihost/data/wide_std_id/")) + " --trace " + Arg(trace) +
                            " --format json --trace -" + Commands({"read CDATA:W100"}),
                        false);
    std::vector<json> frames;
    for (const std::string &l : r.lines)
        if (json::accept(l) && !json::parse(l).contains("command")) frames.push_back(json::parse(l));
    ASSERT_EQ(frames.size(), 1u) << r.output;
    EXPECT_EQ(frames[0]["frame"], "7FF#4000200000000000") << r.output;
    EXPECT_EQ(frames[0]["id"], 0x7FF) << r.output;
    EXPECT_EQ(FileLines(trace), std::vector<std::string>{"can1 7FF#4000200000000000 T"}) << r.output;
}

// Frames of the host's side and of the devices' side reach the trace on two
// threads; the lines of a trace file follow their times all the same.
TEST(Program, TraceFileLinesFollowTheirTimes) {
    std::string script = TracePath("program_two_sides.hmi");
    {
        std::ofstream out(script);
        for (int i = 0; i < 1000; ++i) out << "send 601#40.00.20.00\ninject 181#05.12.34\n";
    }
    std::string trace = TracePath("program_two_sides.log");
    ToolRun r = RunTool("--dir " + Arg(SourcePath("examples/demo/")) + " --trace " + Arg(trace) + " " + Arg(script));
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(trace);
    std::vector<double> times;
    for (std::string l; std::getline(in, l);) times.push_back(std::stod(l.substr(1)));
    ASSERT_EQ(times.size(), 2000u);
    for (size_t i = 1; i < times.size(); ++i) ASSERT_LE(times[i - 1], times[i]) << "line " << i + 1;
}

TEST(Program, ScriptOnStandardInputAndVersion) {
    ToolRun r = RunTool(Demo() + " - < " + Arg(SourcePath("tests/hmihost/data/stdin.hmi")));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.lines, "hmihost> READ CDATA:W100")) << r.output;
    EXPECT_TRUE(Has(r.lines, "read  CDATA:W100  -> 1 ok:  0x04B0 (1200)")) << r.output;
    EXPECT_TRUE(Has(r.lines, "write CDATA:W200 0x05DC (1500)  -> 1 ok")) << r.output;
    ToolRun v = RunTool("--version");
    EXPECT_EQ(v.status, 0);
    ASSERT_EQ(v.lines.size(), 1u) << v.output;
    EXPECT_EQ(v.lines[0].rfind("hmihost ", 0), 0u) << v.output;
    ToolRun sim = RunTool("--version", true, "hmisim");
    EXPECT_EQ(sim.status, 0);
    ASSERT_EQ(sim.lines.size(), 1u) << sim.output;
    EXPECT_EQ(sim.lines[0], "hmisim" + v.lines[0].substr(7)) << sim.output;
}

// hmisim's trace names the interface as hmihost's does (the port, CAN1 by
// default), so that the logs of one bus from both programs agree.
TEST(Program, HmisimTracesTheInterfaceAsHmihost) {
    std::string sim = TracePath("hmisim_every.sim");
    {
        std::ofstream out(sim);
        out << "every 100 send 181#0501F4\n";
    }
    ToolRun r = RunTool(Arg(sim) + " --bus udp:239.74.163.91:43191 --trace - --seconds 1", false, "hmisim");
    EXPECT_EQ(r.status, 0) << r.output;
    bool named = false;
    for (const std::string &l : r.lines) named = named || l.find(") can1 181#0501F4 T") != std::string::npos;
    EXPECT_TRUE(named) << r.output;
}

// The live view costs a command nothing, on a bus that is never quiet: its
// result follows the frames the driver sent and received for it at once, so
// `watch ... every 50` reads every 50 ms; a result never comes before its
// own request frame.
TEST(Program, LiveViewKeepsTheCommandsPaceAndOrder) {
    ToolRun r = RunTool("--dir " + Arg(SourcePath("examples/demo/")) + " --sim " +
                            Arg(SourcePath("tests/hmihost/data/busy.sim")) +
                            " --format json --trace - --filter 601:7FF,602:7FF" +
                            Commands({"watch CDATA:W100 every 50 times 6", "write CDATA:W200 1500"}),
                        false);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<double> reads;
    int requestFrames = 0;
    for (const std::string &l : r.lines) {
        ASSERT_TRUE(json::accept(l)) << l;
        json j = json::parse(l);
        if (!j.contains("command")) {
            requestFrames += j["direction"] == "T";
            continue;
        }
        // Every result has its request frame shown before it.
        EXPECT_EQ(requestFrames, static_cast<int>(reads.size()) + 1) << r.output;
        reads.push_back(j["time"].get<double>());
    }
    ASSERT_EQ(reads.size(), 7u) << r.output;
    // Five pauses of 50 ms; a result that waited for a quiet bus took 300 ms.
    EXPECT_LT(reads[5] - reads[0], 0.6) << r.output;
}

// A request's notes say what the tool saw on the bus during it, in every
// form; a write whose definition expects an acknowledgement that never came
// ends with status 1, though the driver answered 1.
TEST(Program, NotesSayWhatTheBusShowed) {
    const std::string quiet = "--dir " + Arg(SourcePath("examples/demo/")) + " --sim " +
                              Arg(SourcePath("tests/hmihost/data/quiet.sim"));
    ToolRun r = RunTool(quiet + " --format json" +
                            Commands({"read CDATA:W600", "write CDATA:W200 1500", "read CDATA:W300", "read LAMP:X256",
                                      "read CSBYTE:W8", "stop", "read CDATA:W100"}),
                        false);
    EXPECT_EQ(r.status, 1) << r.output;
    std::vector<json> got;
    for (const std::string &l : r.lines)
        if (json::accept(l) && json::parse(l).contains("address")) got.push_back(json::parse(l));
    ASSERT_EQ(got.size(), 6u) << r.output;
    const char *says[] = {"no answer on 584 within 100 ms (the device sent nothing on that id)",
                          "no acknowledgement 582#6001200000000000 within 200 ms",
                          "no frame 181 received since the start",
                          "LAMP holds the 256 lamp bytes",
                          "CSBYTE holds the 8 data bytes",
                          "the driver is stopped"};
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i].contains("notes")) << got[i].dump();
        EXPECT_NE(got[i]["notes"][0].get<std::string>().find(says[i]), std::string::npos) << got[i].dump();
    }
    EXPECT_EQ(got[1]["result"], 1);  // the driver's answer stays as it was

    // CSV: the notes in the text column; an acknowledged write is quiet.
    ToolRun csv = RunTool(Demo() + " --format csv" + Commands({"write CDATA:W200 1500", "read CDATA:W600"}), false);
    // A filter without the live view says so, and the run goes on.
    ToolRun filtered = RunTool(Demo() + " --filter 181~7FF -c " + Arg("read CDATA:W100"));
    EXPECT_EQ(filtered.status, 0) << filtered.output;
    EXPECT_NE(filtered.output.find("hmihost: note: --filter 181~7FF sets what the live view shows, and the live view is off"),
              std::string::npos) << filtered.output;
    EXPECT_EQ(csv.status, 1) << csv.output;
    ASSERT_EQ(csv.lines.size(), 3u) << csv.output;
    EXPECT_EQ(csv.lines[1].find("acknowledgement"), std::string::npos) << csv.output;
    EXPECT_NE(csv.lines[2].find("no answer on 584 within 100 ms"), std::string::npos) << csv.output;
}

// A negative answer the device sent is named from the standard's table in
// place of the plain "frames came" note: the SDO example's drive aborts an
// upload of an object it lacks and a download of a value out of range.
TEST(Program, NotesNameTheDevicesNegativeAnswers) {
    const std::string sdo = "--dir " + Arg(SourcePath("examples/canopen-sdo/")) + " --sim " +
                            Arg(SourcePath("examples/canopen-sdo/drive.sim"));
    ToolRun r = RunTool(sdo + " --format json" + Commands({"read CDATA:W106", "write CDATA:W113 7", "read CDATA:W100"}),
                        false);
    std::vector<json> got;
    for (const std::string &l : r.lines)
        if (json::accept(l) && json::parse(l).contains("address")) got.push_back(json::parse(l));
    ASSERT_EQ(got.size(), 3u) << r.output;
    const char *says[] = {"the device answered with SDO abort 06020000 of object 6077:00: object does not exist",
                          "the device answered with SDO abort 06090030 of object 6060:00: invalid value for parameter"};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i]["result"], 0) << got[i].dump();
        ASSERT_TRUE(got[i].contains("notes")) << got[i].dump();
        ASSERT_EQ(got[i]["notes"].size(), 1u) << got[i].dump();
        EXPECT_NE(got[i]["notes"][0].get<std::string>().find(says[i]), std::string::npos) << got[i].dump();
    }
    EXPECT_EQ(got[2]["result"], 1);
    EXPECT_FALSE(got[2].contains("notes")) << got[2].dump();
}

// docs/hmihost.md cannot drift from the programs: every option of both
// programs' --help, every command of 'help', every JSON field and CSV
// column they print is on the page.
TEST(Program, TheReferencePageNamesEveryOptionCommandAndField) {
    std::ifstream in(std::string(HMICAN_SOURCE_DIR) + "/docs/hmihost.md");
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    auto onPage = [&](const std::string &what, const std::string &from) {
        EXPECT_NE(page.find("`" + what), std::string::npos) << what << " (from " << from << ") is not on docs/hmihost.md";
    };
    for (const char *program : {"hmihost", "hmisim"}) {
        ToolRun help = RunTool("--help", true, program);
        ASSERT_EQ(help.status, 0) << help.output;
        int options = 0;
        for (const std::string &l : help.lines) {
            // "  -d, --dir DIR/   ..." and "  --bus SETTING ...": the option words of a line.
            size_t at = l.find_first_not_of(' ');
            for (size_t i = at; i != std::string::npos && i < l.size() && l[i] == '-';) {
                size_t end = l.find_first_of(" ,", i);
                onPage(l.substr(i, end - i), program);
                ++options;
                i = end == std::string::npos ? end : l.find_first_not_of(" ,", end);
            }
        }
        EXPECT_GT(options, 5) << help.output;
    }
    ToolRun commands = RunTool(Demo() + " -c help");
    int names = 0;
    for (const std::string &l : commands.lines) {
        if (l.rfind("  ", 0) != 0 || l[2] == ' ') continue;
        onPage(l.substr(2, l.find(' ', 2) - 2), "help");
        ++names;
        if (size_t alias = l.find("(or "); alias != std::string::npos) onPage(l.substr(alias + 4, l.find(')', alias) - alias - 4), "help");
    }
    EXPECT_GT(names, 10) << commands.output;

    ToolRun j = RunTool(Demo() + " --format json --trace -" +
                            Commands({"read CDATA:W100", "words hex", "read CDATA:W600", "send 601#40", "stop"}),
                        false);
    std::set<std::string> keys;
    for (const std::string &l : j.lines) {
        if (!json::accept(l)) continue;
        json object = json::parse(l);
        for (const auto &item : object.items()) keys.insert(item.key());
    }
    EXPECT_GT(keys.size(), 15u) << j.output;
    for (const std::string &k : keys) onPage(k, "JSON");
    ToolRun csv = RunTool(Demo() + " --format csv -c quit", false);
    ASSERT_FALSE(csv.lines.empty());
    std::stringstream header(csv.lines[0]);
    for (std::string column; std::getline(header, column, ',');) onPage(column, "CSV");
}

#if !defined(_WIN32)
// A protocol folder whose name is not UTF-8 (a Latin-1 name on a Linux
// disk) is opened as the bytes it is.
TEST(Program, AFolderNameThatIsNoUtf8IsOpenedAsItsBytes) {
    const std::string dir = hmihost::ProgramDir() + "proto-\xE4\xFF\xC3(";
    std::string mk = "mkdir -p " + Arg(dir) + " && cp " + Arg(SourcePath("examples/demo/UserProtoInfo.xml")) + " " +
                     Arg(dir + "/");
    ASSERT_EQ(std::system(mk.c_str()), 0);
    ToolRun r = RunTool("--dir " + Arg(dir + "/") + " --sim " + Arg(SourcePath("examples/demo/demo.sim")) +
                        Commands({"read CDATA:W100"}));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.lines, "read  CDATA:W100  -> 1 ok:  0x04B0 (1200)")) << r.output;
    std::system(("rm -rf " + Arg(dir)).c_str());
}
#endif
