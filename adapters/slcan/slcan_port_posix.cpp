// The slcan byte pipe on POSIX: a tty put into raw mode, or a TCP socket.
// Both are non-blocking descriptors; a reader sleeps in poll() on the
// descriptor and a wake pipe, so an idle bus costs no CPU and stop ends the
// wait at once.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "adapters/slcan/slcan_port.h"
#include "os/os.h"

struct SlcanPort {
    int  fd;
    bool tcp;
    int  wake[2];  // read end, write end
    char error[160];
};

namespace {

constexpr int kConnectMs = 3000;

struct BaudCode {
    uint32_t baud;
    speed_t  code;
};

const BaudCode kBauds[] = {
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {2000000, B2000000},
    {3000000, B3000000},
};

int Fail(char *reason, size_t cap, const char *fmt, const char *what, int err) {
    snprintf(reason, cap, fmt, what, strerror(err));
    return 0;
}

// A serial line as slcan wants it: raw bytes, 8N1, no flow control, no modem
// control lines holding up the open.
int ConfigureTty(int fd, const char *path, uint32_t baud, char *reason, size_t cap) {
    const BaudCode *speed = nullptr;
    for (const BaudCode &b : kBauds)
        if (b.baud == baud) speed = &b;
    if (!speed) {
        snprintf(reason, cap, "serial rate %u is not one this system can set", (unsigned)baud);
        return 0;
    }
    termios t;
    if (tcgetattr(fd, &t) != 0)
        return Fail(reason, cap, "%s is not a serial port (%s)", path, errno);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CRTSCTS | CSTOPB);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed->code) != 0 || cfsetospeed(&t, speed->code) != 0 ||
        tcsetattr(fd, TCSANOW, &t) != 0)
        return Fail(reason, cap, "cannot configure serial port %s: %s", path, errno);
    // Bytes from before this open belong to nobody.
    tcflush(fd, TCIOFLUSH);
    return 1;
}

int OpenTty(const char *path, uint32_t baud, char *reason, size_t cap) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EBUSY) {
        snprintf(reason, cap, "%s is in use by another program, which holds it exclusively "
                 "(an slcan adapter has one host)", path);
        return -1;
    }
    if (fd < 0) {
        Fail(reason, cap, "cannot open %s: %s", path, errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        snprintf(reason, cap, "%s is not a serial port (not a character device)", path);
        close(fd);
        return -1;
    }
    // An slcan adapter has one host: another program that opened it, and
    // then this one's commands, would close each other's CAN channel. The
    // lock keeps out programs that lock as well (slcand, python-can's
    // serial ports, other hmican processes); TIOCEXCL every later open of a
    // program without the right to override it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            snprintf(reason, cap, "%s is in use by another program (an slcan adapter has one host)", path);
        else
            Fail(reason, cap, "cannot lock %s: %s", path, errno);
        close(fd);
        return -1;
    }
    ioctl(fd, TIOCEXCL);
    if (!ConfigureTty(fd, path, baud, reason, cap)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits for a non-blocking connect; 0 when it completed.
int FinishConnect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, kConnectMs);
    if (r == 0) return ETIMEDOUT;
    if (r < 0) return errno;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

int OpenTcp(const SlcanPortName *name, char *reason, size_t cap) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    char service[8];
    snprintf(service, sizeof service, "%u", (unsigned)name->tcpPort);
    addrinfo *list = nullptr;
    int gai = getaddrinfo(name->host, service, &hints, &list);
    if (gai != 0) {
        snprintf(reason, cap, "cannot resolve %s: %s", name->host, gai_strerror(gai));
        return -1;
    }
    int fd = -1, err = 0;
    for (addrinfo *a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) err = FinishConnect(fd);
        if (err != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) {
        snprintf(reason, cap, "cannot connect to %s:%u: %s", name->host, (unsigned)name->tcpPort, strerror(err));
        return -1;
    }
    // One short line per frame: send each at once.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void SetError(SlcanPort *port, const char *what, int err) {
    snprintf(port->error, sizeof port->error, "%s: %s", what, err ? strerror(err) : "the device closed the line");
}

