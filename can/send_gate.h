// The send gate: the only way a frame definition is sent. The control byte
// named by OpCtrlBitNo and the mode OpCtrlBitType decide.
#pragma once

#include "can/can_link.h"
#include "can/tx.h"

int GatedSendFrame(const FrameDef *def, TxFrame *tx, CanLink *link);
int GatedSendMulFrame(const FrameDef *def, TxFrame *tx, CanLink *link);
