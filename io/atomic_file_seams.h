// Only in a build of the atomic file for tests (ZEL_IO_TEST_SEAMS defined): the calls that give
// an output its name, replaceable, so that a test can give it a file system without hard links
// or without an exclusive rename, which this machine may not be able to mount.
#pragma once

#ifdef ZEL_IO_TEST_SEAMS

namespace zel::io_seams {

extern int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
// renameat2(..., RENAME_NOREPLACE)
extern int (*rename_noreplace)(int from_folder, const char* from, int to_folder, const char* to);

}  // namespace zel::io_seams

#endif
