// What a session prints for scripts and people: word views, the text, JSON
// and CSV forms of a command's outcome and of a live frame, and the live
// trace's candump filters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/hmihost/frames.h"
#include "tools/hmihost/trace/frame_filter.h"
#include "tools/hmihost/commands/report.h"
#include "tools/hmihost/commands/word_view.h"

using namespace hmihost;

namespace {

// Gives one text per value, not per word: a 32-bit view of three words returns two.
std::vector<std::string> Texts(const std::vector<uint16_t> &w, WordView v) {
    std::vector<std::string> out;
    for (const WordValue &x : ViewWords(w, v)) out.push_back(x.text);
    return out;
}

// Builds the outcome of a read. The count stays 3 whatever number of words is passed, so a test
// that needs another count sets it itself. The fixed 20.5 ms turns up again in the JSON and CSV
// expectations.
Outcome Read(int32_t result, std::vector<uint16_t> words) {
    Outcome o;
    o.command = "read";
    o.address = "CDATA:W400";
    o.count = 3;
    o.hasResult = true;
    o.result = result;
    o.words = std::move(words);
    o.ms = 20.5;
    return o;
}

}  // namespace

TEST(WordView, EveryViewOfTheSameWords) {
    // 0xFFFE 0x0001: -2 as a signed word; as a pair 0x0001FFFE with the first
    // word low, 0xFFFE0001 with it high. The odd third word stays a word.
    const std::vector<uint16_t> w = {0xFFFE, 0x0001, 0x8000};
    struct Case { const char *name; std::vector<std::string> want; };
    // As a pair, 0x0001FFFE is 65536 + 65534 = 131070, positive even when signed. Swapped,
    // 0xFFFE0001 is 4294836225 unsigned and 4294836225 - 4294967296 = -131071 signed.
    const Case cases[] = {
        {"both", {"0xFFFE (65534)", "0x0001 (1)", "0x8000 (32768)"}},
        {"unsigned", {"65534", "1", "32768"}},
        {"signed", {"-2", "1", "-32768"}},
        {"hex", {"0xFFFE", "0x0001", "0x8000"}},
        {"u32", {"131070", "32768"}},
        {"s32", {"131070", "32768"}},
        {"u32swap", {"4294836225", "32768"}},
        {"s32swap", {"-131071", "32768"}},
    };
    for (const Case &c : cases) {
        WordView v;
        ASSERT_TRUE(ParseWordView(c.name, v)) << c.name;
        // The name must survive the way there and back, from text to view to text.
        EXPECT_STREQ(WordViewName(v), c.name);
        EXPECT_EQ(Texts(w, v), c.want) << c.name;
    }
    // The pair is 0x80000000, the smallest 32-bit signed value, whose positive counterpart does
    // not fit the type.
    EXPECT_EQ(Texts({0x0000, 0x8000}, WordView::S32), std::vector<std::string>{"-2147483648"});
    WordView v;
    EXPECT_FALSE(ParseWordView("float", v));
}

TEST(Report, TextKeepsTheDemoFormAndAFailedReadShowsNoValues) {
    Report r(OutputFormat::Text, WordView::Both);
    // The second argument is the time of the command, which the text form leaves out.
    EXPECT_EQ(r.Command(Read(1, {100, 200, 300}), 1), "read  CDATA:W400 [3]  -> 1 ok:  0x0064 (100), 0x00C8 (200), 0x012C (300)");
    EXPECT_EQ(r.Command(Read(0, {}), 1), "read  CDATA:W400 [3]  -> 0 failed");
    Outcome w = Read(1, {0x05DC});
    w.command = "write";
    // For a write the words are what was sent, so they stand before the arrow, and the count of 3
    // is not shown.
    w.isWrite = true;
    EXPECT_EQ(r.Command(w, 1), "write CDATA:W400 0x05DC (1500)  -> 1 ok");
    Outcome send;
    send.command = "send";
    // A command without an address shows its frame in that place.
    send.frame = "601#40002000";
    send.hasResult = true;
    send.result = 1;
    EXPECT_EQ(r.Command(send, 1), "send  601#40002000  -> 1 ok");
    // The new view holds for later commands of the same report, including the one with a note
    // below.
    r.SetView(WordView::Signed);
    EXPECT_EQ(r.Command(Read(1, {0xFFFF, 2, 3}), 1), "read  CDATA:W400 [3]  -> 1 ok:  -1, 2, 3");
    EXPECT_EQ(r.Header(), "");
    Outcome noted = Read(1, {0});
    // A count of 1 is not printed, so the "[3]" seen above disappears.
    noted.count = 1;
    noted.notes = {"no definition covers CDATA:W400"};
    EXPECT_EQ(r.Command(noted, 1), "read  CDATA:W400  -> 1 ok:  0\n  note: no definition covers CDATA:W400");
}

