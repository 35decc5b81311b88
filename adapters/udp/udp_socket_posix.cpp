// UDP bus sockets on Linux: poll on the receiving socket and an eventfd.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <cstring>

#include "adapters/udp/udp_socket.h"
#include "os/os.h"

// A descriptor of -1 means not opened, which lets UdpSocketsClose clean up after an open that
// failed halfway. The drop count is atomic so it can be read while another thread receives.
struct UdpSockets {
    int rx = -1, tx = -1, wake = -1;
    sockaddr_in self{};  // the sending socket's source address and port
    std::atomic<uint32_t> systemDrops{0};
};

namespace {

// The receive buffer is the node's queue: bounded by the system, and on
// Linux the datagrams it had to drop are counted (SO_RXQ_OVFL).
constexpr int kReceiveBuffer = 1 << 20;

// Reads errno, so it has to be called before another system call can change it.
const char *Why() { return std::strerror(errno); }

// Resetting the descriptor makes a second call harmless, where closing the same number again could
// hit a file opened since.
void CloseFd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// On failure the socket stays in s->rx; UdpSocketsOpen releases it through UdpSocketsClose.
bool OpenReceiver(UdpSockets *s, const UdpAddress &a, BusError *err) {
    s->rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s->rx < 0) return BusFail(err, "no UDP socket: %s", Why()), false;
    // SO_REUSEADDR has to be set before bind, or a second node on this machine finds the port in
    // use. The results of these three options are not checked: opening goes on without them.
    int one = 1, zero = 0, size = kReceiveBuffer;
    // Every node on this machine binds the same port, as python-can does.
    setsockopt(s->rx, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(s->rx, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Asks the kernel to attach its drop count to received datagrams, where NoteSystemDrops picks
    // it up.
    setsockopt(s->rx, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(a.port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s->rx, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
        return BusFail(err, "cannot bind UDP port %u: %s", a.port, Why()), false;
    ip_mreq join{};
    join.imr_multiaddr.s_addr = htonl(a.group);
    // With no interface named, the system picks one by its routes, which is why the message below
    // asks about a multicast route.
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(s->rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0)
        return BusFail(err, "cannot join the multicast group (is there a multicast route?): %s", Why()), false;
    // Only this group's datagrams, not those of groups other programs joined on the same port.
    setsockopt(s->rx, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
    return true;
}

bool OpenSender(UdpSockets *s, const UdpAddress &a, BusError *err) {
    // Unlike the receiver this socket blocks, so a full send buffer makes send wait instead of
    // failing.
    s->tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s->tx < 0) return BusFail(err, "no UDP socket: %s", Why()), false;
    int ttl = 1, loop = 1;
    // One hop: the bus stays on this machine's segment. Loopback on: other
    // programs here (python-can among them) hear us.
    setsockopt(s->tx, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    setsockopt(s->tx, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(a.port);
    group.sin_addr.s_addr = htonl(a.group);
    // Connecting fixes the source address and port that mark our own datagrams.
    if (connect(s->tx, reinterpret_cast<sockaddr *>(&group), sizeof group) != 0)
        return BusFail(err, "no route to the multicast group (add one, e.g. ip route add 224.0.0.0/4 dev lo): %s",
                       Why()), false;
    // Must come after connect: until then the system has chosen neither source address nor port,
    // and IsOwn would have nothing to match.
    socklen_t len = sizeof s->self;
    if (getsockname(s->tx, reinterpret_cast<sockaddr *>(&s->self), &len) != 0)
        return BusFail(err, "cannot read the sending socket's address: %s", Why()), false;
    return true;
}

// Both sides are in network byte order, so they compare without conversion. The port is needed as
// well, since other programs on this machine share the address.
bool IsOwn(const UdpSockets *s, const sockaddr_in &from) {
    return from.sin_port == s->self.sin_port && from.sin_addr.s_addr == s->self.sin_addr.s_addr;
}

// The kernel reports a running total for the socket, so it is stored and not added: reports of 3
// and then 5 mean 5 drops, not 8.
void NoteSystemDrops(UdpSockets *s, msghdr &msg) {
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL && c->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
            uint32_t total;
            std::memcpy(&total, CMSG_DATA(c), sizeof total);
            s->systemDrops.store(total);
        }
    }
}

// Reading an eventfd returns its count and resets it to 0, so several wakes before a wait merge
// into one. With no wake pending the non-blocking read fails and the result is false.
bool TakeWake(UdpSockets *s) {
    uint64_t count;
    return read(s->wake, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

}  // namespace

int UdpTakeDatagram(UdpSockets *s, UdpDatagram *out) {
    sockaddr_in from{};
    iovec iov{out->bytes, sizeof out->bytes};
    // Aligned because the CMSG macros access this buffer as cmsghdr structures.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(s->rx, &msg, MSG_DONTWAIT);
    // An interrupted call counts as nothing queued: the caller goes on to wait, and poll returns
    // at once if a datagram is there.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    NoteSystemDrops(s, msg);
    // The number of bytes copied, so never more than the buffer, even for a truncated datagram. An
    // empty datagram gives 0 and still counts as taken.
    out->len = static_cast<size_t>(n);
    out->truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    out->own = IsOwn(s, from);
    return 1;
}

UdpSockets *UdpSocketsOpen(const UdpAddress &addr, BusError *err) {
    void *room = OsAlloc(sizeof(UdpSockets));
    if (!room) return BusFail(err, "memory short"), nullptr;
    UdpSockets *s = new (room) UdpSockets();
    s->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->wake < 0) BusFail(err, "no eventfd: %s", Why());
    // Stops at the first step that fails, and that step has already put its reason in err.
    if (s->wake < 0 || !OpenReceiver(s, addr, err) || !OpenSender(s, addr, err)) {
        UdpSocketsClose(s);
        return nullptr;
    }
    return s;
}

void UdpSocketsClose(UdpSockets *s) {
    // Accepts null. No other thread may still be waiting, sending or waking on s, as it is freed
    // here.
    if (!s) return;
    CloseFd(s->rx);
    CloseFd(s->tx);
    CloseFd(s->wake);
    s->~UdpSockets();
    OsFree(s);
}

int UdpSendDatagram(UdpSockets *s, const uint8_t *data, size_t len, BusError *err) {
    for (;;) {
        ssize_t n = send(s->tx, data, len, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(len)) return 1;
        // Interrupted before anything was sent, so trying again does not send the datagram twice.
        if (n < 0 && errno == EINTR) continue;
        BusFail(err, "UDP send failed: %s", n < 0 ? Why() : "cut short");
        return 0;
    }
}

UdpWaitResult UdpWaitReadable(UdpSockets *s, uint32_t timeoutMs) {
    pollfd fds[2] = {{s->wake, POLLIN, 0}, {s->rx, POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs == OS_WAIT_FOREVER ? -1 : static_cast<int>(timeoutMs));
    // A signal is reported as readable: the caller finds no datagram, works out the time left and
    // waits again.
    if (n < 0) return errno == EINTR ? UDP_READABLE : UDP_FAILED;
    if (n == 0) return UDP_TIMEOUT;
    // The wake goes first, so steady traffic cannot hold it back. A datagram that came along with
    // it stays queued for the next take.
    if ((fds[0].revents & POLLIN) && TakeWake(s)) return UDP_WOKEN;
    if (fds[1].revents & (POLLERR | POLLNVAL)) return UDP_FAILED;
    return UDP_READABLE;
}

void UdpWakeWaiter(UdpSockets *s) {
    // Adds to the eventfd's count, which stays until TakeWake reads it; this is how a wake with
    // nobody waiting reaches the next wait.
    uint64_t one = 1;
    ssize_t n = write(s->wake, &one, sizeof one);
    (void)n;  // a full counter already wakes
}

void UdpDiscardPending(UdpSockets *s) {
    UdpDatagram scratch;
    // Ends when the queue is empty or the socket fails; a failure is not reported here.
    while (UdpTakeDatagram(s, &scratch) > 0) {
    }
    TakeWake(s);
}

uint32_t UdpSystemDrops(UdpSockets *s) { return s->systemDrops.load(); }

double UdpWallSeconds(void) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // 5 s and 250000000 ns give 5.25.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
