// Where the library lives and what the environment says, on Windows. The
// environment is read from the process, not from a C runtime's copy, which
// a statically linked runtime takes once at its start.
#include <windows.h>

#include <cstdlib>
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

namespace {

// A UTF-8 copy of a wide text (malloc'd), or null.
char *ToUtf8(const wchar_t *wide) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    char *out = bytes > 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(bytes))) : nullptr;
    if (out && WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, bytes, nullptr, nullptr) != bytes) {
        std::free(out);
        out = nullptr;
    }
    return out;
}

}  // namespace

// The module's file name is absolute on Windows; it is taken once, in a
// buffer that grows until the whole name fits.
const char *BusLibraryDir(void) {
    static char *dir;
    static bool tried;
    if (tried) return dir;
    tried = true;
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&BusLibraryDir), &self))
        return nullptr;
    for (DWORD cap = MAX_PATH; cap <= 32768 * 2; cap *= 2) {
        wchar_t *path = static_cast<wchar_t *>(std::malloc(cap * sizeof(wchar_t)));
        if (!path) return nullptr;
        DWORD n = GetModuleFileNameW(self, path, cap);
        if (n > 0 && n < cap) {
            while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') n--;
            path[n] = L'\0';
            if (n > 0) dir = ToUtf8(path);
            std::free(path);
            return dir;
        }
        std::free(path);
        if (n == 0) return nullptr;
    }
    return nullptr;
}

BusFile *BusFileOpen(const char *path, int *missing) {
    *missing = 0;
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    wchar_t *wide = units > 0 ? static_cast<wchar_t *>(std::malloc(static_cast<size_t>(units) * sizeof(wchar_t))) : nullptr;
    if (!wide || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units) != units) {
        std::free(wide);
        return nullptr;
    }
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    std::free(wide);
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

const char *BusSystemConfDir(void) { return nullptr; }
