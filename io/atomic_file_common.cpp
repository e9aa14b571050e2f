// What the POSIX and the Windows atomic files share (atomic_file_parts.h says what each system
// gives it).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "io/atomic_file.h"
#include "io/atomic_file_parts.h"

namespace zel {

namespace atomic_parts {

namespace {

// Makes each temporary name of this process distinct, from every thread.
std::atomic<unsigned> temporary_counter{0};

// ---- the table of temporary files in flight ----
//
// The one state of the library that is not passed by reference: a signal handler (on Windows, a
// console control handler, on a thread that Windows starts for the event) must reach it.
// A slot goes free -> claimed (its folder and path being written by its owner) -> armed (both
// whole; the file may exist) and back to free once the file is gone or has its name. The handler
// takes an armed slot to `removed` before it reads them, so that they cannot change under it; a
// removed slot is never used again.
enum SlotState : int { slot_free, slot_claimed, slot_armed, slot_removed };

// Bytes of a temporary's path with its terminator; a longer one is refused (ENAMETOOLONG), and
// could not be opened on POSIX either.
constexpr std::size_t longest_temporary = 4096;

struct InFlight {
    std::atomic<int> state{slot_free};
    int folder = current_folder;    // the descriptor the path is relative to (POSIX)
    char path[longest_temporary];   // UTF-8 on Windows
};

InFlight in_flight[max_files_in_flight];
// Set by the handler: no temporary is made any more.
std::atomic<bool> removing{false};
// Threads between deciding to make a temporary and having made it (or not).
std::atomic<int> creating{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the table is used from a signal handler");

int claim_slot(int folder, const std::string& temporary) {
    if (temporary.size() >= longest_temporary) return -1;
    for (std::size_t i = 0; i < max_files_in_flight; ++i) {
        int expected = slot_free;
        if (!in_flight[i].state.compare_exchange_strong(expected, slot_claimed)) continue;
        in_flight[i].folder = folder;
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

struct Making {
    AtomicFile& file;
    int (*make)(void* context);
    void* context;
};

// Enters `file.temporary` in the table and then makes the file. It runs with the thread's signals
// waiting, so that a handler never runs on a thread between the two, and the handler waits for
// `creating` to fall back: every temporary that exists is in the table when it looks.
int make_in_flight(void* context) {
    const Making& making = *static_cast<const Making*>(context);
    AtomicFile& file = making.file;
    creating.fetch_add(1);
    int error = 0;
    if (removing.load()) {
        error = EINTR;
    } else {
        file.slot = claim_slot(file.folder, file.temporary);
        error = file.slot >= 0 ? making.make(making.context)
                : file.temporary.size() >= longest_temporary ? ENAMETOOLONG
                                                             : EMFILE;
        if (error != 0) release_slot(file);
    }
    creating.fetch_sub(1);
    return error;
}

}  // namespace

int make_temporary_with(AtomicFile& file, int (*make)(void* context), void* context) {
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.temporary = temporary_name_of(file.path, temporary_counter++);
        Making making{file, make, context};
        error = with_signals_waiting(make_in_flight, &making);
        if (error != EEXIST) break;
    }
    if (error != 0) file.temporary.clear();
    return error;
}

void forget(AtomicFile& file) {
    release_slot(file);
    file.temporary.clear();
    file.in_place = false;
    file.owned_folder = FileDescriptor();
    file.folder = current_folder;
}

}  // namespace atomic_parts

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : file(std::move(other.file)),
      path(std::move(other.path)),
      temporary(std::exchange(other.temporary, {})),
      folder(std::exchange(other.folder, current_folder)),
      owned_folder(std::move(other.owned_folder)),
      in_place(std::exchange(other.in_place, false)),
      slot(std::exchange(other.slot, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard_atomic(*this);
        file = std::move(other.file);
        path = std::move(other.path);
        temporary = std::exchange(other.temporary, {});
        folder = std::exchange(other.folder, current_folder);
        owned_folder = std::move(other.owned_folder);
        in_place = std::exchange(other.in_place, false);
        slot = std::exchange(other.slot, -1);
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard_atomic(*this); }

int make_again_atomic(const std::string& existing, std::uint64_t bytes, const std::string& path,
                      bool replace, std::vector<std::uint8_t>& buffer, const Folder* folder) {
    AtomicFile file;
    int error = link_atomic(file, existing, path, folder);
    if (error == EINTR || error == EMFILE || error == ENAMETOOLONG) return error;
    if (error != 0) {
        FileDescriptor source;
        if (!atomic_parts::open_to_copy(existing, bytes, folder, source)) return -1;
        if ((error = create_atomic(file, path, folder, Links::replaced)) != 0) return error;
        const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, 1 << 20));
        buffer.resize(std::max(buffer.size(), most));
        for (std::uint64_t at = 0; at < bytes && error == 0;) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - at, buffer.size()));
            int read_error = 0;
            if (read_at(source.fd, at, buffer.data(), piece, read_error) != piece) return -1;
            error = write_atomic(file, {buffer.data(), piece});
            at += piece;
        }
        if (error != 0) return error;
    }
    return commit_atomic(file, replace);
}

int write_atomic(AtomicFile& file, std::span<const std::uint8_t> bytes) {
    return write_all(file.file.fd, bytes.data(), bytes.size());
}

int write_atomic_at(AtomicFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return write_all_at(file.file.fd, offset, bytes.data(), bytes.size());
}

int commit_atomic(AtomicFile& file, bool replace) {
    if (file.in_place) {
        const int error = close_descriptor(file.file);
        atomic_parts::forget(file);
        return error;
    }
    if (file.temporary.empty()) {
        close_descriptor(file.file);
        atomic_parts::forget(file);
        return EBADF;
    }
    const int error = atomic_parts::give_name(file, replace);
    atomic_parts::forget(file);
    return error;
}

void discard_atomic(AtomicFile& file) {
    close_descriptor(file.file);
    if (!file.temporary.empty()) atomic_parts::remove_temporary(file.folder, file.temporary.c_str());
    atomic_parts::forget(file);
}

void remove_in_flight_temporaries() {
    using namespace atomic_parts;
    removing.store(true);
    // A thread making a temporary has its signals waiting, so it is not this one; its one call
    // ends soon.
    while (creating.load() != 0) {
    }
    for (InFlight& slot : in_flight) {
        int expected = slot_armed;
        if (slot.state.compare_exchange_strong(expected, slot_removed)) {
            remove_temporary(slot.folder, slot.path);
        }
    }
}

}  // namespace zel
