// The module is found from the address without touching its reference
// count; GetProcAddress takes the plain export name.
#include "os/os_module.h"

#include <windows.h>

void *OsModuleSymbol(const void *addressInModule, const char *name) {
    if (!addressInModule || !name) return nullptr;
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(addressInModule), &module)) return nullptr;
    FARPROC entry = GetProcAddress(module, name);
    return reinterpret_cast<void *>(entry);
}
