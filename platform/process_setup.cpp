#include "platform/process_setup.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tw::platform {

bool EnsureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() gives the lowest free number, which is this one.
        const int got = ::open("/dev/null", O_RDWR);
        if (got != fd) {
            if (got >= 0) ::close(got);
            return false;
        }
    }
    return true;
}

}  // namespace tw::platform
