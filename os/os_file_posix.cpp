// Opening protocol files on POSIX. fopen of a FIFO waits for a writer, and a
// device may never deliver an end of file, so the file is opened without
// blocking and refused unless it is a regular file; only then does it
// become a stream, in blocking mode again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/os.h"

FILE *OsOpenRegularFile(const char *path) {
    if (!path) return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    FILE *file = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}
