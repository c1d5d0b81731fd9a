#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sources/jfs.h"
#include "support/fuse.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::vector<jfs> parse_text(const std::string &text)
{
    proc_file f;
    proc_set_text(f, text.data(), text.size());
    std::vector<jfs> table;
    jfs_parse(f, table);
    return table;
}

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

jfs entry(const std::string &name, const std::string &type = "test")
{
    return jfs{name, "testdev", type};
}

// Waits until pred holds, at most seconds.
template <typename Pred>
bool eventually(Pred pred, double seconds = 10)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double seconds_of(const std::function<void()> &f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

TEST(jfs_table, parses_mount_table_lines)
{
    struct {
        const char *what;
        std::string text;
        std::vector<jfs> want;
    } cases[] = {
        {"plain", "/dev/vda / ext4 rw,relatime 0 0\n", {{"/", "/dev/vda", "ext4"}}},
        {"escaped blank, tab, line end and backslash",
         "//srv/a\\040share /mnt/my\\040disk\\011x cifs rw 0 0\n/dev/sdb1 /mnt/a\\012b\\134c ext4 rw 0 0\n",
         {{"/mnt/my disk\tx", "//srv/a share", "cifs"}, {"/mnt/a\nb\\c", "/dev/sdb1", "ext4"}}},
        {"a backslash that starts no escape stays", "dev /mnt/a\\9b\\04 ext4 rw 0 0\n",
         {{"/mnt/a\\9b\\04", "dev", "ext4"}}},
        {"an escaped NUL stays as written", "dev /mnt/\\000x ext4 rw 0 0\n", {{"/mnt/\\000x", "dev", "ext4"}}},
        {"type kept to 8 characters", "binfmt_misc /proc/sys/fs/binfmt_misc binfmt_misc rw 0 0\n",
         {{"/proc/sys/fs/binfmt_misc", "binfmt_misc", "binfmt_m"}}},
        {"comments, blank and short lines skipped", "# mounted by hand\n\n   \nnone /only-two\nproc /proc proc\n",
         {{"/proc", "proc", "proc"}}},
        {"tabs and runs of blanks separate fields", "tmpfs\t /run \t\ttmpfs rw 0 0\n", {{"/run", "tmpfs", "tmpfs"}}},
        {"a last line without line end counts", "proc /proc proc rw 0 0\nsysfs /sys sysfs rw",
         {{"/proc", "proc", "proc"}, {"/sys", "sysfs", "sysfs"}}},
        {"long names kept whole",
         std::string(300, 'd') + " /" + std::string(200, 'm') + " ext4 rw 0 0\n",
         {{"/" + std::string(200, 'm'), std::string(300, 'd'), "ext4"}}},
        {"empty text", "", {}},
    };
    for (const auto &c : cases) {
        std::vector<jfs> got = parse_text(c.text);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].name, c.want[i].name) << c.what;
            EXPECT_EQ(got[i].device, c.want[i].device) << c.what;
            EXPECT_EQ(got[i].type, c.want[i].type) << c.what;
        }
    }
}

TEST(jfs_table, keeps_every_mount_of_a_container_host)
{
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "overlay /var/lib/containers/" + std::to_string(i) + "/merged overlay rw 0 0\n";
    std::vector<jfs> got = parse_text(text);
    ASSERT_EQ(got.size(), 5000u);
    EXPECT_EQ(got[4999].name, "/var/lib/containers/4999/merged");
}

