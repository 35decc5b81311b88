// The frames the driver sends on its own: every Cycle ms (cyclic
// definitions) and once when the link has opened (SendAtStart).
//
// One timer thread per link serves all of them from a deadline queue (a
// binary heap ordered by the next deadline): no thread per definition, and
// the thread sleeps until the earliest deadline, never polls. Deadlines
// advance by the period, not by "now + period", so the sends keep their
// phase and do not drift; a thread held up for a few periods sends the
// frames it missed at once (the rate holds), one held up for longer sends
// one late frame and goes back to the phase instead of a burst. Time is the
// 1 ms tick widened to 64 bits, so the queue never
// sees the tick wrap.
//
// Each send takes the definition's template lock and goes through the send
// gate, as a host write does: a gated definition sends only while its
// control byte allows, the frame carries the template as it is at that
// moment (a host write lands in the next frame), and a counter byte
// (CycleCounter) counts up in every frame the definition sends.
//
// The thread starts with the receive thread (CanLinkStart) when some
// definition needs it, waits for the adapter's open, sends the SendAtStart
// frames in file order and the first cyclic frames at once, and ends when
// the link stops: CanLinkStop ends it before the adapter closes, so nothing
// of it is sent after the stop returned. A link served without a receive
// thread (CanLinkStartDetached, for rigs and fuzzing) has no timer.
#pragma once

#include <cstdint>

#include "can/can_link.h"

// What a definition asks of the timer and of its own sends.
struct CyclePlan {
    uint32_t Period;     // ms; 0: not cyclic
    int32_t  OnChange;   // a write also sends at once
    int32_t  CounterPos; // 1-based byte of the sent data that counts; 0: none
    int32_t  CounterMod; // 2..256
    int32_t  AtStart;    // sent once when the link has opened
};

// def's settings (all 0 without them); 1 when the timer has work for def.
int DefCyclePlan(const FrameDef *def, CyclePlan *plan);

// Parts of the link (can_link.cpp): the queue of the link's definitions,
// or none when no definition needs the timer.
int  MakeCycleTimer(CanLink *link);
void FreeCycleTimer(CanLink *link);
// Starts the thread when there is a queue: 1, or 0 when it cannot start.
int  StartCycleTimer(CanLink *link);
// Ends the thread and waits for it; after it returns nothing of the timer's
// goes out any more.
void StopCycleTimer(CanLink *link);

// For the write path: 1 when a write of def sends its frame at once (every
// definition but a cyclic one without CycleOnChange, whose next cyclic frame
// carries the write).
int WriteSendsAtOnce(const FrameDef *def);
// Sends def's frame (its multi-frame payload for a multi-frame definition)
// through the gate, and counts its counter byte up once the frame went out.
// The caller holds def's template lock. The gate's answer.
int SendOwnFrame(FrameDef *def, TxFrame *tx, CanLink *link);
