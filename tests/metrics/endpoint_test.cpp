// The endpoint: a scrape served from a reading at most a second old.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "export/export_support.h"
#include "metrics/endpoint.h"
#include "process_root.h"
#include "support/program.h"
#include "support/support.h"

namespace pelk::test {
namespace {

TEST(metrics_endpoint, a_reading_younger_than_a_second_is_served_again)
{
    process_root root;
    settings set;
    host_facts host = clocked_host();
    clock_now = 1000;
    metrics_endpoint ep;
    // Here -1 is the result that lets the test go on to endpoint_start, not a failure.
    ASSERT_EQ(endpoint_bind(ep, "127.0.0.1:" + std::to_string(free_port())), -1);
    ASSERT_TRUE(endpoint_start(ep, root_from(root.dir.path.c_str()), set, host));
    uint64_t g1 = 0, g2 = 0, g3 = 0;
    std::string first = endpoint_text(ep, metrics_format::text, g1);
    EXPECT_TRUE(contains(first, "pelk_cpu_seconds_total{cpu=\"0\",mode=\"user\"} 1\n")) << first;
    // The counter changes before the second scrape, so an endpoint that read again too early would
    // show 3 instead of 1. At 100 ticks a second, 300 ticks are 3 seconds.
    root.stat_ticks(300);
    // The reading is now 0.99 seconds old: both the generation number and the text must stay the
    // same.
    clock_now = 1000.99;
    std::string again = endpoint_text(ep, metrics_format::text, g2);
    EXPECT_EQ(g2, g1);
    EXPECT_EQ(again, first);
    // The other format of the same reading: the same figures.
    uint64_t g_om = 0;
    EXPECT_TRUE(contains(endpoint_text(ep, metrics_format::openmetrics, g_om), "mode=\"user\"} 1\n"));
    EXPECT_EQ(g_om, g1);
    // Exactly one second old is already too old, so this scrape takes a new reading with a
    // different number.
    clock_now = 1001;
    std::string later = endpoint_text(ep, metrics_format::text, g3);
    EXPECT_NE(g3, g1);
    EXPECT_TRUE(contains(later, "pelk_cpu_seconds_total{cpu=\"0\",mode=\"user\"} 3\n")) << later;
}

} // namespace
} // namespace pelk::test
