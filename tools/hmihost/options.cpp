/*
 * Turns the command line into an Options record by looking each argument up in two tables, one for
 * numbers with their ranges and one for texts with the place they go. Numbers are checked as they
 * are read, while --format, --words and --filter are first stored as text and read by ReadChoices
 * once the loop is done. The first error stops the work with a message in err. A new option with a
 * value needs a table row; a new flag needs its own branch in ParseOptions.
 */
#include "tools/hmihost/options.h"

#include <cerrno>
#include <cstdlib>

namespace hmihost {

// The defaults for port, baud, station and OpenSet are repeated by hand from HostConfig, so change
// both together.
const char *const kUsage =
    "usage: hmihost --dir DIR/ [options] [SCRIPT]\n"
    "Loads the hmican driver as a panel runtime does and runs commands from -c, a SCRIPT file\n"
    "('-': standard input) or the prompt.\n"
    "  -d, --dir DIR/        protocol directory, with its trailing separator (CanOpenInfo.xml or\n"
    "                        UserProtoInfo.xml)\n"
    "  -l, --lib PATH        driver library (default: beside this program)\n"
    "  -p, --port NAME       port name (default CAN1)\n"
    "  -b, --baud BIT/S      bit rate (default 250000)\n"
    "  -s, --station N       default station (default 1)\n"
    "  -o, --openset N       OpenSet selector in CANopen mode (default 0)\n"
    "      --bus SETTING     the bus the driver uses: virtual, udp[:GROUP:PORT], socketcan:IFACE,\n"
    "                        slcan:PORT[,serial=BAUD] (wins over HMICAN_BUS and canadapter.conf)\n"
    "      --sim FILE        simulate the devices of FILE on the bus the driver uses\n"
    "      --trace FILE      write every bus frame to FILE (repeatable): FILE.log a candump log with\n"
    "                        ' T'/' R' directions, FILE.asc an ASCII log (log2asc, python-can),\n"
    "                        FILE.pcap or FILE.pcapng for Wireshark; '-': the live view\n"
    "      --filter LIST     frames the live view shows, as candump: 181:7FF,601:7FF (id:mask),\n"
    "                        181~7FF (all but these); 8-digit ids are extended\n"
    "      --format FORM     text (default), json (one object per line) or csv (a header, then\n"
    "                        one row per line) for the commands' results and the live view\n"
    "      --words VIEW      words shown as both (default: 0x04B0 (1200)), unsigned, signed, hex,\n"
    "                        u32, s32 (pairs, first word low), u32swap, s32swap (first word high)\n"
    "  -c, --command CMD     run CMD (repeatable); then no prompt\n"
    "      --check           do not start the driver: list what it would silently ignore, cut or\n"
    "                        read differently in the protocol file it would load (exit status 0\n"
    "                        clean, 1 warnings, 2 the file cannot be read)\n"
    "  -h, --help            this text; 'hmihost -c help' lists the commands\n"
    "      --version         the version of hmihost\n"
    "exit status: 0 every request answered 1, 1 a request answered 0, 2 usage or start error\n";

// No line end here; main adds it when it prints.
std::string VersionText() { return std::string("hmihost ") + HMICAN_VERSION; }

namespace {

bool ParseInt(const std::string &s, long lo, long hi, int32_t &out) {
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    // An empty text would otherwise read as 0, and *end catches trailing text such as the k in
    // 10k. errno had to be cleared first because strtol sets it on overflow but does not reset it
    // on success.
    if (s.empty() || errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<int32_t>(v);
    return true;
}

struct IntOption {
    const char *shortName, *longName;
    long lo, hi;
    // A pointer to member, so the one store in ParseOptions serves each row and writes into
    // session.host.
    int32_t HostConfig::*field;
};

// Both bounds are inclusive. The lowest OpenSet value is written as a difference because
// 2147483648 does not fit a 32-bit long, and the minus is applied only after the literal is read.
const IntOption kIntOptions[] = {
    {"-b", "--baud", 1000, 1000000, &HostConfig::baudRate},
    {"-s", "--station", 0, 255, &HostConfig::station},
    {"-o", "--openset", -2147483647L - 1, 2147483647L, &HostConfig::openSet},
};

// The text options: where each one's value goes.
struct TextOption {
    const char *shortName, *longName;
    // Gives the place to store the value. For --trace and --command each call appends a new
    // element, so it must be called once per value and only when there is a value.
    std::string *(*target)(Options &o);
};

const TextOption kTextOptions[] = {
    {"-d", "--dir", [](Options &o) { return &o.session.host.protocolDir; }},
    {"-l", "--lib", [](Options &o) { return &o.session.libPath; }},
    {"-p", "--port", [](Options &o) { return &o.session.host.portName; }},
    {"", "--sim", [](Options &o) { return &o.session.simPath; }},
    {"", "--trace", [](Options &o) { return &o.session.tracePaths.emplace_back(); }},
    {"-c", "--command", [](Options &o) { return &o.commands.emplace_back(); }},
    {"", "--format", [](Options &o) { return &o.formatText; }},
    {"", "--words", [](Options &o) { return &o.wordsText; }},
    {"", "--filter", [](Options &o) { return &o.filterText; }},
    {"", "--bus", [](Options &o) { return &o.session.busSetting; }},
};

// Null when the name is in no row; ParseOptions also uses that to tell a number option from a text
// option.
const TextOption *TextOptionNamed(const std::string &name) {
    for (const TextOption &t : kTextOptions)
        if (name == t.shortName || name == t.longName) return &t;
    return nullptr;
}

// The options whose text names a choice.
bool ReadChoices(Options &o, std::string &err) {
    SessionOptions &s = o.session;
    // An empty text means the option was not given, and the default in SessionOptions stays.
    if (!o.formatText.empty() && !ParseOutputFormat(o.formatText, s.format)) {
        err = "--format takes text, json or csv, not '" + o.formatText + "'";
        return false;
    }
    if (!o.wordsText.empty() && !ParseWordView(o.wordsText, s.words)) {
        err = "--words takes one of " + WordViewNames() + ", not '" + o.wordsText + "'";
        return false;
    }
    return o.filterText.empty() || ParseFilters(o.filterText, s.filters, err);
}

}  // namespace

bool ParseOptions(const std::vector<std::string> &args, Options &o, std::string &err) {
    // Starts from the defaults, so a reused record keeps nothing from an earlier call.
    o = Options{};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "-h" || a == "--help") {
            o.help = true;
            continue;
        }
        if (a == "--check" || a == "--version") {
            (a == "--check" ? o.check : o.version) = true;
            continue;
        }
        bool takesValue = false;
        const IntOption *num = nullptr;
        const TextOption *text = TextOptionNamed(a);
        if (text) takesValue = true;
        // Both assignments hang on the one if: when takesValue is true and text is null, num is
        // set, which the store below relies on.
        for (const IntOption &n : kIntOptions)
            if (a == n.shortName || a == n.longName) num = &n, takesValue = true;
        if (!takesValue) {
            // A lone '-' is not an option but the script name for standard input.
            if (!a.empty() && a[0] == '-' && a != "-") {
                err = "unknown option '" + a + "'";
                return false;
            }
            if (!o.script.empty()) {
                err = "more than one script given ('" + o.script + "', '" + a + "')";
                return false;
            }
            o.script = a;
            continue;
        }
        if (i + 1 >= args.size()) {
            err = "option '" + a + "' needs a value";
            return false;
        }
        // The next argument is taken whatever it begins with, so --openset -5 gives -5.
        const std::string &v = args[++i];
        if (text) {
            *text->target(o) = v;
        } else if (!ParseInt(v, num->lo, num->hi, o.session.host.*(num->field))) {
            err = "option '" + a + "' needs a number from " + std::to_string(num->lo) + " to " +
                  std::to_string(num->hi) + ", not '" + v + "'";
            return false;
        }
    }
    if (!ReadChoices(o, err)) return false;
    // Help and version need no directory; --check does, as it reads the protocol file there.
    if (!o.help && !o.version && o.session.host.protocolDir.empty()) {
        err = "no protocol directory given (--dir DIR/)";
        return false;
    }
    return true;
}

}  // namespace hmihost
