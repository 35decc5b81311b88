// What the receive thread and the request path share while the driver runs:
// the frame definitions, the last-frame table, the multi-frame sessions, the
// control and lamp bytes. The driver creates one CanLink per start.
//
// How the link behaves where several threads meet:
// - Table entries and sessions are written and copied under TableLock, for
//   the length of a copy only; nobody holds it across a send or a wait
//   (other than WaitRecvStored's wait on StoreSignal).
// - The one-shot gate (OpCtrlBitType 1) takes and clears the control byte in
//   one atomic exchange before the send: one setting releases one frame, and
//   a setting made while that frame goes out is kept for the next one.
// - Slave answers of the receive thread are sent under the definition's
//   TemplateLock; the request path holds the same lock while it changes and
//   sends a template, so the gate itself takes no lock.
// - A sequence-numbered transfer cut short by another session's first frame
//   is delivered to its own session only, and the answer and lamp that a
//   completed transfer triggers belong to the session that received it.
// - Transfer headers are compared over their full length, also beyond 255
//   bytes.
#pragma once

#include <atomic>
#include <cstdint>

#include "can/adapter.h"
#include "os/os.h"
#include "protocol/frame_def.h"

// Frame-type codes of a received frame.
enum : int32_t {
    FRAMETF_0 = 0,  // standard data
    FRAMETF_1 = 1,  // standard remote
    FRAMETF_2 = 2,  // extended data
    FRAMETF_3 = 3,  // extended remote
};

// One received frame; also an entry of the last-frame table.
struct RecvFrame {
    uint32_t  Id;
    int32_t   FrameType;
    uint8_t   Len;
    uint8_t   Data[8];
    int32_t   Fresh;
    uint32_t  StoreTick;
    // The link's store count when this entry was last written: orders the
    // entry against a reader's send where ticks are too coarse to.
    uint64_t  StoreSeq;
    RecvFrame *Next;
};

constexpr int MUL_IMAGE_BYTES = 1788;  // of which at most 1785 are used

// The last completed multi-frame transfer of one definition.
struct MulFrameSession {
    uint32_t No;
    int32_t  RecvLen;
    OsEvent  Done;
    uint32_t ReadCount;
    uint32_t DoneTick;
    uint32_t ReadTick;
    uint8_t  Data[MUL_IMAGE_BYTES];
    FrameDef *Def;
    MulFrameSession *Next;
};

struct CanLink {
    FrameDef *FrameList;        // read-only while running (templates aside)
    int32_t   BaudRate;         // bit/s, from the host's port settings
    RecvFrame *RecvTable;       // head record, created by the receive thread
    MulFrameSession *MulSessions;
    std::atomic<uint8_t> *CtrlBytes;  // 256, indexed by OpCtrlBitNo
    std::atomic<uint8_t> *LampBytes;  // 256, indexed by OpLampBitNo

    // Module-wide, owned by the driver: non-zero asks the thread to end after
    // its pass; the thread sets ThreadEnd on every way out.
    std::atomic<int32_t> *StopFlag;
    OsEvent *ThreadEnd;

    // Guards the last-frame table entries and the session records, so that a
    // reader never copies a half-written entry or transfer. Held only for
    // copies, never across a send or a wait other than StoreSignal's.
    OsMutex  TableLock;
    // Broadcast (under TableLock) whenever a frame is stored, so single-frame
    // reads wait for their answer instead of polling.
    OsCond   StoreSignal;
    // Set (under TableLock) once the head record exists.
    std::atomic<int32_t> TableReady;
    // Counts the stores into the table (under TableLock, from 0 at its
    // creation); each stored entry keeps the count it was given.
    uint64_t StoreSeq;

    // Receive-side index from identifier to definitions, built at start by
    // CanLinkPrepare; null means "walk the list".
    void *IdIndex;

    // The adapter library's optional wake (null when it has none), looked up
    // by CanLinkPrepare: ends the receive thread's wait when the link stops.
    AdapterWakeFn Wake;
};

// Creates the lock, the signal and the identifier index for a link whose
// FrameList, BaudRate, CtrlBytes, LampBytes, StopFlag and ThreadEnd are set.
// 1, or 0 when memory is short (nothing stays allocated).
int  CanLinkPrepare(CanLink *link);
// Releases the table (head and entries), the index, the lock and the signal.
// The sessions and byte tables belong to the caller.
void CanLinkRelease(CanLink *link);
// After StopFlag is raised: ends the receive thread's wait in the adapter at
// once where the adapter library can (else the wait runs out on its own).
void CanLinkWakeReceiver(CanLink *link);
