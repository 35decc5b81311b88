#include "tools/hmihost/console/console.h"

#include <cstdio>
#include <iostream>

#include "tools/hmihost/console/interrupt.h"

#if defined(_WIN32)
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace hmihost {

void Console::WriteLine(std::ostream &out, const std::string &line) {
    std::lock_guard<std::mutex> g(lock_);
    out << line << std::endl;
}

bool Console::ReadLine(const std::string &prompt, std::string &line) {
    while (true) {
        if (terminal_) {
            std::lock_guard<std::mutex> g(lock_);
            std::cout << prompt << std::flush;
        }
        if (std::getline(std::cin, line)) break;
        // A console's Ctrl-C ends the read on Windows: ask again.
        if (!terminal_ || !Interrupted() || std::cin.eof()) return false;
        ClearInterrupt();
        std::cin.clear();
        std::cout << std::endl;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::unique_ptr<Console> MakeConsole(bool terminal) {
    // The editor draws on standard output: only when that is the terminal too
    // (not with "| tee session.log").
    std::unique_ptr<Console> c = terminal && isatty(fileno(stdout)) ? MakeEditConsole() : nullptr;
    if (!c) {
        c = std::make_unique<Console>();
        if (terminal) CatchInterrupts(-1);
    }
    c->terminal_ = terminal;
    return c;
}

StdoutAside::StdoutAside() {
    std::cout << std::flush;
    std::fflush(stdout);
    saved_ = dup(1);
    if (saved_ >= 0) dup2(2, 1);
}

StdoutAside::~StdoutAside() {
    std::fflush(stdout);
    if (saved_ < 0) return;
    dup2(saved_, 1);
    close(saved_);
}

}  // namespace hmihost
