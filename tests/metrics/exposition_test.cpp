// The exposition writer: a family's header once before its samples, in
// each format's form; label values escaped; a series once; numbers exact.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "metrics/exposition.h"

namespace pelk {
namespace {

// The names are bare: the writer adds _total to the counter's samples and _info to the info
// family's, and leaves the gauge's name as it is.
constexpr family bytes{"test_bytes", "Bytes seen", family_type::counter};
constexpr family level{"test_level", "A level", family_type::gauge};
constexpr family about{"test_build", "What runs", family_type::info};

// Makes the same calls whichever format is asked for, so the two expected texts differ by format
// alone. The text is taken after end_exposition, which OpenMetrics needs for its closing line.
std::string text_of(metrics_format f)
{
    exposition x;
    begin_exposition(x, f);
    add_sample(x, about, {{"version", "1"}}, uint64_t{1});
    // 2^64 - 1 has no exact double and would come out of one as 18446744073709551616, so this
    // sample shows that integers are not written by way of a double.
    add_sample(x, bytes, {{"device", "a"}}, uint64_t{18446744073709551615u});
    add_sample(x, bytes, {{"device", "b"}}, uint64_t{0});
    // The value differs from the first one's so that the expected texts tell which sample stays:
    // the first, with no line for the 7.
    add_sample(x, bytes, {{"device", "a"}}, uint64_t{7});   // the same series again
    add_sample(x, level, {}, 0.1);
    end_exposition(x);
    return x.out;
}

TEST(exposition, headers_and_samples_in_both_formats)
{
    EXPECT_EQ(text_of(metrics_format::text), "# HELP test_build_info What runs\n"
                                             "# TYPE test_build_info gauge\n"
                                             "test_build_info{version=\"1\"} 1\n"
                                             "# HELP test_bytes_total Bytes seen\n"
                                             "# TYPE test_bytes_total counter\n"
                                             "test_bytes_total{device=\"a\"} 18446744073709551615\n"
                                             "test_bytes_total{device=\"b\"} 0\n"
                                             "# HELP test_level A level\n"
                                             "# TYPE test_level gauge\n"
                                             "test_level 0.1\n");
    // Here TYPE comes before HELP, and both name the family without the suffix that its samples
    // carry.
    EXPECT_EQ(text_of(metrics_format::openmetrics), "# TYPE test_build info\n"
                                                    "# HELP test_build What runs\n"
                                                    "test_build_info{version=\"1\"} 1\n"
                                                    "# TYPE test_bytes counter\n"
                                                    "# HELP test_bytes Bytes seen\n"
                                                    "test_bytes_total{device=\"a\"} 18446744073709551615\n"
                                                    "test_bytes_total{device=\"b\"} 0\n"
                                                    "# TYPE test_level gauge\n"
                                                    "# HELP test_level A level\n"
                                                    "test_level 0.1\n"
                                                    "# EOF\n");
}

TEST(exposition, label_values_and_odd_numbers)
{
    exposition x;
    begin_exposition(x, metrics_format::text);
    // The path value is a\b"c, a newline and d. It must come out with the backslash doubled, the
    // quote escaped and the newline as \n, or it would break the line. The empty label is kept.
    add_sample(x, level, {{"path", "a\\b\"c\nd"}, {"empty", ""}}, 12345.67);
    // The path differs from sample to sample: with equal labels they would be one series, and
    // those after the first would be dropped.
    add_sample(x, level, {{"path", "nan"}}, std::nan(""));
    add_sample(x, level, {{"path", "inf"}}, std::numeric_limits<double>::infinity());
    add_sample(x, level, {{"path", "big"}}, 1e300);
    end_exposition(x);
    EXPECT_NE(x.out.find("test_level{path=\"a\\\\b\\\"c\\nd\",empty=\"\"} 12345.67\n"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("{path=\"nan\"} NaN\n"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("{path=\"inf\"} +Inf\n"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("{path=\"big\"} 1e+300\n"), std::string::npos) << x.out;
}

} // namespace
} // namespace pelk
