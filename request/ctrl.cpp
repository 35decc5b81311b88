// CTRL (the control bit and word), CTRLB (control bytes) and LAMP (lamp
// bytes). The byte areas are addressed as bits: byte number = Address / 16,
// and only whole words (bit part 0) are accepted.
#include "request/areas.h"

namespace {

// Requests for the control bit and word go straight to atomics in RequestState, while control and
// lamp bytes live in two tables of the CanLink. Both byte areas share one path: ServeBytes checks
// the address through ByteTableFor, then hands the table to ReadBytes or WriteBytes, which get
// their range from RunOf. Each table byte takes one host word and is exchanged as 0 or 1. The
// accesses are relaxed atomics, so a run of several bytes is no consistent snapshot.
constexpr uint32_t BYTE_TABLE_LAST = 255;

// The byte numbers a request covers, cut at the table's end; empty when the
// first is beyond it.
struct ByteRun {
    // Both bounds are inclusive.
    uint32_t First, Last;
    bool Empty() const { return First > Last; }
};

// Null when the address is not a whole-word bit address of the area.
std::atomic<uint8_t> *ByteTableFor(const DataStep *addr, uint8_t area, std::atomic<uint8_t> *table) {
    if (addr->Type != TYPE_BIT || addr->Area != area) return nullptr;
    // Address 48 selects byte 3, but 49 has bit part 1 and is refused.
    if (addr->Address % 16 != 0) return nullptr;
    return table;
}

ByteRun RunOf(const DataStep *addr, int32_t count) {
    // The sum is made in 64 bits so that a high address cannot wrap back into the table. Address
    // 4000 with count 10 gives 250 to 259, cut to 250 to 255; address 4096 gives First 256 and
    // Last 255, which is empty.
    uint64_t first = addr->Address / 16;
    uint64_t last = first + static_cast<uint32_t>(count) - 1;
    if (last > BYTE_TABLE_LAST) last = BYTE_TABLE_LAST;
    return {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
}

int ReadBytes(std::atomic<uint8_t> *table, const DataStep *addr, uint16_t *words, int32_t count) {
    ByteRun run = RunOf(addr, count);
    // Only a run starting beyond the table fails; when the end is cut, the words past it keep what
    // the caller had in them.
    if (run.Empty()) return 0;
    for (uint32_t i = run.First; i <= run.Last; ++i) {
        *words++ = table[i].load(std::memory_order_relaxed) != 0 ? 1 : 0;
    }
    return 1;
}

int WriteBytes(std::atomic<uint8_t> *table, const DataStep *addr, uint16_t *words, int32_t count) {
    ByteRun run = RunOf(addr, count);
    // An empty run stores nothing and still answers 1, unlike ReadBytes.
    for (uint32_t i = run.First; !run.Empty() && i <= run.Last; ++i) {
        table[i].store(*words++ != 0 ? 1 : 0, std::memory_order_relaxed);
    }
    return 1;
}

typedef int (*ByteOp)(std::atomic<uint8_t> *table, const DataStep *addr, uint16_t *words, int32_t count);

int ServeBytes(std::atomic<uint8_t> *table, uint8_t area, const DataStep *addr, uint16_t *words,
               int32_t count, ByteOp op) {
    table = ByteTableFor(addr, area, table);
    // A null table, from a missing link or state or a refused address, ends here as 0 before op
    // runs.
    return table ? op(table, addr, words, count) : 0;
}

std::atomic<uint8_t> *CtrlTable(CanLink *link, RequestState *state) {
    return link && state ? link->CtrlBytes : nullptr;
}

std::atomic<uint8_t> *LampTable(CanLink *link, RequestState *state) {
    return link && state ? link->LampBytes : nullptr;
}

}  // namespace

int ReadCtrl(CanLink *, RequestState *state, const DataStep *addr, uint16_t *words, int32_t) {
    // Only unit 0 exists here, and only words[0] is used, whatever the count.
    if (!state || addr->Address != 0) return 0;
    if (addr->Type == TYPE_BIT) {
        words[0] = state->CtrlBit.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    } else {
        words[0] = static_cast<uint16_t>(state->CtrlWord.load(std::memory_order_relaxed));
    }
    return 1;
}

int WriteCtrl(CanLink *, RequestState *state, const DataStep *addr, uint16_t *words, int32_t) {
    if (!state || addr->Address != 0) return 0;
    if (addr->Type == TYPE_BIT) {
        state->CtrlBit.store(words[0], std::memory_order_relaxed);
    } else {
        // 0xFFFF is stored as -1, and the cast in ReadCtrl turns it back into 0xFFFF.
        state->CtrlWord.store(static_cast<int16_t>(words[0]), std::memory_order_relaxed);
    }
    return 1;
}

int ReadCtrlBits(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count) {
    return ServeBytes(CtrlTable(link, state), AREA_CTRLB, addr, words, count, ReadBytes);
}

int WriteCtrlBits(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count) {
    return ServeBytes(CtrlTable(link, state), AREA_CTRLB, addr, words, count, WriteBytes);
}

int ReadLampBits(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count) {
    return ServeBytes(LampTable(link, state), AREA_LAMP, addr, words, count, ReadBytes);
}

// Address 32 with words 5 and 0 sets lamp byte 2 to 1 and byte 3 to 0.
int WriteLampBits(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count) {
    return ServeBytes(LampTable(link, state), AREA_LAMP, addr, words, count, WriteBytes);
}
