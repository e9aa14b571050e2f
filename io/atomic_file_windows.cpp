// The Windows version of io/atomic_file.h. Files are reached by path (a Folder is the path it was
// opened with), UTF-8 paths widened for the wide calls. A temporary is created with CREATE_NEW
// and opened with delete sharing, so that remove_in_flight_temporaries() (from the console
// control handler, on a thread of its own) can delete it while a worker still writes it; it gets
// its name with MoveFileExW, which fails with ERROR_ALREADY_EXISTS where it must not replace.
#include "io/atomic_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cwchar>
#include <iterator>
#include <utility>

#include "io/atomic_file_parts.h"
#include "io/temporary_names.h"
#include "io/windows_support.h"

namespace zel {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// `name` relative to `folder` ("" for the current folder); an absolute name stays as it is.
std::string join(const std::string& folder, const std::string& name) {
    const bool absolute = (!name.empty() && is_separator(name[0])) || (name.size() > 1 && name[1] == ':');
    if (folder.empty() || absolute) return name;
    return is_separator(folder.back()) ? folder + name : folder + "/" + name;
}

// Where the last separator of `path` is, npos when there is none.
std::size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }

std::string folder_part(const std::string& path) {
    const std::size_t at = last_separator(path);
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string name_part(const std::string& path) {
    const std::size_t at = last_separator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

const std::string& host_part() {
    static const std::string host = [] {
        char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = sizeof name;
        if (!::GetComputerNameA(name, &size)) name[0] = '\0';
        return temporary_host_part(name);
    }();
    return host;
}

// Whether `path` is an existing file that is no file on disk (NUL, CON, a pipe): written into in
// place, never replaced.
bool is_device(const std::string& path) {
    const HANDLE handle = ::CreateFileW(windows::widen(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool device = ::GetFileType(handle) != FILE_TYPE_DISK;
    ::CloseHandle(handle);
    return device;
}

// A C runtime descriptor for `handle`, which it then owns; -1 (the handle closed) when none.
int descriptor_of(HANDLE handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) ::CloseHandle(handle);
    return fd;
}

int open_in_place(AtomicFile& file) {
    const HANDLE handle = ::CreateFileW(windows::widen(file.path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windows::last_errno();
    const int fd = descriptor_of(handle, _O_WRONLY);
    if (fd < 0) return EMFILE;
    file.file = FileDescriptor(fd);
    file.in_place = true;
    return 0;
}

std::string base_of(const Folder* folder) { return folder != nullptr ? folder->path : std::string(); }

// Whether the process of `id` has ended (or never was).
bool process_gone(std::int64_t id) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    ::CloseHandle(process);
    return ended;
}

void remove_stale_temporaries_in(const std::string& folder,
                                 const std::function<void(const std::string& name)>& removed) {
    const std::string prefix = folder.empty() ? std::string() : join(folder, "");
    WIN32_FIND_DATAW found{};
    const HANDLE listing = ::FindFirstFileW(windows::widen(prefix + ".*.tmp").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> stale;
    const auto self = static_cast<std::int64_t>(::GetCurrentProcessId());
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::string name = windows::narrow(found.cFileName);
        const std::int64_t process = process_of_temporary(name, host_part());
        if (process == 0 || process == self || !process_gone(process)) continue;
        stale.push_back(name);
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    for (const std::string& name : stale) {
        if (::DeleteFileW(windows::widen(prefix + name).c_str()) && removed) removed(name);
    }
}

// Windows gives no name over a file that is open, even with delete sharing (the bundle that
// `replace` reads and replaces): the old file is moved aside under a name of its own first
// (a file may be renamed while open with delete sharing), the new one takes the name, and the
// old one is removed (at once, or when its last handle closes). Should the new one not take the
// name, the old one gets it back. Whether the new one has the name; when not, the error of the
// first refusal is the last error again.
bool replace_open_file(const std::wstring& temporary, const std::wstring& target,
                       const std::string& temporary_name) {
    const DWORD refused = ::GetLastError();
    const DWORD there = ::GetFileAttributesW(target.c_str());
    if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // Not a temporary's name: a later run's removal of stale temporaries never takes it.
        const std::wstring aside =
            windows::widen(temporary_name.substr(0, temporary_name.size() - 4) + ".old");
        if (::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
            if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
                ::DeleteFileW(aside.c_str());
                return true;
            }
            ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        }
    }
    ::SetLastError(refused);
    return false;
}

}  // namespace

// ---- what the shared part asks of the system ----

namespace atomic_parts {

std::string temporary_name_of(const std::string& path, unsigned count) {
    return folder_part(path) + temporary_name(name_part(path), host_part(),
                                              static_cast<std::int64_t>(::GetCurrentProcessId()), count);
}

// No signals here: the console control handler runs on a thread of its own.
int with_signals_waiting(int (*run)(void* context), void* context) { return run(context); }

void remove_temporary(int, const char* path) {
    // Widened without allocating, for the console control handler: a UTF-16 path has no more
    // units than its UTF-8 bytes.
    wchar_t wide[4096];
    if (::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, static_cast<int>(std::size(wide))) > 0) {
        ::DeleteFileW(wide);
    }
}

int give_name(AtomicFile& file, bool replace) {
    int error = 0;
    const std::wstring temporary = windows::widen(file.temporary);
    if (file.file && replace) {
        const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.file.fd));
        if (!::FlushFileBuffers(handle)) error = windows::last_errno();
    }
    const int closed = close_descriptor(file.file);
    if (error == 0) error = closed;
    bool named = false;
    if (error == 0) {
        const DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        const std::wstring target = windows::widen(file.path);
        named = ::MoveFileExW(temporary.c_str(), target.c_str(), how) != 0;
        if (!named && replace && ::GetLastError() == ERROR_ACCESS_DENIED) {
            named = replace_open_file(temporary, target, file.temporary);
        }
        if (!named) error = windows::last_errno();
        // A folder of that name refuses the file as ERROR_ACCESS_DENIED; said as POSIX says it.
        const DWORD there = named ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(target.c_str());
        if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY) != 0) error = EISDIR;
    }
    if (!named) ::DeleteFileW(temporary.c_str());
    return error;
}

