#include "driver/startup_line.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "os/text16.h"


namespace {

constexpr char kHead[] = "Can=";
constexpr size_t kHeadLen = sizeof(kHead) - 1;
#if defined(_WIN32)
constexpr char kTail[] = ":\n";  // the text-mode stream adds the "\r"
#else
constexpr char kTail[] = ":\r\n";
#endif
constexpr size_t kTailLen = sizeof(kTail) - 1;
constexpr size_t kMaxLine = kHeadLen + 64 + kTailLen + 1;

#if defined(_WIN32)
// The stream turns wide text into bytes under the current locale, so the
// line is widened under that same locale: the name's bytes then come out
// as they are. A byte that is no whole character there (the half of a
// double-byte character that a full name may end in) is widened as it
// stands.
void WidenLine(char16_t *wide, const char *line, size_t len) {
    std::mbtowc(nullptr, nullptr, 0);
    size_t n = 0;
    for (size_t i = 0; i < len;) {
        wchar_t unit = 0;
        int used = std::mbtowc(&unit, line + i, len - i);
        if (used <= 0) {
            unit = static_cast<unsigned char>(line[i]);
            used = 1;
        }
        wide[n++] = static_cast<char16_t>(unit);
        i += static_cast<size_t>(used);
    }
    wide[n] = 0;
}
#endif

}  // namespace

void FillDeviceName(char *name, size_t bytes, const PortRecord *port) {
    std::memset(name, 0, bytes);
    if (!port) return;
    std::setlocale(LC_ALL, "");
    Text16ToMultibyte(name, bytes, port->PortName);
    std::setlocale(LC_ALL, "C");
    for (size_t i = 0; i < bytes; ++i) name[i] = LowerAsciiByte(name[i]);
}

size_t FormatStartupLine(char *out, const char *name, size_t bytes) {
    size_t nameLen = strnlen(name, bytes);
    std::memcpy(out, kHead, kHeadLen);
    std::memcpy(out + kHeadLen, name, nameLen);
    std::memcpy(out + kHeadLen + nameLen, kTail, kTailLen);
    return kHeadLen + nameLen + kTailLen;
}

void WriteStartupLine(const char *name, size_t bytes) {
    if (bytes > 64) bytes = 64;
    char line[kMaxLine];
    size_t len = FormatStartupLine(line, name, bytes);
    line[len] = 0;
#if defined(_WIN32)
    char16_t wide[kMaxLine];
    WidenLine(wide, line, len);
    // wchar_t is 16-bit on Windows; the wide stream call is the host's way.
    std::fputws(reinterpret_cast<const wchar_t *>(wide), stdout);
#else
    if (fwide(stdout, 0) > 0) {
        std::fwprintf(stdout, L"%s", line);
    } else {
        std::fwrite(line, 1, len, stdout);
    }
#endif
    std::fflush(stdout);
}
