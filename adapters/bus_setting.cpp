#include "adapters/bus_setting.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kConfName = "canadapter.conf";
// Room for a comment block above the setting; the setting itself is bounded.
constexpr size_t kConfMaxBytes = 16384;

char gProcessSetting[BUS_SETTING_MAX];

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

bool Store(BusSetting *out, const char *s, size_t len, const char *source, BusError *err) {
    if (len >= sizeof out->text) {
        BusFail(err, "the bus setting from %s is longer than %u characters", source,
                static_cast<unsigned>(sizeof out->text - 1));
        return false;
    }
    if (!ValidText(s, len, err, source)) return false;
    std::memcpy(out->text, s, len);
    out->text[len] = '\0';
    std::snprintf(out->source, sizeof out->source, "%s", source);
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

int FromConfPath(const char *path, BusSetting *out, BusError *err);

// 1 a setting from canadapter.conf beside the library or else in the
// system's folder, 0 none in either, -1 a failure.
int FromConfFile(BusSetting *out, BusError *err) {
    int (*const kDirs[])(char *, size_t) = {BusLibraryDir, BusSystemConfDir};
    for (auto dir : kDirs) {
        char path[400];
        if (!dir(path, sizeof path - std::strlen(kConfName))) continue;
        std::strcat(path, kConfName);
        int got = FromConfPath(path, out, err);
        if (got != 0) return got;
    }
    return 0;
}

// 1 a setting from the file, 0 no file or no setting in it, -1 a failure.
int FromConfPath(const char *path, BusSetting *out, BusError *err) {
    int missing = 0;
    BusFile *f = BusFileOpen(path, &missing);
    if (!f) {
        if (missing) return 0;
        BusFail(err, "cannot read %s", path);
        return -1;
    }
    static char text[kConfMaxBytes + 1];
    size_t used = 0;
    long got;
    while (used < sizeof text && (got = BusFileRead(f, text + used, sizeof text - used)) > 0)
        used += static_cast<size_t>(got);
    bool failed = got < 0;
    BusFileClose(f);
    if (failed) {
        BusFail(err, "cannot read %s", path);
        return -1;
    }
    if (used > kConfMaxBytes) {
        BusFail(err, "%s is longer than %u bytes; it holds one setting", path, static_cast<unsigned>(kConfMaxBytes));
        return -1;
    }
    const char *line;
    size_t len;
    if (!FirstSettingLine(text, used, &line, &len)) return 0;
    return Store(out, line, len, path, err) ? 1 : -1;
}

}  // namespace

int BusSettingSet(const char *text, BusError *err) {
    if (!text || !*text) {
        gProcessSetting[0] = '\0';
        return 1;
    }
    BusSetting check;
    if (!Store(&check, text, std::strlen(text), "AdapterSetBus", err)) return 0;
    std::memcpy(gProcessSetting, check.text, sizeof gProcessSetting);
    return 1;
}

int BusSettingResolve(BusSetting *out, BusError *err) {
    if (gProcessSetting[0]) return Store(out, gProcessSetting, std::strlen(gProcessSetting), "AdapterSetBus", err);
    char env[BUS_SETTING_MAX];
    int fromEnv = BusGetEnv("HMICAN_BUS", env, sizeof env);
    if (fromEnv < 0) {
        BusFail(err, "the bus setting from HMICAN_BUS is longer than %u characters",
                static_cast<unsigned>(sizeof env - 1));
        return 0;
    }
    if (fromEnv > 0) return Store(out, env, std::strlen(env), "HMICAN_BUS", err);
    int fromFile = FromConfFile(out, err);
    if (fromFile != 0) return fromFile > 0;
    return Store(out, "virtual", 7, "the default", err);
}