bool open_to_copy(const std::string& existing, std::uint64_t bytes, const Folder* folder,
                  FileDescriptor& source) {
    std::uint64_t size = 0;
    return open_regular_for_reading(join(base_of(folder), existing).c_str(), source, size) == 0 &&
           size == bytes;
}

}  // namespace atomic_parts

int open_folder(Folder& folder, const std::string& path) {
    const std::string name = path.empty() ? "." : path;
    const DWORD attributes = ::GetFileAttributesW(windows::widen(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return windows::last_errno();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    folder.path = name;
    return 0;
}

int create_atomic(AtomicFile& file, const std::string& path, const Folder* folder, Links) {
    discard_atomic(file);
    file.path = join(base_of(folder), path);
    if (name_part(file.path).empty()) return EISDIR;
    int error = 0;
    if (is_device(file.path)) {
        error = open_in_place(file);
    } else {
        error = atomic_parts::make_temporary(file, [&file] {
            const std::wstring temporary = windows::widen(file.temporary);
            const HANDLE handle = ::CreateFileW(
                temporary.c_str(), GENERIC_READ | GENERIC_WRITE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) return windows::last_errno();
            const int fd = descriptor_of(handle, _O_RDWR);
            if (fd < 0) {
                ::DeleteFileW(temporary.c_str());
                return EMFILE;
            }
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
    const std::string base = base_of(folder);
    file.path = join(base, path);
    int error = name_part(file.path).empty() ? EISDIR : is_device(file.path) ? EXDEV : 0;
    if (error == 0) {
        const std::wstring from = windows::widen(join(base, existing));
        error = atomic_parts::make_temporary(file, [&file, &from] {
            return ::CreateHardLinkW(windows::widen(file.temporary).c_str(), from.c_str(), nullptr)
                       ? 0
                       : windows::last_errno();
        });
    }
    if (error != 0) discard_atomic(file);
    return error;
}

bool no_hard_links(int error) {
    return error == EMLINK || error == EPERM || error == EOPNOTSUPP || error == EXDEV ||
           error == ENOSYS || error == EACCES;
}

bool written_in_place(const std::string& path) { return is_device(path); }

void remove_stale_temporaries(const Folder& folder,
                              const std::function<void(const std::string& name)>& removed) {
    if (!folder.path.empty()) remove_stale_temporaries_in(folder.path, removed);
}

void remove_stale_temporaries_beside(const std::string& path) {
    remove_stale_temporaries_in(folder_part(path), {});
}

}  // namespace zel
