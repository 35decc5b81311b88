/*
 * Runs the device emulator as a child over two pipes, one for commands and one for event lines.
 * The constructor blocks for the child's first line, which names the port, and only then starts a
 * thread that queues the later lines. Expect and Drain take from that queue under the lock, and
 * the end of the output is flagged so that a waiter need not sit out its time.
 */
#include "tests/adapters/slcan/device_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// One line from a descriptor, byte by byte (the reader thread owns it).
bool ReadLine(int fd, std::string *line) {
    line->clear();
    char c;
    for (;;) {
        ssize_t n = read(fd, &c, 1);
        // At the end of the output or on an error, an unfinished line is not reported.
        if (n <= 0) return false;
        if (c == '\n') return true;
        line->push_back(c);
    }
}

}  // namespace

DeviceProcess::DeviceProcess(const std::vector<std::string> &args) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps stray pipe ends out of the child; holding the write end of its own
    // input, it would never see that input end. The dup2 copies stay open.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    std::vector<char *> argv;
    std::string exe = HMICAN_SLCAN_DEVICE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held this write end too, ReadLine would never see the end of the output.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    // A test must not die of SIGPIPE when the emulator has hung up.
    signal(SIGPIPE, SIG_IGN);
    std::string first;
    if (pid_ < 0 || !ReadLine(out_, &first)) return;
    if (first.rfind("pty ", 0) == 0) where_ = first.substr(4);
    if (first.rfind("tcp ", 0) == 0) where_ = "tcp:" + first.substr(4);
    reader_ = std::thread(&DeviceProcess::ReadEvents, this);
}

DeviceProcess::~DeviceProcess() {
    if (in_ >= 0) close(in_);  // the emulator ends at the end of its input
    if (pid_ > 0) Wait();
    // The thread reads out_, so it must finish before that is closed.
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
}

void DeviceProcess::ReadEvents() {
    std::string line;
    while (ReadLine(out_, &line)) {
        std::lock_guard<std::mutex> g(lock_);
        events_.push_back(line);
        arrived_.notify_all();
    }
    std::lock_guard<std::mutex> g(lock_);
    ended_ = true;
    arrived_.notify_all();
}

void DeviceProcess::Tell(const std::string &command) {
    std::string line = command + "\n";
    if (in_ >= 0 && write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        fprintf(stderr, "slcan_device: command not taken: %s\n", command.c_str());
}

bool DeviceProcess::Expect(const std::string &line, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        while (!events_.empty()) {
            const std::string ev = events_.front();
            events_.pop_front();
            if (ev == line) return true;
        }
        // Reached only with an empty queue, so lines that came before the end still match.
        if (ended_ || arrived_.wait_until(g, end) == std::cv_status::timeout) return false;
    }
}

std::vector<std::string> DeviceProcess::Drain(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::string> out(events_.begin(), events_.end());
    events_.clear();
    return out;
}

int DeviceProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    // A second call, such as the destructor's, then returns without waiting again.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
