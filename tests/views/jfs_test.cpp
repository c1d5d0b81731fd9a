#include <algorithm>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "areas.h"
#include "support/fuse.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/terminal.h"
#include "views/jfs.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// An answer; the blocks an unprivileged user may take are the free ones
// unless bavail says otherwise.
jfs_space answered(uint64_t blocks, uint64_t bfree, uint64_t frsize = 4096, int64_t bavail = -1)
{
    return jfs_space{jfs_status::answered, blocks, bfree, bavail < 0 ? bfree : static_cast<uint64_t>(bavail), frsize};
}

jfs_space with_status(jfs_status st)
{
    return jfs_space{st, 0, 0, 0, 0};
}

std::string lines_of(const capture_file &fp)
{
    return std::string(pending(fp));
}

// A root of its own for a whole run: etc/mtab listing the given entries and
// a directory for each mount point under it.
struct mount_root {
    temp_dir root;
    explicit mount_root(const std::string &mtab)
    {
        std::filesystem::create_directories(root.file("etc"));
        write_file(root.file("etc/mtab"), mtab);
        // The CPU count and counters of a small machine, for the rest of the run.
        std::filesystem::create_directories(root.file("proc"));
        write_file(root.file("proc/stat"), "cpu  100 0 100 800 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0\n");
    }
    std::string dir(const std::string &name)
    {
        std::filesystem::create_directories(root.path + name);
        return root.path + name;
    }
};

} // namespace

TEST(jfs_view, rows_of_each_kind_of_answer)
{
    struct {
        const char *what;
        std::string name;
        jfs_space space;
        jfs_row_kind kind;
        bool measured;
        double size_mb, free_mb, pct;
    } cases[] = {
        {"512 blocks of 4 KB, 128 free", "/data", answered(512, 128), jfs_row_kind::figures, true, 2.0, 0.5, 75.0},
        {"1 KB blocks are not counted as 4 KB", "/data", answered(512, 128, 1024), jfs_row_kind::figures, true, 0.5,
         0.125, 75.0},
        {"64 KB blocks are not counted as 4 KB", "/data", answered(512, 128, 65536), jfs_row_kind::figures, true, 32.0,
         8.0, 75.0},
        {"beyond 32 bits of blocks", "/big", answered(4000000000ULL, 1000000000ULL, 65536), jfs_row_kind::figures,
         true, 250000000.0, 62500000.0, 75.0},
        {"more free than total", "/odd", answered(100, 200), jfs_row_kind::figures, true, 100 * 4096 / 1048576.0,
         200 * 4096 / 1048576.0, 0.0},
        // The share used is df's: blocks kept for the superuser are neither
        // used nor there to take; free space is still the superuser's.
        {"300 used, 700 free of which 640 may be taken", "/", answered(1000, 700, 4096, 640), jfs_row_kind::figures,
         true, 1000 * 4096 / 1048576.0, 700 * 4096 / 1048576.0, 300.0 / 940.0 * 100.0},
        {"what is free is all kept for the superuser", "/full", answered(1000, 100, 4096, 0), jfs_row_kind::figures,
         true, 1000 * 4096 / 1048576.0, 100 * 4096 / 1048576.0, 100.0},
        {"nothing used and nothing to take", "/kept", answered(100, 100, 4096, 0), jfs_row_kind::figures, true,
         100 * 4096 / 1048576.0, 100 * 4096 / 1048576.0, 0.0},
        {"zero blocks", "/zero", answered(0, 0), jfs_row_kind::zero_blocks, false, 0, 0, 0},
        {"query failed", "/nfs", with_status(jfs_status::statfs_failed), jfs_row_kind::statfs_failed, false, 0, 0, 0},
        {"no answer in time", "/nfs", with_status(jfs_status::not_responding), jfs_row_kind::not_responding, false, 0,
         0, 0},
        {"could not be opened", "/gone", with_status(jfs_status::not_mounted), jfs_row_kind::not_mounted, false, 0, 0,
         0},
        {"never asked", "/data", with_status(jfs_status::not_asked), jfs_row_kind::not_mounted, false, 0, 0, 0},
        {"not mounted comes before the name rule", "/proc", with_status(jfs_status::not_mounted),
         jfs_row_kind::not_mounted, false, 0, 0, 0},
        {"mounted, its space not asked", "/sys/fs/cgroup", with_status(jfs_status::mounted), jfs_row_kind::not_real,
         false, 0, 0, 0},
        {"/proc", "/proc", answered(0, 0), jfs_row_kind::not_real, false, 0, 0, 0},
        {"/proc/bus/usb", "/proc/bus/usb", answered(10, 5), jfs_row_kind::not_real, true, 40 / 1024.0, 20 / 1024.0,
         50.0},
        {"/sys", "/sys", answered(0, 0), jfs_row_kind::not_real, false, 0, 0, 0},
        {"/dev", "/dev", answered(100, 100), jfs_row_kind::not_real, true, 400 / 1024.0, 400 / 1024.0, 0.0},
        {"/dev/pts", "/dev/pts", answered(0, 0), jfs_row_kind::not_real, false, 0, 0, 0},
        {"/dev/shm keeps its figures for the capture", "/dev/shm", answered(512, 128), jfs_row_kind::not_real, true,
         2.0, 0.5, 75.0},
        {"a pseudo name that does not answer", "/sys/fs/x", with_status(jfs_status::not_responding),
         jfs_row_kind::not_real, false, 0, 0, 0},
        {"a name that only begins like /proc", "/procedures", answered(512, 128), jfs_row_kind::figures, true, 2.0,
         0.5, 75.0},
    };
    for (const auto &c : cases) {
        jfs_row r = jfs_row_of(jfs{c.name, "dev", "ext4"}, c.space);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.measured, c.measured) << c.what;
        EXPECT_DOUBLE_EQ(r.size_mb, c.size_mb) << c.what;
        EXPECT_DOUBLE_EQ(r.free_mb, c.free_mb) << c.what;
        EXPECT_DOUBLE_EQ(r.pct_used, c.pct) << c.what;
    }
}

