// The text rules of a bus setting, apart from where it comes from: what a
// setting may hold and which line of canadapter.conf is the setting.
#include <cstdio>
#include <cstring>

#include "adapters/bus_setting.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Control characters never belong in a setting; they are what a copy and
// paste or a wrong encoding leaves behind.
bool ValidText(const char *s, size_t len, BusError *err, const char *source) {
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            BusFail(err, "the bus setting from %s holds a control character (byte 0x%02X at %u)", source, c, static_cast<unsigned>(i));
            return false;
        }
    }
    return true;
}

// The first line that is neither empty nor a comment, trimmed; false when
// there is none.
bool FirstSettingLine(const char *text, size_t len, const char **line, size_t *lineLen) {
    size_t i = 0;
    if (len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) i = 3;  // a UTF-8 mark from Notepad
    while (i < len) {
        size_t end = i;
        while (end < len && text[end] != '\n') end++;
        size_t a = i, b = end;
        while (a < b && IsBlank(text[a])) a++;
        while (b > a && IsBlank(text[b - 1])) b--;
        if (a < b && text[a] != '#' && text[a] != ';') {
            *line = text + a;
            *lineLen = b - a;
            return true;
        }
        i = end + 1;
    }
    return false;
}

}  // namespace

int BusSettingStore(BusSetting *out, const char *s, size_t len, const char *source, BusError *err) {
    if (len >= sizeof out->text) {
        BusFail(err, "the bus setting from %s is longer than %u characters", source,
                static_cast<unsigned>(sizeof out->text - 1));
        return 0;
    }
    if (!ValidText(s, len, err, source)) return 0;
    std::memcpy(out->text, s, len);
    out->text[len] = '\0';
    std::snprintf(out->source, sizeof out->source, "%s", source);
    return 1;
}

int BusSettingFromConf(const char *text, size_t len, const char *source, BusSetting *out, BusError *err) {
    const char *line;
    size_t lineLen;
    if (!FirstSettingLine(text, len, &line, &lineLen)) return 0;
    return BusSettingStore(out, line, lineLen, source, err) ? 1 : -1;
}
