#include "io/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "io/atomic_file_seams.h"
#include "io/temporary_names.h"

namespace zel {

namespace {

// ---- the calls that give a file its name ----

#if defined(__linux__) && defined(RENAME_NOREPLACE) && !defined(__EMSCRIPTEN__)
int system_rename_noreplace(int from_folder, const char* from, int to_folder, const char* to) {
    return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE);
}
#else
// Other systems: the name is claimed by an exclusive create instead.
int system_rename_noreplace(int, const char*, int, const char*) {
    errno = ENOSYS;
    return -1;
}
#endif

}  // namespace

#ifdef ZEL_IO_TEST_SEAMS
namespace io_seams {
int (*linkat)(int, const char*, int, const char*, int) = ::linkat;
int (*rename_noreplace)(int, const char*, int, const char*) = system_rename_noreplace;
}  // namespace io_seams
#endif

namespace {

int link_at(int from_folder, const char* from, int to_folder, const char* to) {
#ifdef ZEL_IO_TEST_SEAMS
    return io_seams::linkat(from_folder, from, to_folder, to, 0);
#else
    return ::linkat(from_folder, from, to_folder, to, 0);
#endif
}

int rename_noreplace(int folder, const char* from, const char* to) {
#ifdef ZEL_IO_TEST_SEAMS
    return io_seams::rename_noreplace(folder, from, folder, to);
#else
    return system_rename_noreplace(folder, from, folder, to);
#endif
}

// Gives the temporary `from` the name `to` unless a file of that name is there (EEXIST): an
// exclusive rename where the system has one; else, or where the file system does not take it,
// the name is claimed by creating it exclusively and the file renamed over it. Neither needs a
// hard link.
int rename_without_replacing(int folder, const char* from, const char* to) {
    if (rename_noreplace(folder, from, to) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    const int claimed = ::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claimed < 0) return errno;
    ::close(claimed);
    if (::renameat(folder, from, folder, to) == 0) return 0;
    const int error = errno;
    ::unlinkat(folder, to, 0);
    return error;
}

// ---- temporary names ----

// Makes each temporary name of this process distinct, from every thread.
std::atomic<unsigned> temporary_counter{0};

// This machine's name as temporary names carry it.
const std::string& host_part() {
    static const std::string host = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
        return temporary_host_part(name);
    }();
    return host;
}

std::string temporary_name(const std::string& name) {
    return zel::temporary_name(name, host_part(), ::getpid(), temporary_counter++);
}

pid_t process_of_temporary(const std::string& name) {
    return static_cast<pid_t>(zel::process_of_temporary(name, host_part()));
}

// ---- the table of temporary files in flight ----
//
// The one state of the library that is not passed by reference: a signal handler must reach it.
// A slot goes free -> claimed (its folder and path being written by its owner) -> armed (both
// whole; the file may exist) and back to free once the file is gone or has its name. The handler
// takes an armed slot to `removed` before it reads them, so that they cannot change under it; a
// removed slot is never used again.
enum SlotState : int { slot_free, slot_claimed, slot_armed, slot_removed };

struct InFlight {
    std::atomic<int> state{slot_free};
    int folder = AT_FDCWD;  // the descriptor the path is relative to
    char path[PATH_MAX];    // a longer path cannot be opened (ENAMETOOLONG)
};

InFlight in_flight[max_files_in_flight];
// Set by the handler: no temporary is made any more.
std::atomic<bool> removing{false};
// Threads between deciding to make a temporary and having made it (or not).
std::atomic<int> creating{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the table is used from a signal handler");

int claim_slot(int folder, const std::string& temporary) {
    if (temporary.size() >= PATH_MAX) return -1;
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
        file.slot = claim_slot(file.folder, file.temporary);
        error = file.slot >= 0 ? make() : file.temporary.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE;
        if (error != 0) release_slot(file);
    }
    creating.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
}

// Tries fresh temporary names beside `file.path` until `make` does not find one already there.
template <typename Make>
int make_temporary(AtomicFile& file, Make make) {
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.temporary = temporary_name(file.path);
        error = make_in_flight(file, make);
        if (error != EEXIST) break;
    }
    if (error != 0) file.temporary.clear();
    return error;
}

// ---- where an output goes ----

// A device, FIFO or socket (a link looked at itself is replaced, not written through).
bool is_written_in_place(const struct stat& status) {
    return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode);
}

