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

namespace {

// The library's folder, absolute, from the moment it is loaded: a library
// loaded by a relative path would otherwise find its canadapter.conf
// relative to whatever the current directory is at each open.
char *gLibraryDir;

__attribute__((constructor)) void RememberLibraryDir() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void *>(&RememberLibraryDir), &info) || !info.dli_fname) return;
    char *absolute = realpath(info.dli_fname, nullptr);
    if (!absolute) return;
    const char *slash = std::strrchr(absolute, '/');
    const size_t len = slash ? static_cast<size_t>(slash - absolute) + 1 : 0;
    gLibraryDir = len ? static_cast<char *>(std::malloc(len + 1)) : nullptr;
    if (gLibraryDir) {
        std::memcpy(gLibraryDir, absolute, len);
        gLibraryDir[len] = '\0';
    }
    std::free(absolute);
}

}  // namespace

const char *BusLibraryDir(void) { return gLibraryDir; }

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

const char *BusSystemConfDir(void) {
    // HMICAN_CONF_DIR: where a test puts the system's folder.
    const char *dir = std::getenv("HMICAN_CONF_DIR");
    return dir && *dir ? dir : "/etc/hmican/";
}
