#include "frontend/standard_streams.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

namespace zel {

#ifdef _WIN32

// The same on Windows, with NUL for /dev/null; and the three in binary mode, so that nothing
// written is given \r\n line ends (a WAV file on standard output, messages).
int hold_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1) continue;
        const int held = ::_open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
        if (held < 0) return errno;
        if (held != fd) {
            const int moved = ::_dup2(held, fd);
            const int error = errno;
            ::_close(held);
            if (moved < 0) return error;
        }
    }
    for (int fd = 0; fd <= 2; ++fd) ::_setmode(fd, _O_BINARY);
    return 0;
}

#else

int hold_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is `fd` itself: those below it are open by now.
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held < 0) return errno;
        if (held != fd) {
            const int moved = ::dup2(held, fd);
            const int error = errno;
            ::close(held);
            if (moved < 0) return error;
        }
    }
    return 0;
}

#endif

}  // namespace zel
