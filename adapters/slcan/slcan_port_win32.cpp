// The slcan byte pipe on Windows: a COM port opened for overlapped I/O, or a
// Winsock TCP connection. A reader sleeps in WaitForMultipleObjects on the
// port's event and a wake event, so an idle bus costs no CPU.
//
// COM ports: one WaitCommEvent(EV_RXCHAR) stays pending between reads, and a
// read takes exactly the bytes ClearCommError reports queued, so ReadFile
// never has to wait. This is correct on Windows and also the one pattern
// that behaves under Wine, whose read time-outs and cancelled reads differ.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "adapters/slcan/slcan_port.h"
#include "os/os.h"

struct SlcanPort {
    bool       tcp;
    HANDLE     com;
    SOCKET     sock;
    HANDLE     rxEvent;   // the pending WaitCommEvent's, or the socket's
    HANDLE     readEvent; // the reader's ReadFile, which completes at once
    HANDLE     txEvent;
    HANDLE     wake;      // auto-reset: one wake is taken by one wait
    OVERLAPPED waitOv;
    DWORD      waitMask;
    bool       waitPending;
    bool       pollOnly;  // the port cannot wait for an event (see ReadCom)
    char       error[160];
};

namespace {

constexpr DWORD kConnectMs = 3000;
constexpr DWORD kWriteMs = 1000;
constexpr DWORD kCloseWaitMs = 200;
constexpr DWORD kPollMs = 2;
constexpr int kAbortsBeforePolling = 3;

void SystemText(DWORD code, char *out, size_t cap) {
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, out,
                             static_cast<DWORD>(cap), nullptr);
    while (n > 0 && (out[n - 1] == '\r' || out[n - 1] == '\n' || out[n - 1] == '.' || out[n - 1] == ' ')) n--;
    if (n == 0) n = static_cast<DWORD>(snprintf(out, cap, "error %lu", static_cast<unsigned long>(code)));
    out[n < cap ? n : cap - 1] = '\0';
}

void Fail(char *reason, size_t cap, const char *what, const char *name, DWORD code) {
    char text[128];
    SystemText(code, text, sizeof text);
    snprintf(reason, cap, "%s %s: %s", what, name, text);
}

void SetError(SlcanPort *port, const char *what, DWORD code) {
    char text[128];
    SystemText(code, text, sizeof text);
    snprintf(port->error, sizeof port->error, "%s: %s", what, text);
}

// A bare device name ("COM12") goes through the device namespace
// (\\.\COM12), the only form that reaches ports above COM9; a path is
// opened as given, so that a file named by mistake is seen for what it is.
bool DevicePath(const char *name, wchar_t *out, int cap) {
    char path[160];
    const bool bare = std::strpbrk(name, ":\\/") == nullptr;
    snprintf(path, sizeof path, "%s%s", bare ? "\\\\.\\" : "", name);
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, cap) > 0;
}

// 8N1, no flow control, DTR and RTS on (USB adapters ignore them, real
// serial lines often need them); reads return at once with what is queued.
bool ConfigureCom(HANDLE h, uint32_t baud) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return false;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) return false;
    COMMTIMEOUTS t;
    std::memset(&t, 0, sizeof t);
    t.ReadIntervalTimeout = MAXDWORD;
    t.WriteTotalTimeoutConstant = kWriteMs;
    return SetCommTimeouts(h, &t) && SetCommMask(h, EV_RXCHAR) &&
           PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
}

int OpenCom(SlcanPort *port, const char *name, uint32_t baud, char *reason, size_t cap) {
    wchar_t path[160];
    if (!DevicePath(name, path, 160)) {
        snprintf(reason, cap, "%s is not a port name", name);
        return 0;
    }
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail(reason, cap, "cannot open", name, GetLastError());
        return 0;
    }
    DCB probe;
    std::memset(&probe, 0, sizeof probe);
    probe.DCBlength = sizeof probe;
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &probe)) {
        snprintf(reason, cap, "%s is not a serial port", name);
        CloseHandle(h);
        return 0;
    }
    if (!ConfigureCom(h, baud)) {
        Fail(reason, cap, "cannot configure serial port", name, GetLastError());
        CloseHandle(h);
        return 0;
    }
    port->com = h;
    return 1;
}

