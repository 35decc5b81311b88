#include "tools/hmihost/commands/command.h"

#include <cerrno>
#include <cstdlib>

#include "tools/hmihost/console/text_input.h"

namespace hmihost {

const char *const kCommandHelp =
    "commands:\n"
    "  read ADDR [COUNT]                          read COUNT units from ADDR (e.g. CDATA:W100)\n"
    "  write ADDR VALUE...                        write words, decimal or 0x hex\n"
    "  watch ADDR [COUNT] [every MS] [times N]    read repeatedly (default every 1000 ms, 10 times)\n"
    "  send ID#DATA                               the driver sends a frame (cansend syntax: 601#40.00.20.00,\n"
    "                                             18FF0001#R, 123#R2), composed in its status areas\n"
    "  inject ID#DATA                             the simulated devices put a frame on the bus\n"
    "  filter ID:MASK[,ID~MASK...] | off          which frames the live trace shows (as candump)\n"
    "  words VIEW                                 show words as both (0x04B0 (1200)), unsigned, signed,\n"
    "                                             hex, u32, s32 (pairs, first word low), u32swap, s32swap\n"
    "  sleep MS                                   wait, e.g. for periodic frames\n"
    "  stop | start                               stop the driver, start it again\n"
    "  check                                      list what the driver silently ignores in the\n"
    "                                             protocol file (as --check)\n"
    "  help | quit                                Ctrl-C ends a watch or a sleep\n"
    "addresses: [station#]AREA:TYPEaddress[.bit], e.g. CDATA:W100, CDATA:X12.3, LAMP:X0, 2#CDATA:W4\n";

namespace {

std::string Lower(std::string s) {
    for (char &ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

bool ParseUnsigned(const std::string &s, unsigned long max, unsigned long &out) {
    if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
    int base = 10;
    const char *p = s.c_str();
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        p += 2;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(p, &end, base);
    if (errno != 0 || *end != '\0' || end == p || v > max) return false;
    out = v;
    return true;
}

bool ParseCount(const std::string &s, int &out, std::string &err, const char *what) {
    unsigned long v;
    if (!ParseUnsigned(s, 4096, v) || v == 0) {
        err = std::string(what) + " '" + s + "' must be a number from 1 to 4096";
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool ParseMsArg(const std::string &s, unsigned &out, std::string &err) {
    unsigned long v;
    if (!ParseUnsigned(s, 3600000, v)) {
        err = "'" + s + "' is not a number of milliseconds (0 to 3600000)";
        return false;
    }
    out = static_cast<unsigned>(v);
    return true;
}

bool ParseWatch(const std::vector<std::string> &w, Command &c, std::string &err) {
    size_t i = 2;
    if (i < w.size() && Lower(w[i]) != "every" && Lower(w[i]) != "times") {
        if (!ParseCount(w[i], c.count, err, "count")) return false;
        ++i;
    }
    for (; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) {
            err = "'" + w[i] + "' needs a number";
            return false;
        }
        if (Lower(w[i]) == "every") {
            if (!ParseMsArg(w[i + 1], c.everyMs, err)) return false;
        } else if (Lower(w[i]) == "times") {
            if (!ParseCount(w[i + 1], c.times, err, "times")) return false;
        } else {
            err = "unexpected '" + w[i] + "' (expected 'every MS' or 'times N')";
            return false;
        }
    }
    return true;
}

bool ParseFrameArg(const std::vector<std::string> &w, Command &c, std::string &err) {
    if (w.size() != 2) {
        err = "'" + c.name + "' needs one frame ID#DATA, e.g. 601#40.00.20.00 or 18FF0001#R";
        return false;
    }
    return ParseFrame(w[1], c.frame, err);
}

bool ParseSetting(const std::vector<std::string> &w, Command &c, std::string &err) {
    if (w.size() > 2) return false;
    c.hasSetting = w.size() == 2;
    if (!c.hasSetting) return true;
    if (c.kind == Command::Filter) return Lower(w[1]) == "off" || ParseFilters(w[1], c.filters, err);
    if (ParseWordView(Lower(w[1]), c.view)) return true;
    err = "word view '" + w[1] + "' is not one of " + WordViewNames();
    return false;
}

bool ParseArgs(const std::vector<std::string> &w, Command &c, std::string &err) {
    const std::string &name = c.name;
    bool needsAddr = c.kind == Command::Read || c.kind == Command::Write || c.kind == Command::Watch;
    if (needsAddr) {
        if (w.size() < 2) {
            err = "'" + name + "' needs an address, e.g. CDATA:W100";
            return false;
        }
        c.address = w[1];
    }
    switch (c.kind) {
    case Command::Read:
        if (w.size() > 3) break;
        return w.size() < 3 || ParseCount(w[2], c.count, err, "count");
    case Command::Write:
        if (w.size() < 3) {
            err = "'write' needs at least one value";
            return false;
        }
        for (size_t i = 2; i < w.size(); ++i) {
            uint16_t v;
            if (!ParseWordValue(w[i], v)) {
                err = "value '" + w[i] + "' is not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)";
                return false;
            }
            c.values.push_back(v);
        }
        c.count = static_cast<int>(c.values.size());
        return true;
    case Command::Watch:
        return ParseWatch(w, c, err);
    case Command::Send:
    case Command::Inject:
        return ParseFrameArg(w, c, err);
    case Command::Filter:
    case Command::Words:
        if (ParseSetting(w, c, err)) return true;
        if (!err.empty()) return false;
        break;
    case Command::Sleep:
        if (w.size() != 2) {
            err = "'sleep' needs a number of milliseconds";
            return false;
        }
        return ParseMsArg(w[1], c.sleepMs, err);
    default:
        if (w.size() == 1) return true;
    }
    err = "too many arguments for '" + name + "'";
    return false;
}

}  // namespace

bool ParseWordValue(const std::string &s, uint16_t &out) {
    unsigned long v;
    if (!ParseUnsigned(s, 0xFFFF, v)) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

bool ParseCommand(const std::string &line, Command &out, std::string &err) {
    out = Command{};
    err.clear();
    // '#' starts a comment at the start of a word; "2#CDATA:W1" keeps its station.
    std::vector<std::string> w = LineWords(line);
    if (w.empty()) return true;
    static const struct { const char *name; Command::Kind kind; } kNames[] = {
        {"read", Command::Read},   {"write", Command::Write}, {"watch", Command::Watch},
        {"send", Command::Send},   {"inject", Command::Inject}, {"filter", Command::Filter},
        {"words", Command::Words},
        {"sleep", Command::Sleep}, {"stop", Command::Stop},   {"start", Command::Start},
        {"check", Command::Check}, {"help", Command::Help},   {"quit", Command::Quit},   {"exit", Command::Quit},
    };
    out.name = Lower(w[0]);
    for (const auto &n : kNames)
        if (out.name == n.name) out.kind = n.kind;
    if (out.kind == Command::None) {
        err = "unknown command '" + w[0] + "' (try 'help')";
        return false;
    }
    return ParseArgs(w, out, err);
}

}  // namespace hmihost
