// A host's view of the driver's binary interface, written from the
// documented byte offsets as literals, independent of the driver's headers.
// On 32-bit targets these are the offsets real hosts use; the 64-bit build
// (sanitizers only) widens each pointer to 8 bytes and moves later fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace host {

constexpr bool kWide = sizeof(void *) == 8;

// PlcDevice
constexpr size_t DEV_OPENSET = 128;
constexpr size_t DEV_DEFAULT_STATION = 144;
constexpr size_t DEV_PORT = 148;
constexpr size_t DEV_CALLBACK_SIZE = 204;
constexpr size_t DEV_CALLBACKS = 208;
constexpr size_t DEV_RUNNING = kWide ? 284 : 248;
constexpr size_t DEV_STARTED = kWide ? 288 : 252;
constexpr size_t DEV_CONTEXT = kWide ? 300 : 264;
constexpr size_t DEV_FRAMELIST = kWide ? 588 : 548;
constexpr size_t DEV_BYTES = kWide ? 656 : 612;
// PortRecord
constexpr size_t PORT_NAME = 0;
constexpr size_t PORT_NAME_UNITS = 68;
constexpr size_t PORT_SETTINGS = 136;
constexpr size_t PORT_ACTIVE = 184;
constexpr size_t PORT_BYTES = 188;
// PortSettings
constexpr size_t SET_BAUDRATE = 156;
constexpr size_t SET_BYTES = 160;
// InitParam
constexpr size_t PARAM_DIR = 4;
constexpr size_t PARAM_BYTES = kWide ? 12 : 8;

constexpr int SLOTS = 9;

// A directory as a host hands it to the driver: on Windows the build tree's
// POSIX path on drive Z: with backslashes; always with a trailing separator.
std::u16string ProtocolDirText(const std::string &path);

// A byte image of a record with typed access at literal offsets.
template <size_t N>
struct Record {
    alignas(8) uint8_t bytes[N];
    Record() { std::memset(bytes, 0, N); }
    void Fill(uint8_t value) { std::memset(bytes, value, N); }
    int32_t Get32(size_t off) const {
        int32_t v;
        std::memcpy(&v, bytes + off, 4);
        return v;
    }
    void Put32(size_t off, int32_t v) { std::memcpy(bytes + off, &v, 4); }
    void *GetPtr(size_t off) const {
        void *p;
        std::memcpy(&p, bytes + off, sizeof p);
        return p;
    }
    void PutPtr(size_t off, const void *p) { std::memcpy(bytes + off, &p, sizeof p); }
};

// The host parser's 64-byte parsed-address record: Type at 2, Station at 5,
// Bit at 6, Address at 8, AreaName at 16 (8 bytes).
struct ParsedAddress {
    uint8_t bytes[64] = {};
    ParsedAddress(const char *area, char type, uint32_t address, uint8_t station = 0, uint8_t bit = 255) {
        bytes[2] = static_cast<uint8_t>(type);
        bytes[5] = station;
        bytes[6] = bit;
        std::memcpy(bytes + 8, &address, 4);
        const size_t n = std::strlen(area);
        std::memcpy(bytes + 16, area, n < 8 ? n : 8);
    }
};

// A descriptor with its port record, port settings and start parameter,
// wired together the way a host sets them up.
struct Device {
    Record<DEV_BYTES> dev;
    Record<PORT_BYTES> port;
    Record<SET_BYTES> settings;
    Record<PARAM_BYTES> param;
    std::u16string dir;

    Device();
    void SetPortName(const std::u16string &name);
    void SetProtocolDir(const std::string &path);  // through ProtocolDirText
    void SetBaudRate(int32_t bitsPerSecond) { settings.Put32(SET_BAUDRATE, bitsPerSecond); }
    void *Slot(int i) const { return dev.GetPtr(DEV_CALLBACKS + static_cast<size_t>(i - 1) * sizeof(void *)); }
    int32_t Running() const { return dev.Get32(DEV_RUNNING); }
    int32_t Started() const { return dev.Get32(DEV_STARTED); }
    int32_t PortActive() const { return port.Get32(PORT_ACTIVE); }
    void *Context() const { return dev.GetPtr(DEV_CONTEXT); }
    void *FrameList() const { return dev.GetPtr(DEV_FRAMELIST); }
    void *DevicePtr() { return dev.bytes; }
    void *ParamPtr() { return param.bytes; }
};

}  // namespace host
