#include "tools/hmihost/console/interrupt.h"

#include <atomic>
#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace hmihost {

namespace {

std::atomic<bool> g_interrupted{false};

#if defined(_WIN32)
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT) return FALSE;
    g_interrupted.store(true);
    return TRUE;
}
#else
volatile int g_wakeFd = -1;

void OnSigint(int) {
    g_interrupted.store(true);
    if (g_wakeFd >= 0) {
        char c = 'i';
        ssize_t ignored = write(g_wakeFd, &c, 1);  // a full pipe already wakes the reader
        (void)ignored;
    }
}
#endif

}  // namespace

void CatchInterrupts(int wakeFd) {
#if defined(_WIN32)
    (void)wakeFd;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    g_wakeFd = wakeFd;
    struct sigaction sa {};
    sa.sa_handler = OnSigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
#endif
}

bool Interrupted() { return g_interrupted.load(); }

void ClearInterrupt() { g_interrupted.store(false); }

bool SleepUnlessInterrupted(unsigned ms) {
    using namespace std::chrono;
    auto until = steady_clock::now() + milliseconds(ms);
    // A short slice: a signal handler cannot notify a condition variable.
    while (!Interrupted()) {
        auto left = until - steady_clock::now();
        if (left <= nanoseconds(0)) return true;
        std::this_thread::sleep_for(std::min<nanoseconds>(left, milliseconds(10)));
    }
    return false;
}

}  // namespace hmihost
