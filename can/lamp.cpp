// Failure lamps: one byte per lamp number, 1 after a failed exchange of the
// definition that names it, 0 after a successful one.
#include "can/recv_thread.h"

void UpdateLamp(CanLink *link, const FrameDef *def, int outcome) {
    if (!link || !def || !link->LampBytes || def->OpLampBitType != 1) return;
    uint8_t no = uint8_t(def->OpLampBitNo);
    if (no >= LAMP_NONE) return;  // 255: the definition has no lamp
    link->LampBytes[no].store(outcome ? 0 : 1);
}
