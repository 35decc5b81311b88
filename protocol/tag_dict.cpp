// The tag dictionary table, its order check and its binary search.
#include "protocol/tag_dict.h"

#include "os/os.h"
#include "os/text16.h"

// Names of elements and attributes become ids through this table, whose rows must keep three
// things in step: name order, position and id. TagDictCheck walks neighbouring rows with
// PairInOrder and reports the first bad pair in a message box, so a caller runs it before relying
// on TagLookup. TagLookup then halves the range on each probe and touches no state besides the
// constant table. A new name goes in at its sorted place, which shifts the later ids, the TagId
// values and TAG_DICT_COUNT.
const TagEntry TagDict[TAG_DICT_COUNT] = {
    {u"ACKData", 0},       {u"AckWait", 1},       {u"BitStart", 2},      {u"ByteOrder", 3},
    {u"CANFramType", 4},   {u"CANOpen", 5},       {u"COBID", 6},         {u"Cycle", 7},
    {u"CycleCounter", 8},  {u"CycleCounterMod", 9}, {u"CycleOnChange", 10}, {u"Data", 11},
    {u"DataByteLen", 12},  {u"DataStart", 13},    {u"Format", 14},       {u"Frame", 15},
    {u"MulAnnounceID", 16}, {u"MulAnnouncePGN", 17}, {u"MulAnnounceSize", 18}, {u"MulDataHead", 19},
    {u"MulDataLen", 20},   {u"MulDataRsp", 21},   {u"MulDataTail", 22},  {u"MulDataType", 23},
    {u"MulFrameType", 24}, {u"MulRspFirst", 25},  {u"MulRspLast", 26},   {u"MulRspMid", 27},
    {u"No", 28},           {u"OpCtrlBitNo", 29},  {u"OpCtrlBitType", 30}, {u"OpLampBitNo", 31},
    {u"OpLampBitType", 32}, {u"Open", 33},         {u"OpenSet", 34},      {u"OperType", 35},
    {u"PartAddr", 36},     {u"PartInfo", 37},     {u"PartType", 38},     {u"RespEcho", 39},
    {u"RespFail", 40},     {u"RespFailMask", 41}, {u"RespID", 42},       {u"RespMask", 43},
    {u"RespMatch", 44},    {u"RespMatchMask", 45}, {u"RxTimeout", 46},    {u"SendAtStart", 47},
    {u"ShareData", 48},    {u"Slave", 49},        {u"TransType", 50},    {u"bTime", 51},
    {u"outTIME", 52},      {nullptr, -1},
};

namespace {

// Bounded builder for the check's message: everything past the last unit is
// dropped, the text always stays terminated.
struct MessageText {
    char16_t units[TAG_DICT_MESSAGE_UNITS];
    int length;

    void Put(char16_t c) {
        if (length < TAG_DICT_MESSAGE_UNITS - 1) units[length++] = c;
        units[length] = 0;
    }
    void Put(const char16_t *s) {
        for (; s && *s; ++s) Put(*s);
    }
    void Put(int32_t value) {
        char16_t digits[12];
        int n = 0;
        // Through the unsigned magnitude so that INT32_MIN prints correctly.
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        // Digits come out lowest first and are written back in reverse; the loop body runs at
        // least once so that 0 still yields a digit.
        do {
            digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0) Put(u'-');
        while (n) Put(digits[--n]);
    }
    // "%d:(%s,%d)" for one entry.
    void PutEntry(int32_t index, const TagEntry &entry) {
        Put(index);
        Put(u":(");
        // A null name adds nothing, so an entry without one prints like "3:(,7)".
        Put(entry.Name);
        Put(u',');
        Put(entry.Id);
        Put(u')');
    }
};

bool PairInOrder(const TagEntry *table, int32_t i) {
    const TagEntry &a = table[i];
    const TagEntry &b = table[i + 1];
    if (!a.Name || !b.Name) return false;
    // Binary search needs the name order, while a.Id == i ties each id to its position.
    return Text16Compare(a.Name, b.Name) <= 0 && a.Id <= b.Id && a.Id == i;
}

void ShowOrderError(const TagEntry *table, int32_t i) {
    MessageText text{};
    text.Put(u"Tag dictionary Error字典出错!!!!!!\r\n");
    text.PutEntry(i, table[i]);
    text.Put(u"---");
    text.PutEntry(i + 1, table[i + 1]);
    OsMessageBox(text.units, u"Error");
}

}  // namespace

int TagDictCheck(const TagEntry *table, int32_t count) {
    if (!table || count < 0) return 0;
    // The last entry is the terminator and is never compared.
    for (int32_t i = 0; i < count - 2; ++i) {
        if (!PairInOrder(table, i)) {
            ShowOrderError(table, i);
            return 0;
        }
    }
    return 1;
}

int32_t TagLookup(const char16_t *name) {
    if (!name) return TAG_NONE;
    int32_t lo = 0;
    // The range includes the terminator: a name sorting after "outTIME" ends at entry 53 and gets
    // TAG_NONE there. "Frame" is found by probing 26, 12, 19 and 15.
    int32_t hi = TAG_DICT_COUNT - 1;
    while (hi >= lo) {
        int32_t mid = (lo + hi) / 2;
        const TagEntry &entry = TagDict[mid];
        if (entry.Id == TAG_NONE || !entry.Name) return TAG_NONE;
        int order = Text16Compare(entry.Name, name);
        if (order == 0) return entry.Id;
        if (order > 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return TAG_NONE;
}
