/*
 * Checks that the counters of /proc/vmstat reach the VM capture lines, the rrd lines and the
 * screen panel under their own names. The text is read into a vm_stat, two of those make the
 * figures, and the figures are written to a capture file or painted on a pad. The first tests call
 * these steps directly; the later ones drive the area through a run_state or run the whole
 * program. The first six columns are levels, shown as read, and the other 31 are event counts,
 * shown as the change between two readings.
 */
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "capture/tags.h"
#include "support/run_support.h"
#include "support/support.h"
#include "support/terminal.h"
#include "views/vm.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// The expected header is also the source of the key names in these tests. Two fields, the tag and
// the title, come before the counters, so column k of vm_columns is field k + 2 of a line.
const char *const vm_header =
    "VM,Paging and Virtual Memory,nr_dirty,nr_writeback,nr_unstable,nr_page_table_pages,nr_mapped,nr_slab,pgpgin,"
    "pgpgout,pswpin,pswpout,pgfree,pgactivate,pgdeactivate,pgfault,pgmajfault,pginodesteal,slabs_scanned,"
    "kswapd_steal,kswapd_inodesteal,pageoutrun,allocstall,pgrotated,pgalloc_high,pgalloc_normal,pgalloc_dma,"
    "pgrefill_high,pgrefill_normal,pgrefill_dma,pgsteal_high,pgsteal_normal,pgsteal_dma,pgscan_kswapd_high,"
    "pgscan_kswapd_normal,pgscan_kswapd_dma,pgscan_direct_high,pgscan_direct_normal,pgscan_direct_dma";

// The 37 counter names, in the order of the VM columns.
std::vector<std::string> vm_columns()
{
    std::vector<std::string> f = fields(vm_header);
    return std::vector<std::string>(f.begin() + 2, f.end());
}

std::string lines_of(const capture_file &fp)
{
    return std::string(pending(fp));
}

// vmstat text with the given values, one "key value" line each.
std::string vmstat_text(const std::map<std::string, long long> &values)
{
    // The map hands out its keys in alphabetical order, so the lines do not follow the column
    // order. {"nr_dirty", 7} becomes the line "nr_dirty 7".
    std::string text;
    for (const auto &[k, v] : values)
        text += k + " " + std::to_string(v) + "\n";
    return text;
}

// Reads text as /proc/vmstat.
vm_stat parse(const std::string &text)
{
    // Each call has its own root and its own reader, so nothing a reader may keep about one text's
    // layout can help or spoil the parsing of the next.
    kernel_text k;
    k.put("vmstat", text);
    vm_stat vm;
    vm_reader rd;
    vm_reader_init(k.src, rd);
    EXPECT_EQ(read_vmstat(k.src, rd, vm), 1);
    return vm;
}

// The first VM line of a run: levels and counts since boot.
std::string first_vm_line(const vm_stat &now, int rrd = 0)
{
    // The trailing newline is taken off so that the result compares equal to a literal line and
    // its last field splits cleanly.
    capture_file fp;
    vm_write(fp, vm_figures(now, vm_stat{}), timestamp(1, 1709633707, rrd), rrd);
    std::string line = lines_of(fp);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

} // namespace

