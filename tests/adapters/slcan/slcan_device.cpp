// slcan_device: a USB-CAN adapter as the host side sees it, on a pty or a TCP
// port, for tests and benchmarks. It speaks slcan as common adapters do
// (commands answered with CR or BEL, z/Z for every frame taken, optional
// timestamps) and acts as a simple CAN device behind it.
//
//   slcan_device --pty [--link PATH] | --tcp [--timestamps] [--echo] [--refuse LETTERS]
//                [--answer REQ:RESP#DATA]...
//
// First line on standard output: "pty /dev/pts/N" or "tcp 127.0.0.1:PORT".
// Then one line per event: "cmd LINE" for each command of the host, "rx LINE"
// for each frame it sent (re-encoded, so a test sees how it was read),
// "bad LINE" for lines that are not slcan. Standard input takes:
//   frame LINE   send a frame (t/T/r/R form) while the channel is open
//   raw HEX      send these bytes as they are (garbage, overlong lines, BEL)
//   flood N      send N data frames 0x100.. as fast as the line takes them
//   hangup       close the device side (EOF for the host) and exit
//   reset        TCP: end the connection with a reset and exit
//   unplug       TCP: end the connection with a reset and take no other, as
//                an adapter pulled out
//   plug         TCP: take connections again on the same port, as the
//                adapter plugged in again
//   replug       pty: close the pty (the host reads EIO, as from a USB
//                adapter pulled out) and open a new one behind --link PATH
//   mute         stop answering commands (a device that hangs)
//   babble MS    send lines that are no frames without a pause for MS ms
// Rules: --answer 601:581#4B00600034120000 answers each frame with identifier
// 601 with that frame; --echo sends every other frame back as it came;
// --refuse SO answers the commands S and O with BEL, as a device that is
// stuck or does not know them.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/slcan/slcan_codec.h"