// Which entries the capture file records, and which the reader asks at all:
// those the file records or the panel shows with figures; the other pseudo
// filesystems only say what they are.
TEST(jfs_view, capture_rule_differs_from_the_panel_rule)
{
    struct {
        std::string name;
        jfs_status status;
        bool recorded;
        bool asked;
    } cases[] = {
        {"/", jfs_status::answered, true, true},
        {"/dev/shm", jfs_status::answered, true, true},   // the panel calls it not a real filesystem
        {"/dev", jfs_status::answered, true, true},
        {"/dev/pts", jfs_status::answered, false, false},
        {"/dev/ptsx", jfs_status::answered, false, false},   // a plain prefix comparison
        {"/proc", jfs_status::answered, false, false},
        {"/proc/sys/fs/binfmt_misc", jfs_status::mounted, false, false},
        {"/procedures", jfs_status::answered, false, true},  // the panel shows its figures
        {"/sys/kernel/security", jfs_status::answered, false, false},
        {"/system", jfs_status::answered, false, true},
        {"/data", jfs_status::not_mounted, false, true},
        {"/data", jfs_status::statfs_failed, true, true},    // mounted: its column reads 0.0
        {"/nfs", jfs_status::not_responding, true, true},    // a dead share keeps its column
    };
    for (const auto &c : cases) {
        jfs e{c.name, "dev", "type"};
        EXPECT_EQ(jfs_recorded(e, with_status(c.status)), c.recorded) << c.name;
        EXPECT_EQ(jfs_space_shown(e), c.asked) << c.name;
    }
}

