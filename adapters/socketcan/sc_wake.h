// A one-shot wake for a thread blocked in poll(): raising it makes the
// descriptor readable until it is taken, so a wake that comes while nobody
// waits ends the next wait at once.
#pragma once

struct ScWake {
    int fd;  // eventfd, -1 before ScWakeInit
};

int  ScWakeInit(ScWake *w);   // 1: ready; 0: no eventfd
void ScWakeRaise(ScWake *w);
void ScWakeTake(ScWake *w);   // clears it (no wait when it is not raised)
void ScWakeClose(ScWake *w);
