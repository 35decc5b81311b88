// Frame transmission: everything the driver puts on the bus goes through here.
#pragma once

#include <cstdint>

#include "protocol/frame_def.h"

struct TxFrame {
    uint8_t Data[8];
    uint8_t Id[4];   // MSB first
    int32_t Len;
};

// The send routines answer 1 when the adapter took every frame, TX_REFUSED
// when it refused one (a bus that is gone or down), 0 when there was nothing
// to send (a definition that selects no kind, flags out of range, an empty
// series).
constexpr int TX_REFUSED = -1;

int  SendStdData(TxFrame *tx);
int  SendStdRemote(TxFrame *tx);
int  SendExtData(TxFrame *tx);
int  SendExtRemote(TxFrame *tx);
void FillTxFrame(const FrameDef *def, TxFrame *tx);
int  SendFrameDef(const FrameDef *def, TxFrame *tx);
int  SendUserReg(uint8_t bRemote, uint8_t bExt, TxFrame *tx);
int  SendMulFrame(const FrameDef *def, TxFrame *tx);
