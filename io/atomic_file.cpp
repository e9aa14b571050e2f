#include "io/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "io/atomic_file_parts.h"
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

// This machine's name as temporary names carry it.
const std::string& host_part() {
    static const std::string host = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
        return temporary_host_part(name);
    }();
    return host;
}

pid_t process_of_temporary(const std::string& name) {
    return static_cast<pid_t>(zel::process_of_temporary(name, host_part()));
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

int base_of(const Folder* folder) { return folder != nullptr ? folder->fd.fd : AT_FDCWD; }

}  // namespace

// ---- what the shared part asks of the system ----

namespace atomic_parts {

std::string temporary_name_of(const std::string& path, unsigned count) {
    return temporary_name(path, host_part(), ::getpid(), count);
}

int with_signals_waiting(int (*run)(void* context), void* context) {
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    const int result = run(context);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}

void remove_temporary(int folder, const char* path) { ::unlinkat(folder, path, 0); }

int give_name(AtomicFile& file, bool replace) {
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
    return error;
}

bool open_to_copy(const std::string& existing, std::uint64_t bytes, const Folder* folder,
                  FileDescriptor& source) {
    source = FileDescriptor(
        ::openat(base_of(folder), existing.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    return source && ::fstat(source.fd, &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::uint64_t>(status.st_size) == bytes;
}

}  // namespace atomic_parts

int open_folder(Folder& folder, const std::string& path) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    folder.fd = FileDescriptor(fd);
    return 0;
}

int create_atomic(AtomicFile& file, const std::string& path, const Folder* folder, Links links) {
    discard_atomic(file);
    bool in_place = false;
    int error = locate(file, base_of(folder), path, links);
    if (error == 0) error = open_in_place(file, links, in_place);
    if (error == 0 && !in_place) {
        error = atomic_parts::make_temporary(file, [&file] {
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
        error = atomic_parts::make_temporary(file, [&file, &existing, base] {
            return link_at(base, existing.c_str(), file.folder, file.temporary.c_str()) == 0 ? 0 : errno;
        });
    }
    if (error != 0) discard_atomic(file);
    return error;
}

bool no_hard_links(int error) {
    return error == EMLINK || error == EPERM || error == EOPNOTSUPP || error == EXDEV ||
           error == ENOSYS;
}

bool written_in_place(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && is_written_in_place(status);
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

}  // namespace zel
