#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "sources/proc_mem.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// The lines a reader sees: line 0 up to and including line[lines].
std::vector<std::string> cached_lines(const proc_file &f)
{
    std::vector<std::string> out;
    for (int k = 0; k <= f.lines; k++)
        out.emplace_back(line_at(f, k));
    return out;
}

// The failure text as error() keeps it (at most 69 characters).
std::string kept_error(const std::string &text)
{
    return text.substr(0, 69);
}

} // namespace

// Large real files come in whole, every line intact, and a warm entry reads
// them again into the same storage.
TEST(proc_cache, whole_file_bigger_than_first_buffer)
{
    for (const char *root : {"procfs-fixtures", "pcp-bigsys-480cpu"}) {
        SCOPED_TRACE(root);
        sources src;
        proc_init(src, fixture_root(root));
        std::string text = read_file(fixture_root(root) + "/proc/stat");
        ASSERT_GT(text.size(), 40000u);
        ASSERT_EQ(text.back(), '\n');
        std::vector<std::string> want = split_lines(text);
        want.emplace_back("");   // the empty text after the last newline

        proc_read(src, PROC_STAT);
        const proc_file &f = src.proc[PROC_STAT];
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.lines, static_cast<int>(want.size()) - 1);
        EXPECT_EQ(cached_lines(f), want);

        const char *buf = f.buf.data();
        size_t buf_size = f.buf.size();
        char *const *table = f.line.data();
        size_t table_room = f.line.capacity();
        proc_read(src, PROC_STAT);
        EXPECT_EQ(cached_lines(f), want);
        EXPECT_EQ(f.buf.data(), buf);
        EXPECT_EQ(f.buf.size(), buf_size);
        EXPECT_EQ(f.line.data(), table);
        EXPECT_EQ(f.line.capacity(), table_room);
    }
}

TEST(proc_cache, splits_text_into_lines)
{
    struct row {
        const char *what;
        std::string text;
        int lines;
        std::vector<std::string> want;   // line 0 .. line[lines]
    };
    const row rows[] = {
        {"empty file", "", 0, {""}},
        {"only a newline", "\n", 1, {"", ""}},
        {"no trailing newline", "cpu  1 2\nprocs_blocked 0", 1, {"cpu  1 2", "procs_blocked 0"}},
        {"tabs become spaces", "processor\t: 0\nmodel name\t\t: x\n", 2,
         {"processor : 0", "model name  : x", ""}},
        {"blank lines kept", "a\n\n\nb\n", 4, {"a", "", "", "b", ""}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        kernel_text k;
        k.put("cpuinfo", r.text);
        const proc_file &f = k.read(PROC_CPUINFO);
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.lines, r.lines);
        EXPECT_EQ(cached_lines(f), r.want);
    }

    // Far more lines than any fixed table would hold.
    std::string many;
    for (int i = 0; i < 1500; i++)
        many += "l" + std::to_string(i) + "\n";
    kernel_text k;
    k.put("cpuinfo", many);
    const proc_file &f = k.read(PROC_CPUINFO);
    ASSERT_EQ(f.lines, 1500);
    EXPECT_STREQ(line_at(f, 1022), "l1022");
    EXPECT_STREQ(line_at(f, 1023), "l1023");
    EXPECT_STREQ(line_at(f, 1499), "l1499");
    EXPECT_STREQ(line_at(f, 1500), "");
    EXPECT_STREQ(line_at(f, 1501), "");   // beyond the text: empty, never out of bounds
}

