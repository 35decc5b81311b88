/*
 * Writes a CAN frame into the caller's buffer through a bounded cursor, and reads one back in
 * stages: Reader splits the bytes into values, ReadMap matches keys and fills Fields, Judge
 * decides whether the combination is acceptable. The CanMsg is touched only after Judge agrees, so
 * a refused datagram leaves it unchanged. Nothing is allocated: texts and byte strings stay
 * pointers into the input until the payload is copied at the end.
 */
#include "adapters/udp/udp_codec.h"

#include <cstring>

namespace {

// --- writing -------------------------------------------------------------

struct Writer {
    // p is the next free byte, end is one past the last. ok turns false at the first write that
    // does not fit and never turns back, so the encoder need check it only once, at the end.
    uint8_t *p, *end;
    bool ok = true;
    void Byte(uint8_t b) {
        if (p < end) *p++ = b;
        else ok = false;
    }
    void Bytes(const void *b, size_t n) {
        if (static_cast<size_t>(end - p) < n) {
            ok = false;
            return;
        }
        std::memcpy(p, b, n);
        p += n;
    }
    // Most significant byte first, whatever the machine's own order: 0x1234 in 2 bytes is written
    // as 12 34.
    void BigEndian(uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; i--) Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    // The length sits in the low five bits of the tag: "dlc" is written as A3 and its three
    // letters.
    void Key(const char *k) {
        size_t n = std::strlen(k);  // every key fits a fixstr (< 32)
        Byte(static_cast<uint8_t>(0xA0 | n));
        Bytes(k, n);
    }
    void Bool(bool b) { Byte(b ? 0xC3 : 0xC2); }
    // The shortest form, as msgpack writers choose it.
    void Uint(uint32_t v) {
        // 0x7F stays the single byte 7F, 0x80 becomes CC 80, 0x123 becomes CD 01 23 and 0x12345
        // becomes CE 00 01 23 45.
        if (v < 0x80) Byte(static_cast<uint8_t>(v));
        else if (v <= 0xFF) Byte(0xCC), BigEndian(v, 1);
        else if (v <= 0xFFFF) Byte(0xCD), BigEndian(v, 2);
        else Byte(0xCE), BigEndian(v, 4);
    }
    // The bit pattern is copied, not converted: a cast to an integer would lose the fraction.
    void Double(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        Byte(0xCB);
        BigEndian(bits, 8);
    }
};

// --- reading -------------------------------------------------------------

enum Kind { NIL, BOOL, UINT, NEGINT, FLOAT, STR, BIN, ARRAY, MAP, EXT };

// One decoded item. For NEGINT and FLOAT only the kind is meaningful: u holds raw bits, or 0 for a
// one-byte negative number. bytes points into the datagram and has no terminating zero.
struct Value {
    Kind kind;
    uint64_t u;           // BOOL, UINT; element count of ARRAY and MAP
    const uint8_t *bytes;  // STR, BIN, EXT
    uint32_t len;
};

// p never passes end, since each advance follows a Has check. After a false result p may stand in
// the middle of a value, so reading must stop there.
struct Reader {
    const uint8_t *p, *end;
    // 64-bit, so that a length near 4 GB cannot wrap on a 32-bit build.
    bool Has(uint64_t n) const { return static_cast<uint64_t>(end - p) >= n; }
    bool BigEndian(int bytes, uint64_t &v) {
        if (!Has(static_cast<size_t>(bytes))) return false;
        v = 0;
        for (int i = 0; i < bytes; i++) v = (v << 8) | *p++;
        return true;
    }
    // Reads a length of lenBytes bytes, then steps over that many bytes plus extra, which covers
    // what the length does not count, such as the type byte of an EXT. With lenBytes 0 the length
    // is 0 and extra alone sets the step: tag D6 skips 5 bytes, one for the type and four of data.
    bool Blob(Kind k, int lenBytes, Value &v, uint32_t extra = 0) {
        uint64_t n;
        if (!BigEndian(lenBytes, n) || !Has(n + extra)) return false;  // n < 2^32: no wrap
        v.kind = k;
        v.len = static_cast<uint32_t>(n);
        v.bytes = p;
        p += n + extra;
        return true;
    }
    // Loads the raw bits only; signs and floating-point values are not converted, because no key
    // needs them.
    bool Fixed(Kind k, int bytes, Value &v) {
        v.kind = k;
        return BigEndian(bytes, v.u);
    }
    // The count is not compared with the bytes that are left; whoever reads the items has to limit
    // it and stop when Next fails.
    bool Count(Kind k, int bytes, Value &v) { return Fixed(k, bytes, v); }