// Follows `name` (relative to `base`) through symbolic links to the name of the file it leads
// to, which may not exist yet.
int follow_links(int base, std::string& name) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(base, name.c_str(), target, sizeof target);
        if (length < 0) return 0;  // not a link (or nothing there): the name is the file's
        if (static_cast<std::size_t>(length) >= sizeof target) return ENAMETOOLONG;
        const std::string link(target, static_cast<std::size_t>(length));
        if (link.empty()) return ENOENT;
        const std::size_t slash = name.rfind('/');
        name = link[0] == '/' || slash == std::string::npos ? link : name.substr(0, slash + 1) + link;
    }
    return ELOOP;
}

// Sets file.folder and file.path for the output `name` relative to `base`: links followed, and
// the folder of a name with folders in it opened.
int locate(AtomicFile& file, int base, std::string name, Links links) {
    if (links == Links::followed) {
        if (const int error = follow_links(base, name); error != 0) return error;
    }
    const std::size_t slash = name.rfind('/');
    file.folder = base;
    if (slash != std::string::npos) {
        const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
        const int fd = ::openat(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno;
        file.owned_folder = FileDescriptor(fd);
        file.folder = fd;
        name.erase(0, slash + 1);
    }
    if (name.empty()) return EISDIR;
    file.path = std::move(name);
    return 0;
}

// Whether the located output is a file written in place; when it is, opens it.
int open_in_place(AtomicFile& file, Links links, bool& in_place) {
    const int nofollow = links == Links::replaced ? AT_SYMLINK_NOFOLLOW : 0;
    struct stat status {};
    in_place = ::fstatat(file.folder, file.path.c_str(), &status, nofollow) == 0 &&
               is_written_in_place(status);
    if (!in_place) return 0;
    const int fd = ::openat(file.folder, file.path.c_str(),
                            O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | (nofollow != 0 ? O_NOFOLLOW : 0));
    if (fd < 0) return errno;
    file.file = FileDescriptor(fd);
    file.in_place = true;
    return 0;
}

// Gives the file open on `fd` the owner, group and mode of `old`, as far as the process may.
// Where the owner cannot be kept, neither are the set-user and set-group bits.
void keep_owner_and_mode(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return;
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
            if (now.st_gid != old.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    if ((now.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
}

// Syncs the file of `name` in `folder`, opening it when `fd` is not open on it.
int sync_file(int fd, int folder, const std::string& name) {
    FileDescriptor opened;
    if (fd < 0) {
        opened = FileDescriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened) return errno;
        fd = opened.fd;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Syncs the folder, where its file system can: its entry for the file is then on disk.
int sync_folder(int folder) {
    FileDescriptor opened;
    if (folder == AT_FDCWD) {
        opened = FileDescriptor(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!opened) return errno;
        folder = opened.fd;
    }
    if (::fsync(folder) == 0 || errno == EINVAL || errno == EROFS || errno == EBADF) return 0;
    return errno;
}

void forget(AtomicFile& file) {
    release_slot(file);
    file.temporary.clear();
    file.in_place = false;
    file.owned_folder = FileDescriptor();
    file.folder = AT_FDCWD;
}

int base_of(const Folder* folder) { return folder != nullptr ? folder->fd.fd : AT_FDCWD; }

}  // namespace

int open_folder(Folder& folder, const std::string& path) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    folder.fd = FileDescriptor(fd);
    return 0;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : file(std::move(other.file)),
      path(std::move(other.path)),
      temporary(std::exchange(other.temporary, {})),
      folder(std::exchange(other.folder, AT_FDCWD)),
      owned_folder(std::move(other.owned_folder)),
      in_place(std::exchange(other.in_place, false)),
      slot(std::exchange(other.slot, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard_atomic(*this);
        file = std::move(other.file);
        path = std::move(other.path);
        temporary = std::exchange(other.temporary, {});
        folder = std::exchange(other.folder, AT_FDCWD);
        owned_folder = std::move(other.owned_folder);
        in_place = std::exchange(other.in_place, false);
        slot = std::exchange(other.slot, -1);
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard_atomic(*this); }

int create_atomic(AtomicFile& file, const std::string& path, const Folder* folder, Links links) {
    discard_atomic(file);
    bool in_place = false;
    int error = locate(file, base_of(folder), path, links);
    if (error == 0) error = open_in_place(file, links, in_place);
    if (error == 0 && !in_place) {
        error = make_temporary(file, [&file] {
            const int fd = ::openat(file.folder, file.temporary.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) return errno;
            file.file = FileDescriptor(fd);
            return 0;
        });
    }
    if (error != 0) discard_atomic(file);
    return error;
}

int link_atomic(AtomicFile& file, const std::string& existing, const std::string& path,
                const Folder* folder) {
    discard_atomic(file);
    const int base = base_of(folder);
    int error = locate(file, base, path, Links::replaced);
    struct stat status {};
    if (error == 0 && ::fstatat(file.folder, file.path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        is_written_in_place(status)) {
        error = EXDEV;
    }
    if (error == 0) {
        error = make_temporary(file, [&file, &existing, base] {
            return link_at(base, existing.c_str(), file.folder, file.temporary.c_str()) == 0 ? 0 : errno;
        });
    }
    if (error != 0) discard_atomic(file);
    return error;
}

int make_again_atomic(const std::string& existing, std::uint64_t bytes, const std::string& path,
                      bool replace, std::vector<std::uint8_t>& buffer, const Folder* folder) {
    AtomicFile file;
    int error = link_atomic(file, existing, path, folder);
    if (error == EINTR || error == EMFILE || error == ENAMETOOLONG) return error;
    if (error != 0) {
        const FileDescriptor source(
            ::openat(base_of(folder), existing.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (!source || ::fstat(source.fd, &status) != 0 || !S_ISREG(status.st_mode) ||
            static_cast<std::uint64_t>(status.st_size) != bytes) {
            return -1;
        }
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

bool no_hard_links(int error) {
    return error == EMLINK || error == EPERM || error == EOPNOTSUPP || error == EXDEV ||
           error == ENOSYS;
}

bool written_in_place(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && is_written_in_place(status);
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
        forget(file);
        return error;
    }
    if (file.temporary.empty()) {
        close_descriptor(file.file);
        forget(file);
        return EBADF;
    }
    int error = 0;
    bool replacing = false;
    if (replace) {
        struct stat old {};
        replacing = ::fstatat(file.folder, file.path.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(old.st_mode);
        if (replacing) {
            // A linked temporary shares its file with another name: its mode is left as it is.
            if (file.file) keep_owner_and_mode(file.file.fd, old);
            error = sync_file(file.file.fd, file.folder, file.temporary);
        }
    }
    const int closed = close_descriptor(file.file);
    if (error == 0) error = closed;
    bool named = false;
    if (error == 0) {
        if (replace) {
            error = ::renameat(file.folder, file.temporary.c_str(), file.folder, file.path.c_str()) == 0
                        ? 0
                        : errno;
        } else {
            error = rename_without_replacing(file.folder, file.temporary.c_str(), file.path.c_str());
        }
        named = error == 0;
    }
    if (!named) ::unlinkat(file.folder, file.temporary.c_str(), 0);
    if (named && replacing) error = sync_folder(file.folder);
    forget(file);
    return error;
}

void discard_atomic(AtomicFile& file) {
    close_descriptor(file.file);
    if (!file.temporary.empty()) ::unlinkat(file.folder, file.temporary.c_str(), 0);
    forget(file);
}

namespace {

void remove_stale_temporaries_in(int folder,
                                 const std::function<void(const std::string& name)>& removed) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> stale;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        const pid_t process = process_of_temporary(name);
        if (process == 0 || process == self) continue;
        if (::kill(process, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            continue;
        }
        stale.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : stale) {
        if (::unlinkat(folder, name.c_str(), 0) == 0 && removed) removed(name);
    }
}

}  // namespace

void remove_stale_temporaries(const Folder& folder,
                              const std::function<void(const std::string& name)>& removed) {
    if (folder.fd) remove_stale_temporaries_in(folder.fd.fd, removed);
}

void remove_stale_temporaries_beside(const std::string& path) {
    AtomicFile located;
    if (locate(located, AT_FDCWD, path, Links::followed) == 0) {
        remove_stale_temporaries_in(located.folder, {});
    }
}

void remove_in_flight_temporaries() {
    removing.store(true);
    // A thread making a temporary has its signals waiting, so it is not this one; its one call
    // ends soon.
    while (creating.load() != 0) {
    }
    for (InFlight& slot : in_flight) {
        int expected = slot_armed;
        if (slot.state.compare_exchange_strong(expected, slot_removed)) {
            ::unlinkat(slot.folder, slot.path, 0);
        }
    }
}

}  // namespace zel
