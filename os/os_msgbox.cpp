// The message box: MessageBoxW on Windows, a line on standard error elsewhere.
// Tests capture it so that nothing ever waits for a click.
#include <atomic>
#include <cstdio>

#include "os/os.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
std::atomic<OsMessageBoxHook> g_hook{nullptr};

#if !defined(_WIN32)
// UTF-16 to UTF-8, lone surrogates as U+FFFD; the line is for people.
void PutUtf8(const char16_t *s, FILE *out) {
    for (; *s; ++s) {
        uint32_t c = *s;
        if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            fputc(static_cast<int>(c), out);
        } else if (c < 0x800) {
            fputc(0xC0 | (c >> 6), out);
            fputc(0x80 | (c & 0x3F), out);
        } else if (c < 0x10000) {
            fputc(0xE0 | (c >> 12), out);
            fputc(0x80 | ((c >> 6) & 0x3F), out);
            fputc(0x80 | (c & 0x3F), out);
        } else {
            fputc(0xF0 | (c >> 18), out);
            fputc(0x80 | ((c >> 12) & 0x3F), out);
            fputc(0x80 | ((c >> 6) & 0x3F), out);
            fputc(0x80 | (c & 0x3F), out);
        }
    }
}
#endif
}  // namespace

void OsMessageBox(const char16_t *text, const char16_t *caption) {
    if (OsMessageBoxHook hook = g_hook.load()) {
        hook(text, caption);
        return;
    }
#if defined(_WIN32)
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text), reinterpret_cast<const wchar_t *>(caption),
                MB_OK);
#else
    PutUtf8(caption ? caption : u"", stderr);
    fputs(": ", stderr);
    PutUtf8(text ? text : u"", stderr);
    fputc('\n', stderr);
    fflush(stderr);
#endif
}

void OsTestSetMessageBoxHook(OsMessageBoxHook hook) { g_hook.store(hook); }
