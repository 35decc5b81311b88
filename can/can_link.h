// The CAN link: everything the receive thread and the request path share
// while the driver runs. It is made and unmade in one place, can_link.cpp:
// CanLinkCreate builds the byte tables, the multi-frame sessions (in file
// order), the identifier index, the last-frame table with its lock and the
// reassembly state; CanLinkDestroy releases them. The definition list stays
// its creator's. One running device per loaded library: the adapter has one
// device, so only one link at a time can have it open.
//
// Entry points for callers other than the driver:
// - CanLinkDispatch(link, msg) handles one received frame exactly as the
//   receive thread does (match, reassembly, slave answer, store), without a
//   thread; with CanLinkStartDetached the request path is served as well.
//   This is the entry for fuzzing the receive path and for rigs without a
//   bus.
//
// How the link behaves where several threads meet:
// - Table entries are written and copied under their identifier's lock,
//   sessions under TableLock, for the length of a copy only; nobody holds
//   either across a send. Waits release them while they sleep.
// - Wake-ups are targeted: each identifier of the index has its own signal,
//   each session its own, so a store wakes only the readers of that
//   identifier and a delivery only the readers of that session.
// - Completions are counted, never reset: a reader marks the count (the
//   table's store count, a session's delivery count) before its send and
//   waits for a later one, so no reader ever clears another's completion.
// - A definition with a data match or echo (RespMatch, RespEcho) has an
//   index entry of its own, with its own lock, signal, store and wait, so
//   readers of different matched definitions on one identifier never take
//   each other's answer; the request bytes an echo is judged against are
//   set under that entry's lock before the send.
// - Remote frames are requests, not data: they never complete a read's
//   wait and never replace the data a read takes; for slave definitions
//   they still are the device's request (answered, and Fresh raised).
// - Requests wait while the adapter is being opened (CanLinkAwaitOpen) and
//   answer 0 once the link failed or stops; CanLinkStop releases every
//   waiting request at once.
// - The one-shot gate (OpCtrlBitType 1) takes and clears the control byte in
//   one atomic exchange before the send: one setting releases one frame, and
//   a setting made while that frame goes out is kept for the next one.
// - Slave answers of the receive thread are sent under the definition's
//   template lock; the request path holds the same lock while it changes and
//   sends a template, so the gate itself takes no lock.
// - The request of a read that waits for its answer starts a fresh
//   collection for its definition: what arrived before it is dropped, never
//   joined with the answer. A
//   sequence-numbered transfer with a gap in its numbers is dropped.
// - A sequence-numbered transfer cut short by another session's first frame
//   is delivered to its own session only, and the answer and lamp that a
//   completed transfer triggers belong to the session that received it.
// - Transfer headers are compared over their full length, also beyond 255
//   bytes.
#pragma once

#include <atomic>
#include <cstdint>

#include "can/adapter.h"
#include "can/tx.h"
#include "os/os.h"
#include "protocol/frame_def.h"

// Frame-type codes of a received frame: the kind of identifier, then data
// or remote.
enum : int32_t {
    FRAME_STD_DATA = 0,
    FRAME_STD_REMOTE = 1,
    FRAME_EXT_DATA = 2,
    FRAME_EXT_REMOTE = 3,
};

inline bool IsRemoteFrameType(int32_t type) { return type == FRAME_STD_REMOTE || type == FRAME_EXT_REMOTE; }

// One received frame; also an entry of the last-frame table.
struct RecvFrame {
    uint32_t  Id;
    int32_t   FrameType;
    uint8_t   Len;
    uint8_t   Data[8];
    int32_t   Fresh;
    uint32_t  StoreTick;
    // The link's store count when data was last stored into this entry (0:
    // no data frame yet, only remote frames): orders the entry against a
    // reader's send where ticks are too coarse to.
    uint64_t  StoreSeq;
    // The tick of that store, which waits are judged by: StoreTick is the
    // entry's visible time and a wait in vain clears it, this one nobody
    // clears, so one reader's time-out never takes another's answer.
    uint32_t  DataTick;
    RecvFrame *Next;
};

constexpr int MUL_IMAGE_BYTES = 1788;  // of which at most 1785 are used

