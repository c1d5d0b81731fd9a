// The endpoint's readings: processes listed by the -I rule between two
// readings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "metrics/reading.h"
#include "support/program.h"
#include "support/support.h"

namespace pelk::test {
namespace {

double clock_now = 1000;
double test_clock()
{
    return clock_now;
}

host_facts clocked_host()
{
    host_facts h = fixed_host();
    h.monotonic = test_clock;
    return h;
}

// A root of a CPU and the processes given, each "pid comm utime".
struct process_root {
    temp_dir dir;
    process_root()
    {
        mkdir(dir.file("proc").c_str(), 0755);
        stat_ticks(100);
    }
    void stat_ticks(long user)
    {
        write_file(dir.file("proc/stat"), "cpu  " + std::to_string(user) + " 0 10 1000 0 0 0 0 0 0\ncpu0 " +
                                              std::to_string(user) + " 0 10 1000 0 0 0 0 0 0\nctxt 5\n");
    }
    void process(int pid, const std::string &comm, long utime)
    {
        std::string d = dir.file("proc/" + std::to_string(pid));
        mkdir(d.c_str(), 0755);
        write_file(d + "/stat", std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 4194304 10 0 0 0 " +
                                    std::to_string(utime) +
                                    " 5 0 0 20 0 1 0 100 1000000 50 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 "
                                    "0 17 0 0 0 0 0 0\n");
    }
};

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
        set.cmdfound = static_cast<int>(r.filter.size());
        host_facts host = clocked_host();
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
