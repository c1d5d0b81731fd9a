#include <algorithm>

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "capture/tags.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/terminal.h"
#include "views/memory.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::string lines_of(const capture_file &fp)
{
    return std::string(pending(fp));
}

std::string extra_root(const std::string &name)
{
    return fixture_path("roots-extra/" + name);
}

// 2 GB of RAM, a quarter free, 1 GB of swap, no high memory.
mem_stat two_gigabytes()
{
    mem_stat m;
    m.memtotal = 2097152;
    m.memfree = 524288;
    m.hightotal = 0;
    m.highfree = 0;
    m.lowtotal = 2097152;
    m.lowfree = 524288;
    m.swaptotal = 1048576;
    m.swapfree = 262144;
    m.cached = 102400;
    m.active = 204800;
    m.buffers = 10240;
    m.swapcached = 1024;
    m.inactive = 307200;
    m.dirty = 512;
    m.writeback = 0;
    m.mapped = 51200;
    m.slab = 40960;
    m.committed_as = 4194304;
    m.pagetables = 2048;
    return m;
}

mem_stat huge(int64_t total, int64_t free, int64_t size_kb = 2048)
{
    mem_stat m;
    m.hugetotal = total;
    m.hugefree = free;
    m.hugesize = size_kb;
    return m;
}

} // namespace

