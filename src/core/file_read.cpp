/*
 * Checks a file's kind on the descriptor already open, so that the file checked is the one read,
 * and gathers its bytes block by block.
 */
#include "core/file_read.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk {

int open_regular(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat sb {};
    int err = fstat(fd, &sb) != 0 ? errno : S_ISREG(sb.st_mode) ? 0 : EINVAL;
    if (err == 0)
        return fd;
    close(fd);
    // close may change errno, so the reason kept in err is put back after it.
    errno = err;
    return -1;
}

bool read_to_end(int fd, std::string &out, size_t max_bytes)
{
    char buf[65536];
    while (out.size() < max_bytes) {
        // Asks for no more than the room left, so out stops at max_bytes.
        ssize_t n = read(fd, buf, std::min(sizeof buf, max_bytes - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
}

} // namespace pelk
