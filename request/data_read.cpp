// Data-area reads: the dispatch entry and single-frame definitions, whose
// answers the receive thread keeps in the last-frame table.
#include <cstring>

#include "can/recv_table.h"
#include "can/send_gate.h"
#include "request/data_step.h"

namespace {

// When a request went out: the table's store count and the tick, both taken
// before the send, so that the answer (stored after it) is always later than
// the mark, while an answer to an earlier request stored in the same tick is
// not.
struct SentAt {
    uint64_t Mark;
    uint32_t Tick;
};

// The request frame of a definition that asks the device: the gate's answer.
int SendRequest(CanLink *link, const FrameDef *def, SentAt *at) {
    TxFrame tx = {};
    at->Mark = RecvStoreMark(link);
    at->Tick = OsTickCount();
    TemplateGuard guard(def);
    return GatedSendFrame(def, &tx, link);
}

// Success when the answer was stored after the send and within outTIME of
// it, its data then in image; a wait in vain clears the entry's StoreTick.
// A negative outTIME can never be met and would otherwise wait for weeks.
int WaitAnswer(CanLink *link, uint32_t key, const SentAt &at, int32_t outTime, uint8_t *image) {
    const uint32_t limit = outTime > 0 ? static_cast<uint32_t>(outTime) : 0;
    return WaitRecvStored(key, at.Mark, at.Tick, limit, image, link);
}

int WaitsForAnswer(const FrameDef *def) {
    return def->bTime == 1 && (def->TransType == 1 || def->TransType == 2);
}

// Reading back a write definition whose writes the device acknowledges: the
// template's values count only while the device's answer equals ACKData and
// has not been used up by a later write.
int CheckAcknowledge(CanLink *link, const FrameDef *def, uint32_t key, uint8_t *image) {
    GetRecvData(key, image, link);
    const int fresh = IsRecvFresh(key, link);
    if (!fresh || std::memcmp(image, def->ACKData, FRAME_IMAGE_BYTES) != 0) return 0;
    TemplateGuard guard(def);
    std::memcpy(image, def->Data, FRAME_IMAGE_BYTES);
    return 1;
}

}  // namespace

int ReadDataArea(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                 uint16_t *words, int32_t n) {
    if (!def || !step) return 0;
    const PartInfo &part = def->PartInfo;
    if (step->Type == TYPE_BIT) {
        if (part.BitStart > 0 && part.DataStart > 0) return ReadBits(link, state, def, step, words, n);
        ZeroWords(words, n);
        return 1;
    }
    if (part.DataStart <= 0) {
        ZeroWords(words, n);
        return 1;
    }
    if (def->MulFrameType == 0) return ReadSingleFrame(link, state, def, step, words, n);
    return ReadMulFrame(link, state, def, step, words, n);
}

int ReadSingleFrame(CanLink *link, RequestState *, FrameDef *def, DataStep *step,
                    uint16_t *words, int32_t n) {
    return def ? ReadSinglePart(link, def, PartOf(def), step, words, n) : 0;
}

int ReadSinglePart(CanLink *link, const FrameDef *def, const PartView &part, const DataStep *step,
                   uint16_t *words, int32_t n) {
    if (!link || !def || !step || !words) return 0;
    if (def->MulFrameType != 0 || step->Area != AREA_CDATA) return 0;
    const int other = step->MatchOther == 1;
    SentAt at = {};
    const int sent = !def->Slave && !other ? SendRequest(link, def, &at) : 0;
    // A request the adapter refused asked nobody: what the table holds is
    // not its answer.
    if (sent == TX_REFUSED) return 0;
    const uint32_t key = ResponseKey(def);
    uint8_t image[FRAME_IMAGE_BYTES + 2] = {};
    // The answer waited for is taken in the pass that sees it.
    const int answered = sent == 1 && WaitsForAnswer(def);
    if (answered && !WaitAnswer(link, key, at, def->outTIME, image)) return 0;

    if (other) {
        TemplateGuard guard(def);
        std::memcpy(image, def->Data, FRAME_IMAGE_BYTES);
    } else if (!answered) {
        // A slave definition, and one whose frame asks for no answer
        // (TransType 0), read whatever the table holds, even nothing.
        const int stored = GetRecvData(key, image, link);
        if (!stored && def->TransType != 0 && !def->Slave) return 0;
    }

    const StepSpan span = StepPosition(part, step, n);
    int64_t size = 0;
    if (!FitSpan(span, FRAME_IMAGE_BYTES, &size)) return 0;

    const int ok = other && def->TransType == 1 ? CheckAcknowledge(link, def, key, image) : 1;
    if (part.DataByteLen == 0) return ok;
    DecodeStep(image, span.Pos, size, FRAME_IMAGE_BYTES, n, static_cast<uint32_t>(part.ByteOrder), words);
    return ok;
}
