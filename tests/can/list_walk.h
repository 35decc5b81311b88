// The plain list walks the identifier index replaces, kept as the reference
// the index is compared with.
#pragma once

#include "can/can_link.h"

// 1 when the identifier belongs to a definition that the receive side
// serves; cursor (in: first definition, out: the first single-frame match
// in list order, or null).
int FindFrameDef(FrameDef **cursor, uint32_t id);
// The first session whose definition answers with id, in list order.
MulFrameSession *FirstSessionFor(MulFrameSession *sessions, uint32_t id);
