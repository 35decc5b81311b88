// UDP bus sockets on Windows (Winsock 2): the receiving socket signals an
// event (WSAEventSelect) and a wait takes it or the wake event, whichever
// comes first (WaitForMultipleObjects).
#include <winsock2.h>
#include <ws2tcpip.h>  // IP_ADD_MEMBERSHIP and ip_mreq of Winsock 2, not winsock.h's
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "adapters/udp/udp_socket.h"
#include "os/os.h"

// The initial values mean not opened, so UdpSocketsClose releases just what an open that failed
// halfway had obtained.
struct UdpSockets {
    SOCKET rx = INVALID_SOCKET, tx = INVALID_SOCKET;
    WSAEVENT readable = WSA_INVALID_EVENT;
    HANDLE wake = nullptr;  // auto-reset: one wake ends one wait
    sockaddr_in self{};
    bool started = false;   // WSAStartup succeeded
};

namespace {

// In bytes, 1 MiB; datagrams queue there until UdpTakeDatagram fetches them.
constexpr int kReceiveBuffer = 1 << 20;

// Takes the error of the latest Winsock call on this thread, so it must be called before any other
// one. CreateEventW and WSAStartup report their errors in other ways and do not use it.
void Fail(BusError *err, const char *what) { BusFail(err, "%s (Winsock error %d)", what, WSAGetLastError()); }

bool OpenReceiver(UdpSockets *s, const UdpAddress &a, BusError *err) {
    s->rx = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s->rx == INVALID_SOCKET) return Fail(err, "no UDP socket"), false;
    BOOL one = TRUE;
    int size = kReceiveBuffer;
    // Has to precede bind so that several nodes on this machine can share the port. The results of
    // both options are not checked.
    setsockopt(s->rx, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one);
    setsockopt(s->rx, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&size), sizeof size);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(a.port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s->rx, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        // Fail takes a finished text, so the port is put into it first.
        char what[64];
        std::snprintf(what, sizeof what, "cannot bind UDP port %u", a.port);
        return Fail(err, what), false;
    }
    ip_mreq join{};
    join.imr_multiaddr.s_addr = htonl(a.group);
    // No interface is named; the system chooses one.
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(s->rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char *>(&join), sizeof join) != 0)
        return Fail(err, "cannot join the multicast group"), false;
    // An event from WSACreateEvent is manual-reset: once a datagram signals it, it stays set until
    // UdpWaitReadable resets it.
    s->readable = WSACreateEvent();
    // Also makes the socket non-blocking.
    if (s->readable == WSA_INVALID_EVENT || WSAEventSelect(s->rx, s->readable, FD_READ) != 0)
        return Fail(err, "cannot watch the UDP socket"), false;
    return true;
}

bool OpenSender(UdpSockets *s, const UdpAddress &a, BusError *err) {
    // Not tied to an event, so this socket stays blocking and send may wait for buffer space.
    s->tx = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s->tx == INVALID_SOCKET) return Fail(err, "no UDP socket"), false;
    // One hop keeps datagrams on the local network segment, and loopback lets other programs on
    // this machine receive them.
    DWORD ttl = 1, loop = 1;
    setsockopt(s->tx, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char *>(&ttl), sizeof ttl);
    setsockopt(s->tx, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char *>(&loop), sizeof loop);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(a.port);
    group.sin_addr.s_addr = htonl(a.group);
    if (connect(s->tx, reinterpret_cast<sockaddr *>(&group), sizeof group) != 0)
        return Fail(err, "no route to the multicast group"), false;
    // Only after connect are the source address and port settled, and UdpTakeDatagram compares
    // senders with them.
    int len = sizeof s->self;
    if (getsockname(s->tx, reinterpret_cast<sockaddr *>(&s->self), &len) != 0)
        return Fail(err, "cannot read the sending socket's address"), false;
    return true;
}

}  // namespace

int UdpTakeDatagram(UdpSockets *s, UdpDatagram *out) {
    sockaddr_in from{};
    int fromLen = sizeof from;
    int n = recvfrom(s->rx, reinterpret_cast<char *>(out->bytes), static_cast<int>(sizeof out->bytes), 0,
                     reinterpret_cast<sockaddr *>(&from), &fromLen);
    out->truncated = false;
    if (n == SOCKET_ERROR) {
        // Besides an empty queue, WSAECONNRESET also counts as nothing taken: on a UDP socket it
        // reports an ICMP message about an earlier datagram, not a lost connection, so receiving
        // can go on.
        int e = WSAGetLastError();
        if (e == WSAEWOULDBLOCK) return 0;
        // A datagram longer than the buffer: the rest is gone; judge it as cut.
        if (e != WSAEMSGSIZE) return e == WSAECONNRESET ? 0 : -1;
        // Winsock reports a cut datagram as an error, with n at SOCKET_ERROR, though the buffer
        // was filled. The length is therefore set by hand to the full 512 bytes.
        out->truncated = true;
        n = static_cast<int>(sizeof out->bytes);
    }
    out->len = static_cast<size_t>(n);
    // Address and port are both in network byte order and must both match; the address alone would
    // also fit other programs on this machine.
    out->own = from.sin_port == s->self.sin_port && from.sin_addr.s_addr == s->self.sin_addr.s_addr;
    return 1;
}


