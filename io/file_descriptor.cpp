/*
 * Carries out the file access over POSIX calls, with failures mostly handed back as errno values.
 * Reads and writes go round until the whole count is moved, the file ends or an error other than
 * an interruption comes. The positioned calls leave the descriptor's own position alone, while
 * write_all moves it on. Descriptors are opened close-on-exec, so a program started by this
 * process does not inherit them.
 */
#include "io/file_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zel {

int close_descriptor(FileDescriptor& file) {
    if (file.fd < 0) return 0;
    // Emptied before the close, so that a failed close is not tried again on a number another
    // thread may have been given since.
    const int result = ::close(std::exchange(file.fd, -1));
    return result == 0 ? 0 : errno;
}

// `error` is set only on a failure: the caller clears it first to tell a failure from the end of
// the file.
std::size_t read_at(int fd, std::uint64_t offset, std::uint8_t* destination, std::size_t count,
                    int& error) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n =
            ::pread(fd, destination + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

namespace {

// Writes with `put` (a write at the position, or at an offset) until all is written.
template <typename Put>
int write_with(const std::uint8_t* bytes, std::size_t count, Put put) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = put(bytes + done, count - done, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    return write_with(bytes, count, [fd](const std::uint8_t* from, std::size_t n, std::size_t) {
        return ::write(fd, from, n);
    });
}

int write_all_at(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    return write_with(bytes, count,
                      [fd, offset](const std::uint8_t* from, std::size_t n, std::size_t done) {
                          return ::pwrite(fd, from, n, static_cast<off_t>(offset + done));
                      });
}

int open_regular_for_reading(const char* path, FileDescriptor& file, std::uint64_t& size) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer; it is refused below.
    FileDescriptor opened(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!opened) return errno;
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0) return errno;
    if (!S_ISREG(status.st_mode)) return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    size = static_cast<std::uint64_t>(status.st_size);
    // Handed over only once all checks have passed; on an earlier return `opened` closes the
    // descriptor and `file` keeps what it had.
    file = std::move(opened);
    return 0;
}

namespace {

FileIdentity identity_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            S_ISDIR(status.st_mode)};
}

}  // namespace


int identify_path(const char* path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path, &status) != 0) return errno;
    identity = identity_of(status);
    return 0;
}

int make_folder(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : errno; }

bool name_taken(const char* path) {
    struct stat status {};
    return ::lstat(path, &status) == 0;
}

int create_new_file(const char* path, FileDescriptor& file) {
    file = FileDescriptor(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return file ? 0 : errno;
}

int remove_file(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

int read_folder_names(const char* path, std::vector<FolderName>& names) {
    names.clear();
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // From here the listing owns `fd`, and closedir closes it; only when this fails is it closed
    // by hand.
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on a failure; only an errno cleared before each
        // call tells them apart.
        errno = 0;
        const dirent* found = ::readdir(listing);
        if (found == nullptr) {
            error = errno;
            break;
        }
        const std::string name = found->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        // A link that leads nowhere fails here and is still listed, as no folder.
        const bool folder = ::fstatat(fd, found->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        names.push_back({name, folder});
    }
    ::closedir(listing);
    return error;
}


}  // namespace zel
