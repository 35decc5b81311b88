/*
 * Supplies the wall clock and formats frames as text lines. Times stay integers and are split by
 * division and remainder, so no floating-point rounding enters.
 */
#include "tools/hmihost/trace/trace_format.h"

#include <chrono>
#include <cstdio>

namespace hmihost {

uint64_t WallClockMicros() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::string CandumpLine(uint64_t micros, const std::string &iface, const CanFrame &f) {
    char stamp[40];
    // The six padded digits keep leading zeros: 5000020 microseconds give "5.000020".
    std::snprintf(stamp, sizeof stamp, "(%llu.%06llu) ",
                  static_cast<unsigned long long>(micros / 1000000),
                  static_cast<unsigned long long>(micros % 1000000));
    return stamp + iface + " " + FormatFrame(f);
}

std::string LiveLine(uint64_t sinceStart, bool fromDriver, const CanFrame &f) {
    std::string id = FormatFrame(f);
    // Only the identifier is wanted. FormatFrame's text must contain '#', since resize would throw
    // on npos.
    id.resize(id.find('#'));
    char head[80];
    std::snprintf(head, sizeof head, "%5llu.%03llu  %s  %-8s ",
                  static_cast<unsigned long long>(sinceStart / 1000000),
                  static_cast<unsigned long long>(sinceStart / 1000 % 1000),
                  fromDriver ? "driver -> bus" : "bus -> driver", id.c_str());
    std::string s = head;
    // The length of a remote frame is shown only when it is not 0.
    if (f.rtr) return s + " remote" + (f.len ? " [" + std::to_string(f.len) + "]" : "");
    s += " [" + std::to_string(f.len) + "]";
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < f.len && i < 8; ++i) {
        s += ' ';
        s += hex[f.data[i] >> 4];
        s += hex[f.data[i] & 0xF];
    }
    return s;
}

std::string InterfaceName(const std::string &port) {
    std::string s;
    for (char c : port) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Other characters are dropped: "/dev/ttyUSB0" becomes "devttyusb0".
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) s += c;
    }
    return s.empty() ? "can0" : s;
}

}  // namespace hmihost