// A connect that gives up after kConnectMs instead of the system's minutes.
int ConnectWithin(SOCKET s, const sockaddr *addr, int len) {
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    if (connect(s, addr, len) == 0) return 0;
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return err;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv = {static_cast<long>(kConnectMs / 1000), static_cast<long>(kConnectMs % 1000) * 1000};
    int r = select(0, nullptr, &writable, &failed, &tv);
    if (r == 0) return WSAETIMEDOUT;
    if (r < 0) return WSAGetLastError();
    int soErr = 0;
    int soLen = sizeof soErr;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soErr), &soLen);
    return FD_ISSET(s, &failed) && soErr == 0 ? WSAECONNREFUSED : soErr;
}

int OpenTcp(SlcanPort *port, const SlcanPortName *name, char *reason, size_t cap) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        snprintf(reason, cap, "cannot start Winsock");
        return 0;
    }
    port->tcp = true;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    char service[8];
    snprintf(service, sizeof service, "%u", static_cast<unsigned>(name->tcpPort));
    addrinfo *list = nullptr;
    if (getaddrinfo(name->host, service, &hints, &list) != 0) {
        Fail(reason, cap, "cannot resolve", name->host, static_cast<DWORD>(WSAGetLastError()));
        return 0;
    }
    int err = 0;
    for (addrinfo *a = list; a && port->sock == INVALID_SOCKET; a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            err = WSAGetLastError();
            continue;
        }
        err = ConnectWithin(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
        if (err == 0)
            port->sock = s;
        else
            closesocket(s);
    }
    freeaddrinfo(list);
    if (port->sock == INVALID_SOCKET) {
        char where[160];
        snprintf(where, sizeof where, "%s:%u", name->host, static_cast<unsigned>(name->tcpPort));
        Fail(reason, cap, "cannot connect to", where, static_cast<DWORD>(err));
        return 0;
    }
    BOOL one = TRUE;
    setsockopt(port->sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    // Readiness comes as an event the reader can wait on beside the wake.
    WSAEventSelect(port->sock, port->rxEvent, FD_READ | FD_CLOSE);
    return 1;
}

// Ends the pending WaitCommEvent before the port goes, as its OVERLAPPED
// lives in the port record. Answers whether it ended.
bool EndPendingWait(SlcanPort *port) {
    if (!port->waitPending) return true;
    SetCommMask(port->com, 0);  // completes a pending wait
    if (WaitForSingleObject(port->waitOv.hEvent, kCloseWaitMs) == WAIT_OBJECT_0) return true;
    CancelIo(port->com);
    return WaitForSingleObject(port->waitOv.hEvent, kCloseWaitMs) == WAIT_OBJECT_0;
}

// Milliseconds left of a wait that began at start (INFINITE: no limit).
DWORD Remaining(DWORD start, uint32_t waitMs) {
    if (waitMs == OS_WAIT_FOREVER) return INFINITE;
    const DWORD elapsed = GetTickCount() - start;
    return elapsed >= waitMs ? 0 : waitMs - elapsed;
}

