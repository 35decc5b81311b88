// Which bus the adapter library serves and why it refuses one: the process's
// setting, HMICAN_BUS and canadapter.conf beside the library, in that order,
// and the reasons a tool shows for settings no backend can serve.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "adapters/adapter_tools.h"
#include "adapters/virtual/vbus_peer.h"

namespace fs = std::filesystem;

namespace {

// Checks how the adapter library picks its bus: a test puts a setting in one or more sources,
// calls AdapterOpen and compares the result and the text of AdapterLastError. The process's
// setting and the environment outlive a test, so the fixture withdraws them and closes the channel
// afterwards. The settings file is tested through LibraryCopy, which loads a second copy from a
// folder of its own; its functions are looked up by name because the linked names reach the first
// library.
constexpr uint32_t T = CAN_DEVICE_TYPE, I = CAN_DEVICE_INDEX, C = CAN_CHANNEL;

// A null value removes the variable. The Windows branch widens byte by byte, which holds for ASCII
// text.
void SetEnv(const char *name, const char *value) {
#if defined(_WIN32)
    // The library reads the process's environment, as a panel runtime's is.
    std::wstring n(name, name + std::strlen(name)), v = value ? std::wstring(value, value + std::strlen(value)) : L"";
    SetEnvironmentVariableW(n.c_str(), value ? v.c_str() : nullptr);
#else
    if (value) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

class BusSetting : public ::testing::Test {
protected:
    void TearDown() override {
        AdapterSetBus(nullptr);
        SetEnv("HMICAN_BUS", nullptr);
        AdapterReset(T, I, C);
        AdapterClose(T, I);
    }
};

struct BadSetting {
    const char *setting;
    const char *reason;  // a piece of what AdapterLastError says
};

// The name is the text before the first colon, compared with its case: ':udp' has an empty name
// and 'Virtual' is unknown. For udp a missing port colon is a GROUP:PORT error, while a colon with
// nothing after it is a port error. The ports 0 and 65536 sit just outside the range.
TEST_F(BusSetting, SettingsNoBackendServesAreRefusedWithTheirReason) {
    const BadSetting kCases[] = {
        {"nosuch", "unknown bus 'nosuch'"},
        {"nosuch:1", "known: virtual"},
        {":udp", "unknown bus ''"},
        {"Virtual", "unknown bus 'Virtual'"},
        {"virtual:extra", "takes no options"},
        {"virtual\t", "control character"},
        {"udp:239.74.163.2", "is not GROUP:PORT"},
        {"udp:239.74.163:43113", "is not GROUP:PORT"},
        {"udp:239.74.163.256:43113", "is not GROUP:PORT"},
        {"udp:bus.local:43113", "is not GROUP:PORT"},
        {"udp:10.0.0.1:43113", "10.0.0.1 is not an IPv4 multicast group"},
        {"udp:239.74.163.2:", "not a number from 1 to 65535"},
        {"udp:239.74.163.2:0", "not a number from 1 to 65535"},
        {"udp:239.74.163.2:65536", "not a number from 1 to 65535"},
        {"udp:239.74.163.2:43113x", "not a number from 1 to 65535"},
        {"udp:239.74.163.2:-1", "not a number from 1 to 65535"},
    };
    for (const BadSetting &c : kCases) {
        SCOPED_TRACE(c.setting);
        // Through the environment the open refuses; the reason names the source.
        SetEnv("HMICAN_BUS", c.setting);
        EXPECT_EQ(AdapterOpen(T, I, 0), 0u);
        EXPECT_NE(std::string(AdapterLastError()).find(c.reason), std::string::npos) << AdapterLastError();
        EXPECT_EQ(AdapterChannelState(), 0);
        SetEnv("HMICAN_BUS", nullptr);
    }
    // Over the limit both ways: refused at once as the process's setting, and at the open when it
    // comes from the environment.
    std::string longSetting(300, 'v');
    EXPECT_EQ(AdapterSetBus(longSetting.c_str()), 0u);
    SetEnv("HMICAN_BUS", longSetting.c_str());
    EXPECT_EQ(AdapterOpen(T, I, 0), 0u);
    EXPECT_NE(std::string(AdapterLastError()).find("longer than"), std::string::npos) << AdapterLastError();
}

TEST_F(BusSetting, TheProcessSettingWinsOverTheEnvironmentAndASuccessClearsTheReason) {
    EXPECT_EQ(AdapterSetBus("nosuch"), 0u) << "an unknown backend is refused when it is set";
    EXPECT_NE(std::string(AdapterLastError()).find("unknown bus 'nosuch'"), std::string::npos);
    SetEnv("HMICAN_BUS", "nosuch");
    // HMICAN_BUS still names an unknown bus, so the open below succeeds only if the process's
    // setting is taken first.
    ASSERT_EQ(AdapterSetBus("virtual"), 1u);
    EXPECT_EQ(AdapterOpen(T, I, 0), 1u) << AdapterLastError();
    EXPECT_STREQ(AdapterLastError(), "");
    EXPECT_EQ(AdapterClose(T, I), 1u);
    ASSERT_EQ(AdapterSetBus(""), 1u) << "an empty setting withdraws the process's own";
    EXPECT_EQ(AdapterOpen(T, I, 0), 0u);
    EXPECT_NE(std::string(AdapterLastError()).find("from HMICAN_BUS"), std::string::npos) << AdapterLastError();
}

// A wake with nobody waiting is kept for one receive. The first two receives may wait 20 s each
// and share one limit of 10 s, so either of them running its full time would show.
TEST_F(BusSetting, WakeEndsAWaitingReceiveAndOtherwiseTheNextOne) {
    CanChannelConfig cfg{{0, 0, 0, 0, 250, 0}};
    ASSERT_TRUE(AdapterOpen(T, I, 0) && AdapterInit(T, I, C, &cfg) && AdapterStart(T, I, C));
    EXPECT_EQ(AdapterWake(T, I, 1), 0u) << "no such channel";
    EXPECT_EQ(AdapterWake(T, I, C), 1u);
    CanMsg m;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(AdapterReceive(T, I, C, &m, 1, 20000), 0) << "the wake came before the receive";
    std::atomic<int> got{99};
    std::thread waiter([&] { got = AdapterReceive(T, I, C, &m, 1, 20000); });
    // Time for the thread to reach its wait. If it is later than that, the wake is kept and ends
    // the receive all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(AdapterWake(T, I, C), 1u);
    waiter.join();
    EXPECT_EQ(got.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "ended by the wake, not the wait";
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(AdapterReceive(T, I, C, &m, 1, 100), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(75)) << "a wake counts once";
}

// A copy of the library in a folder of its own, so that the file beside it
// is this test's alone.
class LibraryCopy {
public:
    // Finds the library's file through the address of AdapterOpen and copies it under another
    // name, so that the loader maps a second module instead of handing back the one already
    // loaded. A failed load leaves handle_ null, which Loaded tells.
    explicit LibraryCopy(const fs::path &dir) : dir_(dir) {
        fs::create_directories(dir);
#if defined(_WIN32)
        wchar_t self[MAX_PATH];
        HMODULE m = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&AdapterOpen), &m);
        GetModuleFileNameW(m, self, MAX_PATH);
        fs::path copy = dir / "canadapter-copy.dll";
        fs::copy_file(self, copy, fs::copy_options::overwrite_existing);
        handle_ = LoadLibraryW(copy.wstring().c_str());
#else
        Dl_info info;
        dladdr(reinterpret_cast<void *>(&AdapterOpen), &info);
        fs::path copy = dir / "libcanadapter-copy.so";
        fs::copy_file(info.dli_fname, copy, fs::copy_options::overwrite_existing);
        // Loaded by the path as given: relative to the current directory
        // when dir is relative.
        handle_ = dlopen((copy.is_relative() ? "./" + copy.string() : copy.string()).c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    }
    // The library is still loaded here. Windows does not delete a loaded DLL, and the error code
    // keeps that failure from throwing out of the destructor.
    ~LibraryCopy() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    bool Loaded() const { return handle_ != nullptr; }
    // F must be the exact function type with its calling convention, since the cast checks
    // nothing. An unknown name gives null.
    template <class F> F Get(const char *name) const {
#if defined(_WIN32)
        return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
        return reinterpret_cast<F>(dlsym(handle_, name));
#endif
    }
    // Binary mode keeps \r\n and the byte order mark as written. The temporary stream closes at
    // the end of the statement, so the file is complete before the next open reads it.
    void Conf(const std::string &text) const { std::ofstream(dir_ / "canadapter.conf", std::ios::binary) << text; }

private:
    fs::path dir_;
    void *handle_ = nullptr;  // kept loaded: unloading a copy saves nothing here
};

TEST_F(BusSetting, TheFileBesideTheLibraryGivesTheFirstSettingLine) {
    LibraryCopy lib(fs::temp_directory_path() / ("hmican-conf-" + std::to_string(std::rand())));
    ASSERT_TRUE(lib.Loaded());
    auto open = lib.Get<uint32_t(HMICAN_CALL *)(uint32_t, uint32_t, uint32_t)>("AdapterOpen");
    auto close = lib.Get<uint32_t(HMICAN_CALL *)(uint32_t, uint32_t)>("AdapterClose");
    auto lastError = lib.Get<const char *(HMICAN_CALL *)(void)>("AdapterLastError");
    ASSERT_TRUE(open && close && lastError);
    struct Case {
        const char *conf;
        uint32_t opens;
        const char *reason;
    };
    // The first case passes over a byte order mark with a comment, a blank line and a ';' comment,
    // then takes 'virtual' trimmed of its spaces and the \r; the 'nosuch' after it does not count.
    // A file with no setting line still opens.
    const Case kCases[] = {
        {"\xEF\xBB\xBF# the panel's bus\r\n\r\n; tried before\r\n  virtual  \r\nnosuch\r\n", 1, ""},
        {"# only comments\n", 1, ""},
        {"", 1, ""},
        {"\n# the first real line wins\nnosuch:COM5\nvirtual\n", 0, "unknown bus 'nosuch'"},
        {"virtual:x", 0, "canadapter.conf"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.conf);
        lib.Conf(c.conf);
        EXPECT_EQ(open(T, I, 0), c.opens) << lastError();
        // An empty reason matches at position 0, so the cases that open are checked by the result
        // alone.
        EXPECT_NE(std::string(lastError()).find(c.reason), std::string::npos) << lastError();
        close(T, I);
    }
    lib.Conf(std::string(20000, '#'));
    EXPECT_EQ(open(T, I, 0), 0u);
    EXPECT_NE(std::string(lastError()).find("longer than"), std::string::npos) << lastError();
    SetEnv("HMICAN_BUS", "virtual");
    lib.Conf("nosuch\n");
    EXPECT_EQ(open(T, I, 0), 1u) << "the environment wins over the file: " << lastError();
    close(T, I);
    SetEnv("HMICAN_BUS", nullptr);
#if !defined(_WIN32)
    // After the library's own folder, the system's (the package's
    // /etc/hmican/canadapter.conf; HMICAN_CONF_DIR stands for it here).
    fs::path etc = fs::temp_directory_path() / ("hmican-etc-" + std::to_string(std::rand()));
    fs::create_directories(etc);
    std::ofstream(etc / "canadapter.conf", std::ios::binary) << "# the system's\nnosuch:etc\n";
    SetEnv("HMICAN_CONF_DIR", (etc.string() + "/").c_str());
    // A file without a setting line does not end the search: the next folder's file is read, and
    // its path is in the reason.
    lib.Conf("# only comments beside the library\n");
    EXPECT_EQ(open(T, I, 0), 0u);
    EXPECT_NE(std::string(lastError()).find((etc / "canadapter.conf").string()), std::string::npos) << lastError();
    close(T, I);
    lib.Conf("virtual\n");
    EXPECT_EQ(open(T, I, 0), 1u) << "the library's own folder comes first: " << lastError();
    close(T, I);
    SetEnv("HMICAN_CONF_DIR", nullptr);
    fs::remove_all(etc);
#endif
}

#if !defined(_WIN32)
// canadapter.conf is found beside the library whatever the length of the
// folder's name, and in the folder the library was loaded from even when it
// was loaded by a relative path and the process changed its directory since.
TEST_F(BusSetting, TheLibrarysFolderHoldsWhateverItsLengthAndTheCurrentDirectory) {
    const fs::path base = fs::temp_directory_path() / ("hmican-dirs-" + std::to_string(std::rand()));
    // Each step adds 61 bytes, a name of 60 and a separator, so single names stay short while the
    // whole path reaches at least 600.
    fs::path deep = base;
    while (deep.string().size() < 600) deep /= std::string(60, 'd');
    const fs::path before = fs::current_path();
    fs::create_directories(base);
    fs::current_path(base);
    const struct {
        const char *what;
        fs::path dir;
    } cases[] = {{"a folder of 600 bytes", deep}, {"a relative folder", fs::path("relative")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LibraryCopy lib(c.dir);
        ASSERT_TRUE(lib.Loaded());
        auto open = lib.Get<uint32_t(HMICAN_CALL *)(uint32_t, uint32_t, uint32_t)>("AdapterOpen");
        auto lastError = lib.Get<const char *(HMICAN_CALL *)(void)>("AdapterLastError");
        lib.Conf("nosuch:beside\n");
        // Conf has to be written before this, as a relative dir_ would now point elsewhere. The
        // copy was loaded as ./relative/..., which does not resolve from the root, so the open
        // works only if the library's folder was fixed earlier.
        fs::current_path("/");
        EXPECT_EQ(open(T, I, 0), 0u) << "the file beside the library was not read";
        EXPECT_NE(std::string(lastError()).find("unknown bus 'nosuch'"), std::string::npos) << lastError();
        // Back before lib goes out of scope: its destructor removes dir_, which may be relative.
        fs::current_path(base);
    }
    // Leaves the folder before it is removed.
    fs::current_path(before);
    std::error_code ec;
    fs::remove_all(base, ec);
}
#endif

}  // namespace
