// The prompt as a person meets it: hmihost on a pseudo-terminal, keys typed
// as a terminal sends them, the screen read back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/run_tool.h"
#include "tools/hmihost/driver/dyn_lib.h"

namespace {

using Clock = std::chrono::steady_clock;

class PtyTool {
public:
    // history: the history file the session keeps ("" for none).
    explicit PtyTool(std::vector<std::string> args, const std::string &history = "") {
        args.insert(args.begin(), hmihost::ProgramDir() + "hmihost");
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            setenv("HMIHOST_HISTORY", history.c_str(), 1);
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~PtyTool() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    bool Started() const { return pid_ > 0; }
    void Type(const std::string &keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Reads until text has appeared `times` times in all output so far (the
    // bound is generous; a slow machine only waits longer).
    bool WaitFor(const std::string &text, int times = 1, int ms = 10000) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Count(text) < times) {
            if (Clock::now() > until || !Read(50)) return Count(text) >= times;
        }
        return true;
    }
    void ReadFor(int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && Read(10)) {
        }
    }
    int Count(const std::string &text) const {
        int n = 0;
        for (size_t at = out_.find(text); at != std::string::npos; at = out_.find(text, at + 1)) ++n;
        return n;
    }
    // The exit status, or -1 when the tool is still running after ms.
    int Wait(int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            Read(20);
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
        }
        return -1;
    }
    const std::string &Output() const { return out_; }

private:
    // False once the terminal is closed.
    bool Read(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }
    int fd_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string out_;
};

std::vector<std::string> DemoArgs() {
    return {"--dir", SourcePath("examples/demo/"), "--sim", SourcePath("examples/demo/demo.sim"), "--trace", "-"};
}

// The lines a terminal shows: each CR LF line from its last carriage return
// or line clear on, as the cursor moves back and overwrites.
std::vector<std::string> ScreenLines(const std::string &out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= out.size()) {
        size_t end = out.find("\r\n", start);
        std::string raw = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t cr = raw.rfind('\r');
        std::string shown = cr == std::string::npos ? raw : raw.substr(cr + 1);
        if (shown.rfind("\033[K", 0) == 0) shown.erase(0, 3);
        lines.push_back(shown);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

}  // namespace

TEST(Prompt, EditsLinesAndRecallsHistory) {
    PtyTool t(DemoArgs());
    ASSERT_TRUE(t.Started());
    ASSERT_TRUE(t.WaitFor("hmihost> ")) << t.Output();
    const std::string answer = "read  CDATA:W100  -> 1 ok:  0x04B0 (1200)";
    // A typo mended with the cursor keys: Left twice, Backspace, the right letter.
    t.Type("read CDATA:X100\033[D\033[D\033[D\177W\r");
    ASSERT_TRUE(t.WaitFor(answer)) << t.Output();
    // Up brings the line back; Enter runs it again.
    t.Type("\033[A\r");
    EXPECT_TRUE(t.WaitFor(answer, 2)) << t.Output();
    EXPECT_EQ(t.Output().find("unknown command"), std::string::npos) << t.Output();
    t.Type("quit\r");
    EXPECT_EQ(t.Wait(10000), 0) << t.Output();
}

