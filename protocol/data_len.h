// Data-length sizing of single-frame write definitions, done by the loader as
// it builds each record: the frame's DataLen must cover the part of the data
// that the PartInfo describes, so that a value the host writes fits into the
// frame that carries it.
#pragma once

#include "protocol/frame_def.h"

// Bytes the PartInfo of a write definition reaches into the frame, at most 8.
// DataStart and BitStart count from 1 (0 or less: the first byte or bit);
// DataByteLen counts bytes for 'W' parts and bits otherwise, negative meaning
// the whole frame.
int32_t WritePartBytes(const PartInfo *part);
// DataLen := max(DataLen, WritePartBytes); it never shrinks.
void SizeWriteDataLen(FrameDef *def);
