#include "frontend/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zel {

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

}  // namespace zel
