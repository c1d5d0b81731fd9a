// Reading a file whole, written once for every reader of files that are not
// kernel files kept open: release files, the configuration copy, capture
// files read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelk {

// Opens path for reading when it is a regular file: close-on-exec, never as
// the controlling terminal, and without blocking, so that a FIFO or a device
// put in its place is refused rather than waited on. -1 otherwise, with
// errno set (EINVAL for a file of another kind).
int open_regular(const std::string &path);

// Appends what fd holds to out, up to its end or until out has max_bytes,
// taking up again a read a signal cut short. False when a read fails, with
// errno set; what came before stays in out.
bool read_to_end(int fd, std::string &out, size_t max_bytes = SIZE_MAX);

} // namespace pelk
