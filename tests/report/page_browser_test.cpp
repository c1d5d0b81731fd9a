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

int make_report(const std::string &capture, const std::string &html, const std::vector<std::string> &options = {})
{
    std::vector<std::string> argv = {PELK_REPORT_BINARY, capture, "-o", html};
    argv.insert(argv.end(), options.begin(), options.end());
    run_result r = run_command(argv, ".", 60);
    EXPECT_EQ(r.err, "") << capture;
    return r.status;
}

// The section of the page (a DOM dump) whose id is id, up to its end.
std::string section_of(const std::string &dom, const std::string &id)
{
    size_t at = dom.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return {};
    at = dom.rfind('<', at);
    size_t end = dom.find("</section>", at);
    return dom.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The texts of the elements named tag in html, in order ("<text ...>03:00</text>").
std::vector<std::string> element_texts(const std::string &html, const std::string &tag)
{
    std::vector<std::string> out;
    for (size_t at = html.find("<" + tag); at != std::string::npos; at = html.find("<" + tag, at + 1)) {
        size_t open = html.find('>', at), close = html.find("</" + tag + ">", at);
        if (open == std::string::npos || close == std::string::npos || open > close)
            break;
        out.push_back(html.substr(open + 1, close - open - 1));
    }
    return out;
}

// The words of a PDF with their boxes, as pdftotext -bbox gives them.
struct pdf_word {
    int page = 0;
    double x_min = 0, x_max = 0, y_min = 0;
    std::string text;
};
struct pdf_text {
    double width = 0;   // of the pages, in points
    int pages = 0;
    std::vector<pdf_word> words;
};

pdf_text read_pdf(const std::string &pdf)
{
    pdf_text out;
    std::string html = pdf + ".bbox.html";
    run_result r = run_command({"pdftotext", "-bbox", pdf, html}, ".", 60);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = read_file(html);
    for (size_t at = text.find("<page "); at != std::string::npos; at = text.find("<page ", at + 1)) {
        ++out.pages;
        out.width = std::stod(attribute(text, "width", at));
        size_t end = text.find("</page>", at);
        for (size_t w = text.find("<word ", at); w != std::string::npos && w < end; w = text.find("<word ", w + 1)) {
            pdf_word word;
            word.page = out.pages;
            word.x_min = std::stod(attribute(text, "xMin", w));
            word.x_max = std::stod(attribute(text, "xMax", w));
            word.y_min = std::stod(attribute(text, "yMin", w));
            size_t open = text.find('>', w), close = text.find("</word>", w);
            word.text = text.substr(open + 1, close - open - 1);
            out.words.push_back(std::move(word));
        }
    }
    return out;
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
    EXPECT_TRUE(std::regex_search(f.hover["cpu_all"], std::regex("5 Mar 2024 12:0[0-5]:00 UTCUser%: [0-9.]+ %Sys%: ")))
        << f.hover["cpu_all"];
    EXPECT_TRUE(std::regex_search(f.hover["disk_busy_heat"], std::regex("^sd[a-z]+ 5 Mar 2024 ")))
        << f.hover["disk_busy_heat"];
    screenshot(dir.file("day.html"), "report-day.png", "1400,3200");

    // Sorted, with a damaged line, cut in the middle of the last snapshot.
    std::vector<std::string> lines = split_lines(text.substr(0, text.rfind("DISKREAD,T0288")));
    lines.push_back("CPU_ALL,T0100,12,x,3,80,,64");   // a second line for T0100
    lines.push_back("DISKBUSY,T0101,12");             // a value for one disk of 150, after the whole line
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string &l : lines)
        sorted += l + "\n";
    write_file(dir.file("sorted.pelk"), sorted);
    run_result r = run_command({PELK_REPORT_BINARY, dir.file("sorted.pelk"), "-o", dir.file("sorted.html")}, ".", 60);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("second CPU_ALL line for snapshot T0100"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("DISKBUSY line with 1 value for 150 columns; line left out"), std::string::npos) << r.err;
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
        // "5 Mar 2024 04:10:10 – 04:10:30 UTC": a bucket of snapshots.
        EXPECT_TRUE(std::regex_search(hover, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2} – [0-9]{2}:[0-9]{2}:[0-9]{2} UTC")))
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
        run_result rec = run_pelk({"-F", capture, option, "-r", "db-7", "-s", "1", "-c", "3"},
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
        // The rrd form has no host line: the section titles name it.
        std::string page = read_file(html);
        if (std::string(option) == "-R") {
            EXPECT_NE(page.find("<h1>db-7</h1>"), std::string::npos) << page.substr(page.find("<header>"), 200);
        }
    }
}

// A day with planted events, as a performance engineer looks for them: the
// summary names them with their moments, the charts of the few busiest
// carry the disks that matter, every heat-map row is named and the rows
// order by peak, and every table sorts by any of its columns.
TEST(report_page_browser, a_day_of_planted_events_shows_them_in_values_on_the_page)
{
    ASSERT_FALSE(find_chromium().empty()) << "no chromium on PATH; tools/deps.sh --test installs it";
    temp_dir dir;
    synth::synth_shape shape{.planted = true};
    write_file(dir.file("day.pelk"), synth::synth_capture(shape));
    ASSERT_EQ(make_report(dir.file("day.pelk"), dir.file("day.html"), {"--zone", "UTC"}), 0);
    run_result r = browser("file://" + dir.file("day.html") + "#sort-check", {"--dump-dom", "--window-size=1400,1000"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(console_lines(r.err), "");
    const std::string &dom = r.out;
    std::string summary = section_of(dom, "summary");
    for (const char *said : {"93.0 % busy (User 88.0, Sys 5.0, Wait 0.0)", "at 5 Mar 2024 13:00:00 UTC",
                             "sdcw: 90.0 % busy", "at 5 Mar 2024 02:00:00 UTC", "MB free of 64000.0 MB",
                             "1000 postgres: "})
        EXPECT_NE(summary.find(said), std::string::npos) << said << " in " << summary;
    // The write chart names the disk that wrote 230 MB/s and the backup's.
    std::string write = section_of(dom, "chart-disk_write");
    EXPECT_NE(write.find(">sdet</span>"), std::string::npos) << write.substr(write.find("legend"), 400);
    EXPECT_NE(write.find(">sdcw</span>"), std::string::npos);
    // The CPU figures not read at T0010 are a gap in the stacked area: its
    // layers are several closed areas, not one.
    std::string cpu = section_of(dom, "chart-cpu_all");
    std::string area = attribute(cpu, "d", cpu.find("fill-opacity"));
    EXPECT_GE(std::count(area.begin(), area.end(), 'Z'), 2) << area.substr(0, 200);
    // The heat map of 150 disks: a row of its own for each, a name on
    // every third, the busiest at a peak first when ordered by peak.
    std::string heat = section_of(dom, "chart-disk_busy_heat");
    EXPECT_EQ(attribute(heat, "data-first-row"), "sdcw");
    std::vector<std::string> labels = element_texts(heat.substr(0, heat.find("class=\"hit\"")), "text");
    EXPECT_GE(labels.size(), 50u);
    // Every table sorted by each column: the first cells are the largest.
    std::string disks = section_of(dom, "table-disk_table");
    std::string sorted = attribute(disks, "data-sorted");
    // Disk (text, descending), busy mean, max, read mean, max, write mean, max, ...
    EXPECT_EQ(sorted.substr(0, sorted.find('|')), "sdz") << sorted;
    std::vector<std::string> firsts;
    for (size_t from = 0, bar; from <= sorted.size(); from = bar + 1) {
        bar = sorted.find('|', from);
        firsts.push_back(sorted.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos)
            break;
    }
    ASSERT_EQ(firsts.size(), 9u) << sorted;
    EXPECT_EQ(firsts[2], "90.0");       // busy max: the backup's, not the marker's 101
    EXPECT_EQ(firsts[6], "235520.0");   // write max: the 230 MB/s writer
    std::string net = attribute(section_of(dom, "table-net_table"), "data-sorted");
    EXPECT_FALSE(net.empty());
}

// Printed to PDF: every chart fitted to the page's width, reaching the end
// of the run (the last tick of each time axis, 00:00 of the next day, sits
// at the right end within the page), the tables whole (every disk of 150
// named in the disk table), no chart cut across two pages.
TEST(report_page_browser, a_printed_day_fits_the_page_and_reaches_the_end_of_the_run)
{
    ASSERT_FALSE(find_chromium().empty()) << "no chromium on PATH; tools/deps.sh --test installs it";
    ASSERT_EQ(run_command({"pdftotext", "-v"}).status, 0) << "no pdftotext; tools/deps.sh --test installs poppler-utils";
    temp_dir dir;
    synth::synth_shape shape{.planted = true};
    write_file(dir.file("day.pelk"), synth::synth_capture(shape));
    ASSERT_EQ(make_report(dir.file("day.pelk"), dir.file("day.html"), {"--zone", "UTC"}), 0);
    // Drawn first in a window wider than the paper.
    run_result r = browser("file://" + dir.file("day.html"),
                           {"--window-size=1600,1000", "--no-pdf-header-footer", "--print-to-pdf=" + dir.file("day.pdf")});
    ASSERT_EQ(r.status, 0) << r.err;
    pdf_text pdf = read_pdf(dir.file("day.pdf"));
    ASSERT_GT(pdf.width, 0);
    ASSERT_GT(pdf.pages, 3);
    std::map<std::string, int> seen;
    size_t ends = 0;
    for (const pdf_word &w : pdf.words) {
        EXPECT_LE(w.x_max, pdf.width + 0.5) << w.text << " on page " << w.page;
        EXPECT_GE(w.x_min, -0.5) << w.text;
        ++seen[w.text];
        if (w.text == "00:00" && w.x_min > pdf.width * 0.75)
            ++ends;
    }
    // Every chart with a time axis: 30 of them for the sections of this day.
    capture_data d = read_capture(read_file(dir.file("day.pelk")));
    std::string page = read_file(dir.file("day.html"));
    size_t charts = 0;
    for (size_t at = page.find("<section class=\"chart"); at != std::string::npos;
         at = page.find("<section class=\"chart", at + 1))
        ++charts;
    EXPECT_EQ(ends, charts);
    for (int i = 0; i < 150; ++i) {
        std::string disk = find_section(d, "DISKBUSY")->columns[size_t(i)];
        EXPECT_GE(seen[disk], 1) << disk << " is not printed";
    }
    // No chart across two pages: each chart's title and the end of its time
    // axis are on one page (the heat map of 150 disks the tallest).
    for (const char *title : {"Busy share of every disk", "Busy share of every CPU", "Disk write"}) {
        SCOPED_TRACE(title);
        std::string first = std::string(title).substr(0, std::string(title).find(' '));
        int title_page = 0;
        double title_y = 0;
        for (size_t i = 0; i + 2 < pdf.words.size(); ++i) {
            std::string joined = pdf.words[i].text + " " + pdf.words[i + 1].text;
            if (std::string(title).rfind(joined, 0) == 0 && !title_page) {
                title_page = pdf.words[i].page;
                title_y = pdf.words[i].y_min;
            }
        }
        ASSERT_GT(title_page, 0);
        bool end_below = false;
        for (const pdf_word &w : pdf.words)
            end_below = end_below || (w.page == title_page && w.text == "00:00" && w.x_min > pdf.width * 0.75 &&
                                      w.y_min > title_y);
        EXPECT_TRUE(end_below);
    }
}

// The night the clocks go back, in the zone of the recording: the page's
// time axis shows the repeated hour twice and still runs forward, the
// span is the real one, and the hover box names the zone's time.
TEST(report_page_browser, the_night_the_clocks_go_back_runs_forward)
{
    ASSERT_FALSE(find_chromium().empty()) << "no chromium on PATH; tools/deps.sh --test installs it";
    temp_dir dir;
    // 00:05 to 06:00 on the clock, seven hours by the sun.
    synth::synth_shape shape{.snapshots = 84, .cpus = 2, .disks = 2, .zone = "Europe/Berlin", .month = 10, .day = 27};
    write_file(dir.file("night.pelk"), synth::synth_capture(shape));
    ASSERT_EQ(make_report(dir.file("night.pelk"), dir.file("night.html"), {"--zone", "Europe/Berlin"}), 0);
    std::string page = read_file(dir.file("night.html"));
    EXPECT_NE(page.find("<dt>Span</dt><dd>6.9 h</dd>"), std::string::npos) << page.substr(page.find("<header>"), 600);
    EXPECT_NE(page.find("<dt>Zone</dt><dd>Europe/Berlin (CEST, CET)</dd>"), std::string::npos);
    EXPECT_NE(page.find("<dt>To</dt><dd>27 Oct 2024 06:00:00 CET</dd>"), std::string::npos);
    run_result r = browser("file://" + dir.file("night.html") + "#hover-check", {"--dump-dom", "--window-size=1400,1000"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(console_lines(r.err), "");
    // The axis of a wide chart: hours, 02:00 twice (summer time, then
    // standard time), each tick right of the one before.
    std::string cpu = section_of(r.out, "chart-cpu_all");
    std::vector<std::string> ticks;
    std::vector<double> xs;
    for (size_t at = cpu.find("<text"); at != std::string::npos; at = cpu.find("<text", at + 1)) {
        size_t open = cpu.find('>', at);
        std::string label = cpu.substr(open + 1, cpu.find("</text>", at) - open - 1);
        if (label.size() == 5 && label[2] == ':') {
            ticks.push_back(label);
            xs.push_back(std::stod(attribute(cpu, "x", at)));
        }
    }
    EXPECT_EQ(ticks, (std::vector<std::string>{"01:00", "02:00", "02:00", "03:00", "04:00", "05:00", "06:00"}));
    for (size_t i = 1; i < xs.size(); ++i)
        EXPECT_GT(xs[i], xs[i - 1]) << ticks[i];
    // The lines never run backwards: each point right of the one before.
    std::string mem = section_of(r.out, "chart-mem");
    std::string path = attribute(mem, "d", mem.find("<path"));
    double last = -1;
    size_t points = 0;
    for (size_t at = 0; at < path.size(); ++at)
        if (path[at] == 'M' || path[at] == 'L') {
            double x = std::stod(path.substr(at + 1));
            EXPECT_GT(x, last) << path.substr(at, 20);
            last = x;
            ++points;
        }
    EXPECT_EQ(points, 84u);
    EXPECT_TRUE(std::regex_search(attribute(mem, "data-hover"), std::regex("27 Oct 2024 0[23]:[0-9]{2}:00 CES?T")))
        << attribute(mem, "data-hover");
}