    // One value; of a container only its header (the caller reads its items).
    bool Next(Value &v) {
        if (!Has(1)) return false;
        uint8_t t = *p++;
        v = Value{NIL, 0, nullptr, 0};
        // These tags carry their value, count or length themselves: 05 is the integer 5, 83 a map
        // of three entries, A5 a text of five bytes.
        if (t <= 0x7F) return v.kind = UINT, v.u = t, true;
        if (t >= 0xE0) return v.kind = NEGINT, true;
        if ((t & 0xF0) == 0x80) return v.kind = MAP, v.u = t & 0x0F, true;
        if ((t & 0xF0) == 0x90) return v.kind = ARRAY, v.u = t & 0x0F, true;
        if ((t & 0xE0) == 0xA0) {
            if (!Has(t & 0x1F)) return false;
            v.kind = STR, v.len = t & 0x1F, v.bytes = p, p += v.len;
            return true;
        }
        switch (t) {
        // Nil needs nothing more, as v was reset to NIL above.
        case 0xC0: return true;
        case 0xC2: case 0xC3: return v.kind = BOOL, v.u = t == 0xC3, true;
        case 0xC4: return Blob(BIN, 1, v);
        case 0xC5: return Blob(BIN, 2, v);
        case 0xC6: return Blob(BIN, 4, v);
        case 0xC7: return Blob(EXT, 1, v, 1);
        case 0xC8: return Blob(EXT, 2, v, 1);
        case 0xC9: return Blob(EXT, 4, v, 1);
        case 0xCA: return Fixed(FLOAT, 4, v);
        case 0xCB: return Fixed(FLOAT, 8, v);
        case 0xCC: return Fixed(UINT, 1, v);
        case 0xCD: return Fixed(UINT, 2, v);
        case 0xCE: return Fixed(UINT, 4, v);
        case 0xCF: return Fixed(UINT, 8, v);
        case 0xD0: return Fixed(NEGINT, 1, v);
        case 0xD1: return Fixed(NEGINT, 2, v);
        case 0xD2: return Fixed(NEGINT, 4, v);
        case 0xD3: return Fixed(NEGINT, 8, v);
        case 0xD4: return Blob(EXT, 0, v, 2);
        case 0xD5: return Blob(EXT, 0, v, 3);
        case 0xD6: return Blob(EXT, 0, v, 5);
        case 0xD7: return Blob(EXT, 0, v, 9);
        case 0xD8: return Blob(EXT, 0, v, 17);
        case 0xD9: return Blob(STR, 1, v);
        case 0xDA: return Blob(STR, 2, v);
        case 0xDB: return Blob(STR, 4, v);
        case 0xDC: return Count(ARRAY, 2, v);
        case 0xDD: return Count(ARRAY, 4, v);
        case 0xDE: return Count(MAP, 2, v);
        case 0xDF: return Count(MAP, 4, v);
        default: return false;  // 0xC1 is never used
        }
    }
};

// What a datagram says, before it is judged.
struct Fields {
    // The has flags tell a missing key from one that was sent with the value 0.
    bool hasId = false, hasDlc = false, hasData = false;
    uint64_t id = 0, dlc = 0;
    bool extended = true;  // python-can's reading of a map without the key
    bool remote = false, error = false, fd = false;
    const uint8_t *data = nullptr;
    uint32_t dataLen = 0;
};

enum KeyRule { IGNORED_PLAIN, KEY_ID, KEY_DLC, KEY_DATA, KEY_EXT, KEY_RTR, KEY_ERR, KEY_FD, KEY_FLAG };

struct KeyInfo {
    const char *name;
    KeyRule rule;
};

// A key's index here is its bit in ReadMap's 32-bit seen mask. The table's size is also the entry
// count the encoder announces, so a new row needs a matching Key call in UdpEncodeFrame, and
// beyond 15 rows the one-byte map header no longer fits.
const KeyInfo kKeys[] = {
    {"timestamp", IGNORED_PLAIN},  // the receiver's arrival time counts
    {"arbitration_id", KEY_ID},  {"is_extended_id", KEY_EXT}, {"is_remote_frame", KEY_RTR},
    {"is_error_frame", KEY_ERR}, {"channel", IGNORED_PLAIN},  {"dlc", KEY_DLC},
    {"data", KEY_DATA},          {"is_fd", KEY_FD},           {"bitrate_switch", KEY_FLAG},
    {"error_state_indicator", KEY_FLAG},
};
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);