// The last completed multi-frame transfer of one definition.
struct MulFrameSession {
    uint32_t No;
    int32_t  RecvLen;
    // Deliveries so far (under TableLock); a reader marks it before its send.
    uint64_t DoneCount;
    // Broadcast (under TableLock) at each delivery and when the link stops.
    OsCond   DoneSignal;
    uint32_t Waiters;  // readers blocked on DoneSignal
    // Requests of waiting reads sent for this definition so far, raised
    // under TableLock just before each send: a transfer whose collection began before the latest
    // request is not that request's answer and is never delivered.
    std::atomic<uint32_t> Asked;
    uint32_t ReadCount;
    uint32_t DoneTick;
    uint32_t ReadTick;
    uint8_t  Data[MUL_IMAGE_BYTES];
    FrameDef *Def;
    MulFrameSession *Next;
};

struct IdIndex;      // can/id_index.h
struct MulAssembly;  // can/mul_assembly.h
struct CycleTimer;   // can/cycle_timer.h
struct AnnouncePool; // can/mul_announce.h

// Where a link stands. Requests are served only while OPEN.
enum CanLinkState : int32_t {
    LINK_CREATED = 0,   // made, not started
    LINK_OPENING = 1,   // the receive thread is opening the adapter: requests wait
    LINK_OPEN = 2,      // serving
    LINK_FAILED = 3,    // the adapter could not be opened, or the thread ended on its own
    LINK_STOPPING = 4,  // stop began: waits end, requests answer 0
};

struct CanLink {
    FrameDef *FrameList;        // the creator's; read-only while running (templates aside)
    int32_t   BaudRate;         // bit/s, from the host's port settings
    std::atomic<uint8_t> *CtrlBytes;  // 256, indexed by OpCtrlBitNo
    std::atomic<uint8_t> *LampBytes;  // 256, indexed by OpLampBitNo
    MulFrameSession *MulSessions;     // one per multi-frame definition, in file order
    IdIndex *Ids;               // every RespID of the list, with its table entry
    MulAssembly *Assembly;      // the transfers being collected (receive side only)
    AnnouncePool *Announced;    // announced transfers being collected, per sender; null when none announces

    // Guards the sessions, the order of the table's entries and the state
    // changes that waiters look at. Each entry's contents are guarded by the
    // lock of its identifier in the index.
    OsMutex   TableLock;
    RecvFrame *RecvTable;       // all-zero head record; entries follow in order of first store
    std::atomic<uint64_t> StoreSeq;  // data stores so far

    std::atomic<int32_t> State;  // CanLinkState
    OsCond    StateSignal;       // broadcast (under TableLock) when State changes

    // The receive thread: StopFlag non-zero asks it to end after its pass; it
    // sets ThreadEnd on every way out.
    std::atomic<int32_t> StopFlag;
    OsEvent   ThreadEnd;
    OsThread  Thread;
    int32_t   ThreadStarted;
    // The adapter library's optional wake (null when it has none): ends the
    // receive thread's wait when the link stops.
    AdapterWakeFn Wake;
    TxFrame   AnswerTx;          // the receive side's scratch record for answers
    // The frames the driver sends on its own, with their thread; null when
    // no definition has any.
    CycleTimer *Cycles;
};

// A link for list at baudRate (bit/s), not started. Null when memory is
// short or a signal cannot be made; nothing stays allocated then.
CanLink *CanLinkCreate(FrameDef *list, int32_t baudRate);
// Starts the receive thread, which opens the adapter (State OPENING, then
// OPEN or FAILED), and the timer of the cyclic and start-up sends when some
// definition has them. 1, or 0 when a thread cannot be started (State
// FAILED).
int  CanLinkStart(CanLink *link);
// Serves requests without a receive thread or an adapter of its own: frames
// arrive only through CanLinkDispatch. 1.
int  CanLinkStartDetached(CanLink *link);
// Releases every waiting request (State STOPPING), ends the timer thread (so
// nothing of it is sent after the stop), ends the receive thread (stop flag,
// the adapter's wake, the thread's end) and closes the adapter.
// Requests still inside keep their records until CanLinkDestroy.
void CanLinkStop(CanLink *link);
// CanLinkStop, then releases everything CanLinkCreate made.
void CanLinkDestroy(CanLink *link);

// One received frame, handled as the receive thread handles it. Callers of
// one link's dispatch take turns (the receive thread is the only one while
// it runs).
void CanLinkDispatch(CanLink *link, const CanMsg *msg);

// For requests: 1 when the link serves. While the adapter is still being
// opened it waits, up to limitMs, until the open completed (1) or failed (0).
int  CanLinkAwaitOpen(CanLink *link, uint32_t limitMs);
inline bool CanLinkStopping(const CanLink *link) { return link->State.load() == LINK_STOPPING; }
