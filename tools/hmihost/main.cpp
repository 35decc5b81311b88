// hmihost: a panel runtime you can drive from a shell. It loads the driver,
// simulates the devices and traces the bus; see examples/README.md.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "tools/hmihost/options.h"
#include "tools/hmicheck/proto_check.h"
#include "tools/hmicheck/text_utf.h"
#include "tools/hmihost/sim/sim_rules.h"
#include "tools/hmihost/console/text_input.h"

using namespace hmihost;

namespace {

struct Line {
    std::string where;  // "script.txt line 3" or "-c 2"
    std::string text;
};

// Every command is checked before the driver starts, so a typo in line 40 of
// a script does not leave a half-run session behind.
bool ParseAll(const std::vector<Line> &lines, std::vector<Command> &out) {
    for (const Line &l : lines) {
        Command c;
        std::string err;
        if (!ParseCommand(l.text, c, err)) {
            std::cerr << "hmihost: " << l.where << ": " << hmicheck::ShortenTokens(err) << std::endl;
            return false;
        }
        out.push_back(c);
    }
    return true;
}

bool ReadScript(const std::string &path, std::vector<Line> &lines) {
    std::string text;
    std::istringstream file;
    if (path != "-") {
        std::string err;
        if (!ReadWholeFile(path, text, &err)) {
            std::cerr << "hmihost: cannot use the script: " << err << std::endl;
            return false;
        }
        file.str(text);
    }
    std::istream &in = path == "-" ? std::cin : file;
    const std::string name = path == "-" ? "standard input" : path;
    for (int n = 1; std::getline(in, text); ++n) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back({name + " line " + std::to_string(n), text});
    }
    return true;
}

// Commands echoed with a prompt and a script's comment lines as they stand,
// so that a transcript reads like a session that explains itself.
int RunBatch(Session &s, const std::vector<Command> &cmds, const std::vector<Line> &lines) {
    for (size_t i = 0; i < cmds.size(); ++i) {
        const std::string &text = lines[i].text;
        if (!cmds[i].row) {
            size_t start = text.find_first_not_of(" \t");
            if (start == std::string::npos)
                s.Echo("");
            else if (text[start] == '#')
                s.Echo(text.substr(start));
            continue;
        }
        s.Echo("hmihost> " + hmicheck::ShortenTokens(text, 200));
        if (!s.Run(cmds[i])) break;
    }
    return s.ExitStatus();
}

int RunPrompt(Session &s, Console &console) {
    bool tty = console.ShowsPrompt();
    s.SetInteractive(tty);
    s.SetConsole(&console);
    if (tty && s.Format() == OutputFormat::Text)
        console.WriteLine(std::cout, "type 'help' for the commands, 'quit' to end; Ctrl-C ends a watch or sleep");
    std::string line;
    for (int n = 1; console.ReadLine("hmihost> ", line); ++n) {
        Command c;
        std::string err;
        if (!ParseCommand(line, c, err)) {
            // From a pipe the mistake ends the session: say which line it was.
            std::string where = tty ? "" : "standard input line " + std::to_string(n) + ": ";
            console.WriteLine(std::cerr, "hmihost: " + where + hmicheck::ShortenTokens(err));
            if (tty) continue;
            s.UsageError();
            break;
        }
        if (!tty && c.row) s.Echo("hmihost> " + hmicheck::ShortenTokens(line, 200));
        if (!s.Run(c)) break;
    }
    s.SetConsole(nullptr);
    return s.ExitStatus();
}

// --check: the protocol file, and the simulation file when one is given.
int RunCheck(const Options &o) {
    const HostConfig &h = o.session.host;
    int status = hmicheck::PrintCheckReport(hmicheck::CheckProtocol(h.protocolDir, h.openSet), std::cout, std::cerr);
    if (o.session.simPath.empty()) return status;
    SimFile sim;
    std::string why;
    if (!LoadSimFile(o.session.simPath, sim, why)) {
        std::cerr << "hmihost: cannot check: " << hmicheck::ShortenTokens(why, 200) << std::endl;
        return kExitUsage;
    }
    std::cout << o.session.simPath << ": " << sim.rules.size() << (sim.rules.size() == 1 ? " rule" : " rules")
              << ", no errors" << std::endl;
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    std::string err;
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), o, err)) {
        std::cerr << "hmihost: " << hmicheck::ShortenTokens(err) << " (see hmihost --help)" << std::endl;
        return kExitUsage;
    }
    if (o.help || o.version) {
        std::cout << (o.help ? kUsage : VersionText() + "\n");
        return kExitOk;
    }
    if (o.check) return RunCheck(o);
    std::vector<Line> lines;
    for (size_t i = 0; i < o.commands.size(); ++i) lines.push_back({"-c " + std::to_string(i + 1), o.commands[i]});
    if (!o.script.empty() && !ReadScript(o.script, lines)) return kExitUsage;
    std::vector<Command> cmds;
    if (!ParseAll(lines, cmds)) return kExitUsage;

    Session s(std::cout, std::cerr);
    bool batch = !lines.empty() || !o.script.empty();
    std::unique_ptr<Console> console = batch ? nullptr : MakeConsole(isatty(fileno(stdin)) != 0);
    if (!s.Open(o.session)) return kExitUsage;
    int status = batch ? RunBatch(s, cmds, lines) : RunPrompt(s, *console);
    s.Close();
    return status;
}