TEST(jfs_view, header_and_lines_keep_their_columns)
{
    std::vector<jfs> table = {
        {"/", "/dev/vda", "ext4"},
        {"/proc", "proc", "proc"},
        {"/mnt/a,b", "srv", "nfs"},            // a comma must not add a field
        {"/mnt/tab\there\n", "srv", "nfs"},    // nor a control character break the line
        {"/gone", "x", "ext4"},
        {"/dev/shm", "tmpfs", "tmpfs"},
    };
    std::vector<jfs_space> start = {answered(1000, 500), answered(0, 0), answered(800, 700),
                                    with_status(jfs_status::not_responding), with_status(jfs_status::not_mounted),
                                    answered(100, 100)};
    capture_file fp;
    jfs_view view;
    jfs_write_header(fp, view, table, start, "my,host");
    EXPECT_EQ(lines_of(fp), "JFSFILE,JFS Filespace %Used my?host,/,/mnt/a?b,/mnt/tab?here?,/dev/shm\n");
    EXPECT_EQ(view.columns, (std::vector<int>{0, 2, 3, 5}));

    // Later readings: the columns stay those of the start-up table, whatever
    // the entries do since.
    struct {
        std::vector<jfs_space> space;
        const char *spreadsheet;
        const char *rrd;
    } lines[] = {
        {{answered(1000, 500), answered(0, 0), answered(800, 700), answered(8, 1), with_status(jfs_status::answered),
          answered(100, 100)},
         "JFSFILE,T0003,50.0,12.5,87.5,0.0\n",
         "rrdtool update jfsfile.rrd 1709633707:50.0:12.5:87.5:0.0\n"},
        {{answered(1000, 500), answered(0, 0), with_status(jfs_status::statfs_failed),
          with_status(jfs_status::not_responding), answered(10, 5), answered(0, 0)},
         "JFSFILE,T0003,50.0,0.0,0.0,0.0\n",
         "rrdtool update jfsfile.rrd 1709633707:50.0:U:U:U\n"},
        {{with_status(jfs_status::not_mounted), answered(0, 0), answered(800, 700), answered(8, 1),
          with_status(jfs_status::answered), answered(100, 100)},
         "JFSFILE,T0003,0.0,12.5,87.5,0.0\n",
         "rrdtool update jfsfile.rrd 1709633707:U:12.5:87.5:0.0\n"},
    };
    for (const auto &l : lines) {
        jfs_fig fig;
        jfs_figures(table, l.space, fig);
        capture_file sheet, rrd;
        jfs_write(sheet, view, fig, "T0003", 0);
        jfs_write(rrd, view, fig, "1709633707", 1);
        EXPECT_EQ(lines_of(sheet), l.spreadsheet);
        EXPECT_EQ(lines_of(rrd), l.rrd);
    }
}

TEST(jfs_view, panel_rows_on_a_real_pad)
{
    test_terminal term(60, 160);
    std::vector<jfs> table = {
        {"/", "/dev/mapper/vg_system-lv_root", "ext4"},      // 29 characters: its last 20 show
        {"/boot", "/dev/sda12345678901", "ext2"},            // 19 characters: shown whole
        {"/gone", "/dev/sdz1", "xfs"},
        {"/dev/shm", "tmpfs", "tmpfs"},
        {"/proc/bus/usb", "usbfs", "usbfs"},
        {"/nfs/home", "server:/export/home", "nfs4"},
        {"/broken", "x", "fuse.ssh"},
        {"/empty", "none", "ramfs"},
        {"/mnt/\x1b[2Jevil", "dev\x07ice", "ext4"},
    };
    std::vector<jfs_space> space = {answered(512, 128),
                                    answered(2621440, 1310720, 1024),
                                    with_status(jfs_status::not_mounted),
                                    answered(512, 512),
                                    answered(0, 0),
                                    with_status(jfs_status::not_responding),
                                    with_status(jfs_status::statfs_failed),
                                    answered(0, 0),
                                    answered(256, 0)};
    jfs_fig fig;
    jfs_figures(table, space, fig);
    WINDOW *pad = newpad(static_cast<int>(table.size()) + 4, 150);
    jfs_paint(pad, table, fig);
    EXPECT_NE(row_text(pad, 0).find(" Filesystems "), std::string::npos);
    EXPECT_EQ(row_text(pad, 1), "Filesystem            SizeMB  FreeMB %Used Type     MountPoint");
    EXPECT_EQ(row_text(pad, 2), "er/vg_system-lv_root     2.0     0.5  75.0 ext4     /");
    EXPECT_EQ(row_text(pad, 3), "/dev/sda12345678901   2560.0  1280.0  50.0 ext2     /boot");
    EXPECT_EQ(row_text(pad, 4), "/gone                                      xfs      not mounted");
    EXPECT_EQ(row_text(pad, 5), "/dev/shm                                   tmpfs    not a real filesystem");
    EXPECT_EQ(row_text(pad, 6), "/proc/bus/usb                              usbfs    not a real filesystem");
    EXPECT_EQ(row_text(pad, 7), "/nfs/home                                  nfs4     not responding");
    EXPECT_EQ(row_text(pad, 8), "/broken                                    fuse.ssh statfs failed");
    EXPECT_EQ(row_text(pad, 9), "/empty                                     ramfs    fstatfs returned zero blocks!!");
    // Control bytes of a name are shown as ^X, never sent to the terminal.
    EXPECT_EQ(row_text(pad, 10), "dev^Gice                 1.0     0.0 100.0 ext4     /mnt/^[[2Jevil");
    delwin(pad);
}

