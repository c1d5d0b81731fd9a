// The endpoint's readings: processes listed by the -I rule between two
// readings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "metrics/reading.h"
#include "process_root.h"
#include "support/program.h"
#include "support/support.h"

namespace pelk::test {
namespace {

// A listed row holds an index into the process records, not a pid, so the pids must be looked up
// while the reading is still there, before metrics_reading_end.
std::vector<int> listed_pids(const metrics_reading &m)
{
    std::vector<int> out;
    for (const top_row &r : m.listed)
        out.push_back(m.st.p->procs.rec[static_cast<size_t>(r.index)].pi_pid);
    return out;
}

TEST(metrics_reading, processes_listed_by_the_threshold_between_two_readings)
{
    struct row {
        const char *what;
        double threshold;
        std::vector<std::string> filter;
        std::vector<int> listed;
    };
    // Process 100 uses 50 % of a CPU, above 0.1 and below 60. Process 200 uses none, so a
    // threshold of 0 leaves it out too, but a filter on its name lists it and drops the busy one.
    const row rows[] = {
        {"the default 0.1 %: the busy one", 0.1, {}, {100}},
        {"-I 60: 50 % is not enough", 60, {}, {}},
        {"-I 0: still only one that ran", 0, {}, {100}},
        {"a command filter lists by name, busy or not", 0.1, {"idle"}, {200}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        process_root root;
        root.process(100, "busy", 1000);
        root.process(200, "idle", 1000);
        settings set;
        set.show_top = 1;
        set.ignore_procdisk_threshold = r.threshold;
        for (size_t i = 0; i < r.filter.size(); i++)
            set.cmdlist[i] = r.filter[i];
        // The count has to agree with the entries just filled in cmdlist.
        set.cmdfound = static_cast<int>(r.filter.size());
        host_facts host = clocked_host();
        // The clock is shared by all rows and the previous one left it at 1001, so it is set back
        // before the first reading.
        clock_now = 1000;
        metrics_reading m;
        metrics_reading_start(m, root_from(root.dir.path.c_str()), set, host);
        root.process(100, "busy", 1050);   // 50 ticks in the second between the readings: 50 %
        clock_now = 1001;
        metrics_read(m, set);
        EXPECT_EQ(listed_pids(m), r.listed);
        metrics_reading_end(m);
    }
}

} // namespace
} // namespace pelk::test
