// A device on a CAN interface, for the driver's run in the test machine: it
// answers every request frame with a given answer, through a raw socket of
// its own.
//   sc_vm_peer IFACE REQUEST-ID ANSWER-ID#DATA
// e.g. sc_vm_peer vcan0 601 581#4300200000B00400 (ids in hex, data in hex).
// Prints "peer: ready" once it listens and one line per answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/vm/vm_peer.h"

namespace {

bool ParseFrame(const char *text, can_frame *f) {
    std::memset(f, 0, sizeof *f);
    const char *hash = std::strchr(text, '#');
    if (!hash) return false;
    char *end = nullptr;
    unsigned long id = std::strtoul(text, &end, 16);
    if (end != hash) return false;
    f->can_id = static_cast<canid_t>(id) | (hash - text > 3 ? CAN_EFF_FLAG : 0);
    const char *p = hash + 1;
    while (p[0] && p[1] && f->can_dlc < 8) {
        char byte[3] = {p[0], p[1], 0};
        f->data[f->can_dlc++] = static_cast<uint8_t>(std::strtoul(byte, nullptr, 16));
        p += 2;
    }
    return *p == '\0';
}

}  // namespace

int main(int argc, char **argv) {
    can_frame answer;
    if (argc != 4 || !ParseFrame(argv[3], &answer)) {
        std::fprintf(stderr, "usage: sc_vm_peer IFACE REQUEST-ID ANSWER-ID#DATA\n");
        return 2;
    }
    canid_t request = static_cast<canid_t>(std::strtoul(argv[2], nullptr, 16));
    int fd = vm::PeerOpen(argv[1]);
    if (fd < 0) {
        std::perror("peer: socket");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("peer: ready\n");
    for (int answered = 0;;) {
        can_frame f;
        if (!vm::PeerRecv(fd, &f, 60000)) return answered ? 0 : 1;
        if ((f.can_id & CAN_EFF_MASK) != request || (f.can_id & CAN_RTR_FLAG)) continue;
        if (!vm::PeerSend(fd, answer)) return 1;
        std::printf("peer: answered request %d\n", ++answered);
    }
}
