// Data-area writes: the dispatch entry and single-frame definitions, whose
// template Data the frame carries.
#include <cstring>

#include "can/cycle_timer.h"
#include "can/recv_table.h"
#include "can/recv_thread.h"
#include "can/resp_match.h"
#include "can/send_gate.h"
#include "request/data_step.h"

int InsertFrameData(uint8_t *data, int32_t pos, const uint8_t *bytes, int32_t length, int32_t limit) {
    const int64_t p = pos;
    int64_t c = length < limit ? length : limit;
    if (p <= 0 || c <= 0) return 1;
    if (p + c - 1 > FRAME_IMAGE_BYTES) c = FRAME_IMAGE_BYTES + 1 - p;
    if (c <= 0) return 1;
    std::memcpy(data + (p - 1), bytes, static_cast<size_t>(c));
    data[8] = 0;
    data[9] = 0;
    return 1;
}

int RefusedWrite(CanLink *link, const FrameDef *def) {
    UpdateLamp(link, def, 0);
    return 0;
}

void PlaceWordsInData(const void *placement, FrameDef *def) {
    PlaceWords<FRAME_IMAGE_BYTES>(*static_cast<const WordPlacement *>(placement), def->Data, InsertFrameData);
}

int WriteDataArea(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                  uint16_t *words, int32_t n) {
    if (!def || !step) return 0;
    if (step->Type == TYPE_BIT) return WriteBits(link, state, def, step, words, n);
    if (def->MulFrameType == 0) return WriteSingleFrame(link, state, def, step, words, n);
    return WriteMulFrame(link, state, def, step, words, n);
}

int WriteSingleFrame(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                     uint16_t *words, int32_t n) {
    if (!link || !def || !step || !words) return 0;
    const WordPlacement placement = {PartOf(def), step, words, n};
    SentAt ack = {};
    int result;
    {
        TemplateGuard guard(def);
        result = WriteSingleLocked(link, state, def, step, {PlaceWordsInData, &placement}, &ack);
    }
    return AwaitAcknowledge(link, def, ack, result);
}

namespace {

// AckWait: a TransType 1 write that the device acknowledges.
bool WaitsForAcknowledge(const FrameDef *def) {
    return def->TransType == 1 && def->Options && def->Options->AckWait != 0;
}

// What ends the wait of an acknowledged write: its acknowledgement or a
// negative answer.
bool EndsAckWait(const FrameDef *def, const uint8_t *data) {
    return IsAcknowledge(def, data) || IsNegativeAnswer(def, data, FRAME_IMAGE_BYTES);
}

}  // namespace

int AwaitAcknowledge(CanLink *link, const FrameDef *def, const SentAt &ack, int result) {
    if (!ack.Wanted || !result) return result;
    uint8_t image[FRAME_IMAGE_BYTES] = {};
    IdEntry *entry = DefRecvEntry(link, def);
    // Unlike a read, an acknowledged write never waits without limit: an
    // outTIME of 0 or below (-1 included) is over before it began.
    const int32_t outTime = def->outTIME > 0 ? def->outTIME : 0;
    // No acknowledgement, or a negative one: the write failed, and its lamp says so.
    if (!WaitAnswer(link, entry, ack, outTime, image, EndsAckWait, def) || !IsAcknowledge(def, image))
        return RefusedWrite(link, def);
    return 1;
}

int WriteSingleLocked(CanLink *link, RequestState *state, FrameDef *def, const DataStep *step,
                      const TemplateChange &change, SentAt *ack) {
    if (!link || !def || !step) return 0;
    if (step->Area != AREA_CDATA) return 1;
    IdEntry *entry = DefRecvEntry(link, def);
    // A slave definition answers the device's request; without a fresh one
    // there is nobody to answer and the template stays as it was.
    if (def->Slave && !IsEntryFresh(entry)) return 0;
    // Definitions that share a template change the first one's.
    FrameDef *owner = TemplateOwner(def);
    if (change.Apply) change.Apply(change.Arg, owner);
    // Used up before the send, so that an acknowledgement that comes back at
    // once is not cleared after it arrived.
    if (def->TransType == 1) SetEntryFresh(entry, 0);
    // A frame held back on purpose (staged, a closed control bit) is a
    // write done; one the adapter refused never reached the device.
    if (!WritesStaged(state) && WriteSendsAtOnce(def)) {
        TxFrame tx = {};
        SetEntrySent(entry, owner->Data);
        if (ack && WaitsForAcknowledge(def)) *ack = {RecvStoreMark(link), OsTickCount(), 1};
        const int sent = SendOwnFrame(def, &tx, link);
        if (sent == TX_REFUSED) return RefusedWrite(link, def);
        // A frame the gate held back is not waited for.
        if (ack && sent != 1) ack->Wanted = 0;
    }
    return 1;
}
