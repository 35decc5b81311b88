// Reading one Open element and its PartInfo children into a FrameDef.
//
// The attributes are dispatched on their tag ids through two tables, one per
// element, that say where each value goes and by which rule it is read.
#include <cstddef>
#include <cstring>

#include "protocol/attr_value.h"
#include "protocol/loader.h"
#include "protocol/tag_dict.h"
#include "xml/xml_doc.h"

namespace {

constexpr size_t NO_COUNT = static_cast<size_t>(-1);

struct FieldPlace {
    int32_t tag;
    FieldRule rule;
    size_t offset;       // of the field in its record
    size_t countOffset;  // of the 32-bit byte count, or NO_COUNT
    int32_t capacity;    // bytes of a hex field, units of a text field
};

#define DEC(rec, f) {TAG_##f, RULE_DECIMAL, offsetof(rec, f), NO_COUNT, 0}
#define BYTE(f) {TAG_##f, RULE_DECIMAL_BYTE, offsetof(FrameDef, f), NO_COUNT, 0}
#define LOW8(f) {TAG_##f, RULE_DECIMAL_LOW8, offsetof(FrameDef, f), NO_COUNT, 0}
#define HEX(f, count, cap) {TAG_##f, RULE_HEX_BYTES, offsetof(FrameDef, f), count, cap}
#define MUL(f) {TAG_##f, RULE_MUL_BYTES, offsetof(FrameDef, f), offsetof(FrameDef, f##Len), MUL_FIELD_BYTES}

const FieldPlace kOpenFields[] = {
    DEC(FrameDef, No),
    DEC(FrameDef, Slave),
    DEC(FrameDef, TransType),
    DEC(FrameDef, Format),
    DEC(FrameDef, CANFramType),
    HEX(COBID, NO_COUNT, FRAME_FIELD_BYTES),
    HEX(Data, offsetof(FrameDef, DataLen), FRAME_FIELD_BYTES),
    HEX(RespID, NO_COUNT, FRAME_FIELD_BYTES),
    HEX(ACKData, offsetof(FrameDef, AckLen), FRAME_FIELD_BYTES),
    DEC(FrameDef, outTIME),
    DEC(FrameDef, bTime),
    DEC(FrameDef, OpCtrlBitNo),
    DEC(FrameDef, OpCtrlBitType),
    BYTE(MulFrameType),
    BYTE(MulDataType),
    DEC(FrameDef, MulDataLen),
    BYTE(MulRspFirst),
    BYTE(MulRspLast),
    BYTE(MulRspMid),
    LOW8(OpLampBitNo),
    LOW8(OpLampBitType),
};

// Read in a second pass, once MulFrameType is known and the buffers exist.
const FieldPlace kMulFields[] = {
    MUL(MulDataHead),
    MUL(MulDataTail),
    MUL(MulDataRsp),
};

// The optional attributes, into the definition's FrameOptions record, which
// is made only when the element names one of them.
#define OPT_HEX(f) {TAG_##f, RULE_HEX_BYTES, offsetof(FrameOptions, f), offsetof(FrameOptions, f##Len), FRAME_FIELD_BYTES}
const FieldPlace kOptionFields[] = {
    OPT_HEX(RespMask),   OPT_HEX(RespMatch),     OPT_HEX(RespMatchMask), OPT_HEX(RespEcho),
    OPT_HEX(RespFail),   OPT_HEX(RespFailMask),  DEC(FrameOptions, AckWait), DEC(FrameOptions, RxTimeout),
    DEC(FrameOptions, ShareData),
    DEC(FrameOptions, Cycle),    DEC(FrameOptions, CycleOnChange), DEC(FrameOptions, CycleCounter),
    DEC(FrameOptions, CycleCounterMod), DEC(FrameOptions, SendAtStart),
    OPT_HEX(MulAnnounceID), DEC(FrameOptions, MulAnnounceSize), OPT_HEX(MulAnnouncePGN),
};
#undef OPT_HEX

const FieldPlace kPartInfoFields[] = {
    {TAG_PartAddr, RULE_TEXT, offsetof(PartInfo, PartAddr), NO_COUNT, PART_ADDR_UNITS - 1},
    DEC(PartInfo, PartType),
    DEC(PartInfo, OperType),
    DEC(PartInfo, ByteOrder),
    DEC(PartInfo, DataStart),
    DEC(PartInfo, BitStart),
    DEC(PartInfo, DataByteLen),
};

#undef DEC
#undef BYTE
#undef LOW8
#undef HEX
#undef MUL

void Put32(unsigned char *record, size_t offset, int32_t value) {
    std::memcpy(record + offset, &value, sizeof value);
}

// 1, or 0 when memory for a text was short.
int StoreField(unsigned char *record, const FieldPlace &place, const char16_t *value) {
    switch (place.rule) {
    case RULE_DECIMAL:
        Put32(record, place.offset, AttrDecimal(value));
        break;
    case RULE_DECIMAL_BYTE:
        record[place.offset] = static_cast<uint8_t>(AttrDecimal(value) & 0xFF);
        break;
    case RULE_DECIMAL_LOW8:
        Put32(record, place.offset, AttrDecimal(value) & 0xFF);
        break;
    case RULE_HEX_BYTES: {
        int32_t n = AttrHexBytes(value, record + place.offset, place.capacity);
        if (place.countOffset != NO_COUNT) Put32(record, place.countOffset, n);
        break;
    }
    case RULE_MUL_BYTES: {
        uint8_t *buffer = nullptr;
        std::memcpy(&buffer, record + place.offset, sizeof buffer);
        Put32(record, place.countOffset, AttrHexBytes(value, buffer, place.capacity));
        break;
    }
    case RULE_TEXT:
        // The one text field, PartAddr: a block of its own, as long as it is.
        return SetPartAddr(reinterpret_cast<PartInfo *>(record + place.offset - offsetof(PartInfo, PartAddr)), value);
    }
    return 1;
}

// Stores every attribute of the current element whose id has a place in the
// table; other ids (elements, the other element's attributes, unknown names)
// are ignored. 1, or 0 when memory was short.
template <size_t N>
int StoreAttributes(XmlDoc *doc, unsigned char *record, const FieldPlace (&fields)[N]) {
    int32_t count = Xml_GetAttrCount(doc);
    for (int32_t i = 0; i < count; ++i) {
        int32_t tag = TagLookup(Xml_GetAttrName(doc, i));
        for (const FieldPlace &place : fields) {
            if (place.tag != tag) continue;
            if (!StoreField(record, place, Xml_GetAttrValue(doc, i))) return 0;
            break;
        }
    }
    return 1;
}

template <size_t N>
const FieldPlace *PlaceIn(const FieldPlace (&fields)[N], int32_t tag) {
    for (const FieldPlace &place : fields)
        if (place.tag == tag) return &place;
    return nullptr;
}

// Whether the current element has an attribute of the table.
template <size_t N>
bool NamesAny(XmlDoc *doc, const FieldPlace (&fields)[N]) {
    int32_t count = Xml_GetAttrCount(doc);
    for (int32_t i = 0; i < count; ++i) {
        if (PlaceIn(fields, TagLookup(Xml_GetAttrName(doc, i)))) return true;
    }
    return false;
}

// The table of one element: Open or PartInfo; none for other elements.
const FieldPlace *FieldsOf(int32_t elementTag, size_t *count) {
    if (elementTag == TAG_Open) {
        *count = sizeof kOpenFields / sizeof kOpenFields[0];
        return kOpenFields;
    }
    if (elementTag == TAG_PartInfo) {
        *count = sizeof kPartInfoFields / sizeof kPartInfoFields[0];
        return kPartInfoFields;
    }
    *count = 0;
    return nullptr;
}

}  // namespace

