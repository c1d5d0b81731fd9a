// Reports opened in a real headless Chromium: made from the replays of the
// fixture roots, from a capture of this machine and from a large synthetic
// day with every section. Each page must draw every chart the file's
// sections call for, show the time and values on hover, write nothing to
// the console and become ready; a screenshot is taken of the real and the
// synthetic page.
//
// The browser is the one named by PELK_CHROMIUM, or chromium (or
// chromium-browser, google-chrome) on PATH; tools/deps.sh --test installs Debian's.
// With PELK_SCREENSHOTS set to a directory the screenshots are kept there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "support/command.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

std::string find_chromium()
{
    if (const char *named = std::getenv("PELK_CHROMIUM"); named && *named)
        return named;
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (const char *name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t colon = dirs.find(':', start);
            std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    return {};
}

run_result browser(const std::string &url, const std::vector<std::string> &extra)
{
    temp_dir profile;
    std::vector<std::string> argv = {find_chromium(),
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--hide-scrollbars",
                                     "--user-data-dir=" + profile.path,
                                     "--enable-logging=stderr",
                                     "--v=0",
                                     "--virtual-time-budget=10000"};
    // The sandbox will not start as root; users are not root.
    if (geteuid() == 0)
        argv.push_back("--no-sandbox");
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    return run_command(argv, ".", 90);
}

// The console lines the browser logged (the page itself logs nothing).
std::string console_lines(const std::string &err)
{
    std::string out;
    for (const std::string &l : split_lines(err))
        if (l.find(":CONSOLE") != std::string::npos)
            out += l + "\n";
    return out;
}

// The chart every section the file records calls for.
std::set<std::string> expected_charts(const capture_data &d)
{
    static const std::vector<std::pair<std::string, std::string>> by_section = {
        {"CPU_ALL", "cpu_all"},   {"CPUTICKS_ALL", "cputicks_all"}, {"MEM", "mem"},
        {"HUGEPAGES", "hugepages"}, {"VM", "vm_paging"},          {"PROC", "proc_runqueue"},
        {"NET", "net_read"},      {"NETPACKET", "net_packets_in"}, {"DISKBUSY", "disk_busy_heat"},
        {"DISKREAD", "disk_read"}, {"DISKWRITE", "disk_write"},    {"DISKXFER", "disk_xfer"},
        {"DISKBSIZE", "disk_bsize"}, {"DGBUSY", "dg_busy"},        {"DGREAD", "dg_rw"},
        {"DGXFER", "dg_xfer"},    {"DGSIZE", "dg_size"},           {"JFSFILE", "jfs"},
        {"NFSCLIV2", "nfs_cliv2"}, {"NFSSVRV2", "nfs_svrv2"},      {"NFSCLIV3", "nfs_cliv3"},
        {"NFSSVRV3", "nfs_svrv3"}};
    std::set<std::string> want;
    for (const capture_section &s : d.sections) {
        bool has_data = false;
        for (const auto &row : s.rows)
            has_data = has_data || !row.empty();
        if (!has_data)
            continue;
        // CPU01... or, from a raw-ticks run, CPUTICKS01...: the heat map; the
        // machine's ticks alone still give the machine's use.
        bool per_cpu = s.name.size() >= 5 && std::isdigit(static_cast<unsigned char>(s.name.back())) &&
                       (s.name.rfind("CPU", 0) == 0);
        if (per_cpu)
            want.insert("cpu_heat");
        if (s.name == "CPUTICKS_ALL")
            want.insert("cpu_all");
        for (const auto &[section, id] : by_section)
            if (s.name == section)
                want.insert(id);
    }
    if (!d.top.empty())
        want.insert("top_cpu");
    return want;
}

// The value of the first attribute name="..." in text from position from;
// empty when there is none. (std::regex recurses once per character and
// overflows the stack on a long SVG path.)
std::string attribute(const std::string &text, const std::string &name, size_t from = 0)
{
    size_t at = text.find(" " + name + "=\"", from);
    if (at == std::string::npos)
        return {};
    at += name.size() + 3;
    size_t end = text.find('"', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct page_facts {
    int ready_ms = -1;
    std::map<std::string, std::string> hover;   // chart id -> what its hover box said
};

// Opens the page and checks it: ready, no errors, every wanted chart drawn.
page_facts check_page(const std::string &html, const std::set<std::string> &want)
{
    page_facts f;
    run_result r = browser("file://" + html + "#hover-check", {"--dump-dom"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(console_lines(r.err), "") << html;
    const std::string &dom = r.out;
    std::smatch m;
    std::string body = std::regex_search(dom, m, std::regex("<body[^>]*>")) ? m.str() : "";
    EXPECT_NE(body.find("data-ready=\"1\""), std::string::npos) << "page never became ready: " << body;
    EXPECT_EQ(dom.find("data-errors="), std::string::npos) << "errors noted by the page";
    if (std::regex_search(body, m, std::regex("data-ready-ms=\"([0-9]+)\"")))
        f.ready_ms = std::stoi(m[1].str());

    // Every chart section of the page is drawn; the wanted ones are there.
    std::set<std::string> drawn;
    std::regex section_tag("<section class=\"chart[^\"]*\" id=\"chart-([a-z0-9_]+)\"[^>]*>");
    size_t sections = 0;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), section_tag); it != std::sregex_iterator(); ++it) {
        ++sections;
        std::string tag = it->str(), id = (*it)[1].str();
        size_t from = size_t(it->position() + it->length());
        size_t to = dom.find("</section>", from);
        std::string inner = dom.substr(from, to == std::string::npos ? std::string::npos : to - from);
        bool has_plot = inner.find("<svg") != std::string::npos || inner.find("<canvas") != std::string::npos;
        EXPECT_NE(tag.find("data-rendered=\"1\""), std::string::npos) << id;
        EXPECT_TRUE(has_plot) << id;
        // The hover box names a time (hh:mm:ss).
        std::string said = attribute(tag, "data-hover");
        EXPECT_TRUE(std::regex_search(said, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"))) << id << ": " << said;
        f.hover[id] = said;
        if (has_plot)
            drawn.insert(id);
    }
    EXPECT_NE(body.find("data-charts-drawn=\"" + std::to_string(sections) + "\""), std::string::npos) << body;
    for (const std::string &id : want)
        EXPECT_TRUE(drawn.count(id)) << "no chart " << id << " in " << html;
    if (!want.count("top_cpu"))
        return f;
    EXPECT_NE(dom.find("id=\"table-top_table\""), std::string::npos);
    return f;
}

void screenshot(const std::string &html, const std::string &name, const std::string &size = "1400,2600")
{
    temp_dir dir;
    const char *keep = std::getenv("PELK_SCREENSHOTS");
    std::string png = (keep && *keep ? std::string(keep) : dir.path) + "/" + name;
    run_result r = browser("file://" + html, {"--window-size=" + size, "--screenshot=" + png});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string data = read_file(png);
    ASSERT_GT(data.size(), 10000u) << png;
    EXPECT_EQ(data.substr(1, 3), "PNG");
}

int make_report(const std::string &capture, const std::string &html)
{
    run_result r = run_command({PELK_REPORT_BINARY, capture, "-o", html}, ".", 60);
    EXPECT_EQ(r.err, "") << capture;
    return r.status;
}

class report_page_browser_root : public testing::TestWithParam<std::string> {};

} // namespace

// The checks can fail: a report page with a script error added is seen
// failing by the console check and by the page's own note of it.
TEST(report_page_browser, a_script_error_shows_in_the_console)
{
    ASSERT_FALSE(find_chromium().empty()) << "no chromium on PATH; tools/deps.sh --test installs it";
    temp_dir dir;
    synth::synth_shape shape{.snapshots = 3, .cpus = 2, .disks = 2};
    write_file(dir.file("a.pelk"), synth::synth_capture(shape));
    ASSERT_EQ(make_report(dir.file("a.pelk"), dir.file("a.html")), 0);
    std::string page = read_file(dir.file("a.html"));
    page.insert(page.rfind("</body>"), "<script>nosuchfunction();</script>");
    write_file(dir.file("bad.html"), page);
    run_result r = browser("file://" + dir.file("bad.html"), {"--dump-dom"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(console_lines(r.err).find("nosuchfunction"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("data-errors=\"Uncaught ReferenceError: nosuchfunction"), std::string::npos);
    EXPECT_NE(r.out.find("The page could not draw everything"), std::string::npos);
}

// A replay of each fixture root, three snapshots.
TEST_P(report_page_browser_root, a_replay_draws_every_chart_it_records)
{
    ASSERT_FALSE(find_chromium().empty()) << "no chromium on PATH; tools/deps.sh --test installs it";
    temp_dir dir;
    std::string capture = dir.file("replay.pelk"), html = dir.file("replay.html");
    run_result rec = run_pelk({"-F", capture, "-s", "1", "-c", "3"},
                              {{"PELKDEBUG", "1"}, {"PELK_ROOT", fixture_root(GetParam())}});
    ASSERT_EQ(rec.status, 0) << rec.err;
    capture_data d = read_capture(read_file(capture));
    EXPECT_TRUE(d.problems.empty()) << d.problems[0].line << ": " << d.problems[0].text;
    EXPECT_EQ(d.snapshots.size(), 3u);
    ASSERT_EQ(make_report(capture, html), 0);
    std::set<std::string> want = expected_charts(d);
    check_page(html, want);
}

INSTANTIATE_TEST_SUITE_P(roots, report_page_browser_root, testing::ValuesIn(fixture_root_names()),
                         [](const testing::TestParamInfo<std::string> &param) { return test_name_part(param.param); });

// A capture of this machine as it runs.
TEST(report_page_browser, a_capture_of_this_machine_draws_every_chart_it_records)
{
    ASSERT_FALSE(find_chromium().empty()) << "no chromium on PATH; tools/deps.sh --test installs it";
    temp_dir dir;
    std::string capture = dir.file("real.pelk"), html = dir.file("real.html");
    run_result rec = run_pelk({"-F", capture, "-s", "1", "-c", "4"}, {{"PELKDEBUG", "1"}});
    ASSERT_EQ(rec.status, 0) << rec.err;
    capture_data d = read_capture(read_file(capture));
    EXPECT_TRUE(d.problems.empty());
    ASSERT_EQ(make_report(capture, html), 0);
    std::set<std::string> want = expected_charts(d);
    for (const char *id : {"cpu_all", "cpu_heat", "mem", "proc_runqueue"})
        EXPECT_TRUE(want.count(id)) << id;
    check_page(html, want);
    screenshot(html, "report-real.png");
}

// A day of a large machine with every section, and the same file sorted,
// cut short and damaged: every chart drawn, the page under 5 MB.
TEST(report_page_browser, a_large_day_whole_sorted_cut_short_and_damaged_draws_every_chart)
{
    ASSERT_FALSE(find_chromium().empty()) << "no chromium on PATH; tools/deps.sh --test installs it";
    temp_dir dir;
    synth::synth_shape shape{.ticks = true};   // 288 snapshots, 64 CPUs, 150 disks
    std::string text = synth::synth_capture(shape);
    write_file(dir.file("day.pelk"), text);
    ASSERT_EQ(make_report(dir.file("day.pelk"), dir.file("day.html")), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("day.html").c_str(), &st), 0);
    EXPECT_LT(st.st_size, 5 * 1000 * 1000);
    capture_data d = read_capture(text);
    std::set<std::string> want = expected_charts(d);
    EXPECT_EQ(want.size(), 24u);
    page_facts f = check_page(dir.file("day.html"), want);
    // How soon it is ready depends on the machine's load: bench/report.sh
    // measures that; here it must only become ready.
    EXPECT_GE(f.ready_ms, 0);
    // The middle of the day, with the values of its snapshot (the file's
    // numbers are escaped as text: "&lt;" never appears as "<").
    EXPECT_TRUE(std::regex_search(f.hover["cpu_all"], std::regex("5 Mar 2024 12:0[0-5]:00User%: [0-9.]+ %Sys%: ")))
        << f.hover["cpu_all"];
    EXPECT_TRUE(std::regex_search(f.hover["disk_busy_heat"], std::regex("^sd[a-z]+ 5 Mar 2024 ")))
        << f.hover["disk_busy_heat"];
    screenshot(dir.file("day.html"), "report-day.png", "1400,3200");

    // Sorted, with a damaged line, cut in the middle of the last snapshot.
    std::vector<std::string> lines = split_lines(text.substr(0, text.rfind("DISKREAD,T0288")));
    lines.push_back("CPU_ALL,T0100,12,x,3");
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string &l : lines)
        sorted += l + "\n";
    write_file(dir.file("sorted.pelk"), sorted);
    run_result r = run_command({PELK_REPORT_BINARY, dir.file("sorted.pelk"), "-o", dir.file("sorted.html")}, ".", 60);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("second CPU_ALL line for snapshot T0100"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("incomplete last snapshot T0288"), std::string::npos) << r.err;
    check_page(dir.file("sorted.html"), want);
}

// A run with more snapshots than a chart has pixels: the page draws at most
// one point per pixel, and the hover box gives each point's span of time and
// its maximum beside its mean.
TEST(report_page_browser, a_long_run_draws_at_most_a_point_per_pixel)
{
    ASSERT_FALSE(find_chromium().empty()) << "no chromium on PATH; tools/deps.sh --test installs it";
    temp_dir dir;
    synth::synth_shape shape{.snapshots = 3000, .interval = 10, .cpus = 2, .disks = 2, .processes = 2};
    write_file(dir.file("long.pelk"), synth::synth_capture(shape));
    ASSERT_EQ(make_report(dir.file("long.pelk"), dir.file("long.html")), 0);
    run_result r = browser("file://" + dir.file("long.html") + "#hover-check", {"--dump-dom", "--window-size=1200,900"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(console_lines(r.err), "");
    for (const char *id : {"mem", "cpu_all", "disk_busy_heat"}) {
        SCOPED_TRACE(id);
        size_t at = r.out.find(std::string("id=\"chart-") + id + "\"");
        ASSERT_NE(at, std::string::npos);
        std::string sec = r.out.substr(at, r.out.find("</section>", at) - at);
        std::string hover = attribute(sec, "data-hover");
        // "5 Mar 2024 04:10:10 – 04:10:30": a bucket of snapshots.
        EXPECT_TRUE(std::regex_search(hover, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2} – [0-9]{2}:[0-9]{2}:[0-9]{2}")))
            << hover;
        if (std::string(id) == "disk_busy_heat")
            continue;
        EXPECT_NE(hover.find("(max "), std::string::npos) << hover;
        std::string svg_width = attribute(sec, "width", sec.find("<svg"));
        ASSERT_FALSE(svg_width.empty());
        int width = std::stoi(svg_width);
        std::string d = attribute(sec, "d", sec.find("<path"));
        long points = std::count(d.begin(), d.end(), 'L') + std::count(d.begin(), d.end(), 'M');
        EXPECT_GT(points, width / 4);
        EXPECT_LE(points, 2 * width);   // a stacked area runs along its top and back along its bottom
    }
}

// The other forms a run can write: rrd update lines (-R) and raw CPU ticks (-Z).
TEST(report_page_browser, rrd_and_raw_tick_runs_draw_their_charts)
{
    ASSERT_FALSE(find_chromium().empty()) << "no chromium on PATH; tools/deps.sh --test installs it";
    for (const char *option : {"-R", "-Z"}) {
        SCOPED_TRACE(option);
        temp_dir dir;
        std::string capture = dir.file("run.pelk"), html = dir.file("run.html");
        run_result rec = run_pelk({"-F", capture, option, "-s", "1", "-c", "3"},
                                  {{"PELKDEBUG", "1"}, {"PELK_ROOT", fixture_root("sysstat-root1")}});
        ASSERT_EQ(rec.status, 0) << rec.err;
        capture_data d = read_capture(read_file(capture));
        EXPECT_TRUE(d.problems.empty());
        EXPECT_EQ(d.form, std::string(option) == "-R" ? capture_form::rrd : capture_form::spreadsheet);
        ASSERT_EQ(make_report(capture, html), 0);
        std::set<std::string> want = expected_charts(d);
        for (const char *id : {"cpu_all", "cpu_heat", "mem"})
            EXPECT_TRUE(want.count(id)) << id;
        check_page(html, want);
    }
}
