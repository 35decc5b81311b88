// Opening protocol files on Windows. A path may name a device (CON, NUL,
// COM1) or a named pipe, whose reads wait for input or never end; only a
// file on a disk is handed on as a stream. CreateFileA takes the path in the
// same code page as the C library's fopen, with fopen's sharing for "rb".
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "os/os.h"

FILE *OsOpenRegularFile(const char *path) {
    if (!path) return nullptr;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                         !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    const int fd = regular ? _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY) : -1;
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE *file = _fdopen(fd, "rb");
    if (!file) _close(fd);  // closes the handle too
    return file;
}
