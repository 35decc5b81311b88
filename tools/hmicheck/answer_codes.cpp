/*
 * Turns a raw answer frame into readable text when it is an SDO abort or a UDS negative response.
 * The definition is judged first, by its identifiers or its configured failure bytes, and then the
 * frame's own bytes, so the same bytes under an unrelated definition give an empty string. SDO is
 * tried before UDS, and a frame that is no abort still falls through to the UDS test. The code
 * found is looked up in a constant table, and no state is kept between calls.
 */
#include "tools/hmicheck/answer_codes.h"

#include <cstdio>

#include "can/id_bytes.h"

namespace hmicheck {

namespace {

struct Code {
    uint32_t code;
    const char *text;
};

// CiA 301 SDO abort codes.
const Code kSdoAborts[] = {
    {0x05030000, "toggle bit not alternated"},
    {0x05040000, "SDO protocol timed out"},
    {0x05040001, "client/server command specifier not valid or unknown"},
    {0x05040002, "invalid block size"},
    {0x05040003, "invalid sequence number"},
    {0x05040004, "CRC error"},
    {0x05040005, "out of memory"},
    {0x06010000, "unsupported access to an object"},
    {0x06010001, "attempt to read a write-only object"},
    {0x06010002, "attempt to write a read-only object"},
    {0x06020000, "object does not exist in the object dictionary"},
    {0x06040041, "object cannot be mapped to the PDO"},
    {0x06040042, "the number and length of the objects to be mapped would exceed the PDO length"},
    {0x06040043, "general parameter incompatibility"},
    {0x06040047, "general internal incompatibility in the device"},
    {0x06060000, "access failed due to a hardware error"},
    {0x06070010, "data type does not match, length of service parameter does not match"},
    {0x06070012, "data type does not match, length of service parameter too high"},
    {0x06070013, "data type does not match, length of service parameter too low"},
    {0x06090011, "sub-index does not exist"},
    {0x06090030, "invalid value for parameter"},
    {0x06090031, "value of parameter written too high"},
    {0x06090032, "value of parameter written too low"},
    {0x06090036, "maximum value is less than minimum value"},
    {0x060A0023, "resource not available: SDO connection"},
    {0x08000000, "general error"},
    {0x08000020, "data cannot be transferred or stored to the application"},
    {0x08000021, "data cannot be transferred or stored to the application because of local control"},
    {0x08000022, "data cannot be transferred or stored to the application because of the present device state"},
    {0x08000023, "object dictionary dynamic generation failed or no object dictionary is present"},
    {0x08000024, "no data available"},
};

// ISO 14229-1 negative response codes.
const Code kUdsCodes[] = {
    {0x10, "general reject"},
    {0x11, "service not supported"},
    {0x12, "sub-function not supported"},
    {0x13, "incorrect message length or invalid format"},
    {0x14, "response too long"},
    {0x21, "busy, repeat request"},
    {0x22, "conditions not correct"},
    {0x24, "request sequence error"},
    {0x25, "no response from subnet component"},
    {0x26, "failure prevents execution of requested action"},
    {0x31, "request out of range"},
    {0x33, "security access denied"},
    {0x35, "invalid key"},
    {0x36, "exceeded number of attempts"},
    {0x37, "required time delay not expired"},
    {0x70, "upload/download not accepted"},
    {0x71, "transfer data suspended"},
    {0x72, "general programming failure"},
    {0x73, "wrong block sequence counter"},
    {0x78, "request correctly received, response pending"},
    {0x7E, "sub-function not supported in active session"},
    {0x7F, "service not supported in active session"},
    {0x92, "voltage too high"},
    {0x93, "voltage too low"},
};

// N is deduced from the array, so a table can gain rows without a count to update. The scan is
// linear and needs no sorted order.
template <size_t N>
const char *Name(const Code (&table)[N], uint32_t code) {
    for (const Code &c : table)
        if (c.code == code) return c.text;
    // Never null, because the caller builds a std::string from the result.
    return "a code the standard does not name";
}

// Accepts b as the first or second failure byte, since a length byte may come before it. The
// second is read only when RespFailLen covers it, and a definition without options simply does not
// match.
bool FailStartsWith(const FrameDef *d, uint8_t b) {
    const FrameOptions *o = d->Options;
    return o && o->RespFailLen > 0 && (o->RespFail[0] == b || (o->RespFailLen > 1 && o->RespFail[1] == b));
}

bool LooksLikeSdo(const FrameDef *d) {
    const uint32_t resp = IdFromBytes(d->RespID), cob = IdFromBytes(d->COBID);
    // The 0x80 distance ties both identifiers to one node: answers on 0x581 pair with requests on
    // 0x601.
    const bool ids = d->CANFramType == 0 && resp >= 0x581 && resp <= 0x5FF && cob == resp + 0x80;
    return ids || FailStartsWith(d, 0x80);
}

bool LooksLikeUds(const FrameDef *d) {
    const uint32_t resp = IdFromBytes(d->RespID);
    // The mask drops the low 16 address bits of an extended identifier, so 0x18DAF110 becomes
    // 0x18DA0000 and matches.
    const bool ids = d->CANFramType == 0 ? resp >= 0x7E8 && resp <= 0x7EF : (resp & 0x1FFF0000u) == 0x18DA0000u;
    return ids || FailStartsWith(d, 0x7F);
}

}  // namespace

std::string NegativeAnswerText(const FrameDef *def, const uint8_t *data, int32_t len) {
    if (!def || !data) return "";
    // The length test comes before any byte past the first is used; the abort code fills bytes 4
    // to 7.
    if (LooksLikeSdo(def) && len >= 8 && data[0] == 0x80) {
        // Least significant byte first: 80 41 60 00 00 00 02 06 gives code 06020000 for object
        // 6041:00. Each byte is widened before its shift, so a high byte of 0x80 or more cannot
        // overflow a signed int.
        const uint32_t code = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
        char head[64];
        std::snprintf(head, sizeof head, "SDO abort %08X of object %04X:%02X: ", code, unsigned(data[1] | data[2] << 8),
                      unsigned(data[3]));
        return head + std::string(Name(kSdoAborts, code));
    }
    if (LooksLikeUds(def)) {
        // Without ISO-TP framing 7F comes first; in a single frame after its length.
        int32_t at = len >= 3 && data[0] == 0x7F ? 0 : (len >= 4 && data[0] <= 0x07 && data[1] == 0x7F ? 1 : -1);
        // The service follows 7F and the response code follows the service: 7F 22 31 gives at = 0,
        // 03 7F 22 31 gives at = 1. The minimum lengths of 3 and 4 keep at + 2 inside the frame.
        if (at >= 0) {
            char head[64];
            std::snprintf(head, sizeof head, "UDS negative response %02X to service %02X: ", unsigned(data[at + 2]),
                          unsigned(data[at + 1]));
            return head + std::string(Name(kUdsCodes, data[at + 2]));
        }
    }
    return "";
}

}  // namespace hmicheck
