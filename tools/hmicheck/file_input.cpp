#include "tools/hmicheck/file_input.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace hmicheck {

namespace {

std::string KindOf(const struct stat &st) {
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISDIR(st.st_mode)) return "a directory";
#if !defined(_WIN32)
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
#endif
    if (S_ISCHR(st.st_mode)) return "a device";
    return "not a regular file";
}

std::string MiB(size_t limit) { return std::to_string(limit >> 20) + " MiB"; }

// Reads at most limit + 1 bytes, so that a file that grows beyond the bound
// after the size check is still caught.
bool ReadBounded(std::FILE *f, const std::string &path, size_t limit, size_t expected, std::string &text,
                 std::string &err) {
    text.clear();
    // Room for the size fstat gave, so that a large file is not held twice
    // while the text grows.
    text.reserve(std::min(expected, limit) + 1);
    std::vector<char> block(64 * 1024);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) {
        text.append(block.data(), n);
        if (text.size() > limit) {
            err = "'" + path + "' is larger than " + MiB(limit) + ", more than the tool reads";
            return false;
        }
    }
    if (std::ferror(f)) {
        err = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace

std::string NonRegularKind(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    return KindOf(st);
}

bool ReadRegularFile(const std::string &path, size_t limit, std::string &text, std::string &err) {
#if defined(_WIN32)
    std::string kind = NonRegularKind(path);
    std::FILE *f = kind.empty() ? std::fopen(path.c_str(), "rb") : nullptr;
    struct stat st {};
    if (f && fstat(_fileno(f), &st) == 0) kind = KindOf(st);
#else
    // Opened without blocking, so that a FIFO does not wait for a writer
    // before fstat can tell what it is.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    std::string kind = fd >= 0 && fstat(fd, &st) == 0 ? KindOf(st) : "";
    if (fd >= 0 && kind.empty()) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *f = fd >= 0 && kind.empty() ? fdopen(fd, "rb") : nullptr;
    if (!f && fd >= 0) close(fd);
#endif
    if (!kind.empty()) {
        if (f) std::fclose(f);
        err = "'" + path + "' is " + kind + ", not a file";
        return false;
    }
    if (!f) {
        err = "cannot open '" + path + "'";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        std::fclose(f);
        err = "'" + path + "' is larger than " + MiB(limit) + ", more than the tool reads";
        return false;
    }
    bool ok = ReadBounded(f, path, limit, static_cast<size_t>(st.st_size), text, err);
    std::fclose(f);
    return ok;
}

}  // namespace hmicheck