// Gives each column its own value, so that two swapped columns cannot pass. Column k, counted from
// 0, reads 1000 * (k + 1) now and k + 1 before. nr_mapped (k = 4) is a level and must show 5000;
// pgpgin (k = 6) is an event count and must show 7000 - 7 = 6993.
TEST(vm_view, every_column_comes_from_the_line_of_its_name)
{
    // Both readings list the keys in the reverse of the column order, among
    // keys the view does not use, some of which begin with a used key.
    std::vector<std::string> cols = vm_columns();
    ASSERT_EQ(cols.size(), 37u);
    std::string now_text = "nr_free_pages 5\nnr_dirty_threshold 6\npgalloc_dma32 8\n";
    std::string before_text = now_text;
    // The test runs before the decrement, so the body sees 36 down to 0 and the unsigned index is
    // never used after it wraps.
    for (size_t k = cols.size(); k-- > 0;) {
        now_text += cols[k] + " " + std::to_string(1000 * (k + 1)) + "\n";
        before_text += cols[k] + " " + std::to_string(k + 1) + "\n";
        // Only the current text gets this line between the used keys, so the same key stands on
        // different lines in the two readings.
        now_text += "workingset_refault 9\n";
    }
    // nr_dirty_threshold and pgalloc_dma32 now stand both before and after the keys they resemble,
    // so matching by prefix would give a wrong figure whether the first or the last match won.
    now_text += "nr_dirty_threshold 6\npgalloc_dma32 8\npgscan_direct_dma32 4\nnr_slab_reclaimable 3\n";
    capture_file fp;
    vm_write_header(fp);
    vm_write(fp, vm_figures(parse(now_text), parse(before_text)), "T0002", 0);
    vm_write(fp, vm_figures(parse(now_text), parse(before_text)), "1709633707", 1);
    std::vector<std::string> lines = split_lines(lines_of(fp));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], vm_header);

    std::vector<std::string> f = fields(lines[1]);
    ASSERT_EQ(f.size(), 39u);
    EXPECT_EQ(f[0], "VM");
    EXPECT_EQ(f[1], "T0002");
    for (size_t k = 0; k < cols.size(); k++) {
        long long expected = k < 6 ? 1000 * (k + 1)    // levels: the current reading
                                   : 999 * (k + 1);    // events: the change
        EXPECT_EQ(f[k + 2], std::to_string(expected)) << cols[k];
    }

    // The expected rrd line is built from the comma-separated fields checked just above, so both
    // forms must carry the same figures in the same order.
    std::string rrd = "rrdtool update vm.rrd 1709633707";
    for (size_t k = 2; k < f.size(); k++)
        rrd += ":" + f[k];
    EXPECT_EQ(lines[2], rrd);
}

// Compares first lines, which count since boot, with the files of an old and a newer kernel, then
// with the file of the machine running the test. The fixtures come first because the skip below
// ends the test.
TEST(vm_view, old_and_new_kernel_files)
{
    struct {
        const char *root;
        const char *line;
    } cases[] = {
        // 2.6.8: exactly the 37 keys, in the reader's order
        {"lkml-2.6.8.1-i686",
         "VM,T0001,1316,0,0,336,18227,215890,1496713,1020309568,365,3752,1578828064,592523,198222,118936465,1721,"
         "3837,847283,101698,35700,282,2977,20310,0,1578465026,319286,0,199636,50800,0,172811,26364,0,79497,140076,"
         "0,99231,3795"},
        // 3.x: 120 keys in another order; no nr_slab, kswapd_steal, HIGHMEM
        // zone or per-zone pgsteal counters
        // (a missing level is -1, a missing event counter counts no events)
        {"node_exporter-fixtures",
         "VM,T0001,21,0,0,12504,118021,-1,7344136,1541180581,1476,35045,2938719870,152952989,898450,2320168809,"
         "507162,412258,14355346,0,288891,247,83165,35014,0,2287227526,12,0,603970,0,0,0,0,0,358784,0,0,"
         "6796,0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(first_vm_line(parse(read_file(fixture_root(c.root) + "/proc/vmstat"))), c.line) << c.root;

    // This machine's kernel: each column holds the number on the line of
    // that name; a missing level is -1, a missing event counter 0.
    std::string live = read_file("/proc/vmstat");
    if (live.empty())
        GTEST_SKIP() << "no /proc/vmstat here";
    // The expected values come from the same text that is parsed below. Reading /proc/vmstat a
    // second time could show counters that have moved on.
    std::map<std::string, std::string> by_key;
    // Values stay as text, cut at the first space, so the comparison does not depend on a second
    // number parser.
    for (const std::string &l : split_lines(live))
        by_key.emplace(l.substr(0, l.find(' ')), l.substr(l.find(' ') + 1));
    std::vector<std::string> f = fields(first_vm_line(parse(live)));
    std::vector<std::string> cols = vm_columns();
    ASSERT_EQ(f.size(), cols.size() + 2);
    for (size_t k = 0; k < cols.size(); k++)
        EXPECT_EQ(f[k + 2], by_key.count(cols[k]) ? by_key[cols[k]] : k < 6 ? "-1" : "0") << cols[k];
}

// Drives the capture area through four intervals with only two keys in the file. The third step
// lasts 300 s while pgpgin goes from 160 to 220: the column must show 60, where a rate per second
// would be 0.2. In the last step nr_dirty is present with the value 0 and must show as 0, not as
// the -1 of a missing level.
TEST(vm_view, capture_area_counts_events_per_interval)
{
    kernel_text k;
    auto s = area_state(k.root.path);
    struct {
        double elapsed;
        long long pgpgin, nr_dirty;
        const char *pgpgin_col, *nr_dirty_col;
    } steps[] = {
        {1, 100, 7, "100", "7"},    // the first line counts since boot
        {2, 160, 3, "60", "3"},
        {300, 220, 3, "60", "3"},   // per interval, not per second
        {5, 220, 0, "0", "0"},
    };
    std::vector<std::string> data_lines;
    for (const auto &st : steps) {
        // The state from area_state already stands at interval 1, so the first step must not
        // advance it, or the lines would no longer be numbered from T0001. The elapsed value of
        // the first row is therefore not used.
        if (&st != &steps[0])
            next_interval(*s, st.elapsed);
        k.put("vmstat", vmstat_text({{"nr_dirty", st.nr_dirty}, {"pgpgin", st.pgpgin}}));
        step(*s, "virtual memory");
    }
    std::vector<std::string> lines = split_lines(lines_of(s->fp));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], vm_header);   // once, just before the first line
    for (size_t i = 0; i < 4; i++) {
        std::vector<std::string> f = fields(lines[i + 1]);
        ASSERT_EQ(f.size(), 39u);
        EXPECT_EQ(f[1], "T000" + std::to_string(i + 1));
        EXPECT_EQ(f[2], steps[i].nr_dirty_col);
        EXPECT_EQ(f[8], steps[i].pgpgin_col);
        if (i > 0) {
            EXPECT_EQ(f[9], "0");   // pgpgout missing from both readings
        }
    }
    EXPECT_EQ(fields(lines[1])[9], "0");   // missing: never a difference against the zeros before
}

