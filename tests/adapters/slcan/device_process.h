// The slcan device emulator (slcan_device) as a child process of a test or
// benchmark: its pty path or TCP address, commands to its standard input, and
// the events it reports on standard output.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DeviceProcess {
public:
    // Starts HMICAN_SLCAN_DEVICE with these arguments ("--pty", "--echo", ...).
    explicit DeviceProcess(const std::vector<std::string> &args);
    ~DeviceProcess();
    DeviceProcess(const DeviceProcess &) = delete;
    DeviceProcess &operator=(const DeviceProcess &) = delete;

    bool Started() const { return !where_.empty(); }
    // "/dev/pts/N" or "tcp:127.0.0.1:PORT": the port part of an slcan setting.
    const std::string &Port() const { return where_; }
    // One command line to the emulator ("frame t1230", "raw 07", "hangup").
    void Tell(const std::string &command);
    // Waits up to ms for the event line `line`; the events before it are
    // consumed. False on a time-out.
    bool Expect(const std::string &line, int ms = 5000);
    // The events not consumed yet, after waiting ms for more to come.
    std::vector<std::string> Drain(int ms);
    // Waits for the process to end (after hangup); its exit status.
    int Wait();

private:
    void ReadEvents();

    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string where_;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<std::string> events_;
    bool ended_ = false;
};
