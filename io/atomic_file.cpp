#include "io/atomic_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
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

// ---- the table of temporary files in flight ----
//
// The one state of the library that is not passed by reference: a signal handler must reach it.
// A slot goes free -> claimed (its path being written by its owner) -> armed (the path is whole;
// the file may exist) and back to free once the file is gone or has its name. The handler takes
// an armed slot to `removed` before it reads the path, so that the path cannot change under it;
// a removed slot is never used again.
enum SlotState : int { slot_free, slot_claimed, slot_armed, slot_removed };

struct InFlight {
    std::atomic<int> state{slot_free};
    char path[PATH_MAX];  // a longer path cannot be opened (ENAMETOOLONG)
};

InFlight in_flight[max_files_in_flight];
// Set by the handler: no temporary is made any more.
std::atomic<bool> removing{false};
// Threads between deciding to make a temporary and having made it (or not).
std::atomic<int> creating{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the table is used from a signal handler");

int claim_slot(const std::string& temporary) {
    if (temporary.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < max_files_in_flight; ++i) {
        int expected = slot_free;
        if (!in_flight[i].state.compare_exchange_strong(expected, slot_claimed)) continue;
        std::memcpy(in_flight[i].path, temporary.c_str(), temporary.size() + 1);
        in_flight[i].state.store(slot_armed);
        return static_cast<int>(i);
    }
    return -1;
}

// Takes the file out of the table, unless the handler has it.
void release_slot(AtomicFile& file) {
    if (file.slot < 0) return;
    int expected = slot_armed;
    in_flight[file.slot].state.compare_exchange_strong(expected, slot_free);
    file.slot = -1;
}

// Enters `file.temporary` in the table and then runs `make` (which makes the file of that name
// and returns 0 or an errno). The thread's signals wait meanwhile, so that a handler never runs
// on a thread between the two, and the handler waits for `creating` to fall back: every
// temporary that exists is in the table when it looks.
template <typename Make>
int make_in_flight(AtomicFile& file, Make make) {
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    creating.fetch_add(1);
    int error = 0;
    if (removing.load()) {
        error = EINTR;
    } else {
        file.slot = claim_slot(file.temporary);
        error = file.slot >= 0 ? make() : file.temporary.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE;
        if (error != 0) release_slot(file);
    }
    creating.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
}

// Tries fresh temporary names for `path` until `make` does not find one already there.
template <typename Make>
int make_temporary(AtomicFile& file, const std::string& path, Make make) {
    discard_atomic(file);
    file.path = path;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.temporary = temporary_name(path);
        error = make_in_flight(file, make);
        if (error != EEXIST) break;
    }
    if (error != 0) file.temporary.clear();
    return error;
}

}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : file(std::move(other.file)),
      path(std::move(other.path)),
      temporary(std::exchange(other.temporary, {})),
      slot(std::exchange(other.slot, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard_atomic(*this);
        file = std::move(other.file);
        path = std::move(other.path);
        temporary = std::exchange(other.temporary, {});
        slot = std::exchange(other.slot, -1);
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard_atomic(*this); }

int create_atomic(AtomicFile& file, const std::string& path) {
    return make_temporary(file, path, [&file] {
        const int fd = ::open(file.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        file.file = FileDescriptor(fd);
        return 0;
    });
}

int link_atomic(AtomicFile& file, const std::string& existing, const std::string& path) {
    return make_temporary(file, path, [&file, &existing] {
        return ::link(existing.c_str(), file.temporary.c_str()) == 0 ? 0 : errno;
    });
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
    release_slot(file);
    file.temporary.clear();
    return error;
}

void discard_atomic(AtomicFile& file) {
    close_descriptor(file.file);
    if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
    release_slot(file);
    file.temporary.clear();
}

void remove_in_flight_temporaries() {
    removing.store(true);
    // A thread making a temporary has its signals waiting, so it is not this one; its one call
    // ends soon.
    while (creating.load() != 0) {
    }
    for (InFlight& slot : in_flight) {
        int expected = slot_armed;
        if (slot.state.compare_exchange_strong(expected, slot_removed)) ::unlink(slot.path);
    }
}

}  // namespace zel
