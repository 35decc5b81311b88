// One frame definition of the protocol file (an Open element) and the HMI
// address part it carries (its PartInfo child). Field names are the
// attribute names as the file spells them.
#pragma once

#include <cstdint>

struct OsMutex;

constexpr int FRAME_FIELD_BYTES = 12;    // COBID, Data, RespID, ACKData
constexpr int MUL_FIELD_BYTES   = 1785;  // MulDataHead, MulDataTail, MulDataRsp
constexpr int PART_ADDR_UNITS   = 128;   // 127 units and a terminator
constexpr int32_t PART_TYPE_WORD = 87;   // 'W'
constexpr int LAMP_NONE = 255;

struct PartInfo {
    // The HMI address text, at most PART_ADDR_UNITS - 1 units and its
    // terminator, held out of line in a block only as long as the text
    // (SetPartAddr gives it, FreeFrameList releases it). Null is the empty
    // text; read it through PartAddrOf.
    char16_t *PartAddr;
    int32_t  PartType;     // character code; 'W' (87) is word data, anything else bits
    int32_t  OperType;     // 0 read, 1 write
    int32_t  ByteOrder;    // codec byte order code 0..4
    int32_t  DataStart;    // first byte, from 1 (0: none)
    int32_t  BitStart;     // first bit, from 1
    int32_t  DataByteLen;  // bytes for 'W', bits otherwise
};

// The optional attributes of an Open element (examples/README.md has their
// table). Kept out of line: a definition that names none of them has no
// record (FrameDef::Options null), costs nothing more and behaves exactly as
// one without them. Each hex field keeps its byte count; a count of 0 means
// the attribute is absent and its default applies.
struct FrameOptions {
    uint8_t RespMask[FRAME_FIELD_BYTES];       // identifier mask, 4 bytes like RespID; default all ones
    int32_t RespMaskLen;
    uint8_t RespMatch[FRAME_FIELD_BYTES];      // data bytes a frame must carry to feed the definition
    int32_t RespMatchLen;
    uint8_t RespMatchMask[FRAME_FIELD_BYTES];  // which bits of RespMatch count; FF per byte by default
    int32_t RespMatchMaskLen;
    uint8_t RespEcho[FRAME_FIELD_BYTES];       // answer bits that must equal the request's own sent bytes
    int32_t RespEchoLen;
    uint8_t RespFail[FRAME_FIELD_BYTES];       // data bytes of a negative answer
    int32_t RespFailLen;
    uint8_t RespFailMask[FRAME_FIELD_BYTES];   // which bits of RespFail count; FF per byte by default
    int32_t RespFailMaskLen;
    int32_t AckWait;     // non-zero: a TransType 1 write waits up to outTIME for its acknowledgement
    int32_t RxTimeout;   // ms; above 0, a value read from the table goes stale after it
    int32_t ShareData;   // non-zero: one data template with the definitions of the same frame that share
    // The frames the driver sends on its own (can/cycle_timer.h).
    int32_t Cycle;            // ms; above 0, the frame goes out every Cycle ms
    int32_t CycleOnChange;    // non-zero: a write of a cyclic definition also sends at once
    int32_t CycleCounter;     // byte (from 1) of the sent data that counts up in each frame; 0 none
    int32_t CycleCounterMod;  // that counter's modulo, 2..256 (anything else: 256)
    int32_t SendAtStart;      // non-zero: sent once when the bus has opened
    // Sequence-numbered transfers that announce their size (can/mul_announce.h).
    uint8_t MulAnnounceID[FRAME_FIELD_BYTES];   // identifier of the announcement, like RespID
    int32_t MulAnnounceIDLen;
    int32_t MulAnnounceSize;  // byte (from 1) of the announcement's 2-byte little-endian size
    uint8_t MulAnnouncePGN[FRAME_FIELD_BYTES];  // the transported PGN, most significant byte first
    int32_t MulAnnouncePGNLen;

    // Not from the file: the first definition of this one's ShareData group
    // (same COBID and frame type), whose Data and lock the group uses; null
    // when the definition does not share. Set by the loader.
    struct FrameDef *SharedTemplate;
};

