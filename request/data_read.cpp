// Data-area reads: the dispatch entry and single-frame definitions, whose
// answers the receive thread keeps in the last-frame table.
#include <cstring>

#include "can/link_wait.h"
#include "can/recv_table.h"
#include "can/resp_match.h"
#include "can/send_gate.h"
#include "request/data_step.h"

namespace {

// The request frame of a definition that asks the device: the gate's answer.
// The echo bytes of the definition's own entry are the template about to go
// out.
int SendRequest(CanLink *link, const FrameDef *def, IdEntry *entry, SentAt *at) {
    TxFrame tx = {};
    TemplateGuard guard(def);
    SetEntrySent(entry, TemplateOwner(def)->Data);
    at->Mark = RecvStoreMark(link);
    at->Tick = OsTickCount();
    return GatedSendFrame(def, &tx, link);
}

int WaitsForAnswer(const FrameDef *def) {
    return def->bTime == 1 && (def->TransType == 1 || def->TransType == 2);
}

// Reading back a write definition whose writes the device acknowledges: the
// template's values count only while the device's answer equals ACKData and
// has not been used up by a later write.
int CheckAcknowledge(const FrameDef *def, IdEntry *entry, uint8_t *image) {
    GetEntryData(entry, image);
    const int fresh = IsEntryFresh(entry);
    if (!fresh || std::memcmp(image, def->ACKData, FRAME_IMAGE_BYTES) != 0) return 0;
    TemplateGuard guard(def);
    std::memcpy(image, TemplateOwner(def)->Data, FRAME_IMAGE_BYTES);
    return 1;
}

// The answer of a read that waits for none: whatever the table holds, even
// nothing; with RxTimeout only what came within it.
int TakeStored(const FrameDef *def, IdEntry *entry, uint8_t *image) {
    const int32_t rxTimeout = def->Options ? def->Options->RxTimeout : 0;
    if (rxTimeout > 0) return GetEntryDataWithin(entry, image, static_cast<uint32_t>(rxTimeout)) ? 1 : -1;
    return GetEntryData(entry, image);
}

}  // namespace

int WaitAnswer(CanLink *link, IdEntry *entry, const SentAt &at, int32_t outTime, uint8_t *image,
               AnswerAccept accept, const FrameDef *def) {
    // outTIME -1 waits for the answer without limit, as the multi-frame wait
    // does (stop ends it); 0 and other negative values can never be met.
    return WaitEntryStored(link, entry, at.Mark, at.Tick, OutTimeLimit(outTime), image, accept, def);
}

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
    IdEntry *entry = DefRecvEntry(link, def);
    SentAt at = {};
    const int sent = !def->Slave && !other ? SendRequest(link, def, entry, &at) : 0;
    // A request the adapter refused asked nobody: what the table holds is
    // not its answer.
    if (sent == TX_REFUSED) return 0;
    uint8_t image[FRAME_IMAGE_BYTES + 2] = {};
    // The answer waited for is taken in the pass that sees it.
    const int answered = sent == 1 && WaitsForAnswer(def);
    if (answered && !WaitAnswer(link, entry, at, def->outTIME, image, nullptr, def)) return 0;

    if (other) {
        TemplateGuard guard(def);
        std::memcpy(image, TemplateOwner(def)->Data, FRAME_IMAGE_BYTES);
    } else if (!answered) {
        // A slave definition, and one whose frame asks for no answer
        // (TransType 0), read whatever the table holds, even nothing; a value
        // older than RxTimeout is stale.
        const int stored = TakeStored(def, entry, image);
        if (stored < 0 || (!stored && def->TransType != 0 && !def->Slave)) return 0;
    }
    // A negative answer is kept, and read as the failure it reports.
    if (!other && IsNegativeAnswer(def, image, FRAME_IMAGE_BYTES)) return 0;

    const StepSpan span = StepPosition(part, step, n);
    int64_t size = 0;
    if (!FitSpan(span, FRAME_IMAGE_BYTES, &size)) return 0;

    const int ok = other && def->TransType == 1 ? CheckAcknowledge(def, entry, image) : 1;
    if (part.DataByteLen == 0) return ok;
    DecodeStep(image, span.Pos, size, FRAME_IMAGE_BYTES, n, static_cast<uint32_t>(part.ByteOrder), words);
    return ok;
}
