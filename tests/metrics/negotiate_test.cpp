// The Accept header decides between the Prometheus text and OpenMetrics.
#include <gtest/gtest.h>

#include "metrics/negotiate.h"

namespace pelk {
namespace {

TEST(negotiate_format, accept_headers)
{
    const metrics_format om = metrics_format::openmetrics, text = metrics_format::text;
    // The higher weight wins and a missing one counts as 1: in the first row OpenMetrics has 1
    // against 0.5 for text. On a tie at 0.5 OpenMetrics is chosen, while q=0 rules it out. A
    // wildcard alone, an empty header or mere separators give text. Type names match whole and
    // without regard to case, so openmetrics-textual is not OpenMetrics.
    const std::pair<const char *, metrics_format> rows[] = {
        // What Prometheus sends by default.
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
         "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         om},
        {"text/plain;version=0.0.4;q=0.5,*/*;q=0.1", text},
        {"", text},
        {"*/*", text},
        {"application/openmetrics-text", om},
        {"Application/OpenMetrics-Text ; Q=0.9", om},
        {"application/openmetrics-text;q=0", text},
        {"application/openmetrics-text;q=0.4, text/plain;q=0.5", text},
        {"text/plain;q=0.5, application/openmetrics-text;q=0.5", om},
        {"application/openmetrics-text;q=garbage", om},   // an unreadable weight counts as none given
        {"application/openmetrics-textual", text},
        {";;;,,,", text},
        {"application/openmetrics-text;version", om},
    };
    for (const auto &[accept, want] : rows)
        EXPECT_EQ(negotiate_format(accept), want) << accept;
    // The version and charset are part of what a scraper reads, so the whole strings are compared.
    EXPECT_STREQ(content_type(text), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_STREQ(content_type(om), "application/openmetrics-text; version=1.0.0; charset=utf-8");
}

} // namespace
} // namespace pelk
