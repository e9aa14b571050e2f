// The Windows version of io/file_descriptor.h: descriptors of the C runtime over handles, with
// positioned reads and writes through OVERLAPPED offsets (the file's own position is never
// moved by them, as pread and pwrite leave it).
#include "io/file_descriptor.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "io/windows_support.h"

namespace zel {

namespace windows {

// The first call only measures, the second converts. The length is passed, so no terminating null
// is counted: the two UTF-8 bytes of "é" give a string of one unit. With no flags set, malformed
// UTF-8 is replaced rather than refused.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // The system call takes an int, so a longer text is cut at INT_MAX bytes instead of wrapping
    // to a negative length.
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide > 0 ? wide : 0), L'\0');
    if (wide > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

// The reverse of widen, measured and converted in the same two steps. An unpaired surrogate in a
// file name becomes a replacement character, so such a name does not widen back to itself.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

// Callers act on some of these values, so a changed mapping changes behaviour: no_hard_links() in
// the Windows atomic file looks for EMLINK, EXDEV, ENOSYS and EACCES among others. A code not
// listed becomes EIO.
int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        // A file held open by another without the needed sharing counts as a refusal of access.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_TOO_MANY_LINKS:
            return EMLINK;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return ENOSYS;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_NAME:
            return EINVAL;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        default:
            return EIO;
    }
}

}  // namespace windows

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

int close_descriptor(FileDescriptor& file) {
    if (file.fd < 0) return 0;
    // The C runtime's close also closes the handle beneath, so a handle given to a descriptor must
    // not be closed with CloseHandle as well.
    const int result = ::_close(std::exchange(file.fd, -1));
    return result == 0 ? 0 : errno;
}

std::size_t read_at(int fd, std::uint64_t offset, std::uint8_t* destination, std::size_t count,
                    int& error) {
    // Nothing is read when the descriptor has no handle; otherwise `error` changes only on a
    // failed read, so the caller clears it beforehand.
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        error = EBADF;
        return 0;
    }
    std::size_t got = 0;
    while (got < count) {
        const std::uint64_t at = offset + got;
        // The 64-bit offset goes in as two halves: 5 GiB is 0x140000000, so OffsetHigh is 1 and
        // Offset is 0x40000000.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        // ReadFile counts in 32 bits, so a larger request goes in pieces of at most 1 GiB: 2.5 GiB
        // takes two full pieces and a half one.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(count - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(handle, destination + got, piece, &n, &where)) {
            const DWORD code = ::GetLastError();
            // With an offset given, reading at the end of the file fails with ERROR_HANDLE_EOF
            // instead of reading 0 bytes. That, and a pipe whose writer is gone, is an end and
            // leaves `error` alone.
            if (code != ERROR_HANDLE_EOF && code != ERROR_BROKEN_PIPE) error = windows::errno_of(code);
            break;
        }
        if (n == 0) break;
        got += n;
    }
    return got;
}

namespace {

// Writes all of `count` bytes, at `offset` or (when `positioned` is false) at the file's end of
// what was written so far, as write() does.
int write_handle(int fd, bool positioned, std::uint64_t offset, const std::uint8_t* bytes,
                 std::size_t count) {
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    std::size_t done = 0;
    while (done < count) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD n = 0;
        BOOL written = FALSE;
        if (positioned) {
            const std::uint64_t at = offset + done;
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            written = ::WriteFile(handle, bytes + done, piece, &n, &where);
        } else {
            // Without an offset the handle's own position is used and moved on, so the next piece
            // follows this one.
            written = ::WriteFile(handle, bytes + done, piece, &n, nullptr);
        }
        if (!written) {
            const DWORD code = ::GetLastError();
            // Both codes mean that the reading end of a pipe is gone; errno_of would make them a
            // plain EIO.
            return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ? EPIPE : windows::errno_of(code);
        }
        // A write that succeeds with nothing written would otherwise repeat for ever.
        if (n == 0) return EIO;
        done += n;
    }
    return 0;
}

}  // namespace

int write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    return write_handle(fd, false, 0, bytes, count);
}

int write_all_at(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    return write_handle(fd, true, offset, bytes, count);
}

