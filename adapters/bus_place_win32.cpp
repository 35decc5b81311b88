// Where the library lives and what the environment says, on Windows. The
// environment is read from the process, not from a C runtime's copy, which
// a statically linked runtime takes once at its start.
#include <windows.h>

#include <cstring>

#include "adapters/bus_setting.h"

struct BusFile {
    HANDLE h;
};

int BusGetEnv(const char *name, char *out, size_t cap) {
    wchar_t wname[64];
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wname, 64)) return 0;
    wchar_t wide[BUS_SETTING_MAX * 2];
    DWORD n = GetEnvironmentVariableW(wname, wide, BUS_SETTING_MAX * 2);
    if (n == 0) return 0;
    if (n >= BUS_SETTING_MAX * 2) return -1;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(cap), nullptr, nullptr);
    if (bytes <= 0) return -1;
    return out[0] ? 1 : 0;
}

int BusLibraryDir(char *out, size_t cap) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&BusLibraryDir), &self))
        return 0;
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return 0;
    while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') n--;
    if (n == 0) return 0;
    path[n] = L'\0';
    int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, out, static_cast<int>(cap), nullptr, nullptr);
    return bytes > 0;
}

BusFile *BusFileOpen(const char *path, int *missing) {
    wchar_t wide[MAX_PATH * 4];
    if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, MAX_PATH * 4)) {
        *missing = 0;
        return nullptr;
    }
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        *missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    static BusFile file;  // one open at a time, under the channel lock
    file.h = h;
    return &file;
}

long BusFileRead(BusFile *f, char *out, size_t cap) {
    DWORD got = 0;
    if (!ReadFile(f->h, out, static_cast<DWORD>(cap), &got, nullptr)) return -1;
    return static_cast<long>(got);
}

void BusFileClose(BusFile *f) { CloseHandle(f->h); }

int BusSystemConfDir(char *, size_t) { return 0; }
