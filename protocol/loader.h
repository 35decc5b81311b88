// The protocol file loader: chooses the file, walks its element tree and turns
// each Open element into a FrameDef. LoadFrameDefs (frame_def.h) is the entry;
// the steps below are declared for the tests and the benchmark.
#pragma once

#include <cstdint>

#include "protocol/frame_def.h"

struct XmlDoc;

enum ProtocolMode : int32_t {
    PROTO_MODE_USER    = 0,  // UserProtoInfo.xml: the first OpenSet is read
    PROTO_MODE_CANOPEN = 1,  // CanOpenInfo.xml: the OpenSet is chosen by the selector
};

// Paths are cut to 259 units and always terminated.
constexpr int PROTO_PATH_UNITS = 260;

// Fills path with dir + "CanOpenInfo.xml" when that file opens for reading
// and answers PROTO_MODE_CANOPEN; otherwise with dir + "UserProtoInfo.xml"
// and answers PROTO_MODE_USER. The file name is glued to dir as it stands.
// Sets the C library's locale to the user's default and leaves it there: the
// probe converts the path to multibyte text under that locale.
int32_t ChooseProtocolFile(const char16_t *dir, char16_t path[PROTO_PATH_UNITS]);

// With the cursor on a CANOpen element: the list built from the chosen
// OpenSet, or null. Leaves the cursor on the level of the chosen set (or
// where it stopped early). When a record or its multi-frame buffers cannot
// be allocated the records built so far are released and the answer is
// null: a protocol with definitions silently missing must not start. Each
// single-frame write definition leaves with its DataLen sized (data_len.h).
FrameDef *BuildFrameList(XmlDoc *doc, int32_t selector, int32_t mode);

// With the cursor on an Open element: stores its attributes into def, with
// the multi-frame bytes in buffers of their own when MulFrameType is
// non-zero, and reads its PartInfo children. 1 when a PartInfo was read, else
// 0; -1 when the multi-frame buffers, the record of optional attributes or
// an address text could not be allocated (the record is then incomplete).
// The cursor ends on the Open element again.
int ReadOpen(XmlDoc *doc, FrameDef *def);

// With the cursor on a PartInfo element: stores its attributes; answers 1,
// or -1 when memory for its address text was short.
int ReadPartInfo(XmlDoc *doc, PartInfo *part);

// How ReadOpen and ReadPartInfo store an attribute's value.
enum FieldRule : uint8_t {
    RULE_DECIMAL,       // 32-bit decimal
    RULE_DECIMAL_BYTE,  // decimal, low 8 bits into an 8-bit field
    RULE_DECIMAL_LOW8,  // decimal, low 8 bits kept in a 32-bit field
    RULE_HEX_BYTES,     // hex bytes, optionally with their count
    RULE_MUL_BYTES,     // hex bytes with their count, into a multi-frame buffer
    RULE_TEXT,          // 16-bit text, cut to its capacity, in a block of its own
};

struct FieldRuleInfo {
    FieldRule rule;
    int32_t capacity;  // bytes of a hex field, units of a text field (0 for decimals)
};

// The rule by which the loader stores attribute attrTag of element elementTag
// (TAG_Open or TAG_PartInfo), read from the loader's own tables so that tools
// judging a protocol file judge it as the driver reads it: 1 and *info (when
// given), or 0 when the loader ignores that attribute there.
int LoaderFieldRule(int32_t elementTag, int32_t attrTag, FieldRuleInfo *info);
