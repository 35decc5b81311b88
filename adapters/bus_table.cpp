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

namespace {

const BusBackend *const kBackends[] = {
    &kVirtualBackend,
#if defined(__linux__)
    &kSocketCanBackend,
#endif
    &kSlcanBackend,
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
