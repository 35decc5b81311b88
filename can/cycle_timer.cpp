// The timer thread and its deadline queue (see cycle_timer.h).
#include "can/cycle_timer.h"

#include <atomic>
#include <new>

#include "can/send_gate.h"

struct CycleEntry {
    uint64_t  Due;     // ms on the timer's time line
    uint32_t  Period;  // ms
    FrameDef *Def;
};

struct CycleTimer {
    CycleEntry *Heap;  // min-heap by Due
    int32_t     Count;
    int32_t     AtStart;  // definitions to send once at the open
    std::atomic<int32_t> Stop;
    OsEvent     Wake;     // set by the stop
    OsThread    Thread;
    int32_t     Started;
    uint32_t    LastTick;
    uint64_t    Now;      // the tick widened to 64 bits
    TxFrame     Tx;       // the thread's scratch record
};

namespace {

constexpr uint32_t TIMER_STACK_BYTES = 8096;
// Long enough for any open; the stop ends the wait at once.
constexpr uint32_t OPEN_WAIT_MS = 0xFFFFFFFEu;

uint64_t Now(CycleTimer *t) {
    const uint32_t tick = OsTickCount();
    t->Now += uint32_t(tick - t->LastTick);
    t->LastTick = tick;
    return t->Now;
}

bool Earlier(const CycleEntry &a, const CycleEntry &b) { return a.Due < b.Due; }

void SiftDown(CycleEntry *heap, int32_t count, int32_t i) {
    for (;;) {
        int32_t least = i;
        const int32_t l = 2 * i + 1;
        const int32_t r = l + 1;
        if (l < count && Earlier(heap[l], heap[least])) least = l;
        if (r < count && Earlier(heap[r], heap[least])) least = r;
        if (least == i) return;
        const CycleEntry held = heap[i];
        heap[i] = heap[least];
        heap[least] = held;
        i = least;
    }
}

// The next deadline in the entry's phase, one period on: a thread held up
// for a few periods sends the frames it missed at once, so the rate holds
// over short stalls; held up for longer than CATCH_UP_PERIODS, it sends one
// late frame and goes back to the phase instead of a burst.
constexpr uint64_t CATCH_UP_PERIODS = 4;

void Advance(CycleEntry &e, uint64_t now) {
    e.Due += e.Period;
    if (now >= e.Due + CATCH_UP_PERIODS * e.Period) e.Due += (now - e.Due) / e.Period * e.Period;
}

void SendLocked(FrameDef *def, CycleTimer *t, CanLink *link) {
    TemplateGuard held(def);
    SendOwnFrame(def, &t->Tx, link);
}

void SendAtStart(CanLink *link, CycleTimer *t) {
    CyclePlan plan;
    for (FrameDef *def = link->FrameList; def && !t->Stop.load(); def = def->Next)
        if (DefCyclePlan(def, &plan) && plan.AtStart) SendLocked(def, t, link);
}

void RunQueue(CanLink *link, CycleTimer *t) {
    const uint64_t start = Now(t);
    for (int32_t i = 0; i < t->Count; ++i) t->Heap[i].Due = start;
    while (!t->Stop.load()) {
        const uint64_t now = Now(t);
        while (t->Count && t->Heap[0].Due <= now && !t->Stop.load()) {
            SendLocked(t->Heap[0].Def, t, link);
            Advance(t->Heap[0], now);
            SiftDown(t->Heap, t->Count, 0);
        }
        if (t->Stop.load()) break;
        uint32_t waitMs = OS_WAIT_FOREVER;
        if (t->Count) {
            const uint64_t left = t->Heap[0].Due > now ? t->Heap[0].Due - now : 0;
            waitMs = left >= OS_WAIT_FOREVER ? OS_WAIT_FOREVER - 1 : uint32_t(left);
        }
        if (waitMs) OsWaitEventPrecise(&t->Wake, waitMs);
    }
}

void TimerThread(void *arg) {
    auto *link = static_cast<CanLink *>(arg);
    CycleTimer *t = link->Cycles;
    t->LastTick = OsTickCount();
    if (!CanLinkAwaitOpen(link, OPEN_WAIT_MS) || t->Stop.load()) return;
    SendAtStart(link, t);
    RunQueue(link, t);
}

int32_t ClampCounterMod(int32_t mod) { return mod < 2 || mod > 256 ? 256 : mod; }

// Where the counter byte sits in what def sends (a shared template's bytes
// for a definition that shares one), or null when outside.
uint8_t *CounterByte(FrameDef *def, int32_t pos) {
    if (pos <= 0) return nullptr;
    if (def->MulFrameType == 0) return pos <= 8 ? &TemplateOwner(def)->Data[pos - 1] : nullptr;
    return def->MulDataRsp && pos <= MUL_FIELD_BYTES ? &def->MulDataRsp[pos - 1] : nullptr;
}

}  // namespace