TEST(jfs_table, falls_back_to_the_kernel_lists_under_the_root)
{
    struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string from;       // the file read, relative to the root ("" none)
        size_t entries;
    } cases[] = {
        {"etc/mtab first",
         {{"etc/mtab", "a /a ext4 rw 0 0\n"}, {"proc/self/mounts", "b /b ext4 rw 0 0\nc /c ext4 rw 0 0\n"}},
         "/etc/mtab",
         1},
        {"no etc/mtab: proc/self/mounts",
         {{"proc/self/mounts", "b /b ext4 rw 0 0\nc /c ext4 rw 0 0\n"}, {"proc/mounts", "d /d ext4 rw 0 0\n"}},
         "/proc/self/mounts",
         2},
        {"then proc/mounts", {{"proc/mounts", "d /d ext4 rw 0 0\n"}}, "/proc/mounts", 1},
        {"an etc/mtab that is a directory is passed over",
         {{"etc/mtab/x", ""}, {"proc/mounts", "d /d ext4 rw 0 0\n"}},
         "/proc/mounts",
         1},
        {"none: no entries", {}, "", 0},
    };
    for (const auto &c : cases) {
        temp_dir root;
        for (const auto &[name, text] : c.files) {
            std::string path = root.file(name);
            std::string cmd = path.substr(0, path.rfind('/'));
            std::filesystem::create_directories(cmd);
            write_file(path, text);
        }
        sources src;
        proc_init(src, root.path);
        jfs_reader rd;
        jfs_load(src, rd, 1);
        EXPECT_TRUE(rd.read) << c.what;
        EXPECT_EQ(rd.table.size(), c.entries) << c.what;
        if (c.from.empty()) {
            EXPECT_EQ(rd.table_file, "") << c.what;
            EXPECT_NE(std::string(src.errorstr).find("mount table"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(rd.table_file, root.path + c.from) << c.what;
        }
        // Read once: a later load does not read the table again.
        if (!std::filesystem::is_directory(root.file("etc/mtab")))
            write_file(root.file("etc/mtab"), "x /x ext4 rw 0 0\ny /y ext4 rw 0 0\nz /z ext4 rw 0 0\n");
        jfs_load(src, rd, 0);
        jfs_load(src, rd, 1);
        EXPECT_EQ(rd.table.size(), c.entries) << c.what;
    }
}

// The machine's list of mounts says what is mounted, and which mount points
// can be asked without a helper: only those reached through local
// filesystems (memory, and local disks without quotas) all the way.
TEST(jfs_table, mount_set_knows_what_is_mounted_and_what_is_local)
{
    mount_set m;
    proc_set_text(m.mounts, "", 0);
    std::string text = "proc /proc proc rw 0 0\n"
                       "/dev/vda / ext4 rw,relatime 0 0\n"
                       "tmpfs /run tmpfs rw 0 0\n"
                       "srv:/x /mnt/nfs nfs4 rw,hard 0 0\n"
                       "/dev/sdb /mnt/nfs/disk ext4 rw 0 0\n"
                       "/dev/sdc /data xfs rw,prjquota 0 0\n"
                       "/dev/sdd /boot/efi vfat rw 0 0\n"
                       "pelk /mnt/fuse fuse.pelktest rw 0 0\n"
                       "tmpfs /mnt/over tmpfs rw 0 0\n"
                       "me@host: /mnt/over fuse.sshfs rw 0 0\n"
                       "/dev/sde /media/my\\040disk ext4 rw 0 0\n"
                       "systemd-1 /auto autofs rw 0 0\n"
                       "/dev/sdf /auto/x ext4 rw 0 0\n"
                       "short line\n";
    proc_set_text(m.mounts, text.data(), text.size());
    mount_set_parse(m.mounts, m.points);
    m.known = true;
    struct {
        const char *path;
        bool mounted, local;
    } cases[] = {
        {"/", true, true},
        {"/run", true, true},
        {"/proc", true, true},
        {"/mnt/nfs", true, false},
        {"/mnt/nfs/disk", true, false},   // the way passes through the share
        {"/data", true, false},           // quotas may be read from the disk
        {"/boot/efi", true, false},
        {"/mnt/fuse", true, false},
        {"/mnt/over", true, false},       // a FUSE mount over a memory one
        {"/media/my disk", true, true},
        {"/auto/x", true, false},         // the way passes through an automount point
        {"/mnt", false, false},
        {"/run/user", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mount_set_has(m, c.path), c.mounted) << c.path;
        EXPECT_EQ(mount_set_local(m, c.path), c.local) << c.path;
    }
    // Without the list every path is a candidate, and none is local.
    m.known = false;
    EXPECT_TRUE(mount_set_has(m, "/mnt"));
    EXPECT_FALSE(mount_set_local(m, "/"));
}

TEST(jfs_table, fixture_root_replays_its_own_table)
{
    sources src;
    proc_init(src, fixture_root("sysstat-root1"));
    jfs_reader rd;
    jfs_load(src, rd, 1);
    ASSERT_GT(rd.table.size(), 5u);
    EXPECT_EQ(rd.table[0].name, "/sys");
    EXPECT_EQ(rd.table[0].type, "sysfs");
    // Mount points are looked up under the root too: the fixture has no
    // /run directory, so that entry is not mounted there.
    std::vector<jfs_space> space;
    jfs_query(src, rd, space);
    ASSERT_EQ(space.size(), rd.table.size());
    int runs = 0;
    for (size_t i = 0; i < rd.table.size(); i++) {
        if (rd.table[i].name == "/run") {
            EXPECT_EQ(space[i].status, jfs_status::not_mounted);
            runs++;
        }
    }
    EXPECT_EQ(runs, 1);
}

TEST(jfs_space, sizes_come_from_the_fragment_size)
{
    struct statfs fs {};
    fs.f_bsize = 4096;
    fs.f_frsize = 1024;
    fs.f_blocks = 512;
    fs.f_bfree = 128;
    jfs_space s = jfs_space_of(fs);
    EXPECT_EQ(s.status, jfs_status::answered);
    EXPECT_EQ(s.f_frsize, 1024u);
    EXPECT_EQ(s.f_blocks, 512u);
    EXPECT_EQ(s.f_bfree, 128u);
    fs.f_frsize = 0;   // a filesystem that leaves it out: the block size serves
    EXPECT_EQ(jfs_space_of(fs).f_frsize, 4096u);
}

TEST(jfs_query, answers_real_mount_points_and_missing_ones)
{
    PELK_NEED_PRIVATE_MOUNTS();
    temp_dir dir;
    test_tmpfs tmp(dir.path, "size=2m");
    ASSERT_TRUE(tmp.mounted);
    table_reader t({entry(dir.path, "tmpfs"), entry("/"), entry("/no/such/mount/point")});
    std::vector<jfs_space> space;
    jfs_query(t.src, t.rd, space);
    ASSERT_EQ(space.size(), 3u);

    struct statvfs sv {};
    ASSERT_EQ(statvfs(dir.path.c_str(), &sv), 0);
    EXPECT_EQ(space[0].status, jfs_status::answered);
    EXPECT_EQ(space[0].f_blocks * space[0].f_frsize, 2u * 1024 * 1024);
    EXPECT_EQ(space[0].f_blocks, sv.f_blocks);
    EXPECT_EQ(space[1].status, jfs_status::answered);
    EXPECT_EQ(space[2].status, jfs_status::not_mounted);
}

TEST(jfs_query, block_sizes_of_a_filesystem_made_for_the_test)
{
    PELK_NEED_TEST_FUSE();
    struct {
        const char *bsize, *frsize;
        uint64_t want_frsize;
    } cases[] = {
        {"1024", "1024", 1024},
        {"65536", "65536", 65536},
        {"65536", "4096", 4096},   // sizes count fragments, not the preferred block size
    };
    for (const auto &c : cases) {
        test_fuse fs({"--bsize", c.bsize, "--frsize", c.frsize, "--blocks", "512", "--bfree", "128"});
        ASSERT_TRUE(fs.ready);
        table_reader t({entry(fs.mountpoint, "fuse.pel")});
        std::vector<jfs_space> space;
        jfs_query(t.src, t.rd, space);
        ASSERT_EQ(space.size(), 1u);
        EXPECT_EQ(space[0].status, jfs_status::answered) << c.bsize;
        EXPECT_EQ(space[0].f_frsize, c.want_frsize) << c.bsize;
        EXPECT_EQ(space[0].f_blocks, 512u);
        EXPECT_EQ(space[0].f_bfree, 128u);
    }
}

// Whether a mount point is mounted follows the machine's mounts from one
// interval to the next: unmounted it reads not_mounted, mounted again it
// answers again.
TEST(jfs_query, follows_mounts_and_unmounts)
{
    PELK_NEED_PRIVATE_MOUNTS();
    temp_dir dir;
    test_tmpfs outer(dir.path, "size=2m");
    ASSERT_TRUE(outer.mounted);
    std::string inner_dir = dir.file("inner");
    table_reader t({entry(dir.path, "tmpfs"), entry(inner_dir, "tmpfs")});
    std::vector<jfs_space> space;
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::answered);
    EXPECT_EQ(space[1].status, jfs_status::not_mounted);

    std::filesystem::create_directory(inner_dir);
    {
        test_tmpfs inner(inner_dir, "size=1m");
        ASSERT_TRUE(inner.mounted);
        jfs_query(t.src, t.rd, space);
        EXPECT_EQ(space[1].status, jfs_status::answered);
        EXPECT_EQ(space[1].f_blocks * space[1].f_frsize, 1024u * 1024);
        // A directory beneath is not a mount point: it never reports the
        // filesystem it lies on.
        jfs_query(t.src, t.rd, space);
        EXPECT_EQ(space[0].f_blocks * space[0].f_frsize, 2u * 1024 * 1024);
    }
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::answered);
    EXPECT_EQ(space[1].status, jfs_status::not_mounted);
    outer.unmount();
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::not_mounted);
}

