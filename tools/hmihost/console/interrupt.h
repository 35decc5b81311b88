// Ctrl-C at the prompt: it ends a running watch or sleep, or the line being
// typed, and never the session. Installed only for an interactive session;
// a script keeps the default, so Ctrl-C ends it.
#pragma once

namespace hmihost {

// Catches Ctrl-C from now on. wakeFd (POSIX, -1 for none) gets one byte per
// Ctrl-C, so that a loop waiting for input sees it at once.
void CatchInterrupts(int wakeFd);
// True once Ctrl-C was pressed since the last ClearInterrupt.
bool Interrupted();
void ClearInterrupt();
// Waits ms milliseconds; false when Ctrl-C ended the wait early.
bool SleepUnlessInterrupted(unsigned ms);

}  // namespace hmihost