struct FrameDef {
    uint32_t No;
    int32_t  Slave;
    struct PartInfo PartInfo;
    int32_t  TransType;
    int32_t  Format;         // 0 data frame, 1 remote frame
    int32_t  CANFramType;    // 0 standard identifier, 1 extended
    uint8_t  COBID[FRAME_FIELD_BYTES];   // identifier sent, first 4 bytes, MSB first
    int32_t  DataLen;
    uint8_t  Data[FRAME_FIELD_BYTES];    // data template; first 8 bytes are sent
    uint8_t  RespID[FRAME_FIELD_BYTES];  // identifier received, first 4 bytes, MSB first
    int32_t  AckLen;
    uint8_t  ACKData[FRAME_FIELD_BYTES];
    int32_t  outTIME;        // ms
    int32_t  bTime;
    int32_t  OpCtrlBitNo;
    int32_t  OpCtrlBitType;
    uint8_t  MulFrameType;   // 0 single, 1 sequence-numbered, 2 header-matched
    uint8_t  MulDataType;
    int32_t  MulDataTailLen;
    int32_t  MulDataHeadLen;
    int32_t  MulDataLen;
    // MUL_FIELD_BYTES each, only in multi-frame definitions (MulFrameType
    // non-zero): one zero-filled block that MulDataHead starts, given by
    // AddMulBuffers and released with the record. Null in single-frame
    // definitions, which keep none of these bytes (their counts stay 0); a
    // record built by hand that is made multi-frame needs AddMulBuffers
    // before the link sees it.
    uint8_t *MulDataHead;
    uint8_t *MulDataTail;
    uint8_t *MulDataRsp;
    int32_t  MulDataRspLen;
    uint8_t  MulRspFirst;
    uint8_t  MulRspLast;
    uint8_t  MulRspMid;
    FrameDef *Next;
    int32_t  OpLampBitNo;    // 0..255, 255 no lamp
    int32_t  OpLampBitType;

    // The optional attributes, or null when the file gives none of them.
    FrameOptions *Options;
};

// The address text of a part: its PartAddr, or the empty text without one.
inline const char16_t *PartAddrOf(const PartInfo &part) { return part.PartAddr ? part.PartAddr : u""; }
// Gives part a copy of text (null: the empty text), cut to PART_ADDR_UNITS -
// 1 units, in place of the one it had; the empty text needs no block. 1, or
// 0 when memory is short (part keeps its text).
int SetPartAddr(PartInfo *part, const char16_t *text);

// Loads the frame definitions from dir + "CanOpenInfo.xml" (CANopen mode,
// when it opens) or dir + "UserProtoInfo.xml". Answers the first record of a
// new list, or null when nothing could be read.
FrameDef *LoadFrameDefs(const char16_t *protocolDir, int32_t openSetSelector);
// Releases every record of the list (its address text, multi-frame buffers
// and optional attributes included); answers 1.
int FreeFrameList(FrameDef *first);
// A zeroed single-frame record with its template lock, or null when memory
// is short (or the template locks could not be made).
FrameDef *NewFrameDef(void);
// A definition's template lock: serialises changes and sends of its
// templates (Data, MulDataRsp) between host writes and the receive thread's
// answers, which work on the record in place. One of a fixed set that all
// records share, chosen by the record's address, so a record holds none and
// has none to release; null only when the set could not be made.
OsMutex *TemplateLockOf(const FrameDef *def);
// Holds the template lock of a definition's template owner for one scope.
class TemplateGuard {
public:
    explicit TemplateGuard(const FrameDef *def);
    ~TemplateGuard();
    TemplateGuard(const TemplateGuard &) = delete;
    TemplateGuard &operator=(const TemplateGuard &) = delete;

private:
    OsMutex *lock_;
};

// The definition whose Data template def sends and changes: the first of its
// ShareData group, else def itself.
inline FrameDef *TemplateOwner(FrameDef *def) {
    return def->Options && def->Options->SharedTemplate ? def->Options->SharedTemplate : def;
}
inline const FrameDef *TemplateOwner(const FrameDef *def) {
    return def->Options && def->Options->SharedTemplate ? def->Options->SharedTemplate : def;
}
// The identifier mask of the definition's RespID (all ones without RespMask).
uint32_t RespMaskOf(const FrameDef *def);
// The record of optional attributes, made (zero-filled) when def has none;
// null when memory is short.
FrameOptions *AddFrameOptions(FrameDef *def);
// Links every ShareData write or slave definition of list to the first one of
// its frame (same COBID, CANFramType and Format), raising that one's DataLen
// to the group's longest, so that all of them send and change one template.
void LinkSharedTemplates(FrameDef *list);

// Gives a multi-frame definition its MulDataHead, MulDataTail and MulDataRsp,
// zero-filled; 1, or 0 when memory is short (the record stays without them).
// A record that has them keeps them.
int AddMulBuffers(FrameDef *def);
