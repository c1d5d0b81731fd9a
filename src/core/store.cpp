/*
 * Keeps two sample buffers sized and taking turns, stamps the one in use with wall clock and
 * monotonic time, and formats snapshot tags.
 */
#include "core/store.h"

#include <algorithm>
#include <cstdio>

namespace pelk {

void store_size(store &st, int cpus)
{
    size_t n = static_cast<size_t>(std::max(cpus, 1));
    for (data &d : st.database)
        d.cpuN.assign(n, cpu_stat{});
}

void switcher(store &st)
{
    // With which at 1, p gets buffer 0 and q buffer 1; the next call reverses both, so what was
    // filled through p is then found through q.
    if (st.which == 1) {
        st.p = &st.database[0];
        st.q = &st.database[1];
        st.which = 0;
    } else {
        st.p = &st.database[1];
        st.q = &st.database[0];
        st.which = 1;
    }
    st.flash_on = !st.flash_on;
}

double doubletime(store &st, const host_facts &host)
{
    host.wall_clock(&st.p->tv);
    st.p->mono = host.monotonic();
    return static_cast<double>(st.p->tv.tv_sec) + static_cast<double>(st.p->tv.tv_usec) * 1e-06;
}

tag_text snapshot_tag(int loop, int width)
{
    tag_text t;
    std::snprintf(t.text, sizeof t.text, "T%0*d", std::clamp(width, 1, 32), loop);
    return t;
}

tag_text timestamp(int loop, time_t eon, int show_rrd, int width)
{
    if (!show_rrd)
        return snapshot_tag(loop, width);
    tag_text t;
    std::snprintf(t.text, sizeof t.text, "%ld", static_cast<long>(eon));
    return t;
}

int tag_width_for(int maxloops)
{
    // Counts digits by division: 12345 gives 5, while 100 gives 3 and is raised to the minimum of
    // 4.
    int width = 1;
    for (long long n = maxloops; n >= 10; n /= 10)
        width++;
    return std::max(width, 4);
}

} // namespace pelk
