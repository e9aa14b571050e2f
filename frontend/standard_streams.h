// Standard input, output and error held open before a program opens anything else. A descriptor
// 0, 1 or 2 that is closed at start would otherwise be the next file opened, and what the program
// prints would go into it (a bundle being written, say). Each closed one is opened on /dev/null
// the wrong way round (standard input for writing, output and error for reading), so that it can
// no longer be taken and every use of it fails as a closed one does, with EBADF: a program that
// checks its output then says so on standard error, with status 1, and writes no byte anywhere.
#pragma once

namespace zel {

// Called first in main(). Returns 0, or the errno of what failed (nothing could be opened): the
// program must then stop at once, with status 1, having opened nothing.
int hold_standard_streams();

}  // namespace zel
