// The report page: self-contained, everything from the file escaped where
// it stands (text, attribute values, the charts' data), and long runs
// reduced to their points with the peaks kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "report/model.h"
#include "report/page.h"

using namespace pelk;
using namespace pelk::report;

TEST(report_page, self_contained_and_escaped)
{
    synth::synth_shape shape{.snapshots = 5, .cpus = 2, .disks = 3};
    std::string text = synth::synth_capture(shape);
    // A program name that would end the data element early.
    text += "TOP,0000099,T0005,900.0,40.0,10.0,1,1,1,1,1,0,0,</script><b>x\n";
    capture_data d = read_capture(text);
    std::string page = render_page(d, build_model(d), "a<b>.pelk");
    // Nothing is fetched: the only address is the SVG namespace name.
    size_t at = 0;
    while ((at = page.find("://", at)) != std::string::npos) {
        EXPECT_EQ(page.compare(at - 4, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(at - 8, 60);
        at += 3;
    }
    for (const char *fetching : {" src=", "<link", "@import", "url(", "<iframe", "<img"})
        EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    // Text from the file is escaped, in the page and in its data.
    EXPECT_EQ(page.find("<b>x"), std::string::npos);
    EXPECT_EQ(page.find("<b>PREEMPT"), std::string::npos);
    EXPECT_NE(page.find("a&lt;b&gt;.pelk"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;PREEMPT&lt;/b&gt;"), std::string::npos);   // the configuration copy
    EXPECT_NE(page.find("\\u003c/script\\u003e\\u003cb\\u003ex"), std::string::npos);   // a chart's series
    EXPECT_NE(page.find("&lt;/script&gt;&lt;b&gt;x"), std::string::npos);                    // the table
}

TEST(report_page, long_runs_are_reduced_with_their_peaks)
{
    synth::synth_shape shape{.snapshots = 2500, .interval = 10, .cpus = 1, .disks = 1, .interfaces = 1,
                             .processes = 1, .nfs = false};
    capture_data d = read_capture(synth::synth_capture(shape));
    ASSERT_EQ(d.snapshots.size(), 2500u);
    std::string page = render_page(d, build_model(d), "long.pelk", 500);
    size_t t = page.find("\"t\":["), t2 = page.find("\"t2\":[");
    ASSERT_NE(t, std::string::npos);
    ASSERT_NE(t2, std::string::npos);
    std::string times = page.substr(t + 5, page.find(']', t) - t - 5);
    EXPECT_EQ(std::count(times.begin(), times.end(), ',') + 1, 500);
    // The synthetic file has one burst at 97% on CPU 1: kept as a maximum.
    EXPECT_NE(page.find("\"max\":["), std::string::npos);
    EXPECT_NE(page.find(",97,"), std::string::npos);
    EXPECT_NE(page.find("Charts show at most 500 points for 2500 snapshots"), std::string::npos);
    // A short run is drawn point for point.
    std::string short_page = render_page(d, build_model(d), "long.pelk", 5000);
    EXPECT_EQ(short_page.find("\"t2\":["), std::string::npos);
    EXPECT_EQ(short_page.find("\"max\":["), std::string::npos);
}

// A value that reaches an attribute is escaped there like any text: a
// chart or table id that would close the attribute stays inside it.
TEST(report_page, attribute_values_are_escaped)
{
    capture_data d = read_capture("AAA,host,h\nZZZZ,T0001,10:00:00,05-MAR-2024\n");
    report_model m;
    m.seconds = {0};
    m.charts.push_back({"x\" onload=\"y", "Odd", "%", chart_kind::lines, 0, {{"s", {1.0}}}, {}});
    m.tables.push_back({"x\" onload=\"y", {"t'<b>", "Table", {"A"}, {{"1"}}, {}}});
    std::string page = render_page(d, m, "f.pelk");
    EXPECT_EQ(page.find("onload=\"y"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"#chart-x&quot; onload=&quot;y\">Odd</a>"), std::string::npos);
    EXPECT_NE(page.find("<section class=\"chart\" id=\"chart-x&quot; onload=&quot;y\" data-kind=\"lines\">"),
              std::string::npos);
    EXPECT_NE(page.find("<section class=\"table\" id=\"table-t&#39;&lt;b&gt;\">"), std::string::npos);
}

// The file's text keeps its quotes as references inside the page: a
// damaged line is quoted in the list of problems.
TEST(report_page, problems_quote_the_damaged_lines_escaped)
{
    capture_data d = read_capture("AAA,host,h\nZZZZ,T0001,10:00:00,05-MAR-2024\n\"x\" <y> & 'z'\n");
    ASSERT_EQ(d.problems.size(), 1u);
    std::string page = render_page(d, build_model(d), "f.pelk");
    EXPECT_NE(page.find("<h2>1 line of the file could not be read</h2><ul>\n<li>line 3: not a capture line: "
                        "&quot;&quot;x&quot; &lt;y&gt; &amp; &#39;z&#39;&quot;</li>"),
              std::string::npos)
        << page.substr(page.find("<main>"), 400);
}
