/*
 * Opens and reads regular files only, judging what a path names before the open and again on the
 * open descriptor. openRegularFile makes both checks and hands over an owning descriptor.
 * readRegularFile builds on it, pulling the contents through readAt into a buffer that can grow to
 * one byte past the limit. Failures come back in the result's fields, with errno turned into text
 * straight after the failing call, before another call can change it.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

namespace rovanta {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor held so far, which would leak if _fd were simply overwritten.
        reset();
        _fd = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    // Leaves -1 behind, so the emptied object's destructor closes nothing.
    return std::exchange(_fd, -1);
}

void FileDescriptor::reset() {
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

OpenedFile openRegularFile(const std::string& path) {
    OpenedFile opened;
    struct stat info {};
    // Looked at first: opening some devices has effects of its own (a serial port's lines move).
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a parent in the path is no folder, as in "a.txt/b", so nothing can
        // exist there either.
        opened.missing = errno == ENOENT || errno == ENOTDIR;
        opened.error = std::strerror(errno);
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.notRegular = true;
        opened.error = kindOf(info.st_mode);
        return opened;
    }
    // Not blocking, in case a pipe took the file's place meanwhile; it is refused just below.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        opened.missing = errno == ENOENT;
        opened.error = std::strerror(errno);
        return opened;
    }
    // Asks the descriptor, not the path, so the answer is about the very file that was opened. On
    // a refusal, fd's destructor closes it.
    if (::fstat(fd.get(), &info) != 0) {
        opened.error = std::strerror(errno);
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.notRegular = true;
        opened.error = kindOf(info.st_mode);
        return opened;
    }
    // The flag was needed for the open alone. If the flags cannot be read it stays set, and the
    // file is still returned.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    opened.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    opened.file = std::move(fd);
    return opened;
}

long long readAt(int fd, char* into, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        // pread takes its own offset and leaves the descriptor's position alone, so readers
        // sharing a descriptor do not move each other.
        const ssize_t got =
            ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

RegularFileText readRegularFile(const std::string& path, std::size_t mostBytes) {
    RegularFileText read;
    OpenedFile opened = openRegularFile(path);
    if (!opened.ok()) {
        read.error = std::move(opened.error);
        read.missing = opened.missing;
        read.notRegular = opened.notRegular;
        return read;
    }
    if (opened.size > mostBytes) {
        read.tooLarge = true;
        return read;
    }
    // Growing the text can throw, for want of memory for instance; the catch below turns that into
    // an error with an empty text.
    try {
        // One byte beyond the limit tells a file that grew meanwhile, without reading all of it.
        read.text.resize(static_cast<std::size_t>(opened.size) + 1);
        std::size_t at = 0;
        for (;;) {
            // A full buffer may mean that the file outgrew its stated size. With a limit of 100
            // and a size of 40 the buffer goes from 41 to 82 to 101 bytes; full at 101, the loop
            // ends and the file counts as too large.
            if (at == read.text.size()) {
                if (read.text.size() > mostBytes)
                    break;
                read.text.resize(std::min(read.text.size() * 2, mostBytes + 1));
            }
            const long long got =
                readAt(opened.file.get(), read.text.data() + at, read.text.size() - at, at);
            if (got < 0) {
                read.error = std::string("read error: ") + std::strerror(errno);
                read.text.clear();
                return read;
            }
            if (got == 0)
                break;
            at += static_cast<std::size_t>(got);
        }
        read.text.resize(at);
        if (at > mostBytes) {
            read.tooLarge = true;
            read.text.clear();
        }
    } catch (const std::exception& e) {
        read.error = std::string("read error: ") + e.what();
        read.text.clear();
    }
    return read;
}

std::string nonRegularFileAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    return kindOf(info.st_mode);
}

}  // namespace rovanta
