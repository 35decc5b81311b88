/*
 * Writes printf-style failure reasons into buffers the caller owns.
 */
#include <cstdarg>
#include <cstdio>

#include "adapters/bus_backend.h"

void BusFail(BusError *err, const char *format, ...) {
    if (!err) return;
    va_list args;
    va_start(args, format);
    // No argument may point into err->text, since overlapping output is undefined.
    std::vsnprintf(err->text, sizeof err->text, format, args);
    va_end(args);
}
