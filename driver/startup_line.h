// The device name and the one line the driver writes at start-up.
//
// Bytes on standard output are "Can=" NAME ":\r\n" on every platform, NAME
// being the device name up to its first NUL, at most 64 bytes.
// - Windows: written as wide text, as the host expects. The stream's text
//   mode turns "\n" into "\r\n" itself, so the line is written with "\n"
//   (writing "\r\n" would come out as "\r\r\n"). The name is widened
//   under the locale in force, so the stream's own conversion gives the
//   same bytes back.
// - POSIX: a C stream is narrow or wide for good, and making the host's
//   stdout wide would make its later printf calls fail. The line goes out as
//   bytes; only a stream the host has already made wide gets wide output.
#pragma once

#include <cstddef>

#include "driver/host_abi.h"

// name := PortName converted to multibyte text under the user's default
// locale (at most `bytes` bytes, unterminated when full), then lower-cased
// (A-Z only). The process locale is "C" again afterwards.
void FillDeviceName(char *name, size_t bytes, const PortRecord *port);
// The line for a name of up to `bytes` bytes, into out (room for bytes + 8);
// answers its length. Without the platform's line-end translation.
size_t FormatStartupLine(char *out, const char *name, size_t bytes);
void WriteStartupLine(const char *name, size_t bytes);
