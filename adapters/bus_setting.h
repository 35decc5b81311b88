// Which bus the adapter library serves. The first of these that is present
// wins: the process's own setting (AdapterSetBus, for tools), the
// environment variable HMICAN_BUS, the first line of canadapter.conf beside
// the library that is neither empty nor a comment ('#' or ';'), the same in
// the system's folder for it (/etc/hmican/ on Linux, where the package puts
// it), and last "virtual". A panel runtime on Windows is set up by files, not by its
// environment, hence the file.
#pragma once

#include <cstddef>

#include "adapters/bus_backend.h"

constexpr size_t BUS_SETTING_MAX = 256;  // bytes of a setting, the terminator included

struct BusSetting {
    char text[BUS_SETTING_MAX];  // "udp:239.74.163.2:43113"
    char source[512];            // where it came from, for messages
};

// The process's own setting; null or "" withdraws it. 0 with the reason for
// a text that cannot be a setting. Not thread-safe: the caller serialises.
int BusSettingSet(const char *text, BusError *err);
// The setting in force now; 0 with the reason when the one that should win
// cannot be read (a file that exists but cannot be read, a line too long).
int BusSettingResolve(BusSetting *out, BusError *err);

// Checks a setting's text (no control characters, not too long) and stores
// it with where it came from; 1, or 0 with the reason.
int BusSettingStore(BusSetting *out, const char *text, size_t len, const char *source, BusError *err);
// The setting a canadapter.conf text holds: its first line that is neither
// empty nor a comment, trimmed (a UTF-8 mark at the start is skipped).
// 1 stored in out, 0 the text holds none, -1 with the reason.
int BusSettingFromConf(const char *text, size_t len, const char *source, BusSetting *out, BusError *err);

// Platform parts (bus_place_posix.cpp, bus_place_win32.cpp).
// 1 the variable is set and not empty, 0 unset or empty, -1 longer than cap.
int BusGetEnv(const char *name, char *out, size_t cap);
// The directory of this library with its trailing separator, UTF-8, as an
// absolute path fixed when the library was loaded (a later chdir of the
// process changes nothing); null when unknown.
const char *BusLibraryDir(void);
// The system's folder for canadapter.conf with its trailing separator; null
// for none (Windows keeps it beside the library).
const char *BusSystemConfDir(void);
// Opens a UTF-8 path for reading; null with *missing 1 when it does not exist.
struct BusFile;
BusFile *BusFileOpen(const char *path, int *missing);
// Up to cap bytes; 0 at the end, -1 on a read error.
long BusFileRead(BusFile *f, char *out, size_t cap);
void BusFileClose(BusFile *f);
