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
    TAG_Cycle         = 7,
    TAG_CycleCounter  = 8,
    TAG_CycleCounterMod= 9,
    TAG_CycleOnChange = 10,
    TAG_Data          = 11,
    TAG_DataByteLen   = 12,
    TAG_DataStart     = 13,
    TAG_Format        = 14,
    TAG_Frame         = 15,
    TAG_MulAnnounceID = 16,
    TAG_MulAnnouncePGN= 17,
    TAG_MulAnnounceSize= 18,
    TAG_MulDataHead   = 19,
    TAG_MulDataLen    = 20,
    TAG_MulDataRsp    = 21,
    TAG_MulDataTail   = 22,
    TAG_MulDataType   = 23,
    TAG_MulFrameType  = 24,
    TAG_MulRspFirst   = 25,
    TAG_MulRspLast    = 26,
    TAG_MulRspMid     = 27,
    TAG_No            = 28,
    TAG_OpCtrlBitNo   = 29,
    TAG_OpCtrlBitType = 30,
    TAG_OpLampBitNo   = 31,
    TAG_OpLampBitType = 32,
    TAG_Open          = 33,
    TAG_OpenSet       = 34,
    TAG_OperType      = 35,
    TAG_PartAddr      = 36,
    TAG_PartInfo      = 37,
    TAG_PartType      = 38,
    TAG_RespEcho      = 39,
    TAG_RespFail      = 40,
    TAG_RespFailMask  = 41,
    TAG_RespID        = 42,
    TAG_RespMask      = 43,
    TAG_RespMatch     = 44,
    TAG_RespMatchMask = 45,
    TAG_RxTimeout     = 46,
    TAG_SendAtStart   = 47,
    TAG_ShareData     = 48,
    TAG_Slave         = 49,
    TAG_TransType     = 50,
    TAG_bTime         = 51,
    TAG_outTIME       = 52,
};

// 53 known tags and the terminator; the count the check and the search use.
constexpr int32_t TAG_DICT_COUNT = 54;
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
