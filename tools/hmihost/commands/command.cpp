/*
 * Turns a line of input into a Command: it splits the line into words, looks up the first in the
 * command table and hands all of them to that row's parser. The number readers here serve those
 * parsers too and share one strict routine. The help text comes from the same table, so a new row
 * needs no change here.
 */
#include "tools/hmihost/commands/command.h"

#include <cerrno>
#include <cstdlib>

#include "tools/hmihost/console/text_input.h"

namespace hmihost {

namespace {

// The whole string must be the number. strtoul alone would skip leading blanks and accept a sign,
// turning "-1" into a huge value. Base 10 is explicit, so "010" is 10, not octal 8.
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

}  // namespace

std::string Command::Is() const { return row ? row->name : ""; }

std::string LowerCase(std::string s) {
    for (char &ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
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

bool ParseWordValue(const std::string &s, uint16_t &out) {
    unsigned long v;
    if (!ParseUnsigned(s, 0xFFFF, v)) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

bool ParseCommand(const std::string &line, Command &out, std::string &err) {
    // The row parsers only fill in what the line gives, and 'write' appends to values, so they
    // rely on starting from the defaults.
    out = Command{};
    err.clear();
    // '#' starts a comment at the start of a word; "2#CDATA:W1" keeps its station.
    std::vector<std::string> w = LineWords(line);
    if (w.empty()) return true;
    // For "EXIT" the name is "exit", while Is() answers "quit" from the row.
    out.name = LowerCase(w[0]);
    for (const CommandRow &s : CommandTable())
        if (out.name == s.name || out.name == s.alias) out.row = &s;
    if (!out.row) {
        err = "unknown command '" + w[0] + "' (try 'help')";
        return false;
    }
    return out.row->parse(w, out, err);
}

std::string CommandHelp() {
    constexpr size_t kColumn = 45;
    std::string s = "commands:\n";
    for (const CommandRow &c : CommandTable()) {
        std::string head = std::string("  ") + c.name + (*c.args ? " " : "") + c.args;
        if (*c.alias) head += std::string(" (or ") + c.alias + ")";
        // A head of 45 characters or more, such as watch with 49, gets its own line and its help
        // starts below at the column; read's 19 are padded to 45.
        if (head.size() >= kColumn) head += "\n";
        head.resize(head.back() == '\n' ? head.size() + kColumn : kColumn, ' ');
        std::string help = c.help;
        // Steps past the newline and the blanks just inserted.
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += kColumn + 1)
            help.insert(at + 1, kColumn, ' ');
        s += head + help + "\n";
    }
    return s + "addresses: [station#]AREA:TYPEaddress[.bit], e.g. CDATA:W100, CDATA:X12.3, LAMP:X0, 2#CDATA:W4\n"
               "Ctrl-C ends a watch or a sleep, never the session\n";
}

}  // namespace hmihost
