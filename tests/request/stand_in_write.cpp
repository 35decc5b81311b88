// Stand-in for the data-area write step while it is not in the tree.
#include "request/data_area.h"

int WriteDataArea(CanLink *, RequestState *, FrameDef *, DataStep *, uint16_t *, int32_t) { return 0; }
