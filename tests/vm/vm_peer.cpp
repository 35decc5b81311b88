/*
 * Gives the tests their own route to the kernel's CAN stack: raw frames through file descriptors,
 * link changes through ioctl and rtnetlink, and a CAN interface made from a pseudo-terminal. A
 * descriptor from PeerOpen belongs to the caller until PeerClose, while the link functions open a
 * socket for one request and close it again. Errors come back as return values, and the link
 * functions also print the system's reason where they have one. Only Fail touches shared state,
 * the failure count.
 */
#include "tests/vm/vm_peer.h"

#include <cerrno>
#include <cstdio>

#include <net/if.h>  // before the kernel's headers
#include <cstring>
#include <ctime>

#include <cstdlib>

#include <fcntl.h>
#include <linux/can/netlink.h>
#include <linux/can/raw.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/tty.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vm {

int failures = 0;

void Fail(const char *file, int line, const char *what) {
    failures++;
    std::printf("FAIL %s:%d: %s\n", file, line, what);
    // Flushed at once, so the line is out even if the process dies right after.
    std::fflush(stdout);
}

int PeerOpen(const char *iface, bool fdFrames) {
    int fd = socket(AF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) return -1;
    int on = fdFrames ? 1 : 0;
    // Room for the floods of the concurrency test and the benchmarks.
    int room = 4 << 20;
    // The FORCE variant may exceed the system's rmem_max but needs CAP_NET_ADMIN. The result is
    // ignored: without the privilege the socket works on with its default buffer.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(if_nametoindex(iface));
    if (setsockopt(fd, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &on, sizeof on) < 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void PeerClose(int fd) {
    if (fd >= 0) close(fd);
}

int PeerSend(int fd, const can_frame &f) {
    // The size written tells the kernel the kind of frame: 16 bytes for a classic one, 72 for CAN
    // FD.
    return write(fd, &f, sizeof f) == static_cast<ssize_t>(sizeof f);
}

int PeerSendFd(int fd, const canfd_frame &f) {
    return write(fd, &f, sizeof f) == static_cast<ssize_t>(sizeof f);
}

int PeerRecv(int fd, can_frame *f, int waitMs) {
    // The deadline is fixed once, so skipped frames don't prolong the wait: with waitMs 100, an FD
    // frame after 30 ms leaves 70 ms for the next.
    double end = NowMs() + waitMs;
    for (;;) {
        int left = static_cast<int>(end - NowMs());
        pollfd p = {fd, POLLIN, 0};
        // A deadline already past still polls once with 0, so a frame already queued is found.
        if (poll(&p, 1, left < 0 ? 0 : left) <= 0) return 0;
        // Large enough for either kind; anything but exactly 16 bytes, an FD frame or a failed
        // read, is dropped and the wait goes on.
        canfd_frame any;
        ssize_t n = read(fd, &any, sizeof any);
        if (n == static_cast<ssize_t>(sizeof *f)) {
            std::memcpy(f, &any, sizeof *f);
            return 1;
        }
    }
}

int SetLinkUp(const char *iface, bool up) {
    int fd = socket(AF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) return 0;
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, iface, IFNAMSIZ - 1);
    // The current flags are read first, so that only IFF_UP changes. If this fails, the write is
    // skipped and errno still names this failure.
    int ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (up) ifr.ifr_flags |= IFF_UP; else ifr.ifr_flags &= ~IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (!ok) std::printf("  %s %s: %s\n", iface, up ? "up" : "down", std::strerror(errno));
    close(fd);
    return ok;
}

namespace {

// Appends one attribute to a netlink message; the nested ones are closed by
// EndNest with what they got.
rtattr *AddAttr(nlmsghdr *h, unsigned short type, const void *data, size_t len) {
    rtattr *a = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(h) + NLMSG_ALIGN(h->nlmsg_len));
    a->rta_type = type;
    a->rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
    if (len) std::memcpy(RTA_DATA(a), data, len);
    h->nlmsg_len = NLMSG_ALIGN(h->nlmsg_len) + RTA_ALIGN(a->rta_len);
    return a;
}

void EndNest(nlmsghdr *h, rtattr *nest) {
    // Counts from the nest's own header to the message's present end, so inner nests and their
    // contents must be complete first. In SetCanBitrate the message ends at 84: data, begun at 44,
    // gets 40, and info, begun at 32, gets 52.
    nest->rta_len = static_cast<unsigned short>(reinterpret_cast<char *>(h) + h->nlmsg_len -
                                                reinterpret_cast<char *>(nest));
}

}  // namespace

int SetCanBitrate(const char *iface, uint32_t bitrate) {
    alignas(nlmsghdr) char buf[512] = {};
    nlmsghdr *h = reinterpret_cast<nlmsghdr *>(buf);
    h->nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    h->nlmsg_type = RTM_NEWLINK;
    // With the ACK flag the kernel answers success too, as an NLMSG_ERROR message whose error is
    // 0.
    h->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    ifinfomsg *ifi = static_cast<ifinfomsg *>(NLMSG_DATA(h));
    ifi->ifi_family = AF_UNSPEC;
    ifi->ifi_index = static_cast<int>(if_nametoindex(iface));
    rtattr *info = AddAttr(h, IFLA_LINKINFO, nullptr, 0);
    AddAttr(h, IFLA_INFO_KIND, "can", 4);
    rtattr *data = AddAttr(h, IFLA_INFO_DATA, nullptr, 0);
    can_bittiming bt = {};
    bt.bitrate = bitrate;
    AddAttr(h, IFLA_CAN_BITTIMING, &bt, sizeof bt);
    EndNest(h, data);
    EndNest(h, info);
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return 0;
    int ok = send(fd, buf, h->nlmsg_len, 0) == static_cast<ssize_t>(h->nlmsg_len);
    alignas(nlmsghdr) char answer[1024];
    ssize_t n = ok ? recv(fd, answer, sizeof answer, 0) : -1;
    close(fd);
    const nlmsghdr *r = reinterpret_cast<const nlmsghdr *>(answer);
    // A failed send or receive leaves n at -1 and returns here, before the unfilled answer is
    // looked at.
    if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) || r->nlmsg_type != NLMSG_ERROR) return 0;
    const nlmsgerr *e = static_cast<const nlmsgerr *>(NLMSG_DATA(r));
    if (e->error) std::printf("  netlink: %s\n", std::strerror(-e->error));
    return e->error == 0;
}

bool SlcanLink::Attach() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) || unlockpt(master)) return false;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int disc = N_SLCAN;
    // Setting the line discipline creates the network interface, whose name can then be asked of
    // the same descriptor. On failure the open descriptors stay in the members for the destructor
    // to close.
    if (slave < 0 || ioctl(slave, TIOCSETD, &disc) != 0 || ioctl(slave, SIOCGIFNAME, name) != 0) return false;
    // The descriptor is captured by value, so the thread never touches the object itself.
    drain = std::thread([fd = master] {
        char buf[256];
        while (read(fd, buf, sizeof buf) > 0) {
        }
    });
    return true;
}

SlcanLink::~SlcanLink() {
    if (slave >= 0) close(slave);  // the reader then sees EIO and ends
    if (drain.joinable()) drain.join();
    // Closed only after the join, since the thread reads from this descriptor until it ends.
    if (master >= 0) close(master);
}

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500000000 ns give 2500.0.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double ThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

}  // namespace vm
