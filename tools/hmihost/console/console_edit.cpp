// The prompt with libedit (BSD licence), through its readline-style callback
// interface: the main thread waits on the terminal and on a pipe at once, so
// lines from other threads (the live trace) and Ctrl-C are handled between
// two keys, above the prompt, and never inside libedit.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <editline/readline.h>

#include "tools/hmihost/console/console.h"
#include "tools/hmihost/trace/output_file.h"
#include "tools/hmihost/console/interrupt.h"

namespace hmihost {

namespace {

constexpr int kHistoryLines = 500;

// HMIHOST_HISTORY names the history file ("" for none); else ~/.hmihost_history.
std::string HistoryPath() {
    if (const char *path = std::getenv("HMIHOST_HISTORY")) return path;
    const char *home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.hmihost_history" : std::string();
}

// The history file holds the commands as typed, one per line: libedit's own
// file encodes spaces as \040, which no one wants to read or edit. A file
// libedit wrote before (its first line "_HiStOrY_V2_") is read back decoded.
std::string Unvis(const std::string &line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        bool octal = line[i] == '\\' && i + 3 < line.size();
        for (size_t k = 1; octal && k <= 3; ++k) octal = line[i + k] >= '0' && line[i + k] <= '7';
        if (!octal) {
            out += line[i];
            continue;
        }
        out += static_cast<char>((line[i + 1] - '0') * 64 + (line[i + 2] - '0') * 8 + (line[i + 3] - '0'));
        i += 3;
    }
    return out;
}

void LoadHistory(const std::string &path) {
    std::ifstream in(path);
    bool libedit = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "_HiStOrY_V2_") {
            libedit = true;
            continue;
        }
        if (!line.empty()) add_history((libedit ? Unvis(line) : line).c_str());
    }
}

// Written to a new file renamed over the old one: a link in the history's
// place is replaced, its target never touched.
void SaveHistory(const std::string &path) {
    std::string text, why;
    int first = history_length > kHistoryLines ? history_length - kHistoryLines : 0;
    for (int i = first; i < history_length; ++i)
        if (HIST_ENTRY *e = history_get(history_base + i)) text.append(e->line).push_back('\n');
    ReplaceFileContents(path, text, why);
}

class EditConsole : public Console {
public:
    EditConsole();
    ~EditConsole() override;
    void WriteLine(std::ostream &out, const std::string &line) override;
    bool ReadLine(const std::string &prompt, std::string &line) override;

private:
    static void OnLine(char *text);
    void ShowPending();
    void DropTypedLine();

    int wake_[2] = {-1, -1};
    std::string prompt_;
    std::string history_;  // the history file; empty: none
    bool editing_ = false;  // under lock_
    std::vector<std::pair<std::ostream *, std::string>> pending_;

    // The one line being read; libedit's callback has no user pointer.
    static std::string *got_;
    static bool done_, ended_;
};

std::string *EditConsole::got_ = nullptr;
bool EditConsole::done_ = false;
bool EditConsole::ended_ = false;

EditConsole::EditConsole() {
    if (pipe(wake_) == 0) {
        for (int fd : wake_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // libedit's own handlers would pass Ctrl-C on to the whole process group.
    rl_catch_signals = 0;
    using_history();
    stifle_history(kHistoryLines);
    history_ = HistoryPath();
    if (!history_.empty()) LoadHistory(history_);
    CatchInterrupts(wake_[1]);
}

EditConsole::~EditConsole() {
    // The commands of this session are there for the next one.
    if (!history_.empty()) SaveHistory(history_);
    CatchInterrupts(-1);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void EditConsole::WriteLine(std::ostream &out, const std::string &line) {
    std::lock_guard<std::mutex> g(lock_);
    if (!editing_) {
        out << line << std::endl;
        return;
    }
    pending_.emplace_back(&out, line);
    char c = 'w';
    ssize_t ignored = write(wake_[1], &c, 1);  // a full pipe already wakes the reader
    (void)ignored;
}

// On the main thread only: clears the prompt line, writes the lines that
// came in, and draws the prompt again with what was typed.
void EditConsole::ShowPending() {
    std::lock_guard<std::mutex> g(lock_);
    if (pending_.empty()) return;
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
    for (auto &[out, text] : pending_) *out << text << std::endl;
    pending_.clear();
    rl_forced_update_display();
}

void EditConsole::DropTypedLine() {
    std::fputs("^C\n", stdout);
    // libedit's rl_replace_line ignores an empty line and rl_delete_text
    // deletes nothing; a new handler starts an empty line and draws the prompt.
    rl_callback_handler_remove();
    rl_callback_handler_install(prompt_.c_str(), OnLine);
}

void EditConsole::OnLine(char *text) {
    done_ = true;
    if (!text) {
        ended_ = true;
        return;
    }
    *got_ = text;
    if (*text) add_history(text);
    std::free(text);
}

bool EditConsole::ReadLine(const std::string &prompt, std::string &line) {
    got_ = &line;
    prompt_ = prompt;
    done_ = ended_ = false;
    ClearInterrupt();
    rl_callback_handler_install(prompt_.c_str(), OnLine);
    {
        std::lock_guard<std::mutex> g(lock_);
        editing_ = true;
    }
    ShowPending();
    while (!done_) {
        pollfd fds[2] = {{0, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ended_ = true;
            break;
        }
        if (fds[1].revents) {
            char buf[64];
            while (read(wake_[0], buf, sizeof buf) > 0) {
            }
            if (Interrupted()) {
                ClearInterrupt();
                DropTypedLine();
            }
            ShowPending();
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) rl_callback_read_char();
    }
    rl_callback_handler_remove();
    {
        std::lock_guard<std::mutex> g(lock_);
        editing_ = false;
        for (auto &[out, text] : pending_) *out << text << std::endl;
        pending_.clear();
    }
    if (ended_) std::fputs("\n", stdout);
    std::fflush(stdout);
    return !ended_;
}

}  // namespace

std::unique_ptr<Console> MakeEditConsole() { return std::make_unique<EditConsole>(); }

}  // namespace hmihost
