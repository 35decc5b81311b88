// The send gate: the only way a frame definition is sent. The control byte
// named by OpCtrlBitNo and the mode OpCtrlBitType decide.
#pragma once

#include "can/can_link.h"
#include "can/tx.h"

// Both answer 0 when the gate holds the frame back (a closed control byte,
// an unknown gate mode), else the send's answer (can/tx.h): 1 sent,
// TX_REFUSED when the adapter refused it, 0 when there was nothing to send.
int GatedSendFrame(const FrameDef *def, TxFrame *tx, CanLink *link);
int GatedSendMulFrame(const FrameDef *def, TxFrame *tx, CanLink *link);
