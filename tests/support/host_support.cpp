/*
 * Sets up the records and the library that a test needs to act as a host, and captures what is
 * written to standard output. Device links its records by raw pointers into its own members, so
 * they hold only while that object stays in place. StdoutCapture points descriptor 1 at a
 * temporary file when constructed; Take puts the old descriptor back and returns the file's bytes,
 * and the destructor calls it if no one has.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/host_library.h"
#include "tests/support/host_records.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace host {

Device::Device() {
    dev.PutPtr(DEV_PORT, port.bytes);
    port.PutPtr(PORT_SETTINGS, settings.bytes);
    dev.Put32(DEV_CALLBACK_SIZE, 40);
    SetBaudRate(500000);
}

void Device::SetPortName(const std::u16string &name) {
    std::memset(port.bytes + PORT_NAME, 0, PORT_NAME_UNITS * 2);
    // One unit stays free, so the zeros written above always end the name; longer names are cut.
    size_t units = name.size() < PORT_NAME_UNITS - 1 ? name.size() : PORT_NAME_UNITS - 1;
    std::memcpy(port.bytes + PORT_NAME, name.data(), units * 2);
}

// On Windows "/a/b" becomes "Z:\a\b\"; elsewhere it becomes "/a/b/".
std::u16string ProtocolDirText(const std::string &path) {
    std::u16string dir(path.begin(), path.end());
#if defined(_WIN32)
    // Under Wine the build tree's POSIX paths are on drive Z:.
    if (!dir.empty() && dir[0] == u'/') dir = u"Z:" + dir;
    for (char16_t &c : dir)
        if (c == u'/') c = u'\\';
    dir += u'\\';
#else
    dir += u'/';
#endif
    return dir;
}

void Device::SetProtocolDir(const std::string &path) {
    dir = ProtocolDirText(path);
    // The record gets a pointer into dir, so dir must stay unchanged while the record is in use.
    param.PutPtr(PARAM_DIR, dir.c_str());
}

#if defined(_WIN32)

Library::Library(const std::string &) {
    // The path argument is ignored here; the system's DLL search order finds the library.
    HMODULE module = LoadLibraryW(L"hmican.dll");
    handle_ = module;
    if (module) init_ = reinterpret_cast<PlcInitFn>(reinterpret_cast<void *>(GetProcAddress(module, "PLC_Init")));
}

Library::~Library() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool Library::Exports(const char *name) const {
    return handle_ && GetProcAddress(static_cast<HMODULE>(handle_), name) != nullptr;
}

StdoutCapture::StdoutCapture() {
    // Text buffered earlier must reach the old output, or it would end up in the capture.
    std::fflush(stdout);
    char dirBuf[MAX_PATH], file[MAX_PATH];
    GetTempPathA(MAX_PATH, dirBuf);
    GetTempFileNameA(dirBuf, "hmc", 0, file);
    path_ = file;
    // A text-mode descriptor, as a host's standard output normally is.
    int fd = _open(file, _O_RDWR | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    saved_ = _dup(1);
    _dup2(fd, 1);
    _close(fd);
}

void StdoutCapture::Restore() {
    _dup2(saved_, 1);
    _close(saved_);
}

#else

Library::Library(const std::string &path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) init_ = reinterpret_cast<PlcInitFn>(dlsym(handle_, "PLC_Init"));
}

Library::~Library() {
    if (handle_) dlclose(handle_);
}

bool Library::Exports(const char *name) const { return handle_ && dlsym(handle_, name) != nullptr; }

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    char file[] = "/tmp/hmican-stdout-XXXXXX";
    int fd = mkstemp(file);
    path_ = file;
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
}

void StdoutCapture::Restore() {
    dup2(saved_, 1);
    close(saved_);
}

#endif

StdoutCapture::~StdoutCapture() {
    if (saved_ >= 0) Take();
}

std::string StdoutCapture::Take() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        Restore();
        // Marks the output as restored, so the destructor does not take it again.
        saved_ = -1;
    }
    std::string bytes = ReadFileBytes(path_);
    std::remove(path_.c_str());
    return bytes;
}

std::string ReadFileBytes(const std::string &path) {
    // Binary mode keeps the CR LF pairs that a text-mode descriptor writes on Windows.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace host
