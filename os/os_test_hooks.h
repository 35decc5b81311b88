// Internal to os/: the armed failures of the test hooks.
#pragma once

#include <cstdint>

// 1 once after OsTestFailNextThread, then 0 again.
int OsTestTakeThreadFailure(void);

// While pauses are skipped (OsTestSkipPauses): adds ms to the tick's offset
// and answers 1, so the caller returns at once; otherwise 0.
int OsTestPauseSkipped(uint32_t ms);
// What skipped pauses have added to the tick so far.
uint32_t OsTestTickOffset(void);
