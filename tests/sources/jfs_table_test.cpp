/*
 * Checks how mount table text becomes entries, and how a list of mounts answers questions about
 * single paths. The text comes from strings set into a proc_file, so no table on disk is read. The
 * first two tests go through one helper that parses into a fresh table. The last one fills a
 * mount_set step by step: the text is set, parsed into points, and then the known flag is raised,
 * since the lookups answer differently while it is down.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sources/jfs_table.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::vector<jfs> parse_text(const std::string &text)
{
    // The proc_file and the table are new on each call, so no case can see lines left by an
    // earlier one.
    proc_file f;
    proc_set_text(f, text.data(), text.size());
    std::vector<jfs> table;
    jfs_parse(f, table);
    return table;
}

} // namespace

TEST(jfs_table, parses_mount_table_lines)
{
    // A wanted entry gives the mount point first, then device and type, while a line of text
    // starts with the device. The doubled backslashes put one into the text, followed by three
    // octal digits: \040 is 32, a blank, and \134 is 92, a backslash. In the case without escapes,
    // 9 is no octal digit and \04 is one digit short, so both stay.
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
        // The sizes must match before the loop below uses one index for both lists. A mismatch
        // ends the whole test, so later cases do not run.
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
    // The last index shows that the end of the list is kept and that entries stay in the order of
    // the text.
    EXPECT_EQ(got[4999].name, "/var/lib/containers/4999/merged");
}

// The machine's list of mounts says what is mounted, and which mount points
// can be asked without a helper: only those reached through local
// filesystems (memory, and local disks without quotas) all the way.
TEST(jfs_table, mount_set_knows_what_is_mounted_and_what_is_local)
{
    mount_set m;
    proc_set_text(m.mounts, "", 0);
    // The order of lines matters here. /proc comes before the root it lies under and must still
    // count as local, and /mnt/over is listed twice, where the later mount is the one that
    // decides.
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
    // /run/user lies on a local filesystem but is no mount point itself, so both answers are
    // false: being beneath a mount is not enough.
    for (const auto &c : cases) {
        EXPECT_EQ(mount_set_has(m, c.path), c.mounted) << c.path;
        EXPECT_EQ(mount_set_local(m, c.path), c.local) << c.path;
    }
    // Without the list every path is a candidate, and none is local.
    m.known = false;
    // Both answers are the reverse of those in the table above, though points still holds the
    // parsed mounts. The flag alone decides.
    EXPECT_TRUE(mount_set_has(m, "/mnt"));
    EXPECT_FALSE(mount_set_local(m, "/"));
}