// -1 for a key this format does not have.
int FindKey(const Value &k) {
    // The lengths are compared first, so memcmp stays within both texts and a mere prefix of a key
    // does not match.
    for (int i = 0; i < kKeyCount; i++)
        if (std::strlen(kKeys[i].name) == k.len && std::memcmp(kKeys[i].name, k.bytes, k.len) == 0) return i;
    return -1;
}

// Next consumes only the header of an array or map. Skipping such a value as if it were whole
// would make its items be read as the next keys.
bool IsPlain(const Value &v) { return v.kind != ARRAY && v.kind != MAP; }

// Stores one known key's value; a static reason when its type is wrong.
const char *Take(KeyRule rule, const Value &v, Fields &f) {
    // Stays null for KEY_FLAG: such a value must still be a BOOL, but is then ignored.
    bool *flag = nullptr;
    switch (rule) {
    case IGNORED_PLAIN: return IsPlain(v) ? nullptr : "a timestamp or channel that is a container";
    case KEY_ID:
        if (v.kind != UINT) return "arbitration_id is not a non-negative integer";
        f.hasId = true, f.id = v.u;
        return nullptr;
    case KEY_DLC:
        if (v.kind != UINT) return "dlc is not a non-negative integer";
        f.hasDlc = true, f.dlc = v.u;
        return nullptr;
    case KEY_DATA:
        if (v.kind != BIN) return "data is not a byte string";
        f.hasData = true, f.data = v.bytes, f.dataLen = v.len;
        return nullptr;
    case KEY_EXT: flag = &f.extended; break;
    case KEY_RTR: flag = &f.remote; break;
    case KEY_ERR: flag = &f.error; break;
    case KEY_FD: flag = &f.fd; break;
    case KEY_FLAG: break;
    }
    if (v.kind != BOOL) return "a flag (is_extended_id, is_remote_frame, ...) that is not true or false";
    if (flag) *flag = v.u != 0;
    return nullptr;
}

const char *ReadMap(Reader &r, Fields &f) {
    Value map;
    if (!r.Next(map) || map.kind != MAP) return "not a msgpack map";
    // Eleven keys are written; a map far longer than that is not ours.
    if (map.u > 32) return "a map of more than 32 entries";
    // One bit for each table index: a second "dlc", index 6, finds 0x40 already set. Unknown keys
    // are not tracked and may repeat.
    uint32_t seen = 0;
    for (uint64_t i = 0; i < map.u; i++) {
        Value k, v;
        if (!r.Next(k)) return "the map ends early (truncated)";
        if (k.kind != STR) return "a key that is not a text";
        if (!r.Next(v)) return "the map ends early (truncated)";
        int key = FindKey(k);
        if (key < 0) {
            // Room for keys a later python-can adds, as long as they are plain.
            if (!IsPlain(v)) return "an unknown key with a container value";
            continue;
        }
        if (seen & (1u << key)) return "a key given twice";
        seen |= 1u << key;
        if (const char *why = Take(kKeys[key].rule, v, f)) return why;
    }
    // The map must fill the datagram exactly.
    if (r.p != r.end) return "bytes after the map";
    return nullptr;
}

