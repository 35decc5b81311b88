// What a session prints for each command and, in the live trace, for each
// frame, in one of three forms: text for people; JSON (one object per line)
// and CSV (one row per line, after a header) for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hmihost/bus/can_frame_text.h"
#include "tools/hmihost/commands/word_view.h"

namespace hmihost {

enum class OutputFormat { Text, Json, Csv };

bool ParseOutputFormat(std::string_view name, OutputFormat &out);

// What one command did.
struct Outcome {
    std::string command;    // "read", "watch", "write", "send", "inject", "stop", ...
    std::string address;    // requests: the address as given
    std::string frame;      // send, inject: the frame in can-utils' form
    int count = 0;          // requests: the addresses asked for
    bool hasResult = false;
    int32_t result = 0;     // the driver's answer (1 done, 0 failed)
    std::vector<uint16_t> words;  // the words read (none after a failed read) or written
    bool isWrite = false;
    double ms = -1;         // time the request took; negative: not a timed command
    std::string text;       // a message for people ("driver stopped", the help, ...)
    std::vector<std::string> notes;  // what the driver does not say (an address no definition covers, ...)
    bool timed = false;     // text: the line starts with the seconds since the start (watch)
};

class Report {
public:
    Report(OutputFormat format, WordView view) : format_(format), view_(view) {}
    OutputFormat Format() const { return format_; }
    WordView View() const { return view_; }
    void SetView(WordView v) { view_ = v; }

    // The CSV header; empty for the other forms.
    std::string Header() const;
    // The line of one command's outcome; sinceStart in seconds. Empty when
    // the form has nothing to say.
    std::string Command(const Outcome &o, double sinceStart) const;
    // The line of one frame of the live trace.
    std::string Frame(uint64_t sinceStartMicros, const CanFrame &f, bool fromDriver) const;

private:
    std::string Text(const Outcome &o, double sinceStart) const;
    OutputFormat format_;
    WordView view_;
};

}  // namespace hmihost
