// The tag dictionary: every element and attribute name of the protocol file
// becomes a small number here, so the loader dispatches on ids and never
// compares names itself.
//
// The table is sorted by name, compared unit by unit as unsigned 16-bit
// numbers (upper-case initials before lower-case ones), and searched by
// binary search. The search is only right on a sorted table, which is why the
// loader checks the order before every load.
#pragma once

#include <cstdint>

struct TagEntry {
    const char16_t *Name;  // null only for the terminator
    int32_t Id;            // equals the entry's position; -1 for the terminator
};

// Tag ids, equal to the positions in TagDict.
enum TagId : int32_t {
    TAG_NONE          = -1,
    TAG_ACKData       = 0,
    TAG_AckWait       = 1,
    TAG_BitStart      = 2,
    TAG_ByteOrder     = 3,
    TAG_CANFramType   = 4,
    TAG_CANOpen       = 5,
    TAG_COBID         = 6,
    TAG_Data          = 7,
    TAG_DataByteLen   = 8,
    TAG_DataStart     = 9,
    TAG_Format        = 10,
    TAG_Frame         = 11,
    TAG_MulDataHead   = 12,
    TAG_MulDataLen    = 13,
    TAG_MulDataRsp    = 14,
    TAG_MulDataTail   = 15,
    TAG_MulDataType   = 16,
    TAG_MulFrameType  = 17,
    TAG_MulRspFirst   = 18,
    TAG_MulRspLast    = 19,
    TAG_MulRspMid     = 20,
    TAG_No            = 21,
    TAG_OpCtrlBitNo   = 22,
    TAG_OpCtrlBitType = 23,
    TAG_OpLampBitNo   = 24,
    TAG_OpLampBitType = 25,
    TAG_Open          = 26,
    TAG_OpenSet       = 27,
    TAG_OperType      = 28,
    TAG_PartAddr      = 29,
    TAG_PartInfo      = 30,
    TAG_PartType      = 31,
    TAG_RespEcho      = 32,
    TAG_RespFail      = 33,
    TAG_RespFailMask  = 34,
    TAG_RespID        = 35,
    TAG_RespMask      = 36,
    TAG_RespMatch     = 37,
    TAG_RespMatchMask = 38,
    TAG_RxTimeout     = 39,
    TAG_ShareData     = 40,
    TAG_Slave         = 41,
    TAG_TransType     = 42,
    TAG_bTime         = 43,
    TAG_outTIME       = 44,
};

// 45 known tags and the terminator; the count the check and the search use.
constexpr int32_t TAG_DICT_COUNT = 46;
extern const TagEntry TagDict[TAG_DICT_COUNT];

// The message of a failed check is formatted into this many units (NUL included).
constexpr int TAG_DICT_MESSAGE_UNITS = 512;

// 1 when entries 0..count-2 are in order (names ascending, ids ascending and
// equal to their positions). At the first pair out of order shows the message
// box "Tag dictionary Error..." naming both entries and answers 0 once the
// user has closed it. No table or a negative count: 0 without a message.
// An entry without a name before the last one counts as out of order.
int TagDictCheck(const TagEntry *table, int32_t count);

// The id of the name in TagDict (exact, case-sensitive), or -1 when the name
// is null or unknown.
int32_t TagLookup(const char16_t *name);