// A query is one statfs of the mount point: a filesystem whose open or
// lookup would never answer gives its space, each interval asks it exactly
// once (also when it is listed twice), and an entry whose space nothing
// shows is never asked.
TEST(jfs_query, one_space_query_per_mount_and_interval)
{
    PELK_NEED_TEST_FUSE();
    for (const char *hang : {"open", "stat"}) {
        SCOPED_TRACE(hang);
        temp_dir dir;
        test_fuse fs({"--hang", hang, "--count", dir.file("asked"), "--blocks", "100", "--bfree", "40"});
        test_fuse unshown({"--count", dir.file("unshown")});
        ASSERT_TRUE(fs.ready && unshown.ready);
        table_reader t({entry(fs.mountpoint), entry(fs.mountpoint), entry(unshown.mountpoint)});
        t.rd.wanted = {1, 1, 0};
        std::vector<jfs_space> space;
        for (int round = 1; round <= 4; round++) {
            jfs_query(t.src, t.rd, space);
            ASSERT_EQ(space.size(), 3u);
            EXPECT_EQ(space[0].status, jfs_status::answered) << round;
            EXPECT_EQ(space[0].f_blocks, 100u);
            EXPECT_EQ(space[1].status, jfs_status::answered) << round;
            EXPECT_EQ(space[1].f_bfree, 40u);
            EXPECT_EQ(space[2].status, jfs_status::mounted) << round;
            EXPECT_EQ(read_file(dir.file("asked")), std::to_string(round) + "\n");
        }
        EXPECT_EQ(read_file(dir.file("unshown")), "");
        EXPECT_EQ(jfs_helper_count(t.rd).alive, 1);
    }
}

