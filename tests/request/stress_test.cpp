// Several host threads requesting at once, beside a thread that keeps the
// lamps as the receive thread does. Run under TSan in CI; bounded in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "can/recv_thread.h"
#include "request_fixture.h"

namespace {

constexpr auto RUN_FOR = std::chrono::milliseconds(800);

TEST(RequestStress, ConcurrentRequestsSeeWholeValuesAndTheirOwnLookups) {
    RequestFixture f;
    for (int i = 0; i < 32; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "CDATA:W%d", i * 4);
        FrameDef *d = f.Add({text, i % 2, 8});
        d->OpLampBitNo = i;
        d->OpLampBitType = 1;
    }
    f.Prepare();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, wrongLookup{0};
    auto until = std::chrono::steady_clock::now() + RUN_FOR;

    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {  // whole-run writers of the ad-hoc data bytes
            for (uint16_t k = 0; !stop; ++k) {
                uint16_t w[8];
                for (uint16_t &x : w) x = static_cast<uint16_t>((k * 2 + t) & 0xFF);
                f.Request("CSBYTE:W0", 1, w, 8);
                f.Request("CTRLB:X0", 1, w, 8);
                f.Request("LAMP:X40", 1, w, 8);
                f.Request("CTRL:W0", 1, w, 1);
            }
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t n = 0; !stop; ++n) {
                uint16_t w[8];
                if (f.Request("CSBYTE:W0", 0, w, 8) == 1) {
                    for (uint16_t x : w) torn += x != w[0];
                }
                f.Request("CTRLB:X0", 0, w, 8);
                f.Request("LAMP:X0", 0, w, 8);
                DataStep s = StepAt("CDATA:W0");
                s.Address = (n * 7 + t) % 128;
                FrameDef *cursor = f.link->FrameList;
                int32_t dir = static_cast<int32_t>(n % 2);
                if (!FindPartDef(&f.state, &cursor, &s, dir) || s.MatchStart != s.Address / 4 * 4 ||
                    s.MatchOther != ((s.Address / 4) % 2 != static_cast<uint32_t>(dir))) {
                    ++wrongLookup;
                }
            }
        });
    }
    threads.emplace_back([&] {  // the receive side keeping lamps
        for (int n = 0; !stop; ++n) UpdateLamp(f.link, f.defs[n % 32], n % 3);
    });
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(wrongLookup.load(), 0);
}

}  // namespace