TEST(vm_view, capture_without_vmstat_drops_the_section)
{
    // Nothing is put into this root, so the area finds no vmstat file at its first reading.
    kernel_text k;
    auto s = area_state(k.root.path);
    s->set.show_vm = 1;
    step(*s, "virtual memory");
    EXPECT_EQ(lines_of(s->fp), "");
    EXPECT_TRUE(view<vm_view>(*s).stopped);

    // Whole runs on roots without the file: no VM header or line, and the
    // run carries on to its end.
    for (const char *root : {"sysstat-root6b", "scout-nobuffers", "gopsutil-issue1002"}) {
        // Starts at a value that is not success, so a run that never stored its result cannot pass
        // for one that returned 0.
        int status = -1;
        std::string text = capture_run(fixture_root(root), {"-s", "60", "-c", "3"}, &status);
        EXPECT_EQ(status, 0) << root;
        EXPECT_TRUE(lines_starting(text, "VM,").empty()) << root;
        EXPECT_EQ(lines_starting(text, "ZZZZ,T0003,").size(), 1u) << root;
        EXPECT_EQ(lines_starting(text, "PROC,T0003,").size(), 1u) << root;
    }
}

// Runs the whole program for three intervals, which gives four VM lines: the header and one line
// per interval.
TEST(vm_view, capture_run_writes_the_header_once_before_the_first_line)
{
    for (const char *root : {"sysstat-root1", "node_exporter-fixtures", "lkml-2.6.8.1-i686"}) {
        std::string text = capture_run(fixture_root(root), {"-s", "60", "-c", "3"});
        std::vector<std::string> lines = split_lines(text);
        std::vector<std::string> vm = lines_starting(text, "VM,");
        ASSERT_EQ(vm.size(), 4u) << root;
        EXPECT_EQ(vm[0], vm_header) << root;
        // vm[0] was taken from the same text, so it is found. The search runs over all lines, not
        // just the VM ones, to prove that no other section's line stands between the header and
        // the first figures.
        auto header = std::find(lines.begin(), lines.end(), vm[0]);
        ASSERT_NE(header + 1, lines.end());
        EXPECT_EQ(header[1], vm[1]) << root;
        EXPECT_EQ(fields(vm[1])[1], "T0001") << root;
        // The root does not change: every line keeps the levels and counts
        // no events, the first too, which counts from start-up, not from boot.
        std::vector<std::string> f1 = fields(vm[1]), f3 = fields(vm[3]);
        ASSERT_EQ(f3.size(), 39u) << root;
        // Fields 2 to 7 hold the levels, and the event counts begin at field 8.
        for (size_t k = 2; k < f3.size(); k++) {
            EXPECT_EQ(f3[k], f1[k]) << root << " column " << k;
            if (k >= 8) {
                EXPECT_EQ(f1[k], "0") << root << " column " << k;
            }
        }
        // Without one level that is not zero, lines holding nothing but zeros would pass the loop
        // above.
        EXPECT_NE(f1[6], "0") << root;   // nr_mapped, a level
    }
}

