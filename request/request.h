// The host's requests: reads and writes of driver addresses, and the
// conversion of parsed address texts into HmiAddress values.
#pragma once

#include <atomic>
#include <cstdint>

#include "can/can_link.h"
#include "host/parsed_address.h"
#include "os/os.h"

// What the request side keeps while the driver runs, beside the CanLink.
struct RequestState {
    std::atomic<uint32_t> CtrlBit;   // CTRL bit: non-zero stages data-area writes
    std::atomic<int16_t>  CtrlWord;  // CTRL word: stored and read back only
    // The ad-hoc frame of the status areas, guarded by StatusLock.
    uint8_t CsId[4];
    uint8_t CsByte[8];
    uint8_t CsLen, RFlag, EFlag, SFlag;
    OsMutex StatusLock;
    // Converted PartAddr of each definition, built once at start (the list is
    // read-only afterwards); every address lookup goes through it.
    void   *PartIndex;
};

// Creates StatusLock and the part index for the frame list (the link's
// FrameList; a check needs no link at all). 1, or 0 when memory is short
// (nothing stays allocated).
int  RequestPrepare(RequestState *state, FrameDef *list, int32_t defaultStation);
void RequestRelease(RequestState *state);

// Callback slot 4, behind the driver's lifecycle checks (device, context,
// Running): 1 or 0.
int32_t HandleRequest(CanLink *link, RequestState *state, uint32_t addrLow, uint32_t addrHigh,
                      int32_t direction, uint16_t *words, int32_t count, uint32_t last);

// Callback slot 5: the 64-bit HmiAddress, or all bits set when invalid.
uint64_t ConvertHmiAddress(int32_t defaultStation, const ParsedAddress *parsed);
