// The transports this library serves, by the name a setting starts with.
// A new transport is one line here and one const BusBackend of its own.
#include <cstdio>
#include <cstring>

#include "adapters/bus_backend.h"

extern const BusBackend kVirtualBackend;
#if defined(__linux__)
extern const BusBackend kSocketCanBackend;
#endif
extern const BusBackend kSlcanBackend;
extern const BusBackend kUdpBackend;

namespace {

const BusBackend *const kBackends[] = {
    &kVirtualBackend,
#if defined(__linux__)
    &kSocketCanBackend,
#endif
    &kSlcanBackend,
    &kUdpBackend,
};

}  // namespace

const BusBackend *BusFindBackend(const char *name, size_t len) {
    for (const BusBackend *b : kBackends)
        if (std::strlen(b->name) == len && std::memcmp(b->name, name, len) == 0) return b;
    return nullptr;
}

void BusBackendForms(char *out, size_t cap) {
    if (cap == 0) return;
    out[0] = '\0';
    size_t used = 0;
    for (const BusBackend *b : kBackends) {
        int n = std::snprintf(out + used, cap - used, "%s%s", used ? ", " : "", b->form);
        if (n < 0 || static_cast<size_t>(n) >= cap - used) return;
        used += static_cast<size_t>(n);
    }
}

const BusBackend *BusSplitSetting(const char *setting, const char *source, const char **args, BusError *err) {
    const char *colon = std::strchr(setting, ':');
    size_t nameLen = colon ? static_cast<size_t>(colon - setting) : std::strlen(setting);
    const BusBackend *b = BusFindBackend(setting, nameLen);
    if (!b) {
        char known[160];
        BusBackendForms(known, sizeof known);
        BusFail(err, "unknown bus '%.*s' in the setting '%s' from %s; known: %s", static_cast<int>(nameLen), setting,
                setting, source, known);
        return nullptr;
    }
    *args = colon ? colon + 1 : "";
    return b;
}
