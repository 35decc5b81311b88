#include "tools/hmihost/options.h"

#include <cerrno>
#include <cstdlib>

namespace hmihost {

const char *const kUsage =
    "usage: hmihost --dir DIR/ [options] [SCRIPT]\n"
    "Loads the hmican driver as a panel runtime does and runs commands from -c, a SCRIPT file\n"
    "or the prompt.\n"
    "  -d, --dir DIR/        protocol directory, with its trailing separator (CanOpenInfo.xml or\n"
    "                        UserProtoInfo.xml)\n"
    "  -l, --lib PATH        driver library (default: beside this program)\n"
    "  -p, --port NAME       port name (default CAN1)\n"
    "  -b, --baud BIT/S      bit rate (default 250000)\n"
    "  -s, --station N       default station (default 1)\n"
    "  -o, --openset N       OpenSet selector in CANopen mode (default 0)\n"
    "      --sim FILE        simulate the devices of FILE on the virtual bus\n"
    "      --trace FILE      write every bus frame to FILE in candump log format; '-': live view\n"
    "  -c, --command CMD     run CMD (repeatable); then no prompt\n"
    "      --check           do not start the driver: list what it would silently ignore, cut or\n"
    "                        read differently in the protocol file it would load (exit status 0\n"
    "                        clean, 1 warnings, 2 the file cannot be read)\n"
    "  -h, --help            this text; 'hmihost -c help' lists the commands\n"
    "exit status: 0 every request answered 1, 1 a request answered 0, 2 usage or start error\n";

namespace {

bool ParseInt(const std::string &s, long lo, long hi, int32_t &out) {
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<int32_t>(v);
    return true;
}

struct IntOption {
    const char *shortName, *longName;
    long lo, hi;
    int32_t HostConfig::*field;
};

const IntOption kIntOptions[] = {
    {"-b", "--baud", 1000, 1000000, &HostConfig::baudRate},
    {"-s", "--station", 0, 255, &HostConfig::station},
    {"-o", "--openset", -2147483647L - 1, 2147483647L, &HostConfig::openSet},
};

bool TextTarget(Options &o, const std::string &name, std::string *&target) {
    static const struct { const char *s, *l; } kNames[] = {
        {"-d", "--dir"}, {"-l", "--lib"}, {"-p", "--port"}, {"", "--sim"}, {"", "--trace"}, {"-c", "--command"}};
    std::string *targets[] = {&o.session.host.protocolDir, &o.session.libPath, &o.session.host.portName,
                              &o.session.simPath, &o.session.tracePath, nullptr};
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (name == kNames[i].s || name == kNames[i].l) {
            if (!targets[i]) {
                o.commands.emplace_back();
                target = &o.commands.back();
            } else {
                target = targets[i];
            }
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseOptions(const std::vector<std::string> &args, Options &o, std::string &err) {
    o = Options{};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "-h" || a == "--help") {
            o.help = true;
            continue;
        }
        if (a == "--check") {
            o.check = true;
            continue;
        }
        bool takesValue = false;
        std::string *text = nullptr;
        const IntOption *num = nullptr;
        if (TextTarget(o, a, text)) takesValue = true;
        for (const IntOption &n : kIntOptions)
            if (a == n.shortName || a == n.longName) num = &n, takesValue = true;
        if (!takesValue) {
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
        const std::string &v = args[++i];
        if (text) {
            *text = v;
        } else if (!ParseInt(v, num->lo, num->hi, o.session.host.*(num->field))) {
            err = "option '" + a + "' needs a number from " + std::to_string(num->lo) + " to " +
                  std::to_string(num->hi) + ", not '" + v + "'";
            return false;
        }
    }
    if (!o.help && o.session.host.protocolDir.empty()) {
        err = "no protocol directory given (--dir DIR/)";
        return false;
    }
    return true;
}

}  // namespace hmihost
