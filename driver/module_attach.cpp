// The module attach hook: the C library's locale is "C" whenever the
// library is loaded into a process and whenever a thread starts in it.
//
// Windows: DllMain receives the loader's four notifications.
// ELF: there is no per-thread notification; glibc's setlocale is
// process-wide, so the load-time constructor, which runs as the process
// attach, covers every thread. Nothing runs at unload.
#include "driver/module_attach.h"

#include <clocale>

namespace {

struct AttachRule {
    uint32_t reason;
    int setsLocale;
};

constexpr AttachRule kRules[] = {
    {ATTACH_PROCESS_DETACH, 0},
    {ATTACH_PROCESS_ATTACH, 1},
    {ATTACH_THREAD_ATTACH, 1},
    {ATTACH_THREAD_DETACH, 0},
};

}  // namespace

int ModuleAttachNotify(uint32_t reason) {
    for (const AttachRule &rule : kRules) {
        if (rule.reason != reason) continue;
        if (rule.setsLocale) std::setlocale(LC_ALL, "C");
        return 1;
    }
    return 0;
}

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    return ModuleAttachNotify(reason) ? TRUE : FALSE;
}
#else
__attribute__((constructor)) static void OnLibraryLoad(void) { ModuleAttachNotify(ATTACH_PROCESS_ATTACH); }
#endif