UdpSockets *UdpSocketsOpen(const UdpAddress &addr, BusError *err) {
    void *room = OsAlloc(sizeof(UdpSockets));
    if (!room) return BusFail(err, "memory short"), nullptr;
    UdpSockets *s = new (room) UdpSockets();
    WSADATA wsa;
    // Winsock counts its starts per process, so each successful one needs its own WSACleanup. The
    // error is the return value, because WSAGetLastError cannot be relied on before Winsock runs.
    int e = WSAStartup(MAKEWORD(2, 2), &wsa);
    if (e != 0) {
        BusFail(err, "Winsock did not start (error %d)", e);
        UdpSocketsClose(s);
        return nullptr;
    }
    // Set only after success, so that the close after a failed start does not call WSACleanup.
    s->started = true;
    s->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!s->wake) BusFail(err, "no wake event (error %lu)", GetLastError());
    // The steps run in order and stop at the first failure, whose reason is already in err.
    if (!s->wake || !OpenReceiver(s, addr, err) || !OpenSender(s, addr, err)) {
        UdpSocketsClose(s);
        return nullptr;
    }
    return s;
}

void UdpSocketsClose(UdpSockets *s) {
    // Null is accepted. Sockets and the Winsock event go before WSACleanup, as their close calls
    // need Winsock still running. No other thread may be using s any more.
    if (!s) return;
    if (s->rx != INVALID_SOCKET) closesocket(s->rx);
    if (s->tx != INVALID_SOCKET) closesocket(s->tx);
    if (s->readable != WSA_INVALID_EVENT) WSACloseEvent(s->readable);
    if (s->wake) CloseHandle(s->wake);
    if (s->started) WSACleanup();
    s->~UdpSockets();
    OsFree(s);
}

int UdpSendDatagram(UdpSockets *s, const uint8_t *data, size_t len, BusError *err) {
    int n = send(s->tx, reinterpret_cast<const char *>(data), static_cast<int>(len), 0);
    // A datagram goes out whole or not at all, so a different count is treated as a failure.
    if (n == static_cast<int>(len)) return 1;
    if (n == SOCKET_ERROR) Fail(err, "UDP send failed");
    else BusFail(err, "UDP send cut short");
    return 0;
}

// UdpTakeDatagram re-arms FD_READ, so a datagram that comes after it and
// before this wait still signals the event.
UdpWaitResult UdpWaitReadable(UdpSockets *s, uint32_t timeoutMs) {
    // When both are signalled the lower index is reported, so a wake wins over traffic. The
    // readable event then stays set and ends the next wait.
    HANDLE events[2] = {s->wake, s->readable};
    DWORD r = WaitForMultipleObjects(2, events, FALSE, timeoutMs == OS_WAIT_FOREVER ? INFINITE : timeoutMs);
    // The wait itself has reset the auto-reset wake event, so this wake is used up.
    if (r == WAIT_OBJECT_0) return UDP_WOKEN;
    if (r == WAIT_TIMEOUT) return UDP_TIMEOUT;
    if (r != WAIT_OBJECT_0 + 1) return UDP_FAILED;
    // Reset before the caller takes the datagram. Done afterwards, it could erase the signal of
    // one that arrived in between, and the next wait would sleep although data is queued.
    WSAResetEvent(s->readable);
    return UDP_READABLE;
}

// Setting an event that is already set changes nothing, so several wakes before a wait count as
// one.
void UdpWakeWaiter(UdpSockets *s) { SetEvent(s->wake); }

void UdpDiscardPending(UdpSockets *s) {
    UdpDatagram scratch;
    // Stops at an empty queue or a failed socket, without telling which.
    while (UdpTakeDatagram(s, &scratch) > 0) {
    }
    ResetEvent(s->wake);
}

// Winsock does not tell how many datagrams it dropped.
uint32_t UdpSystemDrops(UdpSockets *) { return 0; }

double UdpWallSeconds(void) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // FILETIME comes as two 32-bit halves; the cast before the shift keeps the upper one from
    // being lost.
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;  // 100 ns since 1601
    // Subtracted as integers first: today's tick count needs more than a double's 53 bits and
    // would be rounded. 15000000 ticks after the start of 1970 give 1.5.
    return static_cast<double>(ticks - 116444736000000000ull) * 1e-7;
}