// python-can's own checks, so that we never take what it would refuse.
const char *Judge(const Fields &f) {
    if (!f.hasId) return "no arbitration_id";
    if (f.error) return "an error frame";
    if (f.fd) return "a CAN FD frame";
    if (f.dataLen > 8) return "more than 8 data bytes";
    // Tested on the 64-bit value, before UdpDecodeFrame narrows it to 32 bits; otherwise
    // 0x100000001 would pass as identifier 1.
    if (f.id > 0x1FFFFFFF) return "an identifier above 29 bits";
    if (!f.extended && f.id >= 0x800) return "a standard identifier of 0x800 or more";
    // A missing dlc is accepted, and missing data counts as zero bytes.
    if (f.hasDlc && f.dlc > 8) return "a dlc above 8";
    if (f.remote && f.dataLen > 0) return "a remote frame with data";
    // A remote frame is exempt, since its dlc is the number of bytes asked for. For a data frame,
    // dlc 3 with two bytes is refused.
    if (!f.remote && f.hasDlc && f.dlc != f.dataLen) return "a dlc unequal to the data's length";
    return nullptr;
}

}  // namespace

size_t UdpEncodeFrame(const CanMsg *msg, double wallSeconds, uint8_t *out, size_t cap) {
    Writer w{out, out + cap};
    const bool remote = msg->Remote != 0;
    // Keeps the copy from msg->Data within 8 bytes even when Len is larger.
    const uint8_t len = msg->Len > 8 ? 8 : msg->Len;
    // With eleven keys this is 0x8B, so exactly eleven key and value pairs must follow.
    w.Byte(0x80 | kKeyCount);
    w.Key("timestamp"), w.Double(wallSeconds);
    w.Key("arbitration_id"), w.Uint(msg->Id & 0x1FFFFFFF);
    w.Key("is_extended_id"), w.Bool(msg->Extended != 0);
    w.Key("is_remote_frame"), w.Bool(remote);
    w.Key("is_error_frame"), w.Bool(false);
    // Nil: the frame names no channel.
    w.Key("channel"), w.Byte(0xC0);
    w.Key("dlc"), w.Uint(len);
    // A remote frame asks for len bytes and carries none.
    const uint8_t dataLen = remote ? 0 : len;
    w.Key("data"), w.Byte(0xC4), w.Byte(dataLen), w.Bytes(msg->Data, dataLen);
    w.Key("is_fd"), w.Bool(false);
    w.Key("bitrate_switch"), w.Bool(false);
    w.Key("error_state_indicator"), w.Bool(false);
    // An overflow anywhere gives 0, never the length of a partly written map.
    return w.ok ? static_cast<size_t>(w.p - out) : 0;
}

int UdpDecodeFrame(const uint8_t *in, size_t len, CanMsg *out, const char **reason) {
    Reader r{in, in + len};
    Fields f;
    const char *why = ReadMap(r, f);
    if (!why) why = Judge(f);
    if (why) {
        *reason = why;
        return 0;
    }
    // Clears the payload bytes beyond Len too, so nothing from an earlier frame stays in out.
    std::memset(out, 0, sizeof *out);
    out->Id = static_cast<uint32_t>(f.id);
    out->Extended = f.extended ? 1 : 0;
    out->Remote = f.remote ? 1 : 0;
    // A remote frame with dlc 4 gets Len 4 and no data, without a dlc it gets 0. Judge has limited
    // both sources to 8, so the cast loses nothing.
    out->Len = static_cast<uint8_t>(f.remote ? (f.hasDlc ? f.dlc : 0) : f.dataLen);
    // Without data f.data may be null, which memcpy must not be given even for zero bytes.
    if (f.dataLen) std::memcpy(out->Data, f.data, f.dataLen);
    return 1;
}
