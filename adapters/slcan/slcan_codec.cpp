#include "adapters/slcan/slcan_codec.h"

#include <cstring>

namespace {

const char kHex[] = "0123456789ABCDEF";

// Bit rates of the S commands, in kbit/s, by digit. S9 (83.3k in some
// firmware) is left out: it is not a rate the channel configuration can name.
const uint32_t kBitrates[] = {10, 20, 50, 100, 125, 250, 500, 800, 1000};

struct FrameFormat {
    char     letter;
    int      idDigits;
    uint32_t idMax;
    uint8_t  extended;
    uint8_t  remote;
};

const FrameFormat kFormats[] = {
    {'t', 3, 0x7FF, 0, 0},
    {'T', 8, 0x1FFFFFFF, 1, 0},
    {'r', 3, 0x7FF, 0, 1},
    {'R', 8, 0x1FFFFFFF, 1, 1},
};

const FrameFormat *FormatOf(char letter) {
    for (const FrameFormat &f : kFormats)
        if (f.letter == letter) return &f;
    return nullptr;
}

const FrameFormat *FormatFor(const CanMsg *msg) {
    for (const FrameFormat &f : kFormats)
        if (f.extended == (msg->Extended != 0) && f.remote == (msg->Remote != 0)) return &f;
    return nullptr;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads `digits` hex digits; false on any other character.
bool ReadHex(const char *text, int digits, uint32_t *value) {
    uint32_t v = 0;
    for (int i = 0; i < digits; i++) {
        int d = HexValue(text[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

void WriteHex(char *out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = kHex[value & 0xF];
        value >>= 4;
    }
}

SlcanLineKind DecodeFrame(const FrameFormat &f, const char *line, size_t len, CanMsg *msg) {
    const size_t head = 1 + static_cast<size_t>(f.idDigits) + 1;
    if (len < head) return SLCAN_LINE_GARBAGE;
    uint32_t id;
    if (!ReadHex(line + 1, f.idDigits, &id) || id > f.idMax) return SLCAN_LINE_GARBAGE;
    const char lenDigit = line[head - 1];
    if (lenDigit < '0' || lenDigit > '8') return SLCAN_LINE_GARBAGE;
    const size_t dlc = static_cast<size_t>(lenDigit - '0');
    // Data digits, then an optional 4-digit timestamp; neither carries
    // anything of a remote frame, but both must be hex for a frame at all.
    // A remote frame has no data digits, or (as can-utils' slcanpty and some
    // firmware write it) a placeholder of 2 digits per requested byte.
    const size_t rest = len - head;
    size_t body = 2 * dlc;
    if (f.remote && rest != body && rest != body + 4) body = 0;
    if (rest != body && rest != body + 4) return SLCAN_LINE_GARBAGE;
    for (size_t i = head; i < len; i++)
        if (HexValue(line[i]) < 0) return SLCAN_LINE_GARBAGE;
    CanMsg m{};
    for (size_t i = 0; !f.remote && i < dlc; i++) {
        uint32_t b = 0;
        ReadHex(line + head + 2 * i, 2, &b);
        m.Data[i] = static_cast<uint8_t>(b);
    }
    m.Id = id;
    m.Extended = f.extended;
    m.Remote = f.remote;
    m.Len = static_cast<uint8_t>(dlc);
    *msg = m;
    return SLCAN_LINE_FRAME;
}

}  // namespace

size_t SlcanEncodeFrame(const CanMsg *msg, char *out) {
    const FrameFormat *f = FormatFor(msg);
    if (!f || msg->Len > 8 || msg->Id > f->idMax) return 0;
    size_t n = 0;
    out[n++] = f->letter;
    WriteHex(out + n, msg->Id, f->idDigits);
    n += static_cast<size_t>(f->idDigits);
    out[n++] = static_cast<char>('0' + msg->Len);
    if (!f->remote) {
        for (uint8_t i = 0; i < msg->Len; i++) {
            WriteHex(out + n, msg->Data[i], 2);
            n += 2;
        }
    }
    out[n++] = '\r';
    return n;
}

SlcanLineKind SlcanDecodeLine(const char *line, size_t len, CanMsg *msg) {
    if (len == 0) return SLCAN_LINE_OK;
    if (len == 1 && (line[0] == 'z' || line[0] == 'Z')) return SLCAN_LINE_TX_ACK;
    const FrameFormat *f = FormatOf(line[0]);
    return f ? DecodeFrame(*f, line, len, msg) : SLCAN_LINE_GARBAGE;
}

int SlcanBitrateCode(uint32_t kbps) {
    for (size_t i = 0; i < sizeof kBitrates / sizeof kBitrates[0]; i++)
        if (kBitrates[i] == kbps) return static_cast<int>(i);
    return -1;
}

uint32_t SlcanBitrateOfCode(int code) {
    if (code < 0 || code >= static_cast<int>(sizeof kBitrates / sizeof kBitrates[0])) return 0;
    return kBitrates[code];
}

void SlcanReaderReset(SlcanLineReader *r) {
    r->len = 0;
    r->overlong = false;
}

void SlcanReaderFeed(SlcanLineReader *r, const uint8_t *data, size_t n, SlcanLineFn fn, void *ctx) {
    for (size_t i = 0; i < n; i++) {
        const char c = static_cast<char>(data[i]);
        if (c == '\r' || c == '\a') {
            if (r->overlong)
                r->dropped++;
            else
                fn(ctx, r->text, r->len, c == '\a');
            SlcanReaderReset(r);
        } else if (r->overlong || (c == '\n' && r->len == 0)) {
            // Inside a line being dropped; or the LF of firmware that ends
            // its lines with CR LF, which starts nothing.
        } else if (r->len == SLCAN_LINE_MAX) {
            r->overlong = true;
        } else {
            r->text[r->len++] = c;
        }
    }
}
