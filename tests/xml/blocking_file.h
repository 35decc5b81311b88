// A name in the file system that is no regular file and on which a plain
// fopen or read waits for a writer: a FIFO on POSIX, a named pipe with a
// listening server on Windows (which lives under \\.\pipe\, not in a
// directory). Used to show that protocol files are refused, not waited for.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace blocking {

class Fifo {
public:
    explicit Fifo(const std::string &path) : path_(path) {
#if defined(_WIN32)
        server_ = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        made_ = server_ != INVALID_HANDLE_VALUE;
#else
        made_ = mkfifo(path.c_str(), 0600) == 0;
#endif
    }
    ~Fifo() {
        Release();
#if !defined(_WIN32)
        if (made_) unlink(path_.c_str());
#endif
    }
    Fifo(const Fifo &) = delete;
    Fifo &operator=(const Fifo &) = delete;

    bool Made() const { return made_; }

    // Gives a reader that waits on it an end of file: a writer comes and
    // goes at once (POSIX), or the server end closes (Windows).
    void Release() {
#if defined(_WIN32)
        if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
        server_ = INVALID_HANDLE_VALUE;
#else
        if (!made_) return;
        int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
#endif
    }

private:
    std::string path_;
    bool made_ = false;
#if defined(_WIN32)
    HANDLE server_ = INVALID_HANDLE_VALUE;
#endif
};

// Runs fn on a thread of its own and answers whether it returned within
// the limit. If not, release() frees it (so the test ends either way) and
// the answer is false.
template <class Fn, class Release>
bool ReturnsWithin(std::chrono::milliseconds limit, Fn fn, Release release) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool inTime = done;
    while (!done) {
        release();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    return inTime;
}

// Where a test makes its FIFO: beside the test program on POSIX, in the
// pipe namespace on Windows. tag keeps the names of concurrent tests apart.
inline std::string PlaceFor(const std::string &tag) {
#if defined(_WIN32)
    return "\\\\.\\pipe\\hmican_" + tag + "_" + std::to_string(GetCurrentProcessId());
#else
    return tag + "_" + std::to_string(getpid());
#endif
}

}  // namespace blocking