// The panel's pad holds every entry however many there are.
TEST(jfs_view, pad_grows_with_the_table)
{
    test_terminal term(60, 160);
    auto s = area_state(fixture_root("sysstat-root1"));
    s->set.interactive = 1;
    s->set.show_jfs = 1;
    for (int i = 0; i < 600; i++)
        view<jfs_view>(*s).reader.table.push_back(jfs{"/mnt/" + std::to_string(i), "dev", "ext4"});
    view<jfs_view>(*s).reader.read = true;
    step(*s, "filesystems");
    ASSERT_NE(view<jfs_view>(*s).pad, nullptr);
    EXPECT_GE(getmaxy(view<jfs_view>(*s).pad), 602);
    EXPECT_EQ(row_text(view<jfs_view>(*s).pad, 601).substr(0, 8), "/mnt/599");
}

// Sizes taken through a real query of filesystems made for the test, with
// the block sizes the old rule got wrong.
TEST(jfs_view, true_sizes_of_real_filesystems)
{
    PELK_NEED_PRIVATE_MOUNTS();
    temp_dir dir;
    std::string tmp_dir = dir.file("tmp");
    std::filesystem::create_directories(tmp_dir);
    test_tmpfs tmp(tmp_dir, "size=8m");
    ASSERT_TRUE(tmp.mounted);
    write_file(tmp_dir + "/two-mb", std::string(2 * 1024 * 1024, 'x'));

    std::vector<jfs> table = {{tmp_dir, "pelktmp", "tmpfs"}};
    std::vector<std::unique_ptr<test_fuse>> fuse;
    if (fuse_missing().empty()) {
        for (const char *bs : {"1024", "65536"}) {
            fuse.push_back(std::make_unique<test_fuse>(
                std::vector<std::string>{"--bsize", bs, "--frsize", bs, "--blocks", "512", "--bfree", "128"}));
            ASSERT_TRUE(fuse.back()->ready);
            table.push_back(jfs{fuse.back()->mountpoint, "pelktest", "fuse.pel"});
        }
    }
    sources src;
    proc_init(src, "");
    jfs_reader rd;
    rd.table = table;
    rd.read = true;
    std::vector<jfs_space> space;
    jfs_query(src, rd, space);
    jfs_fig fig;
    jfs_figures(table, space, fig);

    EXPECT_EQ(fig.rows[0].kind, jfs_row_kind::figures);
    EXPECT_DOUBLE_EQ(fig.rows[0].size_mb, 8.0);
    EXPECT_DOUBLE_EQ(fig.rows[0].free_mb, 6.0);
    EXPECT_DOUBLE_EQ(fig.rows[0].pct_used, 25.0);
    if (fuse.empty())
        return;
    EXPECT_DOUBLE_EQ(fig.rows[1].size_mb, 0.5);    // 512 blocks of 1 KB
    EXPECT_DOUBLE_EQ(fig.rows[1].free_mb, 0.125);
    EXPECT_DOUBLE_EQ(fig.rows[2].size_mb, 32.0);   // 512 blocks of 64 KB
    EXPECT_DOUBLE_EQ(fig.rows[2].free_mb, 8.0);
    EXPECT_DOUBLE_EQ(fig.rows[2].pct_used, 75.0);
}

