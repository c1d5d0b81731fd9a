/*
 * Swaps the two snapshots by pointer alone, so doubletime stamps whichever one switcher last made
 * current.
 */
#include "sources/store.h"

#include <algorithm>
#include <cstdio>

namespace pelk {

void store_size(store &st, int cpus)
{
    // A count of zero or less still gives one record.
    size_t n = static_cast<size_t>(std::max(cpus, 1));
    for (data &d : st.database)
        d.cpuN.assign(n, cpu_stat{});
}

void switcher(store &st)
{
    // which is p's index in database: 1 turns to 0, and the old current becomes q.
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

} // namespace pelk
