// The driver's small rules: the callback copy size, the check callbacks
// and the module attach hook.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "driver/callback_table.h"
#include "driver/driver_api.h"
#include "driver/module_attach.h"
#include "driver/startup_line.h"
#include "tests/support/host_library.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#endif

namespace {

// The bytes copied for the host's size word: 4-byte host slots on 32-bit
// platforms, 8-byte slots where pointers are 8 bytes, at most nine slots.
TEST(Callbacks, CopyBytesFollowTheHostsSizeWord) {
    struct Case {
        uint32_t size, bytes32, bytes64;
    };
    const Case cases[] = {{0, 0, 0},     {3, 0, 0},     {4, 0, 0},     {6, 2, 4},     {8, 4, 8},
                          {24, 20, 40},  {39, 35, 70},  {40, 36, 72},  {1000, 36, 72}, {0xFFFFFFFFu, 36, 72}};
    for (const Case &c : cases)
        EXPECT_EQ(CallbackCopyBytes(c.size), sizeof(void *) == 4 ? c.bytes32 : c.bytes64) << c.size;
}

// The host finds the two check callbacks in slots 1 and 2 of its table and
// calls them with three words: each answers by the first word alone.
TEST(Callbacks, TheCheckSlotsAnswerByTheFirstWord) {
    PlcDevice device{};
    device.CallbackSize = 4 + 4 * CALLBACK_SLOTS;
    CopyCallbacks(&device);
    typedef int32_t(HMICAN_CALL * CheckFn)(uint32_t, uint32_t, uint32_t);
    const struct {
        uint32_t a, b, c;
        int32_t answer;
    } cases[] = {{0, 0, 0, 0}, {0, 0xFFFFFFFFu, 7, 0}, {2, 0, 0, 1}, {1, 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
                 {0xFFFFFFFFu, 0, 1, 1}};
    for (int slot : {1, 2}) {
        ASSERT_NE(device.Callbacks[slot], nullptr) << slot;
        auto check = reinterpret_cast<CheckFn>(device.Callbacks[slot]);
        for (const auto &k : cases) EXPECT_EQ(check(k.a, k.b, k.c), k.answer) << "slot " << slot << ": " << k.a;
    }
}

TEST(Callbacks, ConvertWithoutDescriptorIsInvalid) {
    ParsedAddress parsed{};
    EXPECT_EQ(PlcConvertAddress(nullptr, &parsed), ~0ull);
}

TEST(ModuleAttach, SetsTheCLocaleOnAttachOnly) {
    struct Case {
        uint32_t reason;
        int result;
        bool setsC;
    };
    const Case cases[] = {{0, 1, false}, {1, 1, true}, {2, 1, true}, {3, 1, false}, {4, 0, false}, {99, 0, false}};
    for (const Case &c : cases) {
        // Any locale other than "C" shows whether the hook switched it.
        const char *other = std::setlocale(LC_ALL, "C.UTF-8");
        if (!other) other = std::setlocale(LC_ALL, "");
        if (!other || std::string(other) == "C") GTEST_SKIP() << "no second locale to tell the hook's work from";
        EXPECT_EQ(ModuleAttachNotify(c.reason), c.result) << c.reason;
        EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)) == "C", c.setsC) << c.reason;
    }
    std::setlocale(LC_ALL, "C");
}

TEST(StartupLine, NameUpToItsFirstNulOrSixtyFourBytes) {
    char line[80];
    char name[64];
    std::memset(name, 'x', sizeof name);
    size_t n = FormatStartupLine(line, name, sizeof name);
#if defined(_WIN32)
    EXPECT_EQ(std::string(line, n), "Can=" + std::string(64, 'x') + ":\n");
#else
    EXPECT_EQ(std::string(line, n), "Can=" + std::string(64, 'x') + ":\r\n");
#endif
    std::memcpy(name, "ab\0cd", 5);
    n = FormatStartupLine(line, name, sizeof name);
    EXPECT_EQ(std::string(line, 6), "Can=ab");
}

TEST(StartupLine, DeviceNameIsLowerCasedAsciiOnly) {
    PortRecord port{};
    std::memcpy(port.PortName, u"CAN-Ab_Z", 18);
    char name[64];
    FillDeviceName(name, sizeof name, &port);
    EXPECT_EQ(std::string(name), "can-ab_z");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    FillDeviceName(name, sizeof name, nullptr);
    EXPECT_EQ(name[0], 0);
}

#if defined(_WIN32)
// The name was converted to bytes under the user's code page and the stream
// turns the wide line back into bytes under the locale in force: the bytes
// on standard output must be the name's own, also where a byte is no Latin-1
// code point (0x80 is the euro sign in 1252) or half of a double-byte
// character (936).
TEST(StartupLine, NameBytesComeOutAsTheyAreUnderTheCodePage) {
    struct Case {
        const char *locale;
        std::string name;
    };
    const Case cases[] = {
        {".1252", "\x80" "can\xE4"},
        {".936", "\xC9\xE8\xB1\xB8" "1"},  // two GBK characters, then a digit
        {"C", "can\xE4"},
    };
    for (const Case &c : cases) {
        if (!std::setlocale(LC_ALL, c.locale)) continue;
        char name[64] = {};
        std::memcpy(name, c.name.data(), c.name.size());
        host::StdoutCapture capture;
        WriteStartupLine(name, sizeof name);
        std::string line = capture.Take();
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(line, "Can=" + c.name + ":\r\n") << c.locale;
    }
}
#endif

#if !defined(_WIN32)
// The name is converted under the user's locale: in UTF-8, 40 units of two
// bytes each fill the 64 bytes with 32 whole characters and no terminator.
TEST(StartupLine, DeviceNameConvertsUnderTheUsersLocale) {
    const char *saved = std::getenv("LC_ALL");
    std::string before = saved ? saved : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!std::setlocale(LC_ALL, "")) GTEST_SKIP() << "no UTF-8 locale";
    PortRecord port{};
    for (int i = 0; i < 40; ++i) port.PortName[i] = u'\u00C9';  // capital E acute: not lower-cased
    char name[64 + 1];
    name[64] = 'x';
    FillDeviceName(name, 64, &port);
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "\xC3\x89";
    EXPECT_EQ(std::string(name, 64), expected);
    EXPECT_EQ(name[64], 'x');
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    if (saved) {
        setenv("LC_ALL", before.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

// The host's stdout keeps the orientation it had: a narrow (or not yet
// oriented) stream gets bytes and is never made wide; a stream the host made
// wide gets the line as wide text. Each case runs in a child process, since
// a stream's orientation cannot be undone.
TEST(StartupLine, StdoutKeepsItsOrientation) {
    for (int wide : {0, 1, -1}) {
        char path[] = "/tmp/hmican-line-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        std::fflush(stdout);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!std::freopen(path, "w", stdout)) _exit(10);
            if (wide) fwide(stdout, wide);
            char name[64] = "can1";
            WriteStartupLine(name, sizeof name);
            int after = fwide(stdout, 0);
            std::fflush(stdout);
            _exit(wide > 0 ? (after > 0 ? 0 : 11) : (after <= 0 ? 0 : 12));
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::string text = host::ReadFileBytes(path);
        std::remove(path);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "orientation " << wide << " status " << status;
        EXPECT_EQ(text, "Can=can1:\r\n") << "orientation " << wide;
    }
}
#endif

}  // namespace
