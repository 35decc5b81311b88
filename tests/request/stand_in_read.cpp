// Stand-in for the data-area read step while it is not in the tree.
#include "request/data_area.h"

int ReadDataArea(CanLink *, RequestState *, FrameDef *, DataStep *, uint16_t *, int32_t) { return 0; }