TEST(Prompt, HistoryCarriesOverToTheNextSession) {
    std::string history = hmihost::ProgramDir() + "prompt_test_history";
    std::remove(history.c_str());
    {
        PtyTool t(DemoArgs(), history);
        ASSERT_TRUE(t.WaitFor("hmihost> ")) << t.Output();
        t.Type("read CDATA:W300\r");
        ASSERT_TRUE(t.WaitFor("-> 1 ok")) << t.Output();
        t.Type("quit\r");
        ASSERT_EQ(t.Wait(10000), 0) << t.Output();
    }
    {
        // The file holds the commands as typed, one per line.
        std::ifstream in(history);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "read CDATA:W300\nquit\n");
    }
    {
        PtyTool t(DemoArgs(), history);
        ASSERT_TRUE(t.WaitFor("hmihost> ")) << t.Output();
        // Up twice: past "quit" to the read of the first session.
        t.Type("\033[A\033[A\r");
        EXPECT_TRUE(t.WaitFor("read  CDATA:W300  -> 1 ok")) << t.Output();
        t.Type("quit\r");
        EXPECT_EQ(t.Wait(10000), 0) << t.Output();
    }
    // A file libedit wrote itself, its spaces as \040, is read back as typed.
    std::ofstream(history, std::ios::trunc) << "_HiStOrY_V2_\nread\\040CDATA:W100\n";
    PtyTool t(DemoArgs(), history);
    ASSERT_TRUE(t.WaitFor("hmihost> ")) << t.Output();
    t.Type("\033[A\r");
    EXPECT_TRUE(t.WaitFor("read  CDATA:W100  -> 1 ok")) << t.Output();
    t.Type("quit\r");
    EXPECT_EQ(t.Wait(10000), 0) << t.Output();
    std::remove(history.c_str());
}

TEST(Prompt, CtrlCEndsAWatchOrASleepAndTheTypedLineButNotTheSession) {
    PtyTool t({"--dir", SourcePath("examples/demo/"), "--sim", SourcePath("examples/demo/demo.sim")});
    ASSERT_TRUE(t.Started());
    ASSERT_TRUE(t.WaitFor("hmihost> ")) << t.Output();
    t.Type("watch CDATA:W100 every 200 times 500\r");
    ASSERT_TRUE(t.WaitFor("-> 1 ok")) << t.Output();
    t.Type("\003");
    ASSERT_TRUE(t.WaitFor("watch ended by Ctrl-C")) << t.Output();
    ASSERT_TRUE(t.WaitFor("hmihost> ", 2)) << t.Output();
    t.Type("sleep 600000\r");
    t.ReadFor(200);
    t.Type("\003");
    ASSERT_TRUE(t.WaitFor("sleep ended by Ctrl-C")) << t.Output();
    ASSERT_TRUE(t.WaitFor("hmihost> ", 3)) << t.Output();
    // At the prompt, Ctrl-C drops what was typed.
    t.Type("junk");
    ASSERT_TRUE(t.WaitFor("junk")) << t.Output();
    t.Type("\003");
    ASSERT_TRUE(t.WaitFor("hmihost> ", 4)) << t.Output();
    t.Type("quit\r");
    EXPECT_EQ(t.Wait(10000), 0) << t.Output();
    EXPECT_EQ(t.Output().find("unknown command"), std::string::npos) << t.Output();
}

TEST(Prompt, LiveTraceLinesNeverOverwriteWhatIsTyped) {
    PtyTool t(DemoArgs());
    ASSERT_TRUE(t.Started());
    ASSERT_TRUE(t.WaitFor("hmihost> ")) << t.Output();
    size_t typedAt = t.Output().size();
    t.Type("rea");
    // The pump's status frame comes every 100 ms.
    ASSERT_TRUE(t.WaitFor("bus -> driver  181", t.Count("bus -> driver  181") + 3)) << t.Output();
    t.ReadFor(30);
    std::vector<std::string> screen = ScreenLines(t.Output().substr(typedAt));
    for (const std::string &l : screen) {
        if (l.find("bus -> driver") != std::string::npos) {
            EXPECT_EQ(l.find("hmihost>"), std::string::npos) << "a trace line on the prompt: " << l;
        }
    }
    // The prompt with the typed text is drawn again below the frames.
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen.back(), "hmihost> rea") << t.Output();
    t.Type("d CDATA:W100\r");
    EXPECT_TRUE(t.WaitFor("read  CDATA:W100  -> 1 ok")) << t.Output();
    t.Type("quit\r");
    EXPECT_EQ(t.Wait(10000), 0) << t.Output();
}
