// Loads the driver library the way a host does and calls through its
// entry point and callback slots with the host's calling convention.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif

namespace host {

typedef int32_t (HOST_CALL *PlcInitFn)(void *device, void *param);
typedef int32_t (HOST_CALL *StopFn)(void *device, uint32_t unused);
typedef int32_t (HOST_CALL *CheckFn)(uint32_t a, uint32_t b, uint32_t c);
typedef int32_t (HOST_CALL *RequestFn)(void *device, uint32_t low, uint32_t high, int32_t direction,
                                       uint16_t *words, int32_t count, uint32_t last);
typedef uint64_t (HOST_CALL *ConvertFn)(void *device, const void *parsed);

class Library {
public:
    // hmican.dll beside the program on Windows; the given path elsewhere.
    explicit Library(const std::string &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    PlcInitFn PlcInit() const { return init_; }
    // Whether the library exports a symbol of that name.
    bool Exports(const char *name) const;

private:
    void *handle_ = nullptr;
    PlcInitFn init_ = nullptr;
};

#if defined(HMICAN_LIBRARY)
// The driver library this test program was built against, loaded once.
inline Library &BuiltLibrary() {
    static Library lib(HMICAN_LIBRARY);
    return lib;
}
#endif

// Captures what is written to standard output (file descriptor 1) between
// the constructor and Take(), byte for byte as the stream produced it.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string Take();

private:
    void Restore();  // standard output back to where it went before
    int saved_ = -1;
    std::string path_;
};

// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFileBytes(const std::string &path);

}  // namespace host
