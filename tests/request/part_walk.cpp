#include "tests/request/part_walk.h"

namespace {

bool Covers(const FrameDef *def, const DataStep *step, int32_t direction, uint32_t *start) {
    PartSpan span;
    if (!PartSpanOf(def, &span)) return false;
    if (span.Key != (uint32_t{step->Area} << 8 | step->Type)) return false;
    if (step->Address < span.Start || step->Address >= span.End) return false;
    if (span.ExactOnly && direction != 1) return false;
    *start = span.Start;
    return true;
}

int Found(FrameDef **cursor, FrameDef *def, DataStep *step, uint32_t start, int32_t other) {
    *cursor = def;
    step->MatchStart = start;
    step->MatchOther = other;
    return 1;
}

}  // namespace

// The first definition of the direction wins; without one, the last one of
// the other direction that covers the address.
int WalkPartDefs(FrameDef **cursor, DataStep *step, int32_t direction) {
    if (!cursor || !step) return 0;
    FrameDef *fallback = nullptr;
    uint32_t fallbackStart = 0;
    for (FrameDef *def = *cursor; def; def = def->Next) {
        uint32_t start = 0;
        if (!Covers(def, step, direction, &start)) continue;
        if (def->PartInfo.OperType == direction) return Found(cursor, def, step, start, 0);
        fallback = def;
        fallbackStart = start;
    }
    *cursor = nullptr;
    return fallback ? Found(cursor, fallback, step, fallbackStart, 1) : 0;
}
