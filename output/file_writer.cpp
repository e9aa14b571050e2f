#include "output/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zel {

namespace {

std::string error_text(int error) { return std::strerror(error); }

// Writes all of `bytes` to `fd`, retrying short writes. Returns 0 or the errno of the failure.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

// Creates a fresh temporary file beside `path`. Returns the descriptor, or -1 with errno set.
int create_temporary(const std::string& path, std::string& temporary) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string slash_dir;
        std::string base = path;
        std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            slash_dir = path.substr(0, slash + 1);
            base = path.substr(slash + 1);
        }
        temporary = slash_dir + "." + base + "." + std::to_string(::getpid()) + "." +
                    std::to_string(counter++) + ".tmp";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

std::string write_file(const std::string& path, FilePieces pieces, bool overwrite) {
    std::string temporary;
    int fd = create_temporary(path, temporary);
    if (fd < 0) return error_text(errno);

    int error = 0;
    for (std::span<const std::uint8_t> piece : pieces) {
        error = write_all(fd, piece);
        if (error != 0) break;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) {
        if (overwrite) {
            if (::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
        } else {
            // link() fails rather than replace a file that is already there.
            if (::link(temporary.c_str(), path.c_str()) != 0) error = errno;
        }
    }
    if (error != 0 || !overwrite) ::unlink(temporary.c_str());
    return error == 0 ? std::string() : error_text(error);
}

}  // namespace

FileWriter directory_writer(std::string directory, bool overwrite) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return [directory = std::move(directory), overwrite](const std::string& name,
                                                         FilePieces pieces) {
        return write_file(directory + name, pieces, overwrite);
    };
}

}  // namespace zel