// With -R the comma-separated header is still written once, but the figures come as update lines.
// The two time stamps differ by 60, the interval given with -s.
TEST(vm_view, rrd_form_writes_one_header_and_update_lines)
{
    std::string text = capture_run(fixture_root("lkml-2.6.8.1-i686"), {"-s", "60", "-c", "2", "-R"});
    std::vector<std::string> lines = split_lines(text);
    auto header = std::find(lines.begin(), lines.end(), vm_header);
    ASSERT_NE(header, lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), vm_header), 1);
    ASSERT_NE(header + 1, lines.end());
    // Counted from start-up: the unchanged root has no events.
    EXPECT_EQ(header[1], "rrdtool update vm.rrd 1709633708:1316:0:0:336:18227:215890:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:"
                         "0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0");
    std::vector<std::string> rrd = lines_starting(text, "rrdtool update vm.rrd ");
    ASSERT_EQ(rrd.size(), 2u);
    EXPECT_EQ(rrd[1], "rrdtool update vm.rrd 1709633768:1316:0:0:336:18227:215890:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:"
                      "0:0:0:0:0:0:0:0:0:0:0:0:0:0");
    // The prefix includes the T of the time stamp because the header, which also begins with
    // "VM,", is expected in the file.
    EXPECT_TRUE(lines_starting(text, "VM,T").empty());
}