int ReadCom(SlcanPort *port, void *buf, size_t cap, uint32_t waitMs) {
    const DWORD start = GetTickCount();
    int aborted = 0;
    for (;;) {
        DWORD errors = 0;
        COMSTAT stat;
        if (!ClearCommError(port->com, &errors, &stat)) {
            SetError(port, "the device went away", GetLastError());
            return SLCAN_PORT_GONE;
        }
        if (stat.cbInQue > 0) {
            DWORD want = stat.cbInQue < cap ? stat.cbInQue : static_cast<DWORD>(cap);
            OVERLAPPED ov;
            std::memset(&ov, 0, sizeof ov);
            ov.hEvent = port->readEvent;
            ResetEvent(port->readEvent);
            DWORD got = 0;
            BOOL ok = ReadFile(port->com, buf, want, nullptr, &ov);
            if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(port->com, &ov, &got, TRUE);
            if (!ok) {
                SetError(port, "the device went away", GetLastError());
                return SLCAN_PORT_GONE;
            }
            if (got > 0) return static_cast<int>(got);
            continue;
        }
        if (port->pollOnly) {
            const DWORD left = Remaining(start, waitMs);
            if (left == 0) return SLCAN_PORT_IDLE;
            if (WaitForSingleObject(port->wake, left < kPollMs ? left : kPollMs) == WAIT_OBJECT_0)
                return SLCAN_PORT_WOKEN;
            continue;
        }
        if (!port->waitPending) {
            ResetEvent(port->waitOv.hEvent);
            port->waitMask = 0;
            if (!WaitCommEvent(port->com, &port->waitMask, &port->waitOv)) {
                if (GetLastError() != ERROR_IO_PENDING) {
                    SetError(port, "the device went away", GetLastError());
                    return SLCAN_PORT_GONE;
                }
                port->waitPending = true;
            }
            // Bytes that came before the wait was posted raise no event:
            // look at the queue once more before sleeping.
            continue;
        }
        const DWORD left = Remaining(start, waitMs);
        if (left == 0) return SLCAN_PORT_IDLE;
        HANDLE events[2] = {port->waitOv.hEvent, port->wake};
        DWORD r = WaitForMultipleObjects(2, events, FALSE, left);
        if (r == WAIT_OBJECT_0 + 1) return SLCAN_PORT_WOKEN;
        if (r == WAIT_TIMEOUT) return SLCAN_PORT_IDLE;
        if (r != WAIT_OBJECT_0) {
            SetError(port, "waiting for the device failed", GetLastError());
            return SLCAN_PORT_GONE;
        }
        DWORD unused = 0;
        port->waitPending = false;
        if (GetOverlappedResult(port->com, &port->waitOv, &unused, FALSE)) {
            aborted = 0;
            continue;
        }
        DWORD code = GetLastError();
        // The event came up while the wait is still running (Wine's serial
        // ports do so under load): the wait stays posted. The event is taken
        // down before the second look, so that a completion after it raises
        // it again.
        if (code == ERROR_IO_INCOMPLETE) {
            ResetEvent(port->waitOv.hEvent);
            if (GetOverlappedResult(port->com, &port->waitOv, &unused, FALSE)) {
                aborted = 0;
                continue;
            }
            code = GetLastError();
            if (code == ERROR_IO_INCOMPLETE) {
                port->waitPending = true;
                continue;
            }
        }
        // The system cancels a thread's pending I/O when that thread ends:
        // the wait may have been posted by a thread that has gone since
        // (an open on one thread, receives on another), so it is posted
        // again. A port whose waits are cancelled every time cannot wait
        // at all (Wine cancels them on ports without modem lines, such as
        // a pty); it is then watched by looking at its queue every
        // kPollMs, the one case where this backend polls.
        if (code != ERROR_OPERATION_ABORTED) {
            SetError(port, "the device went away", code);
            return SLCAN_PORT_GONE;
        }
        if (++aborted >= kAbortsBeforePolling) port->pollOnly = true;
    }
}

