// Data-area bit writes: a read-modify-write of the template bytes that hold
// the addressed bits, written back as raw words. The whole merge runs under
// the definition's template lock, so a concurrent write cannot slip in
// between reading the bytes and writing them back.
#include <cstring>

#include "can/codec.h"
#include "request/data_step.h"

namespace {

constexpr int32_t OPER_WRITE = 1;

// The template a bit write merges into, by frame kind.
struct BitTemplate {
    int32_t Capacity;
    uint8_t *(*Bytes)(FrameDef *def);
    int (*Write)(CanLink *, RequestState *, FrameDef *, DataStep *, uint16_t *, int32_t);
    size_t Keep;  // bytes copied back from the word view into the definition
};

uint8_t *FrameBytes(FrameDef *def) { return def->Data; }
uint8_t *MulBytes(FrameDef *def) { return def->MulDataRsp; }

constexpr BitTemplate kSingleTemplate = {FRAME_IMAGE_BYTES, FrameBytes, WriteSingleLocked, FRAME_IMAGE_BYTES};
constexpr BitTemplate kMulTemplate = {MUL_IMAGE_USED, MulBytes, WriteMulLocked, MUL_IMAGE_USED};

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

// A definition without a bit part is a trigger: the frame goes out with the
// template as it is, whatever the host wrote.
int WriteTrigger(CanLink *link, RequestState *state, FrameDef *def, DataStep *step) {
    FrameDef view;
    DataStep wordStep;
    {
        TemplateGuard guard(def);
        BitWordView(def, step, 0, &view, &wordStep);
    }
    view.PartInfo.DataStart = 0;
    uint16_t none[1] = {0};
    if (def->MulFrameType == 0) return WriteSingleFrame(link, state, &view, &wordStep, none, 0);
    return WriteMulFrame(link, state, &view, &wordStep, none, 0);
}

int MergeAndWrite(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                  const uint16_t *bits, int32_t n, const BitTemplate &tpl) {
    const int64_t d = static_cast<int64_t>(def->PartInfo.DataStart) - 1;
    const int64_t start = static_cast<int64_t>(def->PartInfo.BitStart) - 1 +
                          (static_cast<int64_t>(step->Address) - step->MatchStart);
    int64_t bytes = (start + (n > 0 ? n : 0) + 7) / 8;
    if (bytes < 0) bytes = 0;
    if (d + bytes > tpl.Capacity) bytes = tpl.Capacity - d;
    uint16_t image[BIT_READ_WORDS + 1] = {};
    uint8_t *raw = reinterpret_cast<uint8_t *>(image);
    TemplateGuard guard(def);
    if (bytes > 0) std::memcpy(raw, tpl.Bytes(def) + d, static_cast<size_t>(bytes));
    MergeBits(raw, bytes, start, bits, n);
    FrameDef view;
    DataStep wordStep;
    BitWordView(def, step, ClampToInt32(bytes), &view, &wordStep);
    const int32_t units = ClampToInt32(bytes > 0 ? (bytes + 1) / 2 : bytes);
    const int result = tpl.Write(link, state, &view, &wordStep, image, units);
    std::memcpy(tpl.Bytes(def), tpl.Bytes(&view), tpl.Keep);
    return result;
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
