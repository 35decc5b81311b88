/*
 * Checks the two parsers that turn user text into settings: ParseCommand for one line of a script
 * or prompt, ParseOptions for the program's argument list. Both fill a struct passed by reference,
 * return whether the input was accepted, and on refusal leave a reason in `err`. The accepting
 * tests compare the filled fields. The refusing ones look for a fragment of the reason, so the
 * wording around it may change. Several tests reuse one struct over many calls, so fields from an
 * earlier parse must not show through in a later one.
 */
#include <gtest/gtest.h>

#include "tools/hmihost/commands/command.h"
#include "tools/hmihost/options.h"

using namespace hmihost;

TEST(Command, ParsesEveryCommand) {
    Command c;
    std::string err;
    // A '#' after a blank starts a comment, so the count is the 3 before it. In `2#CDATA:W200`
    // below, the '#' stands inside a word and stays part of the address.
    ASSERT_TRUE(ParseCommand("read CDATA:W100 3  # three words", c, err)) << err;
    EXPECT_EQ(c.Is(), "read");
    EXPECT_EQ(c.address, "CDATA:W100");
    EXPECT_EQ(c.count, 3);
    ASSERT_TRUE(ParseCommand("write 2#CDATA:W200 0x1234 65535 0", c, err)) << err;
    EXPECT_EQ(c.address, "2#CDATA:W200");  // a station is not a comment
    // Hexadecimal and decimal values mix freely, and 65535 is the largest that fits. A write has
    // no count argument: `count` is the number of values.
    EXPECT_EQ(c.values, (std::vector<uint16_t>{0x1234, 65535, 0}));
    EXPECT_EQ(c.count, 3);
    ASSERT_TRUE(ParseCommand("watch CDATA:X12.3 2 every 50 times 4", c, err)) << err;
    EXPECT_EQ(c.Is(), "watch");
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(c.everyMs, 50u);
    EXPECT_EQ(c.times, 4);
    // Leaves out the count and `every`, so the defaults of 1 and 1000 ms must replace the 2 and 50
    // still in `c` from the line before.
    ASSERT_TRUE(ParseCommand("watch LAMP:X0 times 2", c, err)) << err;
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.everyMs, 1000u);
    ASSERT_TRUE(ParseCommand("sleep 250", c, err));
    EXPECT_EQ(c.sleepMs, 250u);
    // The first entry spells out std::pair because the element type cannot be deduced from bare
    // braces. An empty line or one with only a comment is accepted and gives an empty name, so it
    // is no error in a script.
    for (auto [text, is] : {std::pair{"stop", "stop"}, {"start", "start"}, {"help", "help"}, {"check", "check"},
                            {"quit", "quit"}, {"EXIT", "quit"}, {"live off", "live"}, {"  # note", ""}, {"", ""}}) {
        ASSERT_TRUE(ParseCommand(text, c, err)) << text;
        EXPECT_EQ(c.Is(), is) << text;
    }
    ASSERT_TRUE(ParseCommand("watch CDATA:W1 every 100 forever", c, err)) << err;
    // `forever` is held as a very large count. At 100 ms a read, a million reads already last more
    // than 27 hours.
    EXPECT_GT(c.times, 1000000);
}

TEST(Command, RefusesBadLinesWithAReason) {
    struct Case { const char *text; const char *says; };
    // The numbers sit just past the limits: 0 is below the smallest count, while 65536 and 0x10000
    // are the same value, one more than 16 bits hold. `12abc` and `0x` show that a number must be
    // complete and use up its whole word.
    const Case cases[] = {
        {"fetch CDATA:W1", "unknown command 'fetch'"},
        {"read", "needs an address"},
        {"read CDATA:W1 0", "from 1 to 4096"},
        {"read CDATA:W1 -2", "from 1 to 4096"},
        {"read CDATA:W1 2 3", "too many arguments"},
        {"write CDATA:W1", "at least one value"},
        {"write CDATA:W1 65536", "not a 16-bit number"},
        {"write CDATA:W1 0x10000", "not a 16-bit number"},
        {"write CDATA:W1 -1", "not a 16-bit number"},
        {"write CDATA:W1 12abc", "not a 16-bit number"},
        {"write CDATA:W1 0x", "not a 16-bit number"},
        {"watch CDATA:W1 every", "needs a number"},
        {"watch CDATA:W1 2 often 5", "unexpected 'often'"},
        {"sleep", "needs a number"},
        {"sleep soon", "not a number of milliseconds"},
        {"quit now", "too many arguments"},
    };
    for (const Case &c : cases) {
        // A fresh command and reason for each case, so a reason left by the previous line cannot
        // satisfy the check.
        Command cmd;
        std::string err;
        EXPECT_FALSE(ParseCommand(c.text, cmd, err)) << c.text;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.text << " gave: " << err;
    }
}

TEST(Options, ReadsTheCommandLine) {
    Options o;
    std::string err;
    // Long and short option names are mixed. The "-" after --trace is that option's value and not
    // the script; the bare word at the end is the script. Repeated -c options keep their order.
    ASSERT_TRUE(ParseOptions({"--dir", "ex/", "-p", "CAN2", "-b", "500000", "-s", "3", "-o", "2", "--sim",
                              "a.sim", "--trace", "-", "-c", "read CDATA:W1", "-c", "quit", "s.txt"},
                             o, err))
        << err;
    EXPECT_EQ(o.session.host.protocolDir, "ex/");
    EXPECT_EQ(o.session.host.portName, "CAN2");
    EXPECT_EQ(o.session.host.baudRate, 500000);
    EXPECT_EQ(o.session.host.station, 3);
    EXPECT_EQ(o.session.host.openSet, 2);
    EXPECT_EQ(o.session.simPath, "a.sim");
    EXPECT_EQ(o.session.tracePaths, std::vector<std::string>{"-"});
    EXPECT_EQ(o.commands, (std::vector<std::string>{"read CDATA:W1", "quit"}));
    EXPECT_EQ(o.script, "s.txt");
}

