// The slcan line codec and setting, as tables: what each line from a device
// becomes, what each frame is written as, how a byte stream is cut into
// lines, and which settings are refused with which reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/slcan/slcan_codec.h"
#include "adapters/slcan/slcan_setting.h"
#include "tests/adapters/slcan/test_frames.h"

namespace {

// The kind is compared for every row. The frame is left empty for the other kinds and is not
// looked at there.
struct LineCase {
    const char *line;
    SlcanLineKind kind;
    CanMsg frame;  // for SLCAN_LINE_FRAME
};

// A line is a type letter, the identifier (three hex digits after t and r, eight after T and R),
// one length digit and two hex digits per byte. So "t1232AABB" is identifier 123, length 2, bytes
// AA BB. Exactly four more hex digits are taken as a timestamp and left out of the frame, as in
// "t1232AABB1A2F", while two more, as in "t1232AABBCC", make the line garbage.
TEST(SlcanCodec, LinesFromTheDevice) {
    const LineCase cases[] = {
        {"t1232AABB", SLCAN_LINE_FRAME, Frame(0x123, false, false, {0xAA, 0xBB})},
        {"t7FF0", SLCAN_LINE_FRAME, Frame(0x7FF, false, false, {})},
        {"t00081122334455667788", SLCAN_LINE_FRAME, Frame(0, false, false, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})},
        {"t1232aabb", SLCAN_LINE_FRAME, Frame(0x123, false, false, {0xAA, 0xBB})},
        {"T1FFFFFFF10F", SLCAN_LINE_FRAME, Frame(0x1FFFFFFF, true, false, {0x0F})},
        {"r1238", SLCAN_LINE_FRAME, Frame(0x123, false, true, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"R18DAF1100", SLCAN_LINE_FRAME, Frame(0x18DAF110, true, true, {})},
        // With the device's timestamp (Z1).
        {"t1232AABB1A2F", SLCAN_LINE_FRAME, Frame(0x123, false, false, {0xAA, 0xBB})},
        {"r12301234", SLCAN_LINE_FRAME, Frame(0x123, false, true, {})},
        // Remote frames with a placeholder digit pair per requested byte, as
        // can-utils' slcanpty writes them; with or without a timestamp.
        {"r1233000000", SLCAN_LINE_FRAME, Frame(0x123, false, true, {0, 0, 0})},
        {"R0000000180000000000000000", SLCAN_LINE_FRAME, Frame(1, true, true, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"r123100ABCD", SLCAN_LINE_FRAME, Frame(0x123, false, true, {0})},
        {"T000001000EA60", SLCAN_LINE_FRAME, Frame(0x100, true, false, {})},
        {"", SLCAN_LINE_OK, {}},
        {"z", SLCAN_LINE_TX_ACK, {}},
        {"Z", SLCAN_LINE_TX_ACK, {}},
        // Not frames: wrong lengths, identifiers out of range, lengths above
        // 8 (CAN FD's), non-hex, other answers, noise.
        {"t1232AAB", SLCAN_LINE_GARBAGE, {}},
        {"t1232AABBCC", SLCAN_LINE_GARBAGE, {}},
        {"t8000", SLCAN_LINE_GARBAGE, {}},
        {"T200000000", SLCAN_LINE_GARBAGE, {}},
        {"t1239112233445566778899", SLCAN_LINE_GARBAGE, {}},
        {"t123F", SLCAN_LINE_GARBAGE, {}},
        {"t12G0", SLCAN_LINE_GARBAGE, {}},
        {"t1232AAXX", SLCAN_LINE_GARBAGE, {}},
        {"t1232AABB1A2G", SLCAN_LINE_GARBAGE, {}},
        {"t12", SLCAN_LINE_GARBAGE, {}},
        {"r1232AABBCC", SLCAN_LINE_GARBAGE, {}},
        {"r1233000", SLCAN_LINE_GARBAGE, {}},
        {"r12330000XX", SLCAN_LINE_GARBAGE, {}},
        {"d1232AABB", SLCAN_LINE_GARBAGE, {}},
        {"V1013", SLCAN_LINE_GARBAGE, {}},
        {"zz", SLCAN_LINE_GARBAGE, {}},
        {"\x01\xff", SLCAN_LINE_GARBAGE, {}},
    };
    for (const LineCase &c : cases) {
        CanMsg m{};
        // No row expects this identifier, so a decoder that reports a frame without storing its
        // identifier fails here.
        m.Id = 0xDEAD;
        const std::string line(c.line);
        EXPECT_EQ(SlcanDecodeLine(line.data(), line.size(), &m), c.kind) << line;
        // For acknowledgements and garbage only the kind is checked, so these rows promise nothing
        // about what the decoder leaves in m.
        if (c.kind != SLCAN_LINE_FRAME) continue;
        EXPECT_EQ(m.Id, c.frame.Id) << line;
        EXPECT_EQ(m.Extended, c.frame.Extended) << line;
        EXPECT_EQ(m.Remote, c.frame.Remote) << line;
        EXPECT_EQ(m.Len, c.frame.Len) << line;
        // A remote frame carries no data, whatever its length says.
        const CanMsg none{};
        // All eight bytes are compared, not just the first Len, so a stray value written past the
        // length is caught too. For "r1233000000" the length is 3 and the data must still be all
        // zero.
        EXPECT_EQ(0, memcmp(m.Data, c.frame.Remote ? none.Data : c.frame.Data, 8)) << line;
    }
}

// Each frame is compared with its exact text, upper-case hex and closing CR included, and is then
// decoded again. The round trip leaves out the data bytes, because the text comparison has covered
// them already.
TEST(SlcanCodec, FramesAreWrittenAsDevicesReadThem) {
    struct Case {
        CanMsg frame;
        const char *line;
    } cases[] = {
        {Frame(0x123, false, false, {0xAA, 0x0B}), "t1232AA0B\r"},
        {Frame(0x7FF, false, false, {}), "t7FF0\r"},
        {Frame(0x1FFFFFFF, true, false, {1, 2, 3, 4, 5, 6, 7, 8}), "T1FFFFFFF80102030405060708\r"},
        {Frame(0x5, false, true, {0, 0, 0, 0}), "r0054\r"},
        {Frame(0x18DAF110, true, true, {}), "R18DAF1100\r"},
        // Not frames: an identifier too wide for its format, more than 8 bytes.
        {Frame(0x800, false, false, {}), ""},
        {Frame(0x20000000, true, false, {}), ""},
        {[] { CanMsg m = Frame(0x1, false, false, {}); m.Len = 9; return m; }(), ""},
    };
    for (const Case &c : cases) {
        // The longest row needs 27 characters: T, eight identifier digits, the length digit,
        // sixteen data digits and the CR. SLCAN_FRAME_TEXT must not be smaller than that.
        char out[SLCAN_FRAME_TEXT];
        const size_t n = SlcanEncodeFrame(&c.frame, out);
        // The string is built from the returned length, so the encoder need not end its text with
        // a NUL. An empty expected line means that it must return 0.
        EXPECT_EQ(std::string(out, n), c.line);
        // A refused frame has no text to decode, and n - 1 would wrap round to a huge size.
        if (n == 0) continue;
        CanMsg back{};
        // The decoder takes a line without its terminator, so the CR is cut off with n - 1.
        ASSERT_EQ(SlcanDecodeLine(out, n - 1, &back), SLCAN_LINE_FRAME) << c.line;
        EXPECT_EQ(back.Id, c.frame.Id);
        EXPECT_EQ(back.Len, c.frame.Len);
        EXPECT_EQ(back.Extended, c.frame.Extended);
        EXPECT_EQ(back.Remote, c.frame.Remote);
    }
}

// The code of a rate is its position in this table, in kbit/s: 500 is code 6 and 1000 is code 8.
// Both directions are checked, so the two functions cannot drift apart.
TEST(SlcanCodec, BitRateCodes) {
    const uint32_t rates[] = {10, 20, 50, 100, 125, 250, 500, 800, 1000};
    for (int code = 0; code < 9; code++) {
        EXPECT_EQ(SlcanBitrateCode(rates[code]), code);
        EXPECT_EQ(SlcanBitrateOfCode(code), rates[code]);
    }
    // Only exact rates have a code: nothing is rounded to a neighbour, and 125000 is not
    // understood as 125 kbit/s given in bit/s. Since 0 has no code either, it can stand for "no
    // such code" in the other direction.
    for (uint32_t other : {0u, 1u, 33u, 83u, 750u, 1001u, 125000u}) EXPECT_EQ(SlcanBitrateCode(other), -1) << other;
    EXPECT_EQ(SlcanBitrateOfCode(9), 0u);
    EXPECT_EQ(SlcanBitrateOfCode(-1), 0u);
}

struct Seen {
    std::vector<std::string> lines;
};

// Called by the reader for each finished line, with ctx pointing to the Seen of the running case.
// The text is copied by its length, and a line ended by BEL gets a prefix, so a lone BEL shows up
// as "BEL:" and an empty CR line as "".
void Collect(void *ctx, const char *line, size_t len, bool bel) {
    static_cast<Seen *>(ctx)->lines.push_back((bel ? "BEL:" : "") + std::string(line, len));
}

// Chunk borders must not matter: "t12" followed by "30\r" gives one line, t1230. BEL ends a line
// just as CR does, also one that is being dropped, which is why two long runs separated by BEL
// count as 2. A line of exactly SLCAN_LINE_MAX characters still comes through, and one character
// more drops it.
TEST(SlcanCodec, StreamIsCutIntoBoundedLines) {
    const std::string longLine(100, 'A');
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        uint32_t dropped;
    } cases[] = {
        {{"t1230\rz\r\r"}, {"t1230", "z", ""}, 0},
        {{"t12", "30\r", "\a"}, {"t1230", "BEL:"}, 0},
        // CR LF endings: the LF is not part of the next line.
        {{"t1230\r\nt4560\r\n"}, {"t1230", "t4560"}, 0},
        // A line longer than any slcan line is dropped up to its end, the
        // next one comes through, and the count says so.
        {{longLine, longLine, "\rt1230\r"}, {"t1230"}, 1},
        {{longLine + "\a" + longLine + "\r"}, {}, 2},
        {{std::string(SLCAN_LINE_MAX, 'B') + "\r"}, {std::string(SLCAN_LINE_MAX, 'B')}, 0},
        {{std::string(SLCAN_LINE_MAX + 1, 'B') + "\r"}, {}, 1},
    };
    for (const Case &c : cases) {
        // A zeroed reader is the starting state. One reader takes all chunks of a case, since it
        // has to carry an unfinished line and the dropped count from one call to the next.
        SlcanLineReader r{};
        Seen seen;
        for (const std::string &chunk : c.chunks)
            SlcanReaderFeed(&r, reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size(), Collect, &seen);
        EXPECT_EQ(seen.lines, c.lines);
        EXPECT_EQ(r.dropped, c.dropped);
    }
}

// A setting fills either device or host and tcpPort, and the unused part stays empty or 0. Without
// a serial option the baud rate is 115200, for TCP ports as well. Port 65535 is the highest
// accepted; 65536 is among the refusals below.
TEST(SlcanSetting, PortsAndOptions) {
    struct Case {
        const char *text;
        const char *device;
        const char *host;
        uint16_t tcpPort;
        uint32_t baud;
    } cases[] = {
        {"COM5", "COM5", "", 0, 115200},
        {"/dev/ttyACM0,serial=921600", "/dev/ttyACM0", "", 0, 921600},
        {"\\\\.\\COM12", "\\\\.\\COM12", "", 0, 115200},
        {"tcp:127.0.0.1:5000", "", "127.0.0.1", 5000, 115200},
        {"tcp:can-bridge.local:65535,serial=9600", "", "can-bridge.local", 65535, 9600},
    };
    for (const Case &c : cases) {
        SlcanSetting s;
        char reason[256] = "";
        ASSERT_EQ(SlcanParseSetting(c.text, &s, reason, sizeof reason), 1) << c.text << ": " << reason;
        EXPECT_STREQ(s.port.device, c.device);
        EXPECT_STREQ(s.port.host, c.host);
        EXPECT_EQ(s.port.tcpPort, c.tcpPort);
        EXPECT_EQ(s.serialBaud, c.baud);
    }
}

// Only a part of each reason is matched: the form that the user should have written. An unknown
// option such as bitrate=500 gets the serial=BAUD reason too, and 99999999999, which does not fit
// in 32 bits, must be refused and not wrapped to some other rate.
TEST(SlcanSetting, RefusedWithTheirReason) {
    struct Case {
        const char *text;
        const char *reasonPart;
    } cases[] = {
        {"", "no port given"},
        {",serial=115200", "no port given"},
        {"COM5,serial=", "serial=BAUD"},
        {"COM5,serial=0", "serial=BAUD"},
        {"COM5,serial=fast", "serial=BAUD"},
        {"COM5,serial=99999999999", "serial=BAUD"},
        {"COM5,bitrate=500", "serial=BAUD"},
        {"tcp:", "tcp:HOST:PORT"},
        {"tcp:localhost", "tcp:HOST:PORT"},
        {"tcp::5000", "tcp:HOST:PORT"},
        {"tcp:localhost:", "tcp:HOST:PORT"},
        {"tcp:localhost:0", "tcp:HOST:PORT"},
        {"tcp:localhost:65536", "tcp:HOST:PORT"},
        {"tcp:localhost:50x0", "tcp:HOST:PORT"},
    };
    for (const Case &c : cases) {
        SlcanSetting s;
        char reason[256] = "";
        EXPECT_EQ(SlcanParseSetting(c.text, &s, reason, sizeof reason), 0) << c.text;
        EXPECT_NE(std::string(reason).find(c.reasonPart), std::string::npos) << c.text << ": " << reason;
    }
    // An overlong name must be refused, not cut to fit. It is also longer than the reason buffer,
    // so the words "too long" have to survive even if the message quotes the name.
    const std::string longName(300, 'x');
    SlcanSetting s;
    char reason[256] = "";
    EXPECT_EQ(SlcanParseSetting(longName.c_str(), &s, reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find("too long"), std::string::npos) << reason;
}

}  // namespace