int LoaderFieldRule(int32_t elementTag, int32_t attrTag, FieldRuleInfo *info) {
    size_t count;
    const FieldPlace *fields = FieldsOf(elementTag, &count);
    for (size_t i = 0; fields && i < count; ++i) {
        if (fields[i].tag != attrTag) continue;
        if (info) *info = {fields[i].rule, fields[i].capacity};
        return 1;
    }
    if (elementTag != TAG_Open) return 0;
    const FieldPlace *extra = PlaceIn(kMulFields, attrTag);
    if (!extra) extra = PlaceIn(kOptionFields, attrTag);
    if (extra && info) *info = {extra->rule, extra->capacity};
    return extra != nullptr;
}

int ReadPartInfo(XmlDoc *doc, PartInfo *part) {
    return StoreAttributes(doc, reinterpret_cast<unsigned char *>(part), kPartInfoFields) ? 1 : -1;
}

int ReadOpen(XmlDoc *doc, FrameDef *def) {
    auto *record = reinterpret_cast<unsigned char *>(def);
    StoreAttributes(doc, record, kOpenFields);
    // Only multi-frame definitions keep the multi-frame bytes.
    if (def->MulFrameType != 0) {
        if (!AddMulBuffers(def)) return -1;
        StoreAttributes(doc, record, kMulFields);
    }
    if (NamesAny(doc, kOptionFields)) {
        FrameOptions *options = AddFrameOptions(def);
        if (!options) return -1;
        StoreAttributes(doc, reinterpret_cast<unsigned char *>(options), kOptionFields);
    }
    if (Xml_GotoFirstChild(doc) != 0) return 0;
    int readPart = 0;
    do {
        if (TagLookup(Xml_GetName(doc)) != TAG_PartInfo) continue;
        readPart = ReadPartInfo(doc, &def->PartInfo);
        if (readPart < 0) break;
    } while (Xml_GotoNextSibling(doc) == 0);
    Xml_GotoParent(doc);
    return readPart;
}