int open_regular_for_reading(const char* path, FileDescriptor& file, std::uint64_t& size) {
    const std::wstring wide = windows::widen(path);
    // Folders open only with backup semantics; that tells them apart at once.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EISDIR;
    }
    // Delete sharing lets the file be renamed or removed while it is read; replace_open_file() in
    // the Windows atomic file needs this to move an open file aside.
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windows::last_errno();
    // A console, a pipe or a device is no file to read at offsets.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return EINVAL;
    }
    LARGE_INTEGER bytes{};
    if (!::GetFileSizeEx(handle, &bytes)) {
        // Taken before CloseHandle, which may change the last error.
        const int error = windows::last_errno();
        ::CloseHandle(handle);
        return error;
    }
    // Binary mode keeps the C runtime from translating line ends. From a success on, the
    // descriptor owns the handle; on a failure it is still ours to close.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return EMFILE;
    }
    file = FileDescriptor(fd);
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return 0;
}

namespace {

int identify_handle(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return windows::last_errno();
    identity.volume = information.dwVolumeSerialNumber;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 2 and low 5
    // give 0x200000005.
    identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    identity.folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return 0;
}

}  // namespace


int identify_path(const char* path, FileIdentity& identity) {
    // No access is asked for, as only the file's information is read. Backup semantics are what
    // let a folder be opened, and without the flag for opening a reparse point itself, links are
    // followed.
    const HANDLE handle = ::CreateFileW(windows::widen(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windows::last_errno();
    const int error = identify_handle(handle, identity);
    ::CloseHandle(handle);
    return error;
}

int make_folder(const char* path) {
    if (::CreateDirectoryW(windows::widen(path).c_str(), nullptr)) return 0;
    // Kept at once, since the look at the parent below may replace the last error.
    const DWORD code = ::GetLastError();
    // A file where the folder's parent should be: said as POSIX says it, not as no such path.
    const std::string name = path;
    const std::size_t slash = name.find_last_of("/\\");
    // For "a/b/c" where "a/b" is a file, the slash is at 3, the parent is "a/b" and the answer is
    // ENOTDIR. A slash at 0 leaves no parent name to look at.
    if (code == ERROR_PATH_NOT_FOUND && slash != std::string::npos && slash > 0) {
        const DWORD parent = ::GetFileAttributesW(windows::widen(name.substr(0, slash)).c_str());
        if (parent != INVALID_FILE_ATTRIBUTES && (parent & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    }
    return windows::errno_of(code);
}

bool name_taken(const char* path) {
    // The attributes are those of a link itself, so one whose target is missing still counts as
    // taken.
    return ::GetFileAttributesW(windows::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int create_new_file(const char* path, FileDescriptor& file) {
    // CREATE_NEW checks and creates in one step, so of two callers with the same name one gets
    // EEXIST.
    const HANDLE handle = ::CreateFileW(windows::widen(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windows::last_errno();
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return EMFILE;
    }
    file = FileDescriptor(fd);
    return 0;
}

int remove_file(const char* path) {
    return ::DeleteFileW(windows::widen(path).c_str()) ? 0 : windows::last_errno();
}


int read_folder_names(const char* path, std::vector<FolderName>& names) {
    names.clear();
    // Looked at first so that a file gives ENOTDIR; a search for names inside it would fail with a
    // less telling error.
    const DWORD attributes = ::GetFileAttributesW(windows::widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return windows::last_errno();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\') pattern += '\\';
    WIN32_FIND_DATAW found{};
    const HANDLE listing = ::FindFirstFileW(windows::widen(pattern + "*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A drive's root has no "." or "..", so when it is empty nothing matches: a success with
        // no names.
        return code == ERROR_FILE_NOT_FOUND ? 0 : windows::errno_of(code);
    }
    int error = 0;
    do {
        const std::string name = windows::narrow(found.cFileName);
        // In a do loop `continue` goes to the condition, so the next name is still fetched.
        if (name == "." || name == "..") continue;
        names.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(listing, &found));
    // The loop ends alike at the last name and on a failure, and only the last error tells which.
    // It is read before FindClose can change it; names found until then stay in `names`.
    if (const DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES) error = windows::errno_of(code);
    ::FindClose(listing);
    return error;
}

}  // namespace zel
