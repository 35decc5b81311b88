/*
 * Translates between CAN frames and their text form, identifier, '#' and data, and applies
 * simulation rules written in that form. Parsing first drops separating dots, then reads the
 * identifier and the remote or data part into a FrameText, whose bytes may be fixed values,
 * wildcards or copies of request bytes. FrameMatches compares such a pattern with a frame, and
 * BuildFrame turns one into a frame, drawing copied bytes from the request. The formatters write
 * the same notation back.
 */
#include "tools/hmihost/bus/can_frame_text.h"

#include <cstring>

namespace hmihost {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Data bytes past the length don't count, and for remote frames the data isn't compared at all,
// though the length still is.
bool operator==(const CanFrame &a, const CanFrame &b) {
    return a.id == b.id && a.ext == b.ext && a.rtr == b.rtr && a.len == b.len &&
           std::memcmp(a.data, b.data, a.rtr ? 0 : a.len) == 0;
}

namespace {

// Joins message pieces; spares the optimiser's false alarms about
// "literal" + std::string temporaries.
std::string Msg(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s.append(p.data(), p.size());
    return s;
}

// The number of digits, not the value, chooses the frame type: "601" is standard, "00000601"
// extended with the same number. Eight hex digits fill 32 bits exactly, so id can't overflow
// before the range test, which refuses "800" and "20000000".
bool ParseId(std::string_view s, FrameText &out, std::string &err) {
    if (s.size() != 3 && s.size() != 8) {
        err = Msg({"identifier '", s, "' must have 3 hex digits (standard) or 8 (extended)"});
        return false;
    }
    uint32_t id = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) {
            err = Msg({"identifier '", s, "' is not hexadecimal"});
            return false;
        }
        id = id * 16 + static_cast<uint32_t>(d);
    }
    out.ext = s.size() == 8;
    if ((!out.ext && id > 0x7FF) || (out.ext && id > 0x1FFFFFFF)) {
        err = Msg({"identifier '", s, (out.ext ? "' exceeds 29 bits" : "' exceeds 0x7FF")});
        return false;
    }
    out.id = id;
    return true;
}

// Expects s to begin with the R. A bare "R" leaves rtrLen at its default, "R8" sets 8, and "R9" or
// "R10" is refused.
bool ParseRemote(std::string_view s, FrameText &out, std::string &err) {
    out.rtr = true;
    if (s.size() == 1) return true;
    int d = s.size() == 2 ? HexDigit(s[1]) : -1;
    if (d < 0 || d > 8) {
        err = Msg({"remote frame length in '", s, "' must be one digit 0 to 8"});
        return false;
    }
    out.rtrLen = static_cast<uint8_t>(d);
    return true;
}

// The pair must have exactly two characters, which the caller ensures by checking for an even
// length. The two special forms are tested before the hex digits, so that a misplaced one gets its
// own message.
bool ParseByte(std::string_view pair, FrameTextByte &b, std::string &err, bool allowAny, bool allowCopy) {
    if (pair == "..") {
        if (!allowAny) {
            err = "'..' (any byte) is allowed only in the frame a rule matches";
            return false;
        }
        b.kind = FrameTextByte::Any;
        return true;
    }
    if (pair[0] == '$') {
        if (!allowCopy) {
            err = Msg({"'", pair, "' (copy of a request byte) is allowed only in replies"});
            return false;
        }
        if (pair[1] < '0' || pair[1] > '7') {
            err = Msg({"'", pair, "' must name a request byte $0 to $7"});
            return false;
        }
        b.kind = FrameTextByte::Copy;
        b.value = static_cast<uint8_t>(pair[1] - '0');
        return true;
    }
    int hi = HexDigit(pair[0]), lo = HexDigit(pair[1]);
    if (hi < 0 || lo < 0) {
        err = Msg({"data byte '", pair, "' is not two hex digits"});
        return false;
    }
    b.kind = FrameTextByte::Value;
    b.value = static_cast<uint8_t>(hi * 16 + lo);
    return true;
}

// Declared ahead because ParseFrameText uses it first; the later unnamed namespace block is the
// same namespace, so this is the function defined there.
bool DropByteDots(std::string_view text, std::string &out, std::string &err);

}  // namespace

bool ParseFrameText(std::string_view given, FrameText &out, std::string &err,
                    bool allowAny, bool allowCopy, size_t maxBytes) {
    // Clears anything left from an earlier parse. On failure out may be partly filled, so callers
    // should use it only when the result is true.
    out = FrameText{};
    // Every frame text takes cansend's '.' between data bytes, rules as `send`.
    std::string plain;
    if (!DropByteDots(given, plain, err)) return false;
    std::string_view text = plain;
    size_t hash = text.find('#');
    if (hash == std::string_view::npos) {
        err = Msg({"frame '", text, "' lacks '#' between identifier and data"});
        return false;
    }
    if (!ParseId(text.substr(0, hash), out, err)) return false;
    std::string_view data = text.substr(hash + 1);
    // Handled before the even-length test, which "R" alone would fail.
    if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) return ParseRemote(data, out, err);
    if (data.size() % 2 != 0) {
        err = Msg({"data of '", text, "' has an odd number of digits"});
        return false;
    }
    // Counts wildcards and copies too, as each takes two characters like a plain byte.
    if (data.size() / 2 > maxBytes) {
        err = Msg({"frame '", text, "' has more than ", std::to_string(maxBytes), " data bytes"});
        return false;
    }
    for (size_t i = 0; i < data.size(); i += 2) {
        FrameTextByte b;
        if (!ParseByte(data.substr(i, 2), b, err, allowAny, allowCopy)) return false;
        out.bytes.push_back(b);
    }
    return true;
}

