// Frame transmission: everything the driver puts on the bus goes through here.
#pragma once

#include <cstdint>

#include "protocol/frame_def.h"

struct TxFrame {
    uint8_t Data[8];
    uint8_t Id[4];   // MSB first
    int32_t Len;
};

int  SendStdData(TxFrame *tx);
int  SendStdRemote(TxFrame *tx);
int  SendExtData(TxFrame *tx);
int  SendExtRemote(TxFrame *tx);
void FillTxFrame(const FrameDef *def, TxFrame *tx);
int  SendFrameDef(const FrameDef *def, TxFrame *tx);
int  SendUserReg(uint8_t bRemote, uint8_t bExt, TxFrame *tx);
int  SendMulFrame(const FrameDef *def, TxFrame *tx);
