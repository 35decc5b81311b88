/*
 * Opens or replaces output files without writing through a link in the last part of the path.
 * OpenOutputFile opens without truncating, checks the open file itself, and only then empties it
 * and hands the caller a FILE to close. ReplaceFileContents writes a second file and renames it
 * over path, so path keeps its old contents until the new ones are complete. Both set why only on
 * failure.
 */
#include "tools/hmihost/trace/output_file.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hmihost {

namespace {

#if defined(_WIN32)
// The length -1 makes the count include the terminating null, which the last resize drops. A
// failed conversion gives n = 0 and so an empty string.
std::wstring Wide(const std::string &path) {
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}
#endif

}  // namespace

FILE *OpenOutputFile(const std::string &path, std::string &why) {
#if defined(_WIN32)
    // The reparse point itself is opened, never what it points to.
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = "cannot open '" + path + "' for writing";
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    const bool link = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!disk || link) {
        CloseHandle(h);
        why = "'" + path + (link ? "' is a link; it is not written through" : "' is not a regular file (a device or a pipe)");
        return nullptr;
    }
    // OPEN_ALWAYS keeps the old contents, so the file is emptied here, after the checks have
    // passed.
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    // Ownership moves from the handle to the descriptor and then to the FILE, so on failure only
    // the latest owner is closed.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    FILE *f = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) _close(fd);
        else CloseHandle(h);
        why = "cannot write '" + path + "'";
    }
    return f;
#else
    // Without blocking, so that a FIFO with no reader refuses at once.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = errno == ELOOP ? "'" + path + "' is a symbolic link; it is not written through"
              : errno == ENXIO ? "'" + path + "' is not a regular file (a FIFO without a reader)"
                               : "cannot open '" + path + "' for writing: " + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    // The descriptor is checked rather than the path, so the file examined is the one written even
    // if the name changes meanwhile. A FIFO that has a reader opens without error and is refused
    // here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "'" + path + "' is not a regular file (a FIFO or a device)";
        return nullptr;
    }
    // O_NONBLOCK was needed only for the open; it is cleared so that later writes block as usual,
    // and the other flags stay.
    const int flags = fcntl(fd, F_GETFL);
    FILE *f = nullptr;
    if (ftruncate(fd, 0) == 0 && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) f = fdopen(fd, "wb");
    if (!f) {
        // The reason is read before close, which may change errno.
        why = "cannot write '" + path + "': " + std::strerror(errno);
        close(fd);
    }
    return f;
#endif
}

bool ReplaceFileContents(const std::string &path, const std::string &text, std::string &why) {
    // The new file lies in the same directory because rename cannot cross file systems.
    const std::string temp = path + ".new";
#if defined(_WIN32)
    std::wstring wideTemp = Wide(temp);
    HANDLE h = CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD wrote = 0;
    bool ok = h != INVALID_HANDLE_VALUE && WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
              wrote == text.size();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    ok = ok && MoveFileExW(wideTemp.c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!ok) DeleteFileW(wideTemp.c_str());
#else
    unlink(temp.c_str());  // a leftover, or a link someone put there: never written through
    // O_EXCL makes the open fail if something has taken the name since the unlink. The 0600 mode
    // stays with the file through the rename.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A write may take only part of the text, so done advances by n. An interrupted write is
        // tried again; a result of 0 ends the loop as a failure.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // close can report a delayed write error, and path must not be replaced then.
    if (fd >= 0 && close(fd) != 0) ok = false;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    // The temporary file is removed only if this call created it.
    if (!ok && fd >= 0) unlink(temp.c_str());
#endif
    if (!ok) why = "cannot write '" + path + "'";
    return ok;
}

}  // namespace hmihost