TEST(Report, JsonHoldsOneObjectPerCommandAndPerFrame) {
    Report r(OutputFormat::Json, WordView::S32);
    auto j = nlohmann::json::parse(r.Command(Read(1, {0xFFFE, 0xFFFF, 7}), 1.25));
    EXPECT_EQ(j["command"], "read");
    EXPECT_EQ(j["address"], "CDATA:W400");
    EXPECT_EQ(j["count"], 3);
    EXPECT_EQ(j["result"], 1);
    EXPECT_EQ(j["ok"], true);
    EXPECT_DOUBLE_EQ(j["ms"].get<double>(), 20.5);
    EXPECT_DOUBLE_EQ(j["time"].get<double>(), 1.25);
    // `words` keeps the raw 16-bit numbers whatever the view; `values` follows the view. Here
    // 0xFFFE and 0xFFFF pair up to 0xFFFFFFFE, which is -2, and the odd 7 stays alone.
    EXPECT_EQ(j["words"], nlohmann::json({65534, 65535, 7}));
    EXPECT_EQ(j["values"], nlohmann::json({-2, 7}));

    auto failed = nlohmann::json::parse(r.Command(Read(0, {}), 2));
    EXPECT_EQ(failed["ok"], false);
    // The field is present but empty after a failure, so a script can read it without asking
    // first.
    EXPECT_TRUE(failed["words"].empty());

    r.SetView(WordView::Hex);
    // Hexadecimal values are JSON strings, as JSON has no such number form.
    EXPECT_EQ(nlohmann::json::parse(r.Command(Read(1, {0x00AB}), 1))["values"], nlohmann::json({"0x00AB"}));

    // Text from the user that is not UTF-8 does not break the line.
    Outcome odd = Read(1, {1});
    // The byte FF never occurs in UTF-8, and the JSON library throws on such text by default when
    // it writes it out.
    odd.address = "CDATA:W\xff";
    EXPECT_TRUE(nlohmann::json::accept(r.Command(odd, 1)));

    Outcome noted = Read(1, {1});
    noted.notes = {"first", "second"};
    EXPECT_EQ(nlohmann::json::parse(r.Command(noted, 1))["notes"], nlohmann::json({"first", "second"}));
    // CSV has one column for notes, so they are joined with "; " in the last one, while JSON keeps
    // them as an array.
    EXPECT_EQ(Report(OutputFormat::Csv, WordView::Both).Command(noted, 1), "1.0,read,CDATA:W400,3,1,20.5,1,,,first; second");

    // Frame times come in microseconds and are printed in seconds: 1500000 becomes 1.5. The last
    // argument is the direction, true for T and false for R.
    auto f = nlohmann::json::parse(r.Frame(1500000, F("18DAF110#0150"), false));
    EXPECT_EQ(f["frame"], "18DAF110#0150");
    EXPECT_EQ(f["direction"], "R");
    EXPECT_EQ(f["id"], 0x18DAF110);
    EXPECT_EQ(f["extended"], true);
    EXPECT_EQ(f["remote"], false);
    EXPECT_EQ(f["length"], 2);
    EXPECT_EQ(f["data"], "0150");
    EXPECT_DOUBLE_EQ(f["time"].get<double>(), 1.5);
    auto remote = nlohmann::json::parse(r.Frame(0, F("601#R2"), true));
    EXPECT_EQ(remote["direction"], "T");
    EXPECT_EQ(remote["remote"], true);
    // A remote frame keeps the length it states although it carries no data.
    EXPECT_EQ(remote["length"], 2);
    EXPECT_EQ(remote["data"], "");
}