// A filesystem that never answers holds one helper and one descriptor at
// most, the interval waits only its deadline (and only once), the other
// mount points keep answering, and once the filesystem goes away its helper
// ends and the mount point is asked again.
TEST(jfs_query, a_filesystem_that_never_answers_never_holds_the_interval)
{
    PELK_NEED_TEST_FUSE();
    // A daemon that takes the request and never answers it, and one that
    // takes no request at all.
    for (const char *hang : {"statfs", "all"}) {
        SCOPED_TRACE(hang);
        test_fuse dead({"--hang", hang});
        ASSERT_TRUE(dead.ready);
        test_fuse alive({"--blocks", "100", "--bfree", "50"});
        ASSERT_TRUE(alive.ready);
        int fds_before = open_descriptors();
        {
            table_reader t({entry(dead.mountpoint, "fuse.pel"), entry(alive.mountpoint, "fuse.pel"), entry("/")});
            std::vector<jfs_space> space;
            // The first interval waits its deadline for the dead one, no more.
            double first = seconds_of([&] { jfs_query(t.src, t.rd, space); });
            EXPECT_LT(first, 4.0);
            EXPECT_EQ(space[0].status, jfs_status::not_responding);
            EXPECT_EQ(space[1].status, jfs_status::answered);
            EXPECT_EQ(space[1].f_blocks, 100u);
            EXPECT_EQ(space[2].status, jfs_status::answered);

            for (int round = 0; round < 6; round++) {
                double took = seconds_of([&] { jfs_query(t.src, t.rd, space); });
                // The dead one is not asked again while its query hangs, so
                // the interval does not wait for it.
                EXPECT_LT(took, 1.0) << round;   // half the deadline
                EXPECT_EQ(space[0].status, jfs_status::not_responding);
                EXPECT_EQ(space[1].status, jfs_status::answered);
                EXPECT_EQ(space[2].status, jfs_status::answered);
                jfs_helpers h = jfs_helper_count(t.rd);
                EXPECT_LE(h.alive, 2) << round;
                EXPECT_EQ(h.given_up, 1) << round;
                // One socket per helper: the working one and the one left to the dead filesystem.
                EXPECT_LE(open_descriptors(), fds_before + 2) << round;
            }

            // The filesystem ends: its hung query fails and that helper
            // comes back; the mount point is asked again (it is no longer
            // mounted) and one idle helper is enough.
            dead.stop();
            EXPECT_TRUE(eventually([&] { return jfs_helper_count(t.rd).given_up == 0; }));
            jfs_query(t.src, t.rd, space);
            EXPECT_EQ(space[0].status, jfs_status::not_mounted);
            EXPECT_EQ(space[1].status, jfs_status::answered);
            EXPECT_TRUE(eventually([&] { return jfs_helper_count(t.rd).alive == 1; }));
            jfs_load(t.src, t.rd, 0);
            EXPECT_TRUE(eventually([&] { return jfs_helper_count(t.rd).alive == 0; }));
        }
        EXPECT_EQ(open_descriptors(), fds_before);
    }
}

