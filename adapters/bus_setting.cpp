#include "adapters/bus_setting.h"

#include <cstdio>
#include <cstring>

#include "os/os.h"

namespace {

constexpr const char *kConfName = "canadapter.conf";
// Room for a comment block above the setting; the setting itself is bounded.
constexpr size_t kConfMaxBytes = 16384;

char gProcessSetting[BUS_SETTING_MAX];

int FromConfPath(const char *path, BusSetting *out, BusError *err);

// 1 a setting from canadapter.conf beside the library or else in the
// system's folder, 0 none in either, -1 a failure.
int FromConfFile(BusSetting *out, BusError *err) {
    const char *(*const kDirs[])(void) = {BusLibraryDir, BusSystemConfDir};
    for (auto dir : kDirs) {
        const char *folder = dir();
        if (!folder) continue;
        // As long as the folder's name is: no path is cut short.
        const size_t folderLen = std::strlen(folder), nameLen = std::strlen(kConfName);
        char *path = static_cast<char *>(OsAlloc(folderLen + nameLen + 1));
        if (!path) {
            BusFail(err, "memory short for the path of %s", kConfName);
            return -1;
        }
        std::memcpy(path, folder, folderLen);
        std::memcpy(path + folderLen, kConfName, nameLen + 1);
        int got = FromConfPath(path, out, err);
        OsFree(path);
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
    return BusSettingFromConf(text, used, path, out, err);
}

}  // namespace

int BusSettingSet(const char *text, BusError *err) {
    if (!text || !*text) {
        gProcessSetting[0] = '\0';
        return 1;
    }
    BusSetting check;
    if (!BusSettingStore(&check, text, std::strlen(text), "AdapterSetBus", err)) return 0;
    std::memcpy(gProcessSetting, check.text, sizeof gProcessSetting);
    return 1;
}

int BusSettingResolve(BusSetting *out, BusError *err) {
    if (gProcessSetting[0]) return BusSettingStore(out, gProcessSetting, std::strlen(gProcessSetting), "AdapterSetBus", err);
    char env[BUS_SETTING_MAX];
    int fromEnv = BusGetEnv("HMICAN_BUS", env, sizeof env);
    if (fromEnv < 0) {
        BusFail(err, "the bus setting from HMICAN_BUS is longer than %u characters",
                static_cast<unsigned>(sizeof env - 1));
        return 0;
    }
    if (fromEnv > 0) return BusSettingStore(out, env, std::strlen(env), "HMICAN_BUS", err);
    int fromFile = FromConfFile(out, err);
    if (fromFile != 0) return fromFile > 0;
    return BusSettingStore(out, "virtual", 7, "the default", err);
}