void DrainWake(SlcanPort *port) {
    char sink[64];
    while (read(port->wake[0], sink, sizeof sink) > 0) {
    }
}

}  // namespace

int SlcanPortOpen(SlcanPort **out, const SlcanPortName *name, uint32_t serialBaud, char *reason,
                  size_t reasonCap) {
    *out = nullptr;
    SlcanPort *port = static_cast<SlcanPort *>(OsAlloc(sizeof(SlcanPort)));
    if (!port) {
        snprintf(reason, reasonCap, "memory short");
        return 0;
    }
    if (pipe2(port->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        Fail(reason, reasonCap, "%s: %s", "cannot create the wake pipe", errno);
        OsFree(port);
        return 0;
    }
    port->tcp = name->device[0] == '\0';
    port->fd = port->tcp ? OpenTcp(name, reason, reasonCap) : OpenTty(name->device, serialBaud, reason, reasonCap);
    if (port->fd < 0) {
        close(port->wake[0]);
        close(port->wake[1]);
        OsFree(port);
        return 0;
    }
    *out = port;
    return 1;
}

void SlcanPortClose(SlcanPort *port) {
    if (!port) return;
    // The exclusive mode outlives this descriptor while the tty stays (a
    // pty whose other end is open): the next host must be able to open it.
    if (!port->tcp) ioctl(port->fd, TIOCNXCL);
    close(port->fd);
    close(port->wake[0]);
    close(port->wake[1]);
    OsFree(port);
}

int SlcanPortWrite(SlcanPort *port, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        // A socket whose peer has gone must not raise SIGPIPE in the host.
        ssize_t w = port->tcp ? send(port->fd, p, n, MSG_NOSIGNAL) : write(port->fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The line is full: wait until it takes more (bounded, so a
            // device that stopped reading cannot hold a writer for good).
            pollfd pw{port->fd, POLLOUT, 0};
            if (poll(&pw, 1, 1000) > 0) continue;
            snprintf(port->error, sizeof port->error, "the device does not take what is sent");
            return 0;
        }
        SetError(port, "writing to the device failed", w < 0 ? errno : 0);
        return 0;
    }
    return 1;
}

int SlcanPortRead(SlcanPort *port, void *buf, size_t cap, uint32_t waitMs) {
    pollfd p[2] = {{port->fd, POLLIN, 0}, {port->wake[0], POLLIN, 0}};
    const int timeout = waitMs == OS_WAIT_FOREVER ? -1 : static_cast<int>(waitMs > 0x7FFFFFFF ? 0x7FFFFFFF : waitMs);
    int r = poll(p, 2, timeout);
    if (r < 0 && errno == EINTR) return SLCAN_PORT_IDLE;
    if (r < 0) {
        SetError(port, "waiting for the device failed", errno);
        return SLCAN_PORT_GONE;
    }
    if (p[1].revents) {
        DrainWake(port);
        return SLCAN_PORT_WOKEN;
    }
    if (r == 0) return SLCAN_PORT_IDLE;
    ssize_t n = read(port->fd, buf, cap);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return SLCAN_PORT_IDLE;
    // EOF on a socket, EIO on a tty whose other end went (a pty master
    // closed, a USB adapter pulled), ECONNRESET: the device is gone.
    SetError(port, "the device went away", n < 0 ? errno : 0);
    return SLCAN_PORT_GONE;
}

void SlcanPortWake(SlcanPort *port) {
    const char one = 1;
    // A full pipe already holds a wake; losing this byte loses nothing.
    ssize_t w = write(port->wake[1], &one, 1);
    (void)w;
}

const char *SlcanPortError(const SlcanPort *port) { return port->error; }
