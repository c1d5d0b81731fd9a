// What the filesystem reader's tests share: a reader over a table written
// for the test, entries of it, and the time a call takes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sources/jfs.h"

namespace pelk::test {

// A reader over a mount table written for the test, with mount points
// looked up under the root "" (the host's own paths).
struct table_reader {
    sources src;
    jfs_reader rd;
    // A stall time well above what a healthy query takes on a loaded machine.
    explicit table_reader(const std::vector<jfs> &entries, double deadline = 2.0, double stall = 0.5)
    {
        proc_init(src, "");
        rd.table = entries;
        rd.read = true;
        rd.deadline = deadline;
        rd.stall = stall;
    }
};

inline jfs entry(const std::string &name, const std::string &type = "test")
{
    return jfs{name, "testdev", type};
}

inline double seconds_of(const std::function<void()> &f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace pelk::test
