// Data-area reads of multi-frame definitions, from the last completed
// transfer of the definition's session, and the verdict on such a transfer.
#include <cstring>

#include "can/mul_session.h"
#include "can/send_gate.h"
#include "request/data_step.h"

namespace {

int64_t Clip(int64_t value, int64_t limit) { return value > limit ? limit : value; }

int HeaderMatches(const FrameDef *def, const MulFrameSession *received) {
    const int64_t len = Clip(def->MulDataHeadLen, MUL_IMAGE_USED);
    if (len <= 0) return 1;
    return std::memcmp(received->Data, def->MulDataHead, static_cast<size_t>(len)) == 0;
}

// Which received transfers a TransType 1 definition accepts, by MulDataType.
struct TransferRule {
    uint8_t MulDataType;
    int (*Accept)(int header, int32_t recvLen, int32_t mulDataLen);
};

int AcceptFitOrExact(int header, int32_t recvLen, int32_t mulDataLen) {
    return (header && recvLen == mulDataLen) || recvLen <= mulDataLen;
}
int AcceptFit(int, int32_t recvLen, int32_t mulDataLen) { return recvLen <= mulDataLen; }
int AcceptHeaderAndFit(int header, int32_t recvLen, int32_t mulDataLen) {
    return header && recvLen <= mulDataLen;
}

constexpr TransferRule kTransferRules[] = {
    {1, AcceptFitOrExact},
    {2, AcceptFitOrExact},
    {3, AcceptFit},
    {4, AcceptHeaderAndFit},
};

// A read that waits for the transfer its request asks for (bTime 1, not a
// slave, TransType non-zero); the others take the last one there is.
bool WaitsForTransfer(const FrameDef *def) { return def->bTime == 1 && !def->Slave && def->TransType != 0; }

// The session's delivery count is marked before the transfer is asked for,
// so that only one that completes after this point counts, whoever else
// asks meanwhile. A read that waits for its answer counts its request in in
// the same pass, so that whatever arrived before it starts no part of that
// answer; one that takes the last transfer leaves the collection alone, so
// that polling faster than a transfer lasts never cuts every transfer short.
// Answers the gate's answer, the mark in *mark.
int RequestTransfer(CanLink *link, const FrameDef *def, uint64_t *mark) {
    *mark = WaitsForTransfer(def) ? SessionAskMark(def, link) : SessionDoneMark(def, link);
    TxFrame tx = {};
    TemplateGuard guard(def);
    return GatedSendMulFrame(def, &tx, link);
}

// The wait of a bTime 1 definition: 1 to go on, 0 to answer 0. A delivery
// waited for is copied into copy in the pass that sees it (*copied := 1).
int AwaitTransfer(CanLink *link, const FrameDef *def, int other, uint64_t mark,
                  MulFrameSession *copy, int *copied) {
    if (def->bTime != 1 || other) return 1;
    if (def->Slave) return IsSessionFresh(def, link);
    if (def->TransType == 0) return 1;
    *copied = WaitSessionDone(def, mark, copy, link);
    return *copied;
}

}  // namespace

int JudgeTransfer(const FrameDef *def, const MulFrameSession *received) {
    const int header = HeaderMatches(def, received);
    for (const TransferRule &rule : kTransferRules)
        if (rule.MulDataType == def->MulDataType) return rule.Accept(header, received->RecvLen, def->MulDataLen);
    return 0;
}

int ReadMulFrame(CanLink *link, RequestState *, FrameDef *def, DataStep *step,
                 uint16_t *words, int32_t n) {
    return def ? ReadMulPart(link, def, PartOf(def), step, words, n) : 0;
}

int ReadMulPart(CanLink *link, const FrameDef *def, const PartView &part, const DataStep *step,
                uint16_t *words, int32_t n) {
    if (!link || !def || !step || !words) return 0;
    if (def->MulFrameType == 0 || step->Area != AREA_CDATA) return 0;
    const int other = step->MatchOther == 1;
    uint64_t mark = 0;
    // A request the adapter refused asked nobody: the session holds no answer to it.
    if (!def->Slave && !other && RequestTransfer(link, def, &mark) == TX_REFUSED) return 0;
    MulFrameSession copy = {};  // host threads only: the receive thread never reads here
    int copied = 0;
    if (!AwaitTransfer(link, def, other, mark, &copy, &copied)) return 0;

    const uint8_t *image = copy.Data;
    int64_t length = 0;
    int ok = 1;
    if (other) {
        TemplateGuard guard(def);
        std::memcpy(copy.Data, def->MulDataRsp, MUL_IMAGE_USED);
        length = def->MulDataRspLen;
    } else {
        if (!copied && !CopySessionOut(&copy, def, link)) return 0;
        length = def->MulDataLen;
        if (def->TransType == 1) ok = JudgeTransfer(def, &copy);
    }

    // Positions follow the transfer's length, which the file may set beyond
    // the image: bytes after the image's last one read as 0.
    const StepSpan span = StepPosition(part, step, n);
    int64_t size = 0;
    if (!FitSpan(span, length, &size) || !ok) return 0;
    if (part.DataByteLen == 0) return ok;
    DecodeStep(image, span.Pos, size, Clip(span.Pos + size - 1, MUL_IMAGE_USED), n,
               static_cast<uint32_t>(part.ByteOrder), words);
    return ok;
}
