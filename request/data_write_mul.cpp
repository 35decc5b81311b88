// Data-area writes of multi-frame definitions, whose template MulDataRsp the
// multi-frame send carries (MulDataRspLen bytes of it).
#include <cstring>

#include "can/mul_session.h"
#include "can/send_gate.h"
#include "request/data_step.h"

int InsertMulData(FrameDef *copy, const uint8_t *bytes, int32_t length, int32_t limit) {
    const int64_t p = copy->PartInfo.DataStart;
    const int64_t c = length < limit ? length : limit;
    if (p + c - 1 > MUL_IMAGE_USED) return 0;
    if (p > 0 && c > 0) std::memcpy(copy->MulDataRsp + (p - 1), bytes, static_cast<size_t>(c));
    return 1;
}

int WriteMulFrame(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                  uint16_t *words, int32_t n) {
    if (!link || !def || !step || !words || def->MulFrameType == 0) return 0;
    TemplateGuard guard(def);
    return WriteMulLocked(link, state, def, step, words, n);
}

int WriteMulLocked(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                   uint16_t *words, int32_t n) {
    if (!link || !def || !step || !words || def->MulFrameType == 0) return 0;
    if (step->MatchOther == 1) return 0;
    if (step->Area != AREA_CDATA) return 1;
    // A payload that does not fit is dropped; the template goes out as it was.
    FrameDef copy;
    PlaceStep(def, step, words, n, MUL_IMAGE_USED, InsertMulData, &copy);
    if (!WritesStaged(state)) {
        TxFrame tx = {};
        GatedSendMulFrame(&copy, &tx, link);
    }
    std::memcpy(def->MulDataRsp, copy.MulDataRsp, sizeof(def->MulDataRsp));
    if (def->TransType != 0) SetSessionDone(def, 0, link);
    return 1;
}