namespace {

// cansend's '.' between data bytes ("601#40.00.20.00"): dropped where it
// separates bytes; a '.' inside a byte is a mistake.
bool DropByteDots(std::string_view text, std::string &out, std::string &err) {
    size_t hash = text.find('#');
    // The '#' is kept. Text without one passes through unchanged, leaving the caller to report
    // that it is missing.
    out.assign(text.substr(0, hash == std::string_view::npos ? text.size() : hash + 1));
    if (hash == std::string_view::npos) return true;
    std::string_view data = text.substr(hash + 1);
    // Counts the data characters kept so far; an even count means a byte boundary. In "601#40.00"
    // the '.' comes after two and is dropped, giving "601#4000", while in "601#4.0" it comes after
    // one and is refused.
    size_t digits = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        // ".." stays: it is the simulation's "any byte", and the parser says so.
        bool pair = data.substr(i, 2) == "..";
        if (data[i] != '.' || pair) {
            out.append(data.substr(i, pair ? 2 : 1));
            digits += pair ? 2 : 1;
            // Skips the second dot of the pair, which was copied together with the first.
            i += pair ? 1 : 0;
        } else if (digits % 2 != 0) {
            err = Msg({"frame '", text, "' has a '.' inside a data byte"});
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseFrame(std::string_view text, CanFrame &out, std::string &err) {
    FrameText t;
    if (!ParseFrameText(text, t, err, false, false)) return false;
    // Wildcards and copies were refused above, so no byte refers to a request and an empty frame
    // will do.
    out = BuildFrame(t, CanFrame{});
    return true;
}

bool FrameMatches(const FrameText &p, const CanFrame &f) {
    if (p.id != f.id || p.ext != f.ext || p.rtr != f.rtr) return false;
    if (p.rtr) return true;  // the requested length of a remote frame is not compared
    if (p.bytes.size() != f.len) return false;
    // Only fixed values are compared, but a wildcard still stands for one byte: "601#40.." matches
    // 2-byte frames starting with 40, not 1-byte or 3-byte ones.
    for (size_t i = 0; i < p.bytes.size(); ++i)
        if (p.bytes[i].kind == FrameTextByte::Value && p.bytes[i].value != f.data[i]) return false;
    return true;
}

std::vector<uint8_t> ResolveBytes(const FrameText &t, const CanFrame &request) {
    std::vector<uint8_t> out;
    out.reserve(t.bytes.size());
    for (const FrameTextByte &b : t.bytes) {
        if (b.kind == FrameTextByte::Copy)
            out.push_back(b.value < request.len ? request.data[b.value] : 0);
        else
            out.push_back(b.value);
    }
    return out;
}

// Copies take their bytes from request, while the identifier and frame type come from the text
// alone.
CanFrame BuildFrame(const FrameText &t, const CanFrame &request) {
    CanFrame f;
    f.id = t.id;
    f.ext = t.ext;
    f.rtr = t.rtr;
    if (t.rtr) {
        f.len = t.rtrLen;
        return f;
    }
    std::vector<uint8_t> bytes = ResolveBytes(t, request);
    // A FrameText may hold more than 8 bytes if it was parsed with a larger maxBytes; the frame
    // takes the first 8. ResolveBytes gives the full list.
    f.len = static_cast<uint8_t>(bytes.size() < 8 ? bytes.size() : 8);
    // Skipped when empty, since an empty vector's data() may be null and memcpy must not be given
    // a null pointer.
    if (f.len) std::memcpy(f.data, bytes.data(), f.len);
    return f;
}

namespace {

const char kHex[] = "0123456789ABCDEF";

// "123#" or "12345678#", and "R"/"RN" for a remote frame of length n.
std::string FormatHead(uint32_t id, bool ext, bool rtr, uint8_t n) {
    std::string s;
    int digits = ext ? 8 : 3;
    // Goes from the highest hex digit down, padding with zeros to the fixed width. ParseId relies
    // on that width: extended 0x601 must appear as "00000601" to be read back as extended.
    for (int i = digits - 1; i >= 0; --i) s += kHex[(id >> (4 * i)) & 0xF];
    s += '#';
    if (rtr) {
        s += 'R';
        if (n) s += kHex[n & 0xF];
    }
    return s;
}

void AppendHexByte(std::string &s, uint8_t b) {
    s += kHex[b >> 4];
    s += kHex[b & 0xF];
}

}  // namespace

std::string FormatFrame(const CanFrame &f) {
    std::string s = FormatHead(f.id, f.ext, f.rtr, f.len);
    if (f.rtr) return s;
    for (int i = 0; i < f.len && i < 8; ++i) AppendHexByte(s, f.data[i]);
    return s;
}

// Writes wildcards and copies in the notation ParseByte reads, without dots between bytes. Reading
// the result back needs the matching allowAny or allowCopy.
std::string FormatFrameText(const FrameText &t) {
    std::string s = FormatHead(t.id, t.ext, t.rtr, t.rtrLen);
    if (t.rtr) return s;
    for (const FrameTextByte &b : t.bytes) {
        if (b.kind == FrameTextByte::Any)
            s += "..";
        else if (b.kind == FrameTextByte::Copy)
            s += '$', s += static_cast<char>('0' + b.value);
        else
            AppendHexByte(s, b.value);
    }
    return s;
}

}  // namespace hmihost