// The one-line version text is broken into release, compiler and build.
TEST(proc_cache, version_text_splits_into_release_compiler_and_build)
{
    struct row {
        const char *what;
        std::string text;
        std::vector<std::string> want;
    };
    const row rows[] = {
        {"usual text",
         "Linux version 2.6.18 (builder) (compiler version 4.1.2 (release 4.1.2-14)) #1 SMP Tue Jan 8 2008\n",
         {"Linux version 2.6.18 (builder)", "(compiler version 4.1.2 (release 4.1.2-14))", "#1 SMP Tue Jan 8 2008",
          ""}},
        {"only the first ') (' splits",
         "Linux version 3.0 (b@h) (gcc version 4.6 (Debian) (prerelease)) #5 SMP\n",
         {"Linux version 3.0 (b@h)", "(gcc version 4.6 (Debian) (prerelease))", "#5 SMP", ""}},
        {"build #11 loses its '#'",
         "Linux version 4.9 (b@h) (gcc 6.3) #11 SMP\n",
         {"Linux version 4.9 (b@h)", "(gcc 6.3)", "", "11 SMP", ""}},
        {"build #21 loses its '#'",
         "Linux version 4.9 (b@h) (gcc 6.3) #21 SMP\n",
         {"Linux version 4.9 (b@h)", "(gcc 6.3)", "", "21 SMP", ""}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        kernel_text k;
        k.put("version", r.text);
        EXPECT_EQ(cached_lines(k.read(PROC_VERSION)), r.want);
    }

    // A real 2.4 text, and the same text in another entry left alone.
    std::string real = read_file(fixture_root("lkml-2.4.3-smp") + "/proc/version");
    kernel_text k;
    k.put("version", real);
    k.put("cpuinfo", real);
    EXPECT_EQ(cached_lines(k.read(PROC_VERSION)),
              (std::vector<std::string>{"Linux version 2.4.3-lvm (root@ls203.hinet.hr)",
                                        "(gcc version 2.96 20000731 (Red Hat Linux 7.0))",
                                        "#6 SMP Wed Apr 4 13:44:44 CEST 2001", ""}));
    EXPECT_EQ(k.read(PROC_CPUINFO).lines, 1);

    // Nothing past the end of the text matches, even where the buffer
    // still holds an earlier, longer reading ("#51" there).
    k.put("version", "Linux version 1 (a) (b) #51 SMP\n");
    k.read(PROC_VERSION);
    k.put("version", "Linux version 1 (a) (b) #");
    EXPECT_EQ(cached_lines(k.read(PROC_VERSION)),
              (std::vector<std::string>{"Linux version 1 (a)", "(b)", "#"}));
}

// Kept open, an entry is rewound on every read and shows what the file
// holds now, growing and shrinking with it.
TEST(proc_cache, kept_open_entry_is_rewound_and_reused)
{
    kernel_text k;
    k.put("loadavg", "0.50 0.40 0.30 1/100 42\n");
    const proc_file &f = k.read(PROC_LOADAVG);
    int fd = f.fd;
    ASSERT_GE(fd, 0);
    EXPECT_STREQ(line_at(f, 0), "0.50 0.40 0.30 1/100 42");

    std::string big;
    for (int i = 0; i < 2000; i++)
        big += "line " + std::to_string(i) + " of a file far longer than the first buffer\n";
    k.put("loadavg", big);
    k.read(PROC_LOADAVG);
    EXPECT_EQ(f.fd, fd);
    EXPECT_EQ(f.lines, 2000);
    EXPECT_STREQ(line_at(f, 1999), "line 1999 of a file far longer than the first buffer");

    k.put("loadavg", "9.00 8.00 7.00 2/200 43\n");
    k.read(PROC_LOADAVG);
    EXPECT_EQ(f.fd, fd);
    EXPECT_EQ(f.lines, 1);
    EXPECT_STREQ(line_at(f, 0), "9.00 8.00 7.00 2/200 43");
    EXPECT_STREQ(line_at(f, 1), "");
}

TEST(proc_cache, reread_mode_closes_after_every_read)
{
    kernel_text k;
    k.put("uptime", "100.00 50.00\n");
    k.src.reread = 1;
    for (const char *text : {"100.00 50.00\n", "200.00 90.00\n"}) {
        k.put("uptime", text);
        const proc_file &f = k.read(PROC_UPTIME);
        EXPECT_EQ(f.fd, -1);
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(std::string(line_at(f, 0)) + "\n", text);
    }
}

// A file that cannot be opened is reported at every attempt, keeps the last
// text it had and is tried again at the next read.
TEST(proc_cache, missing_file_reported_every_read_and_keeps_text)
{
    kernel_text k;
    k.put("stat", "cpu  1 2 3 4\n");
    const std::string nfsd = k.root.path + "/proc/net/rpc/nfsd";
    for (int attempt = 0; attempt < 2; attempt++) {
        k.src.errorstr[0] = '\0';
        const proc_file &f = k.read(PROC_NFSD);
        EXPECT_STREQ(k.src.errorstr, kept_error("failed to open file " + nfsd).c_str());
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.fd, -1);
        EXPECT_EQ(f.lines, 0);
        EXPECT_STREQ(line_at(f, 0), "");
    }

    // In re-open mode a file that goes away keeps its last text.
    k.src.reread = 1;
    k.put("net/rpc/nfs", "net 1 2 3 4\nrpc 5 6 7\n");
    const proc_file &f = k.read(PROC_NFS);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(std::remove((k.root.path + "/proc/net/rpc/nfs").c_str()), 0);
    for (int attempt = 0; attempt < 2; attempt++) {
        k.src.errorstr[0] = '\0';
        k.read(PROC_NFS);
        EXPECT_STREQ(k.src.errorstr, kept_error("failed to open file " + k.root.path + "/proc/net/rpc/nfs").c_str());
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.lines, 2);
        EXPECT_STREQ(line_at(f, 1), "rpc 5 6 7");
    }
    k.put("net/rpc/nfs", "net 9 9 9 9\n");
    k.read(PROC_NFS);
    EXPECT_TRUE(f.ok);
    EXPECT_STREQ(line_at(f, 0), "net 9 9 9 9");
}

