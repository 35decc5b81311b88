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
    char16_t PartAddr[PART_ADDR_UNITS];
    int32_t  PartType;     // character code; 'W' (87) is word data, anything else bits
    int32_t  OperType;     // 0 read, 1 write
    int32_t  ByteOrder;    // codec byte order code 0..4
    int32_t  DataStart;    // first byte, from 1 (0: none)
    int32_t  BitStart;     // first bit, from 1
    int32_t  DataByteLen;  // bytes for 'W', bits otherwise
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

    // Not from the file. Serialises changes and sends of this definition's
    // templates (Data, MulDataRsp) between host writes and the receive
    // thread's answers, which work on the record in place. Created with the
    // record, destroyed by FreeFrameList.
    OsMutex *TemplateLock;
};

// Loads the frame definitions from dir + "CanOpenInfo.xml" (CANopen mode,
// when it opens) or dir + "UserProtoInfo.xml". Answers the first record of a
// new list, or null when nothing could be read.
FrameDef *LoadFrameDefs(const char16_t *protocolDir, int32_t openSetSelector);
// Releases every record of the list (its template lock and multi-frame
// buffers included); answers 1.
int FreeFrameList(FrameDef *first);
// A zeroed single-frame record with its template lock, or null when memory
// is short.
FrameDef *NewFrameDef(void);
// Holds a definition's template lock for one scope; a record without one
// (built by hand, e.g. zero-initialised) is not locked.
class TemplateGuard {
public:
    explicit TemplateGuard(const FrameDef *def);
    ~TemplateGuard();
    TemplateGuard(const TemplateGuard &) = delete;
    TemplateGuard &operator=(const TemplateGuard &) = delete;

private:
    OsMutex *lock_;
};

// Gives a multi-frame definition its MulDataHead, MulDataTail and MulDataRsp,
// zero-filled; 1, or 0 when memory is short (the record stays without them).
// A record that has them keeps them.
int AddMulBuffers(FrameDef *def);
