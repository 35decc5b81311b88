/*
 * Loads a driver library, hands it zeroed records owned by the host, and reaches it afterwards
 * through callback slots in the device record. Load must succeed before Start can, and Stop has an
 * effect only after a successful Start; Convert and Request read their slots on each call and give
 * up on a null one. Texts go to the driver as UTF-16 made by ToUtf16, which turns a byte that is
 * not valid UTF-8 into a single unit instead of failing.
 */
#include "tools/hmihost/driver/driver_host.h"

#include <cstring>

#include "host/address_text.h"

namespace hmihost {

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0: overlong forms,
// surrogates and code points above 0x10FFFF are not valid.
size_t Utf8Sequence(const std::string &s, size_t i, uint32_t &cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
    // byte matches none and gives 0, as does a sequence cut off by the end of the string.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    // Indexed by length, the smallest code point that needs it: C0 80 decodes to 0, below 0x80,
    // and is refused.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::u16string ToUtf16(const std::string &s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        size_t n = Utf8Sequence(s, i, cp);
        if (n == 0) {
#if defined(_WIN32)
            cp = static_cast<unsigned char>(s[i]);
#else
            // A POSIX name is bytes: one that is no UTF-8 travels as the
            // unit 0xDC00 + byte, which the driver turns back into the byte.
            cp = 0xDC00u + static_cast<unsigned char>(s[i]);
#endif
            n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            // A surrogate pair: U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

DriverHost::DriverHost()
    : device_(new PlcDevice{}), port_(new PortRecord{}), settings_(new PortSettings{}) {}

// Runs before the members are destroyed, so the stop callback still gets a live device record.
DriverHost::~DriverHost() { Stop(); }

bool DriverHost::Load(const std::string &path, std::string &err) {
    if (!lib_.Open(path, err)) return false;
    init_ = reinterpret_cast<PlcInitFn>(lib_.Symbol("PLC_Init"));
    if (!init_) {
        err = "'" + path + "' does not export PLC_Init";
        return false;
    }
    return true;
}

bool DriverHost::Start(const HostConfig &cfg) {
    // A second start would wipe the callback slots of a running driver.
    if (!init_ || running_) return false;
    *device_ = PlcDevice{};
    *port_ = PortRecord{};
    *settings_ = PortSettings{};
    std::u16string name = ToUtf16(cfg.portName);
    name.resize(std::min<size_t>(name.size(), 67));
    std::memcpy(port_->PortName, name.data(), name.size() * sizeof(char16_t));
    settings_->BaudRate = cfg.baudRate;
    port_->Settings = settings_.get();
    device_->Port = port_.get();
    device_->DefaultStation = cfg.station;
    device_->OpenSetSelector = cfg.openSet;
    device_->CallbackSize = 40;
    // Kept in a member because param_ holds a bare pointer into it.
    dir16_ = ToUtf16(cfg.protocolDir);
    param_.ProtocolDir = dir16_.c_str();
    running_ = init_(device_.get(), &param_) == 1;
    return running_;
}

bool DriverHost::Stop() {
    if (!running_) return false;
    auto stop = reinterpret_cast<StopCallback>(device_->Callbacks[0]);
    // Cleared before the call, so the destructor after an explicit Stop does not stop the driver
    // twice.
    running_ = false;
    return stop && stop(device_.get(), 0) == 1;
}

bool DriverHost::Convert(const std::string &text, uint64_t &addr, std::string *why) {
    ParsedAddress parsed{};
    if (ParseAddressText(text.c_str(), &parsed) != 1) return false;
    // Done before the tests for 'X', so a lower-case x with a bit passes them too. A Bit of 255
    // means that no bit was given.
    if (parsed.Type >= 'a' && parsed.Type <= 'z') parsed.Type = static_cast<uint8_t>(parsed.Type - 'a' + 'A');
    // The driver would read a bit of a word address as the word, and bit 16
    // as bit 0 of the next word: neither is what was asked for.
    if (parsed.Bit != 255 && parsed.Type != 'X') {
        if (why) *why = "a bit (.N) is given only with type X, e.g. CDATA:X100.3";
        return false;
    }
    if (parsed.Bit != 255 && parsed.Bit > 15) {
        if (why) *why = "bit " + std::to_string(parsed.Bit) + " is beyond a word's bits 0 to 15";
        return false;
    }
    auto convert = reinterpret_cast<ConvertCallback>(device_->Callbacks[4]);
    if (!convert) return false;
    addr = convert(device_.get(), &parsed);
    return addr != ~uint64_t{0};
}

int32_t DriverHost::Request(uint64_t addr, int32_t direction, uint16_t *words, int32_t count) {
    auto request = reinterpret_cast<RequestCallback>(device_->Callbacks[3]);
    if (!request) return 0;
    // The 64-bit address travels as two halves, low first: 0x100000064 goes as 0x64 and 1.
    return request(device_.get(), static_cast<uint32_t>(addr), static_cast<uint32_t>(addr >> 32),
                   direction, words, count, 0);
}

}  // namespace hmihost
