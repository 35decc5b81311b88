#pragma once

#include "can/can_link.h"

// The receive thread body; the argument is the CanLink. Sets ThreadEnd on
// every way out.
void RecvThread(void *link);
int  CanDeviceOpen(const CanLink *link);
// 1 when the identifier belongs to a definition the thread serves; cursor
// (in: first definition, out: first single-frame match or null).
int  FindFrameDef(FrameDef **cursor, uint32_t id);
// A definition that neither answers nor expects an answer serves nothing:
// the one rule FindFrameDef and the identifier index both apply.
inline bool DefServes(const FrameDef *def) { return def->Slave || def->TransType; }
int  IdBytesEqual(const uint8_t *idBytes, uint32_t id);
// Allocates the table's all-zero head record (the thread, once the device is
// open). 1, or 0 when memory is short.
int  CreateRecvTable(CanLink *link);
// Stores under the table lock and signals waiters.
int  StoreRecvFrame(const RecvFrame *frame, CanLink *link);
void UpdateLamp(CanLink *link, const FrameDef *def, int outcome);
int  SetRecvFresh(uint32_t id, uint8_t value, CanLink *link);
