#include <gtest/gtest.h>

#include "tests/hmihost/frames.h"

#include "tools/hmihost/trace/trace_file.h"
#include "tools/hmihost/trace/trace_format.h"

using namespace hmihost;

TEST(Trace, CandumpLogLines) {
    EXPECT_EQ(CandumpLine(1436509052249713ull, "can0", F("123#11223344")),
              "(1436509052.249713) can0 123#11223344");
    EXPECT_EQ(CandumpLine(5000001ull, "can1", F("00000181#R")), "(5.000001) can1 00000181#R");
    EXPECT_EQ(CandumpLine(0, "can0", F("7FF#")), "(0.000000) can0 7FF#");
}

TEST(Trace, LiveViewShowsDirectionIdentifierAndBytes) {
    EXPECT_EQ(LiveLine(1234567, true, F("601#4000200000000000")),
              "    1.234  driver -> bus  601       [8] 40 00 20 00 00 00 00 00");
    EXPECT_EQ(LiveLine(5000, false, F("00000581#R")), "    0.005  bus -> driver  00000581  remote");
}

TEST(Trace, InterfaceNamesFromPortNames) {
    EXPECT_EQ(InterfaceName("CAN1"), "can1");
    EXPECT_EQ(InterfaceName("Port 2/a"), "port2a");
    EXPECT_EQ(InterfaceName("--"), "can0");
}

// The lines of log2asc: seconds, channel 1, the identifier with 'x' for an
// extended one, the direction, d and the length with the bytes, or r.
TEST(Trace, AscLines) {
    EXPECT_EQ(AscLine(20842, F("581#43002000B0040000"), false),
              "   0.020842 1  581             Rx   d 8 43 00 20 00 B0 04 00 00");
    EXPECT_EQ(AscLine(12000001, F("18FF0001#R2"), true), "  12.000001 1  18FF0001x       Tx   r 2");
    EXPECT_EQ(AscLine(0, F("7FF#"), true), "   0.000000 1  7FF             Tx   d 0");
}

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/hmihost/trace/output_file.h"

namespace {

std::string Contents(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A trace is written only into a regular file: a symbolic link in its place
// is not followed (its target keeps its bytes), a FIFO without a reader and
// a device are refused at once with the reason; a regular file is truncated.
TEST(Trace, FilesAreWrittenOnlyWhereTheyCannotBeTurnedAgainstTheUser) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("hmihost-out-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "precious.txt";
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, dir / "link.log");
    ASSERT_EQ(mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    std::ofstream(dir / "old.log") << "old trace";
    const struct {
        std::string path;
        bool opens;
        const char *reason;
    } cases[] = {
        {(dir / "link.log").string(), false, "symbolic link"},
        {(dir / "fifo.log").string(), false, "not a regular file"},
        {(dir / "old.log").string(), true, ""},
        {(dir / "new.log").string(), true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string err;
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<TraceFile> f = OpenTraceFile(c.path, "can1", err);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "the open waited";
        EXPECT_EQ(f != nullptr, c.opens) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    EXPECT_EQ(Contents(target), "keep me");
    EXPECT_EQ(Contents(dir / "old.log"), "") << "not truncated";
    std::string why;
    EXPECT_EQ(OpenOutputFile("/dev/null", why), nullptr);
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    // The history is replaced through a new file: a link in its place goes,
    // its target keeps its bytes and its mode.
    fs::create_symlink(target, dir / "history");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ASSERT_TRUE(ReplaceFileContents((dir / "history").string(), "read CDATA:W100\n", why)) << why;
    EXPECT_FALSE(fs::is_symlink(dir / "history"));
    EXPECT_EQ(Contents(dir / "history"), "read CDATA:W100\n");
    EXPECT_EQ(Contents(target), "keep me");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::remove_all(dir);
}
#endif
