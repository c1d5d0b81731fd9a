// What the disk reader's tests share: the fields of a disk a test checks,
// and a parser's table of a text.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "sources/proc_disk.h"

namespace pelk::test {

// The fields a test checks, in record order.
struct want_disk {
    const char *name;
    uint64_t reads, rmerge, rkb, rmsec, writes, wmerge, wkb, wmsec, xfers, bsize, time, inflight;
    uint32_t partition;
};

inline void expect_disk(const dsk_stat &d, const want_disk &w)
{
    SCOPED_TRACE(w.name);
    EXPECT_STREQ(d.dk_name, w.name);
    EXPECT_EQ(d.dk_reads, w.reads);
    EXPECT_EQ(d.dk_rmerge, w.rmerge);
    EXPECT_EQ(d.dk_rkb, w.rkb);
    EXPECT_EQ(d.dk_rmsec, w.rmsec);
    EXPECT_EQ(d.dk_writes, w.writes);
    EXPECT_EQ(d.dk_wmerge, w.wmerge);
    EXPECT_EQ(d.dk_wkb, w.wkb);
    EXPECT_EQ(d.dk_wmsec, w.wmsec);
    EXPECT_EQ(d.dk_xfers, w.xfers);
    EXPECT_EQ(d.dk_bsize, w.bsize);
    EXPECT_EQ(d.dk_time, w.time);
    EXPECT_EQ(d.dk_inflight, w.inflight);
    EXPECT_EQ(d.dk_partition, w.partition);
}

// The table a parser makes of text, with the lines it refused in *issue.
inline disk_table parse(disk_issue (*parser)(const proc_file &, int, disk_table &), const std::string &text,
                        int cap = 0, disk_issue *issue = nullptr)
{
    proc_file f;
    proc_set_text(f, text.data(), text.size());
    disk_table t;
    disk_issue i = parser(f, cap, t);
    if (issue)
        *issue = i;
    return t;
}

} // namespace pelk::test