TEST(jfs_query, many_dead_filesystems_hold_one_helper_each)
{
    PELK_NEED_TEST_FUSE();
    std::vector<std::unique_ptr<test_fuse>> dead;
    std::vector<jfs> table;
    for (int i = 0; i < 3; i++) {
        dead.push_back(std::make_unique<test_fuse>(std::vector<std::string>{"--hang", "statfs"}));
        ASSERT_TRUE(dead.back()->ready);
        table.push_back(entry(dead.back()->mountpoint));
    }
    table.push_back(entry("/"));
    table_reader t(table, 3.0);
    std::vector<jfs_space> space;
    // Each stall costs its stall time until every dead one has its helper;
    // from then on the interval is quick.
    for (int round = 0; round < 4; round++)
        jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[3].status, jfs_status::answered);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(space[static_cast<size_t>(i)].status, jfs_status::not_responding);
    jfs_helpers h = jfs_helper_count(t.rd);
    EXPECT_EQ(h.given_up, 3);
    EXPECT_LE(h.alive, 4);
    for (auto &d : dead)
        d->stop();
    EXPECT_TRUE(eventually([&] { return jfs_helper_count(t.rd).given_up == 0; }));
}

// A helper left to one dead filesystem does not go on to the next mount
// points of its batch once that filesystem answers: they went to another
// helper, and a second dead one there is asked once, not twice.
TEST(jfs_query, a_helper_given_up_does_not_ask_its_batch_again)
{
    PELK_NEED_TEST_FUSE();
    temp_dir dir;
    test_fuse first({"--hang", "statfs", "--count", dir.file("first")});
    test_fuse second({"--hang", "statfs", "--count", dir.file("second")});
    ASSERT_TRUE(first.ready && second.ready);
    table_reader t({entry(first.mountpoint), entry(second.mountpoint), entry("/")}, 3.0);
    std::vector<jfs_space> space;
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[2].status, jfs_status::answered);
    EXPECT_EQ(jfs_helper_count(t.rd).given_up, 2);

    first.stop();   // its query fails now; the second stays dead
    EXPECT_TRUE(eventually([&] { return jfs_helper_count(t.rd).given_up == 1; }));
    for (int round = 0; round < 3; round++)
        jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[1].status, jfs_status::not_responding);
    EXPECT_EQ(space[2].status, jfs_status::answered);
    // A helper that wrongly went on would reach the filesystem within this
    // deadline (the test passes the same way on a slow machine; it could
    // only miss the fault there).
    EXPECT_FALSE(eventually([&] { return read_file(dir.file("second")) != "1\n"; }, 0.5))
        << read_file(dir.file("second"));
}

