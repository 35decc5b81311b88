// The session's terminal: lines written from any thread, and the prompt.
// With a terminal on POSIX the prompt is libedit's (line editing, a history
// kept for the next session); elsewhere, and on Windows, lines are read as
// they come.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace hmihost {

class Console {
public:
    virtual ~Console() = default;
    // Writes one line to out, from any thread. While a line is being typed it
    // appears above the prompt, which is drawn again with what was typed.
    virtual void WriteLine(std::ostream &out, const std::string &line);
    // One line typed after prompt; false at the end of input. Ctrl-C drops
    // the line being typed and asks again.
    virtual bool ReadLine(const std::string &prompt, std::string &line);
    // True when the prompt is drawn (a terminal).
    virtual bool ShowsPrompt() const { return terminal_; }

protected:
    std::mutex lock_;
    bool terminal_ = false;
    friend std::unique_ptr<Console> MakeConsole(bool terminal);
};

// The prompt for a terminal (terminal true) or for lines from a pipe or file.
std::unique_ptr<Console> MakeConsole(bool terminal);

// The line editor's console; null where there is none (Windows).
std::unique_ptr<Console> MakeEditConsole();

// While alive, the process's standard output goes to standard error: the
// driver's start-up line stays out of JSON and CSV output.
class StdoutAside {
public:
    StdoutAside();
    ~StdoutAside();
    StdoutAside(const StdoutAside &) = delete;
    StdoutAside &operator=(const StdoutAside &) = delete;

private:
    int saved_ = -1;
};

}  // namespace hmihost