// Kernel files are regular files. A FIFO planted at proc/stat (which a
// blocking open would wait on for ever), a device such as /dev/zero (endless
// text) and a file past 64 MB are refused through the reader error, keep no
// descriptor and leave the run going: the same entry reads again once a
// real file stands there.
TEST(proc_cache, refuses_what_is_not_a_kernel_file)
{
    kernel_text k;
    k.put("uptime", "1.0 2.0\n");
    const std::string proc = k.root.path + "/proc/";
    ASSERT_EQ(mkfifo((proc + "stat").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (proc + "meminfo").c_str()), 0);
    {
        int fd = open((proc + "loadavg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (64 << 20) + 1), 0);   // sparse: no disk space taken
        close(fd);
    }
    struct row {
        int num;
        const char *name;
        const char *why;
    };
    const row rows[] = {
        {PROC_STAT, "stat", "not a regular file"},
        {PROC_MEMINFO, "meminfo", "not a regular file"},
        {PROC_LOADAVG, "loadavg", "larger than 64 MB"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        k.src.errorstr[0] = '\0';
        const proc_file &f = k.read(r.num);
        EXPECT_STREQ(k.src.errorstr, kept_error("refused file " + proc + r.name + ": " + r.why).c_str());
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.fd, -1);
        EXPECT_EQ(f.lines, 0);

        ASSERT_EQ(std::remove((proc + r.name).c_str()), 0);
        k.put(r.name, "now a file\n");
        k.read(r.num);
        EXPECT_TRUE(f.ok);
        EXPECT_STREQ(line_at(f, 0), "now a file");
    }
}

// The same through the whole program: a capture over a root whose
// proc/stat is a FIFO and whose proc/meminfo is /dev/zero neither hangs nor
// runs out of memory; it names both files and writes every snapshot.
TEST(proc_cache, capture_goes_on_past_refused_files)
{
    temp_dir root;
    write_file(root.file("proc/uptime"), "100.0 50.0\n");
    write_file(root.file("proc/loadavg"), "0.5 0.4 0.3 1/100 42\n");
    ASSERT_EQ(mkfifo(root.file("proc/stat").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", root.file("proc/meminfo").c_str()), 0);
    temp_dir dir;
    const std::string file = dir.file("out.pelk");
    run_result r = run_pelk({"-F", file, "-s", "0", "-c", "2"},
                            {{"PELK_ROOT", root.path}, {"PELKDEBUG", "1"}, {"PELKERROR", "1"}}, ".", 30);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("refused file " + root.file("proc/stat") + ": not a regular file"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("refused file " + root.file("proc/meminfo") + ": not a regular file"), std::string::npos)
        << r.err;
    std::string text = read_file(file);
    EXPECT_EQ(lines_starting(text, "ZZZZ,").size(), 2u);
    EXPECT_EQ(lines_starting(text, "MEM,T").size(), 2u);
}

TEST(proc_cache, descriptors_close_on_exec)
{
    kernel_text k;
    k.put("meminfo", "MemTotal: 1 kB\n");
    k.put("vmstat", "nr_dirty 1\n");
    const proc_file &f = k.read(PROC_MEMINFO);
    ASSERT_GE(f.fd, 0);
    EXPECT_TRUE(fcntl(f.fd, F_GETFD) & FD_CLOEXEC);
    vm_stat vm;
    vm_reader rd;
    vm_reader_init(k.src, rd);
    ASSERT_EQ(read_vmstat(k.src, rd, vm), 1);
    ASSERT_GE(rd.vmstat.fd, 0);
    EXPECT_TRUE(fcntl(rd.vmstat.fd, F_GETFD) & FD_CLOEXEC);
}

// This machine's files through the cache. /proc/cpuinfo is made of
// records (one per CPU, often well past 4 KB) that the kernel hands out a
// page at a time; its line count does not change between readings. The
// second read goes through the kept-open descriptor.
TEST(proc_cache, this_machine_files_whole)
{
    sources src;
    proc_init(src, "");
    std::vector<std::string> want = split_lines(read_file("/proc/cpuinfo"));
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "first read" : "warm read");
        proc_read(src, PROC_CPUINFO);
        const proc_file &f = src.proc[PROC_CPUINFO];
        ASSERT_TRUE(f.ok);
        ASSERT_EQ(f.lines, static_cast<int>(want.size()));
        for (int k = 0; k < f.lines; k++) {
            std::string w = want[static_cast<size_t>(k)];
            for (char &c : w)
                if (c == '\t')
                    c = ' ';
            // Only the label side is stable (cpu MHz moves).
            std::string label = w.substr(0, w.find(':'));
            EXPECT_EQ(std::string(line_at(f, k)).substr(0, label.size()), label) << "line " << k;
        }
    }

    proc_read(src, PROC_VERSION);
    const proc_file &v = src.proc[PROC_VERSION];
    ASSERT_TRUE(v.ok);
    EXPECT_GE(v.lines, 2);
    EXPECT_EQ(std::string(line_at(v, 0)).rfind("Linux version ", 0), 0u);
    EXPECT_EQ(std::string(line_at(v, 0)).back(), ')');
}
