// The data-area loops: a CDATA request is cut into steps, one per frame
// definition its addresses fall into, and each step keeps its definition's
// lamp byte.
#include "can/recv_thread.h"
#include "os/os.h"
#include "request/areas.h"

namespace {

uint8_t CtrlByteOf(const CanLink *link, const FrameDef *def) {
    if (!link->CtrlBytes) return 0;
    return link->CtrlBytes[def->OpCtrlBitNo & 0xFF].load(std::memory_order_relaxed);
}

// A read leaves the lamp of a slave definition alone, and that of a gated
// definition whose control byte held its frame back.
// A slave definition with RxTimeout is the exception: its value going stale
// is a failure the lamp shows.
bool ReadKeepsLamp(const FrameDef *def, uint8_t ctrlBefore) {
    const bool staleShown = def->Options && def->Options->RxTimeout > 0;
    return (def->Slave != 0 && !staleShown) || (def->OpCtrlBitType != 0 && ctrlBefore == 0);
}

}  // namespace

int32_t StepUnits(const DataStep *step, uint32_t matchStart, int32_t length, int32_t remaining,
                  int32_t byteOrder) {
    int64_t offset = static_cast<uint32_t>(step->Address - matchStart);
    int64_t left = 0;
    if (step->Type == TYPE_WORD && byteOrder != 4) {
        int64_t even = (int64_t{length} + 1) & ~int64_t{1};
        left = (even - 2 * offset) / 2;
    } else {
        left = int64_t{length} - offset;
    }
    return static_cast<int32_t>(left < remaining ? left : remaining);
}

int32_t ReadDataLoop(CanLink *link, RequestState *state, DataStep *work, uint16_t *words,
                     int32_t count, DataStepFn stepFn, uint32_t uncoveredPauseMs) {
    int32_t result = 1;
    for (int32_t done = 0; done < count;) {
        // A stopping link ends the read at once instead of after its pauses.
        if (CanLinkStopping(link)) return 0;
        FrameDef *def = link->FrameList;
        if (!FindPartDef(state, &def, work, 0)) {
            work->Address += 1;
            done += 1;
            if (uncoveredPauseMs) OsSleep(uncoveredPauseMs);
            continue;
        }
        uint8_t ctrl = CtrlByteOf(link, def);
        int32_t step = StepUnits(work, work->MatchStart, def->PartInfo.DataByteLen, count - done,
                                 def->PartInfo.ByteOrder);
        result = stepFn(link, state, def, work, words + done, step);
        if (!ReadKeepsLamp(def, ctrl)) UpdateLamp(link, def, result);
        work->Address += static_cast<uint32_t>(step);
        done += step;
    }
    return result;
}

int32_t WriteDataLoop(CanLink *link, RequestState *state, DataStep *work, uint16_t *words,
                      int32_t count, DataStepFn stepFn) {
    int32_t result = 1;
    for (int32_t done = 0; done < count;) {
        FrameDef *def = link->FrameList;
        if (!FindPartDef(state, &def, work, 1)) return 0;
        int32_t length = def->PartInfo.DataByteLen;
        if (def->Format == 1 && length == 0) length = 1;
        int32_t step = StepUnits(work, work->MatchStart, length, count - done, def->PartInfo.ByteOrder);
        result = stepFn(link, state, def, work, words + done, step);
        if (result == 0) return 0;
        UpdateLamp(link, def, result);
        work->Address += static_cast<uint32_t>(step);
        done += step;
    }
    return result;
}
