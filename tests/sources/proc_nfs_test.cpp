#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "sources/proc_nfs.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

nfs_stat read_root(const std::string &root, sources *out = nullptr)
{
    sources src;
    proc_init(src, root);
    nfs_stat nfs;
    proc_nfs(src, nfs);
    if (out)
        *out = src;
    return nfs;
}

std::vector<uint64_t> v(const uint64_t *a, int n)
{
    return std::vector<uint64_t>(a, a + n);
}

// first, first+1, ... n of them.
std::vector<uint64_t> run_from(uint64_t first, int n)
{
    std::vector<uint64_t> out(n);
    std::iota(out.begin(), out.end(), first);
    return out;
}

std::vector<uint64_t> zeros(int n)
{
    return std::vector<uint64_t>(n, 0);
}

} // namespace

// The fixture roots: the usual layout, synthetic counts with more numbers
// than operations, a server with no procN lines at all, and the layout of
// modern kernels (reordered client, server without proc2).
TEST(proc_nfs, real_files_each_line_found_by_its_label)
{
    nfs_stat ne = read_root(fixture_root("node_exporter-fixtures"));
    EXPECT_TRUE(ne.client_ok && ne.server_ok);
    EXPECT_EQ(v(ne.v2c, 18), (std::vector<uint64_t>{16, 57, 74, 52, 71, 73, 45, 86, 0, 52, 83, 61, 17, 53, 50, 23,
                                                     70, 82}));
    EXPECT_EQ(ne.v3c[1], 1061909262u);
    EXPECT_EQ(ne.v3c[21], 23729u);
    EXPECT_EQ(v(ne.v2s, 18), (std::vector<uint64_t>{2, 69, 0, 0, 4410, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99, 2}));
    EXPECT_EQ(v(ne.v3s, 22), (std::vector<uint64_t>{2, 112, 0, 2719, 111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 27, 216,
                                                    0, 2, 1, 0}));

    // "proc2 19 1 2 ... 19", "proc3 23 11 22 ...": the extra numbers are
    // ignored; the server lines come after net, rpc, rc and fh.
    nfs_stat sy = read_root(fixture_root("sysstat-root1"));
    EXPECT_EQ(v(sy.v2c, 18), run_from(1, 18));
    EXPECT_EQ(v(sy.v2s, 18), run_from(1, 18));
    EXPECT_EQ(sy.v3c[0], 11u);
    EXPECT_EQ(sy.v3c[21], 22u);
    EXPECT_EQ(v(sy.v3s, 22), v(sy.v3c, 22));

    // No procN lines in the server file: both server arrays 0.
    nfs_stat go = read_root(fixture_root("goprocinfo"));
    EXPECT_TRUE(go.server_ok);
    EXPECT_EQ(v(go.v2s, 18), zeros(18));
    EXPECT_EQ(v(go.v3s, 22), zeros(22));

    nfs_stat re = read_root(fixture_path("roots-extra/nfs-reordered"));
    EXPECT_EQ(v(re.v2c, 18), run_from(201, 18));
    std::vector<uint64_t> v3 = run_from(100, 22);
    v3[0] = 1;
    EXPECT_EQ(v(re.v3c, 22), v3);
    EXPECT_EQ(v(re.v2s, 18), zeros(18));   // no proc2 line: not version 3 counts taken for version 2
    EXPECT_EQ(re.v3s[0], 2u);
    EXPECT_EQ(re.v3s[1], 3000000000u);
    EXPECT_EQ(re.v3s[21], 23u);
}

TEST(proc_nfs, one_line_fills_its_operations_and_no_more)
{
    struct {
        const char *what;
        const char *text;
        std::vector<uint64_t> v2;
    } cases[] = {
        {"eighteen", "proc2 18 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n", run_from(1, 18)},
        {"short line: the rest 0", "proc2 18 5 6 7\n", {5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"garbage stops the line", "proc2 18 5 x 7\n", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"label only", "proc2\n", zeros(18)},
        {"a longer label is another line", "proc22 18 1 2 3\n", zeros(18)},
        {"no newline at the end", "rpc 1 2 3\nproc2 18 9", {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative", "proc2 18 -4 5\n", zeros(18)},
        {"beyond 32 bits", "proc2 18 4294967296 2147483648\n",
         {4294967296u, 2147483648u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty file", "", zeros(18)},
    };
    for (const auto &c : cases) {
        proc_file f;
        std::string text = c.text;
        proc_set_text(f, text.data(), text.size());
        uint64_t ops[18];
        std::fill(std::begin(ops), std::end(ops), 77);   // nothing of an earlier reading survives
        nfs_line(f, "proc2", ops, 18);
        EXPECT_EQ(v(ops, 18), c.v2) << c.what;
    }

    // 25 numbers on a version 3 line fill the 22 entries.
    proc_file f;
    std::string text = "proc3 22 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25\n";
    proc_set_text(f, text.data(), text.size());
    uint64_t ops[23] = {};
    ops[22] = 99;
    nfs_line(f, "proc3", ops, 22);
    EXPECT_EQ(v(ops, 22), run_from(1, 22));
    EXPECT_EQ(ops[22], 99u);
}

// A missing client or server file (no NFS support): its half is 0 and marked
// unread; the reader adds no message of its own.
TEST(proc_nfs, a_missing_file_leaves_its_half_zero_and_unread)
{
    temp_dir root;
    write_file(root.file("proc/net/rpc/nfs"), "proc2 18 1 2 3\n");
    sources src;
    nfs_stat nfs = read_root(root.path, &src);
    EXPECT_TRUE(nfs.client_ok);
    EXPECT_FALSE(nfs.server_ok);
    EXPECT_EQ(nfs.v2c[2], 3u);
    EXPECT_EQ(v(nfs.v2s, 18), zeros(18));
    EXPECT_EQ(std::string(src.errorstr), "failed to open file " + root.path + "/proc/net/rpc/nfsd");
}
