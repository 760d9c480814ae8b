#pragma once

// Reading a file a person named (a recording, a parameters file, a firmware file) without being
// held by what the name turns out to be: a named pipe blocks its reader until a writer comes, a
// device such as /dev/zero never ends, a folder has nothing to read. Only a regular file is opened
// for reading; anything else is refused before it is opened, saying what it is.
//
// Plain POSIX calls; every function here may run on any thread and throws nothing.

#include <cstddef>
#include <cstdint>
#include <string>

namespace rovanta {

// An open file descriptor, closed when its owner goes. Move only.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : _fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }
    int release();
    void reset();

private:
    int _fd = -1;
};

struct OpenedFile {
    FileDescriptor file;  // open for reading, at its start; closed when the open failed
    std::uint64_t size = 0;
    // Why the file was not opened: what the path names instead of a file ("a folder", "a named
    // pipe", "a device", "a socket") or the system's reason ("No such file or directory").
    std::string error;
    bool missing = false;     // nothing at the path
    bool notRegular = false;  // something other than a regular file at the path; `error` says what
    [[nodiscard]] bool ok() const { return static_cast<bool>(file); }
};

// Opens the regular file at `path` (a link to one included) for reading. Anything else is refused
// without being opened, and the file opened is checked once more, so a pipe put in its place
// between the look and the opening is refused all the same.
[[nodiscard]] OpenedFile openRegularFile(const std::string& path);

struct RegularFileText {
    std::string text;
    // As OpenedFile::error; "read error: ..." when a read failed; empty when read.
    std::string error;
    bool missing = false;
    bool notRegular = false;
    bool tooLarge = false;  // more than the bytes allowed; `text` is then empty
    [[nodiscard]] bool ok() const { return error.empty() && !tooLarge; }
};

// Reads the whole regular file at `path`, refusing it as too large beyond `mostBytes`. Never reads
// more than one byte beyond the limit, whatever the file's size says.
[[nodiscard]] RegularFileText readRegularFile(const std::string& path, std::size_t mostBytes);

// What an existing path names when it is no regular file ("a folder", "a named pipe", ...), for a
// file about to be written there; empty when nothing is there or it is a regular file (or a link
// to one).
[[nodiscard]] std::string nonRegularFileAt(const std::string& path);

// Reads up to `count` bytes at `offset` of an open file, going on after short reads; the bytes
// read (fewer at the file's end), or -1 with errno on a failure. Safe from several threads on one
// descriptor at once.
[[nodiscard]] long long readAt(int fd, char* into, std::size_t count, std::uint64_t offset);

}  // namespace rovanta