TEST(Options, UsageErrors) {
    struct Case { std::vector<std::string> args; const char *says; };
    // After the first two cases each list names a directory, so that the reason found is the one
    // under test and not the missing directory. 256 is the first station out of range.
    const Case cases[] = {
        {{}, "no protocol directory"},
        {{"--dir"}, "needs a value"},
        {{"--dir", "x/", "--baud", "fast"}, "needs a number"},
        {{"--dir", "x/", "--station", "256"}, "from 0 to 255"},
        {{"--dir", "x/", "--colour"}, "unknown option"},
        {{"--dir", "x/", "a", "b"}, "more than one script"},
    };
    for (const Case &c : cases) {
        Options o;
        std::string err;
        EXPECT_FALSE(ParseOptions(c.args, o, err));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST(Command, NamesInAnyCaseAndTheFrameAndSettingCommands) {
    Command c;
    std::string err;
    ASSERT_TRUE(ParseCommand("READ CDATA:W100 2", c, err)) << err;
    EXPECT_EQ(c.Is(), "read");
    // The stored name is in lower case however it was typed, so later comparisons need only one
    // spelling.
    EXPECT_EQ(c.name, "read");
    ASSERT_TRUE(ParseCommand("Watch CDATA:W1 EVERY 50 Times 2", c, err)) << err;
    EXPECT_EQ(c.everyMs, 50u);
    EXPECT_EQ(c.times, 2);
    ASSERT_TRUE(ParseCommand("send 601#40.00.20.00", c, err)) << err;
    EXPECT_EQ(c.Is(), "send");
    // The dots only separate bytes on input and are gone when the frame is written out again.
    EXPECT_EQ(FormatFrame(c.frame), "601#40002000");
    ASSERT_TRUE(ParseCommand("INJECT 18FF0001#R", c, err)) << err;
    EXPECT_EQ(c.Is(), "inject");
    // Eight identifier digits make the frame extended and the R makes it a remote one.
    EXPECT_TRUE(c.frame.ext && c.frame.rtr);
    ASSERT_TRUE(ParseCommand("filter 181:7FF,601:7FF", c, err)) << err;
    // `hasSetting` tells apart two cases that both have no filters: `filter OFF` clears them,
    // while a bare `filter` sets nothing.
    EXPECT_TRUE(c.hasSetting);
    EXPECT_EQ(FormatFilters(c.filters), "181:7FF,601:7FF");
    ASSERT_TRUE(ParseCommand("filter OFF", c, err)) << err;
    EXPECT_TRUE(c.hasSetting && c.filters.empty());
    ASSERT_TRUE(ParseCommand("filter", c, err)) << err;
    EXPECT_FALSE(c.hasSetting);
    ASSERT_TRUE(ParseCommand("words S32", c, err)) << err;
    EXPECT_EQ(c.view, WordView::S32);

    struct Case { const char *text; const char *says; };
    // `601#4.000` has its dot after half a byte, and `8000` has four identifier digits, one more
    // than the standard form takes.
    const Case cases[] = {
        {"send", "needs one frame"},
        {"send 601#40 602#41", "needs one frame"},
        {"send 601#4.000", "'.' inside a data byte"},
        {"inject 601#..", "only in the frame a rule matches"},
        {"send 8000#00", "3 hex digits"},
        {"filter 181", "ID:MASK"},
        {"words float", "not one of both, unsigned"},
        {"words hex signed", "too many arguments"},
        {"live maybe", "takes on or off"},
    };
    for (const Case &k : cases) {
        EXPECT_FALSE(ParseCommand(k.text, c, err)) << k.text;
        EXPECT_NE(err.find(k.says), std::string::npos) << k.text << " gave: " << err;
    }
}

TEST(Options, FormatsViewsFiltersTracesAndVersion) {
    Options o;
    std::string err;
    // Each --trace adds a path instead of replacing the one before. The last "-" follows no option
    // that takes a value, so it is the script.
    ASSERT_TRUE(ParseOptions({"--dir", "ex/", "--format", "json", "--words", "u32swap", "--filter", "181~7FF",
                              "--trace", "-", "--trace", "bus.pcapng", "-"},
                             o, err))
        << err;
    EXPECT_EQ(o.session.format, OutputFormat::Json);
    EXPECT_EQ(o.session.words, WordView::U32Swap);
    EXPECT_EQ(FormatFilters(o.session.filters), "181~7FF");
    EXPECT_EQ(o.session.tracePaths, (std::vector<std::string>{"-", "bus.pcapng"}));
    EXPECT_EQ(o.script, "-");  // the script on standard input
    ASSERT_TRUE(ParseOptions({"--version"}, o, err)) << err;
    EXPECT_TRUE(o.version);
    // With position 0, rfind can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(VersionText().rfind("hmihost ", 0), 0u);

    struct Case { std::vector<std::string> args; const char *says; };
    const Case cases[] = {
        {{"--dir", "x/", "--format", "xml"}, "text, json or csv"},
        {{"--dir", "x/", "--words", "float"}, "--words takes one of"},
        {{"--dir", "x/", "--filter", "181"}, "ID:MASK"},
        {{"--dir", "x/", "--trace"}, "needs a value"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(ParseOptions(c.args, o, err));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}
