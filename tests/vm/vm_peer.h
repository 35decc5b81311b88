// The independent side of the tests in the virtual machine: plain CAN_RAW
// sockets of the test's own, and the few interface controls the tests need
// (up, down, a CAN FD MTU), straight through the kernel's interfaces.
#pragma once

#include <cstdint>
#include <thread>

#include <linux/can.h>

namespace vm {

// A raw socket bound to `iface`; fd frames: it may send CAN FD frames too.
// -1 when it cannot be made.
int  PeerOpen(const char *iface, bool fdFrames = false);
void PeerClose(int fd);
// 1: the whole frame was written.
int  PeerSend(int fd, const can_frame &f);
int  PeerSendFd(int fd, const canfd_frame &f);
// 1: a classic frame arrived within waitMs; 0 none.
int  PeerRecv(int fd, can_frame *f, int waitMs);

// 1 done. Switches IFF_UP of an interface.
int  SetLinkUp(const char *iface, bool up);
// 1 done. What `ip link set IFACE type can bitrate N` does, over netlink.
int  SetCanBitrate(const char *iface, uint32_t bitrate);

// A CAN interface with a real bit rate: the kernel's slcan on a pty. The
// commands it sends the adapter (C, Sn, O) are read and thrown away: the
// kernel waits until they have left.
struct SlcanLink {
    int master = -1, slave = -1;
    char name[16] = {};
    std::thread drain;
    bool Attach();  // name: can0, ...
    ~SlcanLink();
};

// Milliseconds of a monotonic clock, and this thread's CPU time.
double NowMs();
double ThreadCpuMs();

// Failures so far; CHECK counts one and says where.
extern int failures;
void Fail(const char *file, int line, const char *what);
#define CHECK(cond)                                                       \
    do {                                                                  \
        if (!(cond)) ::vm::Fail(__FILE__, __LINE__, #cond);               \
    } while (0)

}  // namespace vm