TEST(vm_view, panel_waits_once_then_shows_the_figures)
{
    test_terminal term;
    kernel_text k;
    auto s = area_state(k.root.path);
    s->set.interactive = 1;
    // The pad is set before the first step because the area paints into it, and the test deletes
    // it at the end. Its 150 columns leave room for the zone table, which starts at column 46.
    view<vm_view>(*s).padpage = newpad(20, 150);
    WINDOW *pad = view<vm_view>(*s).padpage;

    std::map<std::string, long long> levels = {{"nr_dirty", 7},  {"nr_writeback", 1}, {"nr_unstable", 2},
                                               {"nr_page_table_pages", 3}, {"nr_mapped", 4}, {"nr_slab", 5}};
    std::map<std::string, long long> events = {
        {"pgpgin", 11},         {"pgpgout", 12},          {"pswpin", 13},          {"pswpout", 14},
        {"pgfree", 15},         {"pgactivate", 16},       {"pgdeactivate", 17},    {"allocstall", 18},
        {"pgfault", 19},        {"kswapd_steal", 20},     {"pageoutrun", 21},      {"pgmajfault", 22},
        {"kswapd_inodesteal", 23}, {"slabs_scanned", 24}, {"pgrotated", 25},       {"pginodesteal", 26},
        {"pgalloc_high", 31},   {"pgalloc_normal", 32},   {"pgalloc_dma", 33},     {"pgrefill_high", 34},
        {"pgrefill_normal", 35}, {"pgrefill_dma", 36},    {"pgsteal_high", 37},    {"pgsteal_normal", 38},
        {"pgsteal_dma", 39},    {"pgscan_kswapd_high", 41}, {"pgscan_kswapd_normal", 42},
        {"pgscan_kswapd_dma", 43}, {"pgscan_direct_high", 44}, {"pgscan_direct_normal", 45},
        {"pgscan_direct_dma", 46}};
    // The events start from 5000 and grow by a different small number each. pgpgin must then show
    // 11: a total would show 5011, and a rate over the 2 s interval 5.5.
    std::map<std::string, long long> before = levels, now = levels;
    for (const auto &[key, d] : events) {
        before[key] = 5000;
        now[key] = 5000 + d;
    }

    k.put("vmstat", vmstat_text(before));
    step(*s, "virtual memory");
    EXPECT_EQ(cells(pad, 0, 0, 16), " Virtual-Memory ");
    EXPECT_EQ(row_text(pad, 2), "  Please wait - collecting data");
    EXPECT_EQ(row_text(pad, 1), "");
    // The waiting panel claims the same 11 rows as the full one, the title and ten rows of
    // figures, so panels below would not jump when the figures arrive.
    EXPECT_EQ(s->scr.x, 11);

    next_interval(*s, 2);
    // Puts the screen position back to the top, so that the later check for 11 measures this paint
    // alone.
    s->scr.x = 0;
    k.put("vmstat", vmstat_text(now));
    step(*s, "virtual memory");
    // Indexed by the row on the pad. Row 0 is the title, checked separately, so the first entry
    // only fills the place.
    const std::string left[] = {
        "",
        "nr_dirty    =        7 pgpgin      =      11",
        "nr_writeback=        1 pgpgout     =      12",
        "nr_unstable =        2 pgpswpin    =      13",
        "nr_table_pgs=        3 pgpswpout   =      14",
        "nr_mapped   =        4 pgfree      =      15",
        "nr_slab     =        5 pgactivate  =      16",
        "                       pgdeactivate=      17",
        "allocstall  =       18 pgfault     =      19  kswapd_steal     =     20",
        "pageoutrun  =       21 pgmajfault  =      22  kswapd_inodesteal=     23",
        "slabs_scanned=      24 pgrotated   =      25  pginodesteal     =     26",
    };
    const std::string zones[] = {
        "",
        "              High Normal    DMA",
        "alloc           31     32     33",
        "refill          34     35     36",
        "steal           37     38     39",
        "scan_kswapd     41     42     43",
        "scan_direct     44     45     46",
    };
    std::string rows[11];
    // Only rows 1 to 6 have a zone table on their right, and zones has no entry beyond 6. Their
    // left part is padded to column 46, where the table begins; rows 7 to 10 use that space for a
    // third column of counters.
    for (int r = 1; r <= 10; r++)
        rows[r] = r <= 6 ? left[r] + std::string(46 - left[r].size(), ' ') + zones[r] : left[r];
    for (int r = 1; r <= 10; r++)
        EXPECT_EQ(row_text(pad, r), rows[r]) << "row " << r;
    EXPECT_EQ(cells(pad, 1, 46, 32), "              High Normal    DMA");
    EXPECT_EQ(s->scr.x, 11);
    delwin(pad);
}

// On the screen a missing file does not end the view as it does in capture mode: show_vm stays 1
// and the file is tried again at each interval. Two intervals are painted to show that the notice
// stays.
TEST(vm_view, panel_notice_while_vmstat_cannot_be_read)
{
    test_terminal term;
    kernel_text k;
    auto s = area_state(k.root.path);
    s->set.interactive = 1;
    s->set.show_vm = 1;
    view<vm_view>(*s).padpage = newpad(20, 150);
    WINDOW *pad = view<vm_view>(*s).padpage;
    for (int interval = 1; interval <= 2; interval++) {
        s->scr.x = 0;
        step(*s, "virtual memory");
        EXPECT_EQ(row_text(pad, 2), "  Virtual Memory stats not supported with this kernel");
        EXPECT_EQ(row_text(pad, 3), "  /proc/vmstat only seems to appear in 2.6 onwards");
        EXPECT_EQ(row_text(pad, 1), "");
        EXPECT_EQ(s->scr.x, 11);   // the panel still claims its rows
        EXPECT_EQ(s->set.show_vm, 1);
        next_interval(*s, 2);
    }
    // The file appears: the first reading still asks to wait.
    k.put("vmstat", "nr_dirty 7\n");
    // One good reading has nothing before it to take a difference from, so the figures have to
    // wait for the next.
    step(*s, "virtual memory");
    EXPECT_EQ(row_text(pad, 2), "  Please wait - collecting data");
    // The notice had a second line here; it must be gone once the shorter waiting message takes
    // its place.
    EXPECT_EQ(row_text(pad, 3), "");
    delwin(pad);
}
