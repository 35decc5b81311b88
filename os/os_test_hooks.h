// Internal to os/: the armed failures of the test hooks.
#pragma once

// 1 once after OsTestFailNextThread, then 0 again.
int OsTestTakeThreadFailure(void);