// A whole capture run on a root of its own whose table lists a memory
// filesystem on /dev/shm, the kernel's /proc and a mount point that is not
// mounted: the header comes from the start-up table, /dev/shm is recorded
// with its figures, and a filesystem unmounted during the run keeps its
// column with 0.0.
TEST(jfs_view, capture_run_records_from_the_start_up_table)
{
    PELK_NEED_PRIVATE_MOUNTS();
    mount_root r("tmpfs /dev/shm tmpfs rw 0 0\nproc /proc proc rw 0 0\n/dev/sdq1 /data ext4 rw 0 0\n"
                 "devpts /dev/pts devpts rw 0 0\n");
    test_tmpfs shm(r.dir("/dev/shm"), "size=4m");
    ASSERT_TRUE(shm.mounted);
    test_tmpfs pts(r.dir("/dev/pts"), "size=1m");
    ASSERT_TRUE(pts.mounted);
    write_file(r.root.file("dev/shm/one-mb"), std::string(1024 * 1024, 'x'));
    r.dir("/data");   // a directory, but nothing mounted on it

    std::string text = capture_run(r.root.path, {"-s", "1", "-c", "2"});
    std::vector<std::string> header = lines_starting(text, "JFSFILE,JFS");
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0], "JFSFILE,JFS Filespace %Used myhost,/dev/shm");
    std::vector<std::string> data = lines_starting(text, "JFSFILE,T");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0], "JFSFILE,T0001,25.0");
    EXPECT_EQ(data[1], "JFSFILE,T0002,25.0");

    // Unmounted between two intervals: same columns, 0.0 (U in rrd form).
    auto s = area_state(r.root.path);
    s->set.show_jfs = 1;
    std::vector<jfs_space> space;
    jfs_load(s->rd.src, view<jfs_view>(*s).reader, 1);
    jfs_query(s->rd.src, view<jfs_view>(*s).reader, space);
    jfs_write_header(s->fp, view<jfs_view>(*s), view<jfs_view>(*s).reader.table, space, "myhost");
    step(*s, "filesystems");
    shm.unmount();
    next_interval(*s, 1);
    step(*s, "filesystems");
    EXPECT_EQ(lines_of(s->fp), "JFSFILE,JFS Filespace %Used myhost,/dev/shm\nJFSFILE,T0001,25.0\nJFSFILE,T0002,0.0\n");
}

// On this machine: the figure for / in the capture file is the used share
// df computes from statvfs over the same moment (used out of used and
// available to users: blocks kept for the superuser count as neither).
TEST(jfs_view, capture_of_this_machine_matches_statvfs)
{
    struct statvfs sv {};
    ASSERT_EQ(statvfs("/", &sv), 0);
    auto share = [](const struct statvfs &v) {
        char text[32];
        double used = static_cast<double>(v.f_blocks - v.f_bfree);
        std::snprintf(text, sizeof text, "%.1f", used / (used + static_cast<double>(v.f_bavail)) * 100.0);
        return std::string(text);
    };
    std::string before = share(sv);
    temp_dir dir;
    run_result r = run_pelk({"-F", dir.file("this.pelk"), "-s", "1", "-c", "1"}, {{"PELKDEBUG", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(statvfs("/", &sv), 0);
    std::string after = share(sv);

    std::string text = read_file(dir.file("this.pelk"));
    std::vector<std::string> header = lines_starting(text, "JFSFILE,JFS");
    std::vector<std::string> data = lines_starting(text, "JFSFILE,T0001");
    ASSERT_EQ(header.size(), 1u);
    ASSERT_EQ(data.size(), 1u);
    std::vector<std::string> names = fields(header[0]), values = fields(data[0]);
    ASSERT_EQ(names.size(), values.size());
    auto at = std::find(names.begin(), names.end(), "/");
    ASSERT_NE(at, names.end()) << header[0];
    std::string got = values[static_cast<size_t>(at - names.begin())];
    // Other work writing to the disk while the run takes its reading may
    // move the share by a step of the last digit.
    double lo = std::min(std::stod(before), std::stod(after)) - 0.1;
    double hi = std::max(std::stod(before), std::stod(after)) + 0.1;
    EXPECT_TRUE(std::stod(got) >= lo - 1e-9 && std::stod(got) <= hi + 1e-9)
        << got << " vs " << before << " / " << after;
}