TEST(Report, CsvRowsFollowTheHeader) {
    Report r(OutputFormat::Csv, WordView::Both);
    EXPECT_EQ(r.Header(), "time,command,address,count,result,ms,words,frame,direction,text");
    // The words share one column, separated by blanks, so the row keeps its ten columns for any
    // number of words. They are plain decimals even though the view is Both.
    EXPECT_EQ(r.Command(Read(1, {100, 200, 300}), 1.5), "1.5,read,CDATA:W400,3,1,20.5,100 200 300,,,");
    EXPECT_EQ(r.Command(Read(0, {}), 1.5), "1.5,read,CDATA:W400,3,0,20.5,,,,");
    EXPECT_EQ(r.Frame(2000000, F("601#4000"), true), "2.0,frame,,,,,,601#4000,T,");
    // No result is set here, so count, result and ms stay empty instead of showing zeros.
    Outcome note;
    note.command = "check";
    // A comma, quote or line break puts the field in quotes and doubles the quotes inside. Such a
    // row spans two lines, so a reader must not split the output at line ends alone.
    note.text = "a, \"quoted\"\nline";
    EXPECT_EQ(r.Command(note, 0), "0.0,check,,,,,,,,\"a, \"\"quoted\"\"\nline\"");
}

TEST(FrameFilter, CandumpIdMaskSemantics) {
    struct Case { const char *filters; const char *frame; bool shown; };
    // With ':' a frame is shown when it equals the identifier in the bits of the mask: 18F & 7F0
    // is 180 and passes, 190 & 7F0 is 190 and does not. '~' turns the answer round. Above the 29
    // identifier bits, 0x80000000 in the mask compares the extended flag and 0x40000000 the remote
    // flag.
    const Case cases[] = {
        {"181:7FF", "181#00", true},
        {"181:7FF", "182#00", false},
        {"181:7FF,601:7FF", "601#00", true},
        {"180:7F0", "18F#00", true},
        {"180:7F0", "190#00", false},
        {"181~7FF", "181#00", false},     // all but 181
        {"181~7FF", "581#00", true},
        {"181:7FF", "00000181#00", true},  // the mask leaves out the extended flag
        {"00000181:9FFFFFFF", "00000181#00", true},
        {"00000181:9FFFFFFF", "181#00", false},
        {"601:400007FF", "601#R", false},  // the mask takes the remote flag
        {"601:400007FF", "601#00", true},
        {"18DAF110:1FFFFFFF", "18DAF110#01", true},
    };
    for (const Case &c : cases) {
        std::vector<FrameFilter> f;
        std::string err;
        ASSERT_TRUE(ParseFilters(c.filters, f, err)) << c.filters << ": " << err;
        EXPECT_EQ(FiltersPass(f, F(c.frame)), c.shown) << c.filters << " on " << c.frame;
    }
    // No filters means that frames pass, not that they are held back.
    EXPECT_TRUE(FiltersPass({}, F("123#")));
    std::vector<FrameFilter> f;
    std::string err;
    ASSERT_TRUE(ParseFilters("181:7ff,18DAF110~1FFFFFFF", f, err));
    EXPECT_EQ(FormatFilters(f), "181:7FF,18DAF110~1FFFFFFF");
    // A list with a bad part is refused as a whole: the trailing comma leaves an empty filter, and
    // 123456789 has more than eight digits.
    for (const char *bad : {"", "181", "181:", "181:7FF,", "xyz:7FF", "181:7FF:1", "123456789:7FF"}) {
        EXPECT_FALSE(ParseFilters(bad, f, err)) << bad;
        EXPECT_NE(err.find("ID:MASK"), std::string::npos) << bad << ": " << err;
    }
}
