#include "io/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace zel {

namespace {

// Makes each temporary name of this process distinct, from every thread.
std::atomic<unsigned> temporary_counter{0};

std::string temporary_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + "." + std::to_string(::getpid()) +
           "." + std::to_string(temporary_counter++) + ".tmp";
}

}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : file(std::move(other.file)),
      path(std::move(other.path)),
      temporary(std::exchange(other.temporary, {})) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard_atomic(*this);
        file = std::move(other.file);
        path = std::move(other.path);
        temporary = std::exchange(other.temporary, {});
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard_atomic(*this); }

int create_atomic(AtomicFile& file, const std::string& path) {
    discard_atomic(file);
    file.path = path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.temporary = temporary_name(path);
        const int fd = ::open(file.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file.file = FileDescriptor(fd);
            return 0;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    file.temporary.clear();
    return error;
}

int write_atomic(AtomicFile& file, std::span<const std::uint8_t> bytes) {
    return write_all(file.file.fd, bytes.data(), bytes.size());
}

int write_atomic_at(AtomicFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return write_all_at(file.file.fd, offset, bytes.data(), bytes.size());
}

int commit_atomic(AtomicFile& file, bool replace) {
    int error = close_descriptor(file.file);
    if (error == 0) {
        // link() fails rather than replace a file that is already there.
        const int moved = replace ? ::rename(file.temporary.c_str(), file.path.c_str())
                                  : ::link(file.temporary.c_str(), file.path.c_str());
        if (moved != 0) error = errno;
    }
    if (error != 0 || !replace) ::unlink(file.temporary.c_str());
    file.temporary.clear();
    return error;
}

void discard_atomic(AtomicFile& file) {
    close_descriptor(file.file);
    if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
    file.temporary.clear();
}

}  // namespace zel