int MakeCycleTimer(CanLink *link) {
    int32_t cyclic = 0;
    int32_t atStart = 0;
    CyclePlan plan;
    for (const FrameDef *def = link->FrameList; def; def = def->Next) {
        if (!DefCyclePlan(def, &plan)) continue;
        cyclic += plan.Period != 0;
        atStart += plan.AtStart != 0;
    }
    if (!cyclic && !atStart) return 1;
    void *block = OsAlloc(sizeof(CycleTimer));
    auto *heap = static_cast<CycleEntry *>(OsAlloc(sizeof(CycleEntry) * size_t(cyclic ? cyclic : 1)));
    CycleTimer *t = block ? new (block) CycleTimer() : nullptr;
    if (!t || !heap || !OsCreateEvent(&t->Wake, 1, 0)) {
        OsFree(heap);
        if (t) t->~CycleTimer();
        OsFree(block);
        return 0;
    }
    t->Heap = heap;
    t->AtStart = atStart;
    for (FrameDef *def = link->FrameList; def; def = def->Next)
        if (DefCyclePlan(def, &plan) && plan.Period) t->Heap[t->Count++] = {0, plan.Period, def};
    link->Cycles = t;
    return 1;
}

void FreeCycleTimer(CanLink *link) {
    CycleTimer *t = link->Cycles;
    if (!t) return;
    StopCycleTimer(link);
    OsDestroyEvent(&t->Wake);
    OsFree(t->Heap);
    t->~CycleTimer();
    OsFree(t);
    link->Cycles = nullptr;
}

int StartCycleTimer(CanLink *link) {
    CycleTimer *t = link ? link->Cycles : nullptr;
    if (!t) return 1;
    if (t->Started) return 1;
    t->Stop.store(0);
    OsResetEvent(&t->Wake);
    t->Started = OsCreateThread(&t->Thread, TIMER_STACK_BYTES, TimerThread, link);
    return t->Started;
}

void StopCycleTimer(CanLink *link) {
    CycleTimer *t = link ? link->Cycles : nullptr;
    if (!t || !t->Started) return;
    t->Stop.store(1);
    OsSetEvent(&t->Wake);
    OsDestroyThread(&t->Thread);
    t->Started = 0;
}

int WriteSendsAtOnce(const FrameDef *def) {
    CyclePlan plan;
    return !DefCyclePlan(def, &plan) || plan.Period == 0 || plan.OnChange;
}

int SendOwnFrame(FrameDef *def, TxFrame *tx, CanLink *link) {
    CyclePlan plan;
    DefCyclePlan(def, &plan);
    const int32_t mod = ClampCounterMod(plan.CounterMod);
    uint8_t *counter = CounterByte(def, plan.CounterPos);
    if (counter) *counter = uint8_t(*counter % mod);
    const int sent = def->MulFrameType == 0 ? GatedSendFrame(def, tx, link) : GatedSendMulFrame(def, tx, link);
    if (counter && sent > 0) *counter = uint8_t((*counter + 1) % mod);
    return sent;
}

int DefCyclePlan(const FrameDef *def, CyclePlan *plan) {
    *plan = {};
    const FrameOptions *a = def ? def->Options : nullptr;
    if (!a) return 0;
    plan->Period = a->Cycle > 0 ? uint32_t(a->Cycle) : 0;
    plan->OnChange = a->CycleOnChange;
    plan->CounterPos = a->CycleCounter;
    plan->CounterMod = a->CycleCounterMod;
    plan->AtStart = a->SendAtStart;
    return plan->Period || plan->AtStart;
}