int ReadTcp(SlcanPort *port, void *buf, size_t cap, uint32_t waitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        int n = recv(port->sock, static_cast<char *>(buf), static_cast<int>(cap), 0);
        if (n > 0) return n;
        if (n == 0) {
            snprintf(port->error, sizeof port->error, "the device went away: it closed the connection");
            return SLCAN_PORT_GONE;
        }
        int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK) {
            SetError(port, "the device went away", static_cast<DWORD>(err));
            return SLCAN_PORT_GONE;
        }
        const DWORD left = Remaining(start, waitMs);
        if (left == 0) return SLCAN_PORT_IDLE;
        HANDLE events[2] = {port->rxEvent, port->wake};
        DWORD r = WaitForMultipleObjects(2, events, FALSE, left);
        if (r == WAIT_OBJECT_0 + 1) return SLCAN_PORT_WOKEN;
        if (r == WAIT_TIMEOUT) return SLCAN_PORT_IDLE;
        WSANETWORKEVENTS seen;
        WSAEnumNetworkEvents(port->sock, port->rxEvent, &seen);  // resets the event
    }
}

int WriteCom(SlcanPort *port, const char *p, size_t n) {
    while (n > 0) {
        OVERLAPPED ov;
        std::memset(&ov, 0, sizeof ov);
        ov.hEvent = port->txEvent;
        ResetEvent(port->txEvent);
        DWORD done = 0;
        BOOL ok = WriteFile(port->com, p, static_cast<DWORD>(n), nullptr, &ov);
        if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(port->com, &ov, &done, TRUE);
        if (!ok) {
            SetError(port, "writing to the device failed", GetLastError());
            return 0;
        }
        if (done == 0) {
            snprintf(port->error, sizeof port->error, "the device does not take what is sent");
            return 0;
        }
        p += done;
        n -= done;
    }
    return 1;
}

int WriteTcp(SlcanPort *port, const char *p, size_t n) {
    while (n > 0) {
        int w = send(port->sock, p, static_cast<int>(n), 0);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        int err = WSAGetLastError();
        if (w < 0 && err == WSAEWOULDBLOCK) {
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(port->sock, &writable);
            timeval tv = {1, 0};
            if (select(0, nullptr, &writable, nullptr, &tv) > 0) continue;
            snprintf(port->error, sizeof port->error, "the device does not take what is sent");
            return 0;
        }
        SetError(port, "writing to the device failed", static_cast<DWORD>(err));
        return 0;
    }
    return 1;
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
    port->com = INVALID_HANDLE_VALUE;
    port->sock = INVALID_SOCKET;
    port->rxEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    port->readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    port->txEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    port->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    port->waitOv.hEvent = port->rxEvent;
    int ok = port->rxEvent && port->readEvent && port->txEvent && port->wake;
    if (!ok) snprintf(reason, reasonCap, "cannot create events");
    if (ok) ok = name->device[0] ? OpenCom(port, name->device, serialBaud, reason, reasonCap)
                                 : OpenTcp(port, name, reason, reasonCap);
    if (!ok) {
        SlcanPortClose(port);
        return 0;
    }
    *out = port;
    return 1;
}

void SlcanPortClose(SlcanPort *port) {
    if (!port) return;
    bool idle = true;
    if (port->com != INVALID_HANDLE_VALUE) {
        idle = EndPendingWait(port);
        CloseHandle(port->com);
    }
    if (port->sock != INVALID_SOCKET) closesocket(port->sock);
    if (port->tcp) WSACleanup();
    // A wait the system never ended may still write into the record: keep
    // it (and its event) rather than free memory that is still in use.
    if (!idle) return;
    for (HANDLE h : {port->rxEvent, port->readEvent, port->txEvent, port->wake})
        if (h) CloseHandle(h);
    OsFree(port);
}

int SlcanPortWrite(SlcanPort *port, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    return port->tcp ? WriteTcp(port, p, n) : WriteCom(port, p, n);
}

int SlcanPortRead(SlcanPort *port, void *buf, size_t cap, uint32_t waitMs) {
    return port->tcp ? ReadTcp(port, buf, cap, waitMs) : ReadCom(port, buf, cap, waitMs);
}

void SlcanPortWake(SlcanPort *port) { SetEvent(port->wake); }

const char *SlcanPortError(const SlcanPort *port) { return port->error; }
