// Data-area writes of multi-frame definitions, whose template MulDataRsp the
// multi-frame send carries (MulDataRspLen bytes of it).
#include <cstring>

#include "can/cycle_timer.h"
#include "can/mul_session.h"
#include "request/data_step.h"

int InsertMulData(uint8_t *mulDataRsp, int32_t pos, const uint8_t *bytes, int32_t length, int32_t limit) {
    const int64_t p = pos;
    const int64_t c = length < limit ? length : limit;
    if (p + c - 1 > MUL_IMAGE_USED) return 0;
    if (p > 0 && c > 0) std::memcpy(mulDataRsp + (p - 1), bytes, static_cast<size_t>(c));
    return 1;
}

// A payload that does not fit is dropped; the template goes out as it was.
void PlaceWordsInMulDataRsp(const void *placement, FrameDef *def) {
    PlaceWords<MUL_IMAGE_USED>(*static_cast<const WordPlacement *>(placement), def->MulDataRsp, InsertMulData);
}

int WriteMulFrame(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                  uint16_t *words, int32_t n) {
    if (!link || !def || !step || !words || def->MulFrameType == 0) return 0;
    const WordPlacement placement = {PartOf(def), step, words, n};
    TemplateGuard guard(def);
    return WriteMulLocked(link, state, def, step, {PlaceWordsInMulDataRsp, &placement}, nullptr);
}

int WriteMulLocked(CanLink *link, RequestState *state, FrameDef *def, const DataStep *step,
                   const TemplateChange &change, SentAt *) {
    if (!link || !def || !step || def->MulFrameType == 0) return 0;
    if (step->MatchOther == 1) return 0;
    if (step->Area != AREA_CDATA) return 1;
    if (change.Apply) change.Apply(change.Arg, def);
    // As a single-frame write: held back is done, refused is not.
    if (!WritesStaged(state) && WriteSendsAtOnce(def)) {
        TxFrame tx = {};
        if (SendOwnFrame(def, &tx, link) == TX_REFUSED) return RefusedWrite(link, def);
    }
    return 1;
}