// Switching the area off ends every helper: at once where the filesystem
// has not taken the request (the wait in the kernel's queue ends on SIGKILL),
// and where it has taken it and never answers, as soon as it answers or ends
// (the helper has SIGKILL pending, and its mount point is not asked again
// before it has ended).
TEST(jfs_query, helpers_end_with_the_area)
{
    PELK_NEED_TEST_FUSE();
    for (const char *hang : {"all", "statfs"}) {
        SCOPED_TRACE(hang);
        // The dead one is asked first (mount points are asked in the order
        // of their names), so a second helper answers the live one.
        temp_dir dir;
        std::filesystem::create_directory(dir.file("a-dead"));
        std::filesystem::create_directory(dir.file("b-alive"));
        test_fuse dead({"--hang", hang}, dir.file("a-dead"));
        test_fuse alive({}, dir.file("b-alive"));
        ASSERT_TRUE(dead.ready && alive.ready);
        table_reader t({entry(dead.mountpoint), entry(alive.mountpoint)}, 2.0, 0.25);
        std::vector<jfs_space> space;
        jfs_query(t.src, t.rd, space);
        EXPECT_EQ(space[0].status, jfs_status::not_responding);
        EXPECT_EQ(space[1].status, jfs_status::answered);
        EXPECT_EQ(jfs_helper_count(t.rd).alive, 2);

        jfs_load(t.src, t.rd, 0);
        std::vector<pid_t> left;
        for (pid_t pid : children_of(getpid()))
            if (pid != dead.pid && pid != alive.pid)
                left.push_back(pid);
        if (std::string(hang) == "all") {
            EXPECT_EQ(jfs_helper_count(t.rd).alive, 0);
            EXPECT_TRUE(left.empty());
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(kill_pending(left[0]));
        EXPECT_EQ(jfs_helper_count(t.rd).alive, 1);
        // Back on: the dead mount point is not asked again while that
        // helper waits, so no second one is left there.
        jfs_load(t.src, t.rd, 1);
        jfs_query(t.src, t.rd, space);
        EXPECT_EQ(space[0].status, jfs_status::not_responding);
        EXPECT_EQ(space[1].status, jfs_status::answered);
        EXPECT_EQ(jfs_helper_count(t.rd).given_up, 0);
        EXPECT_EQ(jfs_helper_count(t.rd).alive, 2);
        dead.stop();
        EXPECT_TRUE(eventually([&] { return jfs_helper_count(t.rd).alive == 1; }));
    }
}

// A helper killed from outside while it waits on a dead filesystem is
// collected, and the mount point is asked again by another.
TEST(jfs_query, a_helper_killed_from_outside_is_replaced)
{
    PELK_NEED_TEST_FUSE();
    test_fuse dead({"--hang", "all"});
    ASSERT_TRUE(dead.ready);
    table_reader t({entry(dead.mountpoint)}, 1.0, 0.25);
    auto helpers = [&] {
        std::vector<pid_t> out;
        for (pid_t pid : children_of(getpid()))
            if (pid != dead.pid)
                out.push_back(pid);
        return out;
    };
    std::vector<jfs_space> space;
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::not_responding);
    std::vector<pid_t> first = helpers();
    ASSERT_EQ(first.size(), 1u);
    kill(first[0], SIGKILL);
    ASSERT_TRUE(eventually([&] { return helpers().empty(); }));
    jfs_query(t.src, t.rd, space);
    EXPECT_EQ(space[0].status, jfs_status::not_responding);
    std::vector<pid_t> second = helpers();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(jfs_helper_count(t.rd).alive, 1);
}
