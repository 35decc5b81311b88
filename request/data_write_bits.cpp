// Data-area bit writes: a read-modify-write of the template bytes that hold
// the addressed bits, merged in place. The whole merge runs under the
// definition's template lock, so a concurrent write cannot slip in between
// reading the bytes and writing them back.
#include "can/codec.h"
#include "request/data_step.h"

namespace {

constexpr int32_t OPER_WRITE = 1;

// The template a bit write merges into, by frame kind.
struct BitTemplate {
    int32_t Capacity;
    uint8_t *(*Bytes)(FrameDef *def);
    int (*Write)(CanLink *, RequestState *, FrameDef *, const DataStep *, const TemplateChange &, SentAt *);
};

uint8_t *FrameBytes(FrameDef *def) { return def->Data; }
uint8_t *MulBytes(FrameDef *def) { return def->MulDataRsp; }

constexpr BitTemplate kSingleTemplate = {FRAME_IMAGE_BYTES, FrameBytes, WriteSingleLocked};
constexpr BitTemplate kMulTemplate = {MUL_IMAGE_USED, MulBytes, WriteMulLocked};

// The host's bit values and where they go: bit First on of the Bytes
// template bytes from byte Offset (both from 0).
struct BitMerge {
    const BitTemplate *Template;
    int64_t Offset;
    int64_t Bytes;
    int64_t First;
    const uint16_t *Bits;
    int32_t N;
};

// Sets bits start .. start + n - 1 of image (bytes long); bits that would
// fall beyond it are dropped.
void MergeBits(uint8_t *image, int64_t bytes, int64_t start, const uint16_t *bits, int32_t n) {
    int64_t skip = start < 0 ? -start : 0;
    if (skip >= n) return;
    start += skip;
    const int64_t room = bytes * 8 - start;
    if (room <= 0) return;
    const int64_t count = room < n - skip ? room : n - skip;
    PackBits(bits + skip, image + start / 8, static_cast<int32_t>(count), static_cast<int32_t>(start % 8));
}

void ApplyBits(const void *merge, FrameDef *def) {
    const auto &m = *static_cast<const BitMerge *>(merge);
    if (m.Bytes > 0) MergeBits(m.Template->Bytes(def) + m.Offset, m.Bytes, m.First, m.Bits, m.N);
}

// A definition without a bit part is a trigger: the frame goes out with the
// template as it is, whatever the host wrote.
int WriteTrigger(CanLink *link, RequestState *state, FrameDef *def, DataStep *step) {
    const BitTemplate &tpl = def->MulFrameType == 0 ? kSingleTemplate : kMulTemplate;
    SentAt ack = {};
    int result;
    {
        TemplateGuard guard(def);
        result = tpl.Write(link, state, def, step, {nullptr, nullptr}, &ack);
    }
    return AwaitAcknowledge(link, def, ack, result);
}

int MergeAndWrite(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                  const uint16_t *bits, int32_t n, const BitTemplate &tpl) {
    const int64_t d = static_cast<int64_t>(def->PartInfo.DataStart) - 1;
    const int64_t start = static_cast<int64_t>(def->PartInfo.BitStart) - 1 +
                          (static_cast<int64_t>(step->Address) - step->MatchStart);
    int64_t bytes = (start + (n > 0 ? n : 0) + 7) / 8;
    if (bytes < 0) bytes = 0;
    if (d + bytes > tpl.Capacity) bytes = tpl.Capacity - d;
    const BitMerge merge = {&tpl, d, bytes, start, bits, n};
    SentAt ack = {};
    int result;
    {
        TemplateGuard guard(def);
        result = tpl.Write(link, state, def, step, {ApplyBits, &merge}, &ack);
    }
    return AwaitAcknowledge(link, def, ack, result);
}

}  // namespace

int WriteBits(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
              uint16_t *words, int32_t n) {
    if (!link || !def || !step || !words) return 0;
    if (def->PartInfo.OperType != OPER_WRITE) return 1;
    if (step->Area != AREA_CDATA) return 0;
    if (def->PartInfo.BitStart <= 0 || def->PartInfo.DataStart <= 0) return WriteTrigger(link, state, def, step);
    const BitTemplate &tpl = def->MulFrameType == 0 ? kSingleTemplate : kMulTemplate;
    return MergeAndWrite(link, state, def, step, words, n, tpl);
}
