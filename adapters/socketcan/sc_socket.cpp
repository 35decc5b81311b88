#include "adapters/socketcan/sc_socket.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <net/if.h>  // before the kernel's headers

#include <linux/can.h>
#include <linux/can/raw.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "adapters/socketcan/sc_frame.h"
#include "os/os.h"

namespace {

// What an errno from the socket means for the person who set the bus up.
void SayError(ScSocket *s, int code, const char *doing, BusError *err) {
    if (code == ENODEV || code == ENXIO) s->unbound = 1;
    switch (code) {
    case ENETDOWN:
        BusFail(err, "interface '%s' is down (ip link set %s up)", s->name, s->name);
        break;
    case ENODEV:
    case ENXIO:
        BusFail(err, "interface '%s' is gone (adapter unplugged?)", s->name);
        break;
    case ENOBUFS:
    case EAGAIN:
        BusFail(err, "transmit queue of '%s' is full (no other node acknowledges, or the controller is bus-off)", s->name);
        break;
    default:
        BusFail(err, "%s on '%s' failed: %s", doing, s->name, std::strerror(code));
        break;
    }
}

int SetOption(int fd, int option, int value) {
    return setsockopt(fd, SOL_CAN_RAW, option, &value, sizeof value) == 0;
}

// Milliseconds left of a wait that began at `start`, for poll (-1: no limit).
int PollTimeoutMs(uint32_t waitMs, uint32_t start) {
    if (waitMs == OS_WAIT_FOREVER) return -1;
    uint32_t spent = OsTickCount() - start;
    uint32_t left = spent >= waitMs ? 0 : waitMs - spent;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// SO_RXQ_OVFL: each frame carries the socket's running count of frames the
// kernel dropped because the queue was full.
void NoteKernelDrops(msghdr *msg, ScSocketCounts *counts) {
    for (cmsghdr *c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_RXQ_OVFL || c->cmsg_len < CMSG_LEN(sizeof(uint32_t)))
            continue;
        uint32_t total;
        std::memcpy(&total, CMSG_DATA(c), sizeof total);
        counts->dropped = total;
    }
}

}  // namespace

int ScSocketOpen(ScSocket *s, const char *name, int ifindex, BusError *err) {
    std::memset(s->name, 0, sizeof s->name);
    std::strncpy(s->name, name, sizeof s->name - 1);
    s->unbound = 0;
    s->fd = socket(AF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (s->fd < 0) {
        SayError(s, errno, "opening a CAN socket", err);
        return 0;
    }
    // Our own frames back would look like a device's answer to the driver.
    // Loopback stays on, so that other programs on this machine see them.
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    addr.can_ifindex = ifindex;
    int on = 1;
    if (!SetOption(s->fd, CAN_RAW_RECV_OWN_MSGS, 0) || !SetOption(s->fd, CAN_RAW_LOOPBACK, 1) ||
        setsockopt(s->fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) < 0 ||
        bind(s->fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        SayError(s, errno, "binding the CAN socket", err);
        ScSocketClose(s);
        return 0;
    }
    return 1;
}

int ScSocketFilter(ScSocket *s, const BusListen *ids, uint32_t count) {
    if (s->fd < 0) return 0;
    // The kernel's limit on filters per socket (CAN_RAW_FILTER_MAX).
    constexpr uint32_t kMaxFilters = 512;
    if (count == 0 || count > kMaxFilters) {
        can_filter all = {0, 0};
        return setsockopt(s->fd, SOL_CAN_RAW, CAN_RAW_FILTER, &all, sizeof all) == 0;
    }
    can_filter filters[kMaxFilters];
    for (uint32_t i = 0; i < count; i++) {
        // The identifier bits only: the flags (extended, remote) are left
        // out of the mask, so both kinds of frame of that number pass.
        filters[i].can_id = ids[i].id & CAN_EFF_MASK;
        filters[i].can_mask = ids[i].mask & CAN_EFF_MASK;
    }
    return setsockopt(s->fd, SOL_CAN_RAW, CAN_RAW_FILTER, filters, count * sizeof filters[0]) == 0;
}

int ScSocketRebind(ScSocket *s) {
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(if_nametoindex(s->name));
    // The kernel dropped the socket's filters with the interface; one that
    // takes every frame is what a new socket has.
    can_filter all = {0, 0};
    if (addr.can_ifindex == 0 || setsockopt(s->fd, SOL_CAN_RAW, CAN_RAW_FILTER, &all, sizeof all) < 0 ||
        bind(s->fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0)
        return 0;
    s->unbound = 0;
    return 1;
}

void ScSocketClose(ScSocket *s) {
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
}

int ScSocketSend(ScSocket *s, const CanMsg *msg, BusError *err) {
    can_frame frame;
    if (!ScEncodeFrame(msg, &frame, err)) return 0;
    // Never block the caller: a full queue is reported, as a controller would.
    ssize_t n = send(s->fd, &frame, sizeof frame, MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof frame)) return 1;
    SayError(s, n < 0 ? errno : EIO, "sending", err);
    return 0;
}

int ScSocketReceive(ScSocket *s, ScWake *wake, CanMsg *out, uint32_t waitMs, ScSocketCounts *counts) {
    uint32_t start = OsTickCount();
    for (;;) {
        pollfd fds[2] = {{s->fd, POLLIN, 0}, {wake->fd, POLLIN, 0}};
        int ready = poll(fds, 2, PollTimeoutMs(waitMs, start));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) return 0;
        if (fds[1].revents) {
            ScWakeTake(wake);
            return 0;
        }
        // Room for a CAN FD frame, so that one is seen whole and dropped.
        canfd_frame frame;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
        iovec io = {&frame, sizeof frame};
        msghdr msg;
        std::memset(&msg, 0, sizeof msg);
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(s->fd, &msg, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // An error is reported once: ENETDOWN (the socket receives again
        // when the interface is up), ENODEV (it was unbound: see Rebind).
        if (n < 0) {
            if (errno == ENODEV || errno == ENXIO) s->unbound = 1;
            return -1;
        }
        NoteKernelDrops(&msg, counts);
        if (ScDecodeFrame(&frame, static_cast<size_t>(n), out)) return 1;
        counts->rejected++;
        // A stream of frames to drop must not hold the caller past its wait.
        if (PollTimeoutMs(waitMs, start) == 0) return 0;
    }
}
