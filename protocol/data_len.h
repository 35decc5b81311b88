// How many data bytes a single-frame write definition must carry so that the
// part its PartInfo describes fits into the frame. Pure functions over the
// loaded records; the start-up applies them once, before anything runs.
#pragma once

#include <cstdint>

#include "protocol/frame_def.h"

// Bytes needed by the PartInfo, 0 to 8. DataStart and BitStart count from 1
// (0 or less: the first byte or bit). For word data (PartType 'W')
// DataByteLen counts bytes, a negative one meaning 8; otherwise it counts
// bits, a negative one meaning 64, and the bits are rounded up to bytes.
int32_t DataLenNeeded(const PartInfo *part);

// Raises def->DataLen to DataLenNeeded of its PartInfo; it never shrinks.
void SizeDataLen(FrameDef *def);
