#include "core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string QUV_openFailureReason(int error, bool notRegular) {
    if (notRegular) return QUV_NOT_REGULAR_FILE;
    if (error == 0) return {};
    return std::string(": ") + std::strerror(error);
}

std::FILE* QUV_openInputFile(const char* path, const char* mode, bool* notRegular) {
    if (notRegular) *notRegular = false;
    if (!path || !mode) return nullptr;
    auto refuse = [&] {
        if (notRegular) *notRegular = true;
        return nullptr;
    };
    // Asking first keeps devices and FIFOs from being opened at all: opening either can block or act.
    struct stat info;
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return refuse();
    // The path may change between the two looks, so the file actually opened is asked again; a FIFO put
    // in its place does not block an open that does not wait.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse();
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}
