// Where the library lives and what the environment says, on POSIX.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "adapters/bus_setting.h"

struct BusFile {
    int fd;
};

int BusGetEnv(const char *name, char *out, size_t cap) {
    const char *v = std::getenv(name);
    if (!v || !*v) return 0;
    size_t len = std::strlen(v);
    if (len >= cap) return -1;
    std::memcpy(out, v, len + 1);
    return 1;
}

int BusLibraryDir(char *out, size_t cap) {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void *>(&BusLibraryDir), &info) || !info.dli_fname) return 0;
    const char *slash = std::strrchr(info.dli_fname, '/');
    if (!slash) return 0;
    size_t len = static_cast<size_t>(slash - info.dli_fname) + 1;
    if (len >= cap) return 0;
    std::memcpy(out, info.dli_fname, len);
    out[len] = '\0';
    return 1;
}

BusFile *BusFileOpen(const char *path, int *missing) {
    // O_NONBLOCK: a FIFO put there by mistake must not hold up the open.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *missing = errno == ENOENT || errno == ENOTDIR;
        return nullptr;
    }
    static BusFile file;  // one open at a time, under the channel lock
    file.fd = fd;
    return &file;
}

long BusFileRead(BusFile *f, char *out, size_t cap) {
    for (;;) {
        ssize_t n = read(f->fd, out, cap);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

void BusFileClose(BusFile *f) { close(f->fd); }

int BusSystemConfDir(char *out, size_t cap) {
    // HMICAN_CONF_DIR: where a test puts the system's folder.
    const char *dir = std::getenv("HMICAN_CONF_DIR");
    if (!dir || !*dir) dir = "/etc/hmican/";
    size_t len = std::strlen(dir);
    if (len + 1 > cap) return 0;
    std::memcpy(out, dir, len + 1);
    return 1;
}