TEST(memory_view, free_percent_never_divides_by_nothing)
{
    struct {
        int64_t free, total;
        double pct;
    } cases[] = {
        {0, 0, 0.0},        // no swap configured
        {0, 1000, 0.0},     // all in use
        {250, 1000, 25.0},
        {1000, 1000, 100.0},
        {5, 0, 0.0},        // a torn reading: free without a total
        {-1, -1, 0.0},      // a key the kernel does not print (HighTotal on 64-bit): not 100 %
        {-1, 1000, 0.0},
        {5, -1, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(free_percent(c.free, c.total), c.pct) << c.free << " of " << c.total;
}

TEST(memory_view, mem_line_columns_in_megabytes)
{
    mem_stat tiny;   // half a megabyte of RAM, nothing free, no swap
    tiny.memtotal = 512;
    tiny.lowtotal = 512;

    mem_stat columns;   // each column its own number of megabytes
    columns.memtotal = 1 * 1024;
    columns.hightotal = 2 * 1024;
    columns.lowtotal = 3 * 1024;
    columns.swaptotal = 4 * 1024;
    columns.memfree = 5 * 1024;
    columns.highfree = 6 * 1024;
    columns.lowfree = 7 * 1024;
    columns.swapfree = 8 * 1024;
    columns.memshared = 9 * 1024;
    columns.cached = 10 * 1024;
    columns.active = 11 * 1024;
    columns.buffers = 13 * 1024;
    columns.swapcached = 14 * 1024;
    columns.inactive = 15 * 1024;
    columns.dirty = columns.writeback = columns.mapped = columns.slab = 99 * 1024;   // not recorded
    columns.committed_as = columns.pagetables = columns.hugetotal = 99 * 1024;

    struct {
        const char *what;
        mem_stat mem;
        int rrd;
        const char *line;
    } cases[] = {
        {"tiny", tiny, 0, "MEM,T0001,0.5,0.0,0.5,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,-1.0,0.0,0.0,0.0\n"},
        {"columns", columns, 0, "MEM,T0001,1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,-1.0,13.0,14.0,15.0\n"},
        {"rrd", columns, 1,
         "rrdtool update mem.rrd 1709633707:1.0:2.0:3.0:4.0:5.0:6.0:7.0:8.0:9.0:10.0:11.0:-1.0:13.0:14.0:15.0\n"},
    };
    for (const auto &c : cases) {
        capture_file fp;
        memory_write(fp, memory_figures(c.mem), timestamp(1, 1709633707, c.rrd), c.rrd);
        EXPECT_EQ(lines_of(fp), c.line) << c.what;
    }
}

TEST(memory_view, sizes_beyond_two_terabytes)
{
    kernel_text k;
    k.put("meminfo", "MemTotal:       3221225472 kB\n"
                     "MemFree:        2147483648 kB\n"
                     "SwapTotal:      4294967296 kB\n"
                     "SwapFree:       4294967296 kB\n");
    mem_stat m;
    proc_mem(k.read(PROC_MEMINFO), m);
    capture_file fp;
    memory_write(fp, memory_figures(m), "T0001", 0);
    std::vector<std::string> f = fields(split_lines(lines_of(fp)).at(0));
    ASSERT_EQ(f.size(), 17u);
    EXPECT_EQ(f[2], "3145728.0");   // memtotal
    EXPECT_EQ(f[5], "4194304.0");   // swaptotal
    EXPECT_EQ(f[6], "2097152.0");   // memfree
    EXPECT_EQ(f[9], "4194304.0");   // swapfree
    EXPECT_DOUBLE_EQ(memory_figures(m).free_pct[MEM_RAM], 2147483648.0 * 100 / 3221225472.0);
}

TEST(memory_view, memory_panel_rows)
{
    test_terminal term;
    WINDOW *pad = newpad(20, 150);
    memory_paint(pad, memory_figures(two_gigabytes()));
    EXPECT_EQ(cells(pad, 0, 0, 14), " Memory Stats ");
    const char *rows[] = {
        nullptr,
        "                RAM     High      Low     Swap",
        " Total MB      2048.0      0.0   2048.0   1024.0",
        " Free  MB       512.0      0.0    512.0    256.0",
        " Free Percent    25.0%     0.0%    25.0%    25.0%",
        "             MB                  MB                  MB",
        "                      Cached=   100.0     Active=   200.0",
        " Buffers=    10.0 Swapcached=     1.0  Inactive =   300.0",
        " Dirty  =     0.5 Writeback =     0.0  Mapped   =    50.0",
        " Slab   =    40.0 Commit_AS =  4096.0 PageTables=     2.0",
    };
    for (int r = 1; r <= 9; r++)
        EXPECT_EQ(row_text(pad, r), rows[r]) << "row " << r;
    EXPECT_EQ(row_text(pad, 10), "");

    mem_stat no_swap = two_gigabytes();
    no_swap.swaptotal = no_swap.swapfree = 0;
    memory_paint(pad, memory_figures(no_swap));
    EXPECT_EQ(row_text(pad, 2), " Total MB      2048.0      0.0   2048.0      0.0");
    EXPECT_EQ(row_text(pad, 3), " Free  MB       512.0      0.0    512.0      0.0");
    EXPECT_EQ(row_text(pad, 4), " Free Percent    25.0%     0.0%    25.0%     0.0%");

    // Sizes the kernel does not print (no high and low memory lines, no
    // Mapped) show "-", not -0.0; their share is unknown too.
    mem_stat old = two_gigabytes();
    old.hightotal = old.highfree = old.lowtotal = old.lowfree = old.mapped = -1;
    memory_paint(pad, memory_figures(old));
    EXPECT_EQ(row_text(pad, 2), " Total MB      2048.0        -        -   1024.0");
    EXPECT_EQ(row_text(pad, 3), " Free  MB       512.0        -        -    256.0");
    EXPECT_EQ(row_text(pad, 4), " Free Percent    25.0%        -        -    25.0%");
    EXPECT_EQ(row_text(pad, 8), " Dirty  =     0.5 Writeback =     0.0  Mapped   =       -");
    mem_stat total_only = two_gigabytes();
    total_only.swapfree = -1;
    memory_paint(pad, memory_figures(total_only));
    EXPECT_EQ(row_text(pad, 4), " Free Percent    25.0%     0.0%    25.0%        -");
    delwin(pad);
}

TEST(memory_view, memory_panel_repainted_after_wider_figures)
{
    // Terabytes of RAM and swap widen the rows; figures that shrink again
    // (a test root, a resized guest) leave nothing of the wider text behind.
    test_terminal term;
    WINDOW *pad = newpad(20, 150);
    mem_stat big = two_gigabytes();
    big.memtotal = big.lowtotal = big.swaptotal = 3221225472;
    big.committed_as = 3221225472;
    memory_paint(pad, memory_figures(big));
    memory_paint(pad, memory_figures(two_gigabytes()));
    EXPECT_EQ(row_text(pad, 2), " Total MB      2048.0      0.0   2048.0   1024.0");
    EXPECT_EQ(row_text(pad, 4), " Free Percent    25.0%     0.0%    25.0%    25.0%");
    EXPECT_EQ(row_text(pad, 9), " Slab   =    40.0 Commit_AS =  4096.0 PageTables=     2.0");
    delwin(pad);
}

TEST(memory_view, huge_page_panel_and_its_peak)
{
    test_terminal term;
    kernel_text k;
    k.put("meminfo", "MemTotal: 4096 kB\n");
    auto s = area_state(k.root.path);
    s->set.interactive = 1;
    view<memory_view>(*s).padlarge = newpad(20, 150);
    WINDOW *pad = view<memory_view>(*s).padlarge;
    struct {
        int64_t free;
        bool reset;      // key 0 before this interval
        const char *used_row;
    } steps[] = {
        {30, false, " Used  Pages=     70    70.0%   Used Pages Peak=70"},
        {20, false, " Used  Pages=     80    80.0%   Used Pages Peak=80"},
        {50, false, " Used  Pages=     50    50.0%   Used Pages Peak=80"},
        {50, true, " Used  Pages=     50    50.0%   Used Pages Peak=50"},
    };
    for (const auto &st : steps) {
        if (st.reset)
            view<memory_view>(*s).huge_peak = 0;
        k.put("meminfo", "HugePages_Total:     100\nHugePages_Free:      " + std::to_string(st.free) +
                             "\nHugepagesize:       2048 kB\n");
        s->scr.x = 0;
        step(*s, "huge pages");
        EXPECT_EQ(row_text(pad, 2), st.used_row) << "free " << st.free;
        EXPECT_EQ(s->scr.x, 4);
        next_interval(*s, 2);
    }
    EXPECT_EQ(cells(pad, 0, 0, 25), " Large (Huge) Page Stats ");
    EXPECT_EQ(row_text(pad, 1), " Total Pages=    100   100.0%   Huge Page Size =2048 KB");
    EXPECT_EQ(row_text(pad, 3), " Free  Pages=     50    50.0%");

    // A machine without huge pages (none configured, or a kernel that does
    // not print the key): the notice, nothing left of the figures, peak
    // untouched.
    for (const char *text : {"HugePages_Total: 0\nHugePages_Free: 0\n", "MemTotal: 4096 kB\n"}) {
        k.put("meminfo", text);
        step(*s, "huge pages");
        EXPECT_EQ(row_text(pad, 1), "  There are no Huge Pages") << text;
        EXPECT_EQ(row_text(pad, 2), "  - see /proc/meminfo") << text;
        EXPECT_EQ(row_text(pad, 3), "") << text;
        EXPECT_EQ(view<memory_view>(*s).huge_peak, 50);
        next_interval(*s, 2);
    }
    delwin(pad);
}

// A total near 2^63 with the free count missing (-1), or a free count above
// the total: no overflow, and no used pages made up.
TEST(memory_view, huge_pages_used_from_extreme_counts)
{
    struct {
        int64_t total, free;
        long used;
    } cases[] = {
        {100, 30, 70},
        {INT64_MAX, -1, 0},         // free missing
        {-1, 30, 0},                // total missing
        {INT64_MAX, INT64_MIN, 0},  // garbage
        {10, 20, 0},                // more free than there are
        {INT64_MAX, 0, INT64_MAX},
    };
    for (const auto &c : cases) {
        huge_fig h = huge_figures(huge(c.total, c.free));
        EXPECT_EQ(h.used, c.used) << c.total << " " << c.free;
        EXPECT_TRUE(std::isfinite(h.used_pct) && std::isfinite(h.free_pct)) << c.total << " " << c.free;
    }
}

TEST(memory_view, hugepages_header_just_before_the_first_data_line)
{
    memory_view view;
    capture_file fp;
    huge_write(fp, view, huge_figures(huge(0, 0)), "myhost", "T0001");
    huge_write(fp, view, huge_figures(huge(-1, -1)), "myhost", "T0002");
    EXPECT_EQ(lines_of(fp), "");   // no huge pages: not even the header
    huge_write(fp, view, huge_figures(huge(100, 30)), "myhost", "T0003");
    huge_write(fp, view, huge_figures(huge(0, 0)), "myhost", "T0004");
    huge_write(fp, view, huge_figures(huge(8, 2, 1048576)), "myhost", "T0005");
    EXPECT_EQ(lines_of(fp), "HUGEPAGES,Huge Page Use myhost,HugeTotal,HugeFree,HugeSizeMB\n"
                            "HUGEPAGES,T0003,100,30,2.0\n"
                            "HUGEPAGES,T0005,8,2,1024.0\n");
}

TEST(memory_view, memory_and_huge_pages_share_one_reading)
{
    kernel_text k;
    k.put("meminfo", "MemTotal: 4096 kB\nHugePages_Total: 10\nHugePages_Free: 4\nHugepagesize: 2048 kB\n");
    auto s = area_state(k.root.path);
    s->set.show_rrd = 1;
    step(*s, "memory");
    // The kernel's figures change within the interval: the huge-page area
    // still shows the reading the memory area took.
    k.put("meminfo", "MemTotal: 8192 kB\nHugePages_Total: 10\nHugePages_Free: 1\nHugepagesize: 2048 kB\n");
    step(*s, "huge pages");
    next_interval(*s, 60);
    step(*s, "huge pages");   // memory switched off: the huge-page area reads for itself
    EXPECT_EQ(lines_of(s->fp), "rrdtool update mem.rrd 1709633707:4.0:-0.0:-0.0:-0.0:-0.0:-0.0:-0.0:-0.0:-0.0:"
                               "-0.0:-0.0:-1.0:-0.0:-0.0:-0.0\n"
                               "HUGEPAGES,Huge Page Use myhost,HugeTotal,HugeFree,HugeSizeMB\n"
                               "HUGEPAGES,1709633707,10,4,2.0\n"
                               "HUGEPAGES,1709633767,10,1,2.0\n");
}

TEST(memory_view, capture_runs_on_kernel_roots)
{
    struct {
        const char *root;
        const char *mem;   // the first MEM line: the root's meminfo in MB
    } cases[] = {
        // 2.6: high and low memory, no MemShared
        {"lkml-2.6.8.1-i686",
         "MEM,T0001,1899.3,0.0,1899.3,1027.6,195.3,0.0,195.3,1027.3,-0.0,662.4,425.5,-1.0,130.6,0.2,426.5"},
        // 3.x: neither high/low memory nor MemShared
        {"node_exporter-fixtures",
         "MEM,T0001,3654.4,-0.0,-0.0,4096.0,220.2,-0.0,-0.0,3081.4,-0.0,909.1,2181.1,-1.0,21.5,188.0,1004.6"},
        // 2.4: the byte table before the keys, no SwapCached or Inactive
        {"lkml-2.4.3-smp", "MEM,T0001,501.1,0.0,501.1,513.0,71.1,0.0,71.1,513.0,0.0,218.0,9.7,-1.0,3.6,-0.0,-0.0"},
        // no swap, high memory, the byte table before modern keys
        {"gopsutil-issue1002",
         "MEM,T0001,248.5,128.0,120.5,0.0,118.7,64.6,54.1,0.0,0.0,89.7,103.7,-1.0,4.7,0.0,8.2"},
    };
    for (const auto &c : cases) {
        std::string text = capture_run(fixture_root(c.root), {"-s", "60", "-c", "2"});
        std::vector<std::string> lines = split_lines(text);
        std::vector<std::string> mem = lines_starting(text, "MEM,");
        ASSERT_EQ(mem.size(), 3u) << c.root;
        EXPECT_EQ(mem[0], "MEM,Memory MB myhost,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,"
                          "swapfree,memshared,cached,active,bigfree,buffers,swapcached,inactive")
            << c.root;
        EXPECT_EQ(mem[1], c.mem) << c.root;
        EXPECT_EQ(mem[2], std::string(c.mem).replace(4, 5, "T0002")) << c.root;
        EXPECT_TRUE(lines_starting(text, "HUGEPAGES").empty()) << c.root;
    }
}

TEST(memory_view, capture_run_on_a_machine_with_huge_pages)
{
    std::string text = capture_run(extra_root("hugepages-2m"), {"-s", "60", "-c", "3"});
    std::vector<std::string> lines = split_lines(text);
    std::vector<std::string> huge_lines = lines_starting(text, "HUGEPAGES");
    ASSERT_EQ(huge_lines.size(), 4u);
    EXPECT_EQ(huge_lines[0], "HUGEPAGES,Huge Page Use myhost,HugeTotal,HugeFree,HugeSizeMB");
    EXPECT_EQ(huge_lines[1], "HUGEPAGES,T0001,512,384,2.0");
    EXPECT_EQ(huge_lines[3], "HUGEPAGES,T0003,512,384,2.0");
    // The header is written in the first interval, right after that
    // interval's MEM line, not among the start-up headers.
    auto at = [&](const std::string &line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_EQ(at(huge_lines[0]), at("MEM,T0001,4096.0,-0.0,-0.0,2048.0,1024.0,-0.0,-0.0,2048.0,-0.0,512.0,1280.0,"
                                    "-1.0,64.0,0.0,640.0") + 1);
    EXPECT_EQ(at(huge_lines[1]), at(huge_lines[0]) + 1);
    auto first_time_line = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string &l) { return l.rfind("ZZZZ,T0001,", 0) == 0; });
    EXPECT_GT(at(huge_lines[0]), first_time_line - lines.begin());

    // rrd form: the MEM header still heads the file, MEM values go to
    // mem.rrd, and the huge-page lines keep their shape with the seconds
    // in the tag's place.
    text = capture_run(extra_root("hugepages-2m"), {"-s", "60", "-c", "2", "-R"});
    EXPECT_EQ(lines_starting(text, "MEM,").size(), 1u);
    EXPECT_EQ(lines_starting(text, "rrdtool update mem.rrd "),
              (std::vector<std::string>{"rrdtool update mem.rrd 1709633708:4096.0:-0.0:-0.0:2048.0:1024.0:-0.0:-0.0:"
                                        "2048.0:-0.0:512.0:1280.0:-1.0:64.0:0.0:640.0",
                                        "rrdtool update mem.rrd 1709633768:4096.0:-0.0:-0.0:2048.0:1024.0:-0.0:-0.0:"
                                        "2048.0:-0.0:512.0:1280.0:-1.0:64.0:0.0:640.0"}));
    EXPECT_EQ(lines_starting(text, "HUGEPAGES"),
              (std::vector<std::string>{"HUGEPAGES,Huge Page Use myhost,HugeTotal,HugeFree,HugeSizeMB",
                                        "HUGEPAGES,1709633708,512,384,2.0", "HUGEPAGES,1709633768,512,384,2.0"}));
}
