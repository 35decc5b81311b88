#include "adapters/socketcan/sc_iface.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// glibc's net/if.h before the kernel's headers, which then leave its
// definitions alone.
#include <net/if.h>

#include <linux/can.h>
#include <linux/can/netlink.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "os/os.h"

namespace {

// Closes a descriptor at the end of a scope.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

int InterfaceRequest(int sock, unsigned long request, const char *name, ifreq *ifr) {
    std::memset(ifr, 0, sizeof *ifr);
    std::memcpy(ifr->ifr_name, name, std::strlen(name));
    return ioctl(sock, request, ifr);
}

// The attribute of `type` among the attributes at `attrs`, or null.
const rtattr *FindAttr(const void *attrs, size_t bytes, unsigned short type) {
    int left = static_cast<int>(bytes);
    for (const rtattr *a = static_cast<const rtattr *>(attrs); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if ((a->rta_type & NLA_TYPE_MASK) == type) return a;
    }
    return nullptr;
}

// The bit rate inside an IFLA_LINKINFO attribute of a CAN interface.
uint32_t LinkInfoBitrate(const rtattr *info) {
    const rtattr *kind = FindAttr(RTA_DATA(info), RTA_PAYLOAD(info), IFLA_INFO_KIND);
    const rtattr *data = FindAttr(RTA_DATA(info), RTA_PAYLOAD(info), IFLA_INFO_DATA);
    // IFLA_INFO_DATA's attribute numbers mean something else for every kind.
    static const char kCan[] = "can";
    if (!kind || !data || RTA_PAYLOAD(kind) < sizeof kCan ||
        std::memcmp(RTA_DATA(kind), kCan, sizeof kCan) != 0)
        return 0;
    const rtattr *timing = FindAttr(RTA_DATA(data), RTA_PAYLOAD(data), IFLA_CAN_BITTIMING);
    if (!timing || RTA_PAYLOAD(timing) < sizeof(uint32_t)) return 0;
    uint32_t bitrate;  // the first field of struct can_bittiming
    std::memcpy(&bitrate, RTA_DATA(timing), sizeof bitrate);
    return bitrate;
}

}  // namespace

int ScCheckInterface(const char *name, int *ifindex, BusError *err) {
    size_t len = name ? std::strlen(name) : 0;
    if (len == 0 || len >= IFNAMSIZ) {
        BusFail(err, "'%s' is not an interface name (1 to %d characters, e.g. can0)",
              name ? name : "", IFNAMSIZ - 1);
        return 0;
    }
    Fd sock(socket(AF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW));
    if (sock.fd < 0) {
        BusFail(err, "no CAN socket (%s): the kernel has no SocketCAN (modprobe can-raw)",
              std::strerror(errno));
        return 0;
    }
    ifreq ifr;
    if (InterfaceRequest(sock.fd, SIOCGIFINDEX, name, &ifr) < 0) {
        BusFail(err, "no network interface '%s' (is the adapter plugged in? vcan: ip link add dev %s type vcan)",
              name, name);
        return 0;
    }
    *ifindex = ifr.ifr_ifindex;
    if (InterfaceRequest(sock.fd, SIOCGIFHWADDR, name, &ifr) < 0 || ifr.ifr_hwaddr.sa_family != ARPHRD_CAN) {
        BusFail(err, "'%s' is not a CAN interface", name);
        return 0;
    }
    if (InterfaceRequest(sock.fd, SIOCGIFFLAGS, name, &ifr) < 0 || !(ifr.ifr_flags & IFF_UP)) {
        BusFail(err, "interface '%s' is down (ip link set %s type can bitrate 250000; ip link set %s up)",
              name, name, name);
        return 0;
    }
    return 1;
}

// NLMSG_OK compares the unsigned length with a signed count, which must stay
// signed so that NLMSG_NEXT running past the end gives a negative count
// instead of a huge one; clang warns about the macro's comparison.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
#endif
uint32_t ScParseLinkBitrate(const void *msg, size_t bytes) {
    int left = static_cast<int>(bytes);
    for (const nlmsghdr *h = static_cast<const nlmsghdr *>(msg); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
        const ifinfomsg *ifi = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
        const rtattr *info = FindAttr(IFLA_RTA(ifi), h->nlmsg_len - NLMSG_LENGTH(sizeof *ifi), IFLA_LINKINFO);
        if (info) return LinkInfoBitrate(info);
    }
    return 0;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

uint32_t ScReadBitrate(int ifindex) {
    Fd sock(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (sock.fd < 0) return 0;
    // The kernel answers at once; the bound only keeps a broken system from
    // holding the caller.
    timeval limit = {1, 0};
    setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr h;
        ifinfomsg ifi;
    } req;
    std::memset(&req, 0, sizeof req);
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof req.ifi);
    req.h.nlmsg_type = RTM_GETLINK;
    req.h.nlmsg_flags = NLM_F_REQUEST;
    req.ifi.ifi_family = AF_UNSPEC;
    req.ifi.ifi_index = ifindex;
    if (send(sock.fd, &req, req.h.nlmsg_len, 0) < 0) return 0;
    // Off the stack: the driver's receive thread, which initialises the
    // channel, has a small one.
    constexpr size_t kAnswerBytes = 16384;
    void *answer = OsAlloc(kAnswerBytes);
    if (!answer) return 0;
    ssize_t n = recv(sock.fd, answer, kAnswerBytes, 0);
    uint32_t bitrate = n > 0 ? ScParseLinkBitrate(answer, static_cast<size_t>(n)) : 0;
    OsFree(answer);
    return bitrate;
}
