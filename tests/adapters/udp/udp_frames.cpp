// A node of its own on whatever bus the setting names, for the tests that
// check our frames against an independent implementation (python-can):
//   udp_frames SETTING send FRAME...      transmits each frame (cansend text)
//   udp_frames SETTING receive N WAITMS   prints "ready", then each frame it
//                                         receives, then the drop counts
// Exit status 0 done, 1 a frame failed or fewer than N arrived, 2 a bad
// command line or a bus that does not open (with the adapter's reason).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adapters/adapter_tools.h"
#include "os/os.h"
#include "tools/hmihost/bus/can_frame_text.h"
#include "tools/hmihost/bus/bus_node_port.h"

namespace {

constexpr uint32_t T = CAN_DEVICE_TYPE, I = CAN_DEVICE_INDEX, C = CAN_CHANNEL;

bool StartBus(const char *setting) {
    CanChannelConfig cfg{{0, 0, 0, 0, 250, 0}};
    if (AdapterSetBus(setting) && AdapterOpen(T, I, 0) && AdapterInit(T, I, C, &cfg) && AdapterStart(T, I, C))
        return true;
    std::fprintf(stderr, "udp_frames: %s\n", AdapterLastError());
    return false;
}

int Send(int count, char **texts) {
    int failed = 0;
    for (int i = 0; i < count; i++) {
        hmihost::CanFrame f;
        std::string err;
        if (!hmihost::ParseFrame(texts[i], f, err)) {
            std::fprintf(stderr, "udp_frames: %s: %s\n", texts[i], err.c_str());
            return 2;
        }
        CanMsg m = hmihost::ToCanMsg(f);
        if (AdapterTransmit(T, I, C, &m, 1) != 1) {
            std::fprintf(stderr, "udp_frames: %s not sent: %s\n", texts[i], AdapterLastError());
            failed = 1;
        }
    }
    std::printf("sent %d\n", count);
    return failed;
}

int Receive(long want, long waitMs) {
    std::printf("ready\n");
    std::fflush(stdout);
    long got = 0;
    const uint32_t start = OsTickCount();
    while (got < want) {
        uint32_t elapsed = OsTickCount() - start;
        if (elapsed >= static_cast<uint32_t>(waitMs)) break;
        CanMsg m;
        if (AdapterReceive(T, I, C, &m, 1, static_cast<int32_t>(waitMs - elapsed)) != 1) continue;
        std::printf("%s\n", hmihost::FormatFrame(hmihost::FromCanMsg(m)).c_str());
        std::fflush(stdout);
        got++;
    }
    uint32_t dropped = 0, rejected = 0;
    AdapterBusCounters(&dropped, &rejected);
    std::printf("rejected %u dropped %u\n", rejected, dropped);
    return got == want ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || !StartBus(argv[1])) return 2;
    int status = 2;
    if (!std::strcmp(argv[2], "send")) status = Send(argc - 3, argv + 3);
    else if (!std::strcmp(argv[2], "receive") && argc == 5) status = Receive(std::atol(argv[3]), std::atol(argv[4]));
    else std::fprintf(stderr, "usage: udp_frames SETTING send FRAME... | receive N WAITMS\n");
    AdapterReset(T, I, C);
    AdapterClose(T, I);
    return status;
}