namespace {

struct AnswerRule {
    uint32_t id;
    bool     extended;
    CanMsg   reply;
};

struct Device {
    int  fd = -1;         // the host's end: pty master or accepted socket
    int  ptySlave = -1;   // kept open so the master never sees a hang-up
    int  listener = -1;
    uint16_t port = 0;    // TCP: where the listener is
    std::string link;     // pty: a symbolic link to the pty, the adapter's fixed name
    bool open = false;
    bool timestamps = false;
    bool echo = false;
    bool mute = false;    // commands go unanswered
    std::string refused;  // command letters answered with BEL (--refuse)
    int  bitrate = -1;
    std::vector<AnswerRule> rules;
    SlcanLineReader reader{};
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
};

Device g;

void Event(const char *kind, const char *text, size_t len) {
    if (len)
        printf("%s %.*s\n", kind, (int)len, text);
    else
        printf("%s\n", kind);
    fflush(stdout);
}

void WriteAll(const char *p, size_t n) {
    while (n > 0 && g.fd >= 0) {
        ssize_t w = write(g.fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pw{g.fd, POLLOUT, 0};
            poll(&pw, 1, 100);
        } else {
            return;
        }
    }
}

void Answer(const char *text) { WriteAll(text, strlen(text)); }

void SendFrame(const CanMsg &m) {
    char line[SLCAN_FRAME_TEXT + 4];
    size_t n = SlcanEncodeFrame(&m, line);
    if (n == 0) return;
    if (g.timestamps) {
        // Lawicel-style: milliseconds, wrapping at 60000.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g.t0);
        snprintf(line + n - 1, 6, "%04X", static_cast<unsigned>(ms.count() % 60000));
        line[n + 3] = '\r';
        n += 4;
    }
    WriteAll(line, n);
}

void OnFrame(const CanMsg &m) {
    char line[SLCAN_FRAME_TEXT];
    size_t n = SlcanEncodeFrame(&m, line);
    Event("rx", line, n - 1);
    Answer(m.Extended ? "Z\r" : "z\r");
    for (const AnswerRule &r : g.rules) {
        if (r.id == m.Id && r.extended == (m.Extended != 0) && !m.Remote) {
            SendFrame(r.reply);
            return;
        }
    }
    if (g.echo) SendFrame(m);
}

// One command line of the host, the way common firmware answers it.
void OnCommand(const char *line, size_t len) {
    Event("cmd", line, len);
    const char c = len ? line[0] : '\0';
    if (g.mute) {
        if (c == 'C' && len == 1) g.open = false;
    } else if (len && g.refused.find(c) != std::string::npos) {
        Answer("\a");
    } else if (len == 0) {
        Answer("\r");
    } else if (c == 'S' && len == 2 && SlcanBitrateOfCode(line[1] - '0') && !g.open) {
        g.bitrate = line[1] - '0';
        Answer("\r");
    } else if ((c == 'O' || c == 'L') && len == 1) {
        g.open = true;
        Answer("\r");
    } else if (c == 'C' && len == 1) {
        // Lawicel's adapters refuse to close a channel that is closed.
        Answer(g.open ? "\r" : "\a");
        g.open = false;
    } else if (c == 'V' && len == 1) {
        Answer("V1013\r");
    } else if (c == 'N' && len == 1) {
        Answer("NEMU1\r");
    } else if (c == 'Z' && len == 2 && (line[1] == '0' || line[1] == '1')) {
        g.timestamps = line[1] == '1';
        Answer("\r");
    } else {
        Answer("\a");
    }
}

void OnLine(void *, const char *line, size_t len, bool bel) {
    if (bel) {
        Event("bad", line, len);
        return;
    }
    CanMsg m;
    const bool frameLetter = len && strchr("tTrR", line[0]);
    if (!frameLetter) {
        OnCommand(line, len);
    } else if (!g.open || SlcanDecodeLine(line, len, &m) != SLCAN_LINE_FRAME) {
        Event("bad", line, len);
        Answer("\a");
    } else {
        OnFrame(m);
    }
}

bool ParseFrame(const char *text, CanMsg *m) {
    return SlcanDecodeLine(text, strlen(text), m) == SLCAN_LINE_FRAME;
}

bool ParseRule(const char *text, AnswerRule *r) {
    const char *colon = strchr(text, ':');
    const char *hash = strchr(text, '#');
    if (!colon || !hash || hash < colon) return false;
    const size_t idLen = static_cast<size_t>(colon - text);
    const size_t replyIdLen = static_cast<size_t>(hash - colon - 1);
    const size_t dataLen = strlen(hash + 1);
    if ((idLen != 3 && idLen != 8) || (replyIdLen != 3 && replyIdLen != 8) || dataLen % 2 || dataLen > 16) return false;
    r->id = static_cast<uint32_t>(strtoul(std::string(text, idLen).c_str(), nullptr, 16));
    r->extended = idLen == 8;
    // Built piece by piece: GCC 12 at -O2 raises a false -Wrestrict on
    // chains of std::string temporaries.
    std::string line(1, replyIdLen == 8 ? 'T' : 't');
    line.append(colon + 1, replyIdLen);
    line.push_back(static_cast<char>('0' + dataLen / 2));
    line.append(hash + 1);
    return ParseFrame(line.c_str(), &r->reply);
}

std::vector<uint8_t> FromHex(const char *text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        out.push_back(static_cast<uint8_t>(strtoul(std::string(text + i, 2).c_str(), nullptr, 16)));
    return out;
}

void Flood(long n) {
    for (long i = 0; i < n; i++) {
        CanMsg m{};
        m.Id = 0x100 + static_cast<uint32_t>(i % 0x600);
        m.Len = 8;
        for (int b = 0; b < 4; b++) m.Data[b] = static_cast<uint8_t>(i >> (8 * b));
        SendFrame(m);
    }
    Event("flooded", std::to_string(n).c_str(), std::to_string(n).size());
}

void HangUp(bool reset) {
    if (reset && g.fd >= 0) {
        linger l{1, 0};
        setsockopt(g.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(g.fd);
    if (g.ptySlave >= 0) close(g.ptySlave);
    exit(0);
}

int ListenOn(uint16_t port);
int OpenPty(bool announce);

// One command from standard input.
void OnInput(char *line) {
    line[strcspn(line, "\r")] = '\0';
    CanMsg m;
    if (strncmp(line, "frame ", 6) == 0) {
        if (g.open && ParseFrame(line + 6, &m)) SendFrame(m);
        else Event("refused", line, strlen(line));
    } else if (strncmp(line, "raw ", 4) == 0) {
        std::vector<uint8_t> bytes = FromHex(line + 4);
        WriteAll(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    } else if (strncmp(line, "flood ", 6) == 0) {
        Flood(strtol(line + 6, nullptr, 10));
    } else if (strcmp(line, "hangup") == 0 || strcmp(line, "reset") == 0) {
        HangUp(line[0] == 'r');
    } else if (strcmp(line, "unplug") == 0 && g.listener >= 0) {
        if (g.fd >= 0) {
            linger l{1, 0};
            setsockopt(g.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close(g.fd);
        }
        g.fd = -1;
        g.open = false;
        close(g.listener);
        g.listener = -1;
        Event("unplugged", "", 0);
    } else if (strcmp(line, "plug") == 0 && g.listener < 0 && g.port) {
        Event(ListenOn(g.port) ? "plugged" : "unpluggable", "", 0);
    } else if (strcmp(line, "replug") == 0 && g.ptySlave >= 0) {
        close(g.fd);
        close(g.ptySlave);
        g.open = false;
        SlcanReaderReset(&g.reader);
        Event(OpenPty(false) ? "plugged" : "unpluggable", "", 0);
    } else if (strcmp(line, "mute") == 0) {
        g.mute = true;
    } else if (strncmp(line, "babble ", 7) == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(strtol(line + 7, nullptr, 10));
        // Only as fast as the host reads: a full line waits, never blocks;
        // the next command (or the end of the input) ends it early.
        while (std::chrono::steady_clock::now() < end) {
            pollfd p[2] = {{g.fd, POLLOUT, 0}, {0, POLLIN, 0}};
            if (poll(p, 2, 10) > 0 && p[1].revents) break;
            if (p[0].revents && write(g.fd, "xyzzy\r", 6) < 0 && errno != EAGAIN) break;
        }
        Event("babbled", "", 0);
    }
}

int OpenPty(bool announce = true) {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 0;
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    g.fd = master;
    g.ptySlave = slave;
    if (!g.link.empty()) {
        unlink(g.link.c_str());
        if (symlink(ttyname(slave), g.link.c_str()) != 0) return 0;
    }
    if (announce) printf("pty %s\n", g.link.empty() ? ttyname(slave) : g.link.c_str());
    return 1;
}

// The listening socket on port (0: one the system picks); 1 when it listens.
int ListenOn(uint16_t port) {
    g.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(g.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (bind(g.listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(g.listener, 1) != 0 ||
        getsockname(g.listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    g.port = ntohs(a.sin_port);
    return 1;
}

int Listen() {
    if (!ListenOn(0)) return 0;
    printf("tcp 127.0.0.1:%u\n", g.port);
    return 1;
}

void Accept() {
    int fd = accept4(g.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (g.fd >= 0) close(g.fd);  // one host at a time: the newest wins
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    g.fd = fd;
    g.open = false;
    SlcanReaderReset(&g.reader);
}

}  // namespace

int main(int argc, char **argv) {
    bool pty = false, tcp = false;
    for (int i = 1; i < argc; i++) {
        AnswerRule r;
        if (!strcmp(argv[i], "--pty")) pty = true;
        else if (!strcmp(argv[i], "--tcp")) tcp = true;
        else if (!strcmp(argv[i], "--link") && i + 1 < argc) g.link = argv[++i];
        else if (!strcmp(argv[i], "--timestamps")) g.timestamps = true;
        else if (!strcmp(argv[i], "--echo")) g.echo = true;
        else if (!strcmp(argv[i], "--refuse") && i + 1 < argc) g.refused = argv[++i];
        else if (!strcmp(argv[i], "--answer") && i + 1 < argc && ParseRule(argv[i + 1], &r)) {
            g.rules.push_back(r);
            i++;
        } else {
            fprintf(stderr, "usage: slcan_device --pty|--tcp [--timestamps] [--echo] [--refuse LETTERS] [--answer REQ:RESP#DATA]...\n");
            return 2;
        }
    }
    if (pty == tcp || !(pty ? OpenPty() : Listen())) {
        fprintf(stderr, "slcan_device: cannot set up the %s\n", tcp ? "TCP port" : "pty");
        return 2;
    }
    fflush(stdout);
    std::string input;
    for (;;) {
        pollfd p[3] = {{0, POLLIN, 0}, {g.fd, POLLIN, 0}, {g.listener, POLLIN, 0}};
        if (poll(p, 3, -1) < 0) continue;
        if (p[0].revents) {
            char chunk[4096];
            ssize_t n = read(0, chunk, sizeof chunk);
            if (n <= 0) HangUp(false);
            input.append(chunk, static_cast<size_t>(n));
            for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                std::string line = input.substr(0, end);
                OnInput(line.data());
            }
        }
        if (p[2].revents & POLLIN) Accept();
        if (g.fd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[4096];
            ssize_t n = read(g.fd, buf, sizeof buf);
            if (n > 0) {
                SlcanReaderFeed(&g.reader, buf, static_cast<size_t>(n), OnLine, nullptr);
            } else if (tcp && (n == 0 || errno != EAGAIN)) {
                close(g.fd);  // the host left; wait for the next one
                g.fd = -1;
                g.open = false;
            }
        }
    }
}
