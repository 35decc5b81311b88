/*
 * Opens a shared library by path, looks up its symbols by name and finds the directory of the
 * running program, once with the Windows API and once with dlopen and /proc. Both halves define
 * the same functions, so a new or changed signature has to be carried into each. On Windows paths
 * go in and out as UTF-8 and are converted to and from wide text here.
 */
#include "tools/hmihost/driver/dyn_lib.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#include <climits>
#endif

#include <vector>

namespace hmihost {

#if defined(_WIN32)

namespace {
std::wstring Widen(const std::string &s) {
    // The length -1 makes the count include the terminator, which the resize below drops again. A
    // failed conversion gives 0 and ends as an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? static_cast<size_t>(n) : 1u, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}
}  // namespace

DynLib::~DynLib() {
    // Kept loaded until the process ends: a driver may still have a thread.
}

bool DynLib::Open(const std::string &path, std::string &err) {
    HMODULE m = LoadLibraryW(Widen(path).c_str());
    if (!m) {
        err = "cannot load '" + path + "' (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    handle_ = reinterpret_cast<void *>(m);
    return true;
}

void *DynLib::Symbol(const char *name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string ProgramDir() {
    std::vector<wchar_t> buf(32768);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A failed call gives length 0, so no separator is found and the current directory is used.
    std::wstring w(buf.data(), n);
    size_t cut = w.find_last_of(L"\\/");
    w = cut == std::wstring::npos ? L".\\" : w.substr(0, cut + 1);
    int len = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(len > 0 ? static_cast<size_t>(len) : 1u, '\0');
    if (len > 0) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), len, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

std::string DriverLibName() { return "hmican.dll"; }
std::string AdapterLibName() { return "canadapter.dll"; }
char PathSeparator() { return '\\'; }

#else

DynLib::~DynLib() {
    // Kept loaded until the process ends: a driver may still have a thread.
}

bool DynLib::Open(const std::string &path, std::string &err) {
    // RTLD_NOW makes a library with unresolved symbols fail here, with a reason, not in a later
    // call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // Read once, since dlerror clears its message when it is called.
        const char *why = dlerror();
        err = "cannot load '" + path + "': " + (why ? why : "unknown reason");
        return false;
    }
    return true;
}

void *DynLib::Symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

std::string ProgramDir() {
    std::vector<char> buf(PATH_MAX + 1);
    // readlink writes no terminator, so its result is needed as the length.
    ssize_t n = readlink("/proc/self/exe", buf.data(), PATH_MAX);
    std::string s = n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
    size_t cut = s.find_last_of('/');
    return cut == std::string::npos ? "./" : s.substr(0, cut + 1);
}

std::string DriverLibName() { return "libhmican.so"; }
std::string AdapterLibName() { return "libcanadapter.so"; }
char PathSeparator() { return '/'; }

#endif

}  // namespace hmihost
