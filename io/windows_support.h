// For the Windows files of the io layer only: UTF-8 paths as the wide ones that Windows takes,
// and the errno that stands for a Windows error code.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace zel::windows {

// `text` (UTF-8) as UTF-16; bytes that are not UTF-8 become U+FFFD, and so name no file that
// exists.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

// The errno for a GetLastError() code: the ones the callers tell apart (no such file, one there
// already, no room, no hard link), EIO for the rest.
int errno_of(DWORD code);
inline int last_errno() { return errno_of(::GetLastError()); }

}  // namespace zel::windows
