// The real driver as a host runs it, for tests and programs that watch it
// over many starts or many reads: records from the documented offsets,
// PLC_Init linked in (so that the allocation counters are the driver's
// own), and devices on the virtual bus that answer its requests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_records.h"

namespace rig {

class Driver {
public:
    // fixture: a directory below tests/endurance/data.
    explicit Driver(const std::string &fixture);
    bool Start();  // PLC_Init answered 1
    bool Stop();   // the stop slot answered 1
    int32_t Read(const char *area, char type, uint32_t address, uint16_t *words, int32_t count = 1);
    int32_t Write(const char *area, char type, uint32_t address, uint16_t *words, int32_t count = 1);

private:
    int32_t Request(const host::ParsedAddress &where, int32_t direction, uint16_t *words, int32_t count);
    host::Device device_;
};

// One node on the virtual bus that answers each frame with a known
// identifier by one data frame, after a delay: bytes 5 and 6 carry the
// number of answers it has sent so far, low byte first. Frames without a
// rule go unanswered, as to a silent device.
class Device {
public:
    struct Rule {
        uint32_t requestId;
        uint32_t answerId;
        uint32_t delayMs;  // measured with OsSleep
    };
    explicit Device(std::vector<Rule> rules);
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    bool Open() const { return peer_ > 0; }
    uint16_t Answers() const { return answers_.load(); }
    // When the last answer went out, on the steady clock.
    std::chrono::steady_clock::time_point LastAnswerAt() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastAnswerAt_.load()));
    }

private:
    void Serve();
    std::vector<Rule> rules_;
    int peer_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint16_t> answers_{0};
    std::atomic<std::chrono::steady_clock::rep> lastAnswerAt_{0};
    std::thread thread_;
};

}  // namespace rig
