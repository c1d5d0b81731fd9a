// The figures a replay rebuilds from a capture file are the live figures
// the run wrote its lines from, snapshot by snapshot, in every shape a file
// comes in. The run is the program itself, on four successive samples of
// one machine (a CPU goes and comes back, a disk leaves and returns, an idle
// counter goes back), and the live figures are taken from its own state at
// the end of each interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "replay/replay_file.h"
#include "replay/replay_figures.h"
#include "run_state.h"
#include "support/run_support.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

using figure_map = std::map<std::string, std::string>;

// A figure as the file writes it ("%.1f"); a size the kernel did not give
// (-1 KB, written "-0.0") and a figure not read are "-".
std::string one(double v)
{
    if (std::isnan(v) || v < 0 || std::signbit(v))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

std::string shares(const cpu_pct &c, bool from_file)
{
    // The recorder writes shares whose counters went back as zero.
    if (!from_file && c.went_back)
        return "0.0,0.0,0.0,0.0";
    return join({one(c.user), one(c.sys), one(c.wait), one(c.idle)});
}

std::string mem_text(const mem_fig &m)
{
    std::string out;
    for (int i = 0; i < 4; i++)
        out += one(m.total_mb[i]) + "," + one(m.free_mb[i]) + ",";
    return out + join({one(m.memshared_mb), one(m.cached_mb), one(m.active_mb), one(m.buffers_mb),
                       one(m.swapcached_mb), one(m.inactive_mb)});
}

std::string vm_text(const vm_stat &v)
{
    std::string out;
    for (const vm_field &f : vm_fields)
        out += std::to_string(v.*f.member) + ",";
    return out;
}

std::string nfs_text(const nfs_fig &n)
{
    std::string out;
    auto add = [&](const double *r, int count) {
        for (int i = 0; i < count; i++)
            out += std::to_string(int_or_zero(r[i])) + ",";
    };
    add(n.v2c, nfs_v2_ops);
    add(n.v2s, nfs_v2_ops);
    add(n.v3c, nfs_v3_ops);
    add(n.v3s, nfs_v3_ops);
    return out;
}

std::string disk_text(const disk_row &r, bool busy_unread)
{
    return join({busy_unread ? "-" : one(r.busy), one(r.read), one(r.write), one(r.xfers_per_sec), one(r.bsize)});
}

std::string group_text(const dgroup_row &r, bool busy_unread)
{
    return join({busy_unread ? "-" : one(r.busy), one(r.read), one(r.write), one(r.size_kb), one(r.xfers)});
}

std::string top_text(const top_row &t, const char *comm)
{
    return join({one(t.cpu), one(t.usr), one(t.sys), std::to_string(t.size_kb), std::to_string(t.res_kb),
                 std::to_string(t.text_kb), std::to_string(t.data_kb), std::to_string(t.shared_kb),
                 std::to_string(t.majflt), std::to_string(t.minflt), comm});
}

// The live figures of the interval just taken, as the run wrote them.
figure_map live_figures(const run_state &s, bool rrd)
{
    figure_map m;
    const data &p = *s.st.p, &q = *s.st.q;
    const cpu_fig &cpu = view<cpu_view>(s).fig;
    for (size_t i = 0; i < cpu.cpu.size(); i++)
        m["cpu" + std::to_string(i + 1)] = shares(cpu.cpu[i], false);
    m["cpu_all"] = shares(cpu.total, false);
    m["mem"] = mem_text(memory_figures(p.mem));
    m["vm"] = vm_text(vm_figures(p.vm, q.vm, s.st.elapsed, reading_gap(p.vm_at, q.vm_at)));
    // The first PROC and NFS lines measure from themselves: no rate yet.
    bool first = s.st.loop == 1;
    cpu_stat before = q.cpu_total;
    if (first) {
        before.ctxt = p.cpu_total.ctxt;
        before.procs = p.cpu_total.procs;
    }
    kernel_fig k =
        kernel_figures(p.cpu_total, before, reading_gap(p.cpu_at, q.cpu_at), static_cast<int>(p.cpuN.size()));
    m["proc"] = join({std::to_string(k.running), one(k.ctxt_rate), one(k.fork_rate)});
    m["nfs"] = nfs_text(nfs_figures(p.nfs, first ? p.nfs : q.nfs, reading_gap(p.nfs_at, q.nfs_at)));

    const net_view &net = view<net_view>(s);
    for (const std::string &name : net.columns) {
        // An interface gone since start-up: 0.0, or "U" (not listed) in rrd form.
        if (!rrd)
            m["net." + name] = "0.0,0.0,0.0,0.0";
        for (const net_if_fig &f : net.fig.ifs)
            if (name == f.if_name)
                m["net." + name] = join({one(f.read_kb), one(f.write_kb), one(f.packets_in), one(f.packets_out)});
    }

    const disk_view &disk = view<disk_view>(s);
    for (const auto &column : disk.columns) {
        std::string name = column.data();
        // A disk gone since start-up: 0.0, or "U" (not read) in rrd form.
        std::string text = rrd ? "-,0.0,0.0,0.0,0.0" : "0.0,0.0,0.0,0.0,0.0";
        for (int i = 0; i < disk.fig.disks; i++) {
            const disk_row &r = disk.fig.rows[static_cast<size_t>(i)];
            if (name == r.name)
                text = disk_text(r, r.busy_out_of_range);
        }
        m["disk." + name] = text;
    }

    const jfs_view &fs = view<jfs_view>(s);
    for (int i : fs.columns) {
        const jfs_row &r = fs.fig.rows[static_cast<size_t>(i)];
        m["fs." + fs.reader.table[static_cast<size_t>(i)].name] = r.measured ? one(r.pct_used) : rrd ? "-" : "0.0";
    }

    const dgroup_set &g = view<dgroup_set>(s);
    for (size_t k2 = 0; k2 < g.groups.size(); k2++)
        m["dg." + g.groups[k2].name] = group_text(g.fig.rows[k2], g.fig.rows[k2].busy_out_of_range);

    const top_view &top = view<top_view>(s);
    for (const top_row &t : top.rows) {
        const procsinfo &r = p.procs.rec[static_cast<size_t>(t.index)];
        m["top." + std::to_string(r.pi_pid)] = top_text(t, r.pi_comm);
    }
    return m;
}

// The same figures from the replay of the file.
figure_map replay_map(const replay_store &st, size_t snap)
{
    replay_figs f;
    replay_figures(st, snap, 0, f);
    figure_map m;
    for (size_t i = 0; i < f.cpu.fig.cpu.size(); i++)
        m["cpu" + std::to_string(i + 1)] = shares(f.cpu.fig.cpu[i], true);
    m["cpu_all"] = shares(f.cpu.fig.total, true);
    m["mem"] = mem_text(f.mem);
    m["vm"] = vm_text(f.vm);
    m["proc"] = join({std::to_string(f.kernel.running), one(f.kernel.ctxt_rate), one(f.kernel.fork_rate)});
    m["nfs"] = nfs_text(f.nfs);
    for (const net_if_fig &n : f.net.ifs)
        m["net." + std::string(n.if_name)] =
            join({one(n.read_kb), one(n.write_kb), one(n.packets_in), one(n.packets_out)});
    for (int i = 0; i < f.disk.disks; i++) {
        const disk_row &r = f.disk.rows[static_cast<size_t>(i)];
        m["disk." + std::string(r.name)] = disk_text(r, r.busy_unread);
    }
    for (size_t i = 0; i < f.fs_table.size(); i++)
        m["fs." + f.fs_table[i].name] = one(f.fs.rows[i].pct_used);
    for (size_t k = 0; k < f.groups.groups.size(); k++)
        m["dg." + f.groups.groups[k].name] = group_text(f.groups.fig.rows[k], f.groups.fig.rows[k].busy_unread);
    settings set;
    set.show_topmode = top_mode::perf;
    set.show_idle = 1;
    top_view top;
    procs_table procs;
    EXPECT_TRUE(replay_top_rows(st, snap, set, -1, top, procs));
    for (const top_row &t : top.rows) {
        const procsinfo &r = procs.rec[static_cast<size_t>(t.index)];
        m["top." + std::to_string(r.pi_pid)] = top_text(t, r.pi_comm);
    }
    return m;
}

// A capture run of the program on the four samples, with the live figures
// of each interval kept as it ends (at the sleep that follows it).
struct recording {
    std::string text;
    std::vector<figure_map> live;
};

run_state *running = nullptr;
bool (*inner_sleep)(double) = nullptr;
recording *taking = nullptr;
bool taking_rrd = false;

bool recording_sleep(double deadline)
{
    if (running && taking && running->st.loop >= 1 && static_cast<size_t>(running->st.loop) > taking->live.size())
        taking->live.push_back(live_figures(*running, taking_rrd));
    return inner_sleep(deadline);
}

recording record(const std::vector<std::string> &extra)
{
    recording rec;
    stepping_root root("sysstat-root1", {"sysstat-root2", "sysstat-root3", "sysstat-root4", "sysstat-root5"});
    scoped_env env{{"PELKDEBUG", "1"}, {"TZ", "UTC"}};
    host_facts host = stepping_host(root, env);
    inner_sleep = host.sleep_until;
    host.sleep_until = recording_sleep;
    temp_dir dir;
    write_file(dir.file("groups"), "pair sda sdb\nother sdq sdr sds\n");
    std::vector<std::string> words = {"pelk", "-F", dir.file("r.pelk"), "-s", "60", "-c", "4", "-t", "-N",
                                      "-g", dir.file("groups")};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    auto s = std::make_unique<run_state>();
    s->host = host;
    running = s.get();
    taking = &rec;
    taking_rrd = std::find(extra.begin(), extra.end(), "-R") != extra.end();
    int status = pelk_run(*s, static_cast<int>(words.size()), argv.data());
    running = nullptr;
    taking = nullptr;
    EXPECT_EQ(status, 0);
    rec.text = read_file(dir.file("r.pelk"));
    return rec;
}

std::string sorted(const std::string &text)
{
    std::vector<std::string> lines = split_lines(text);
    std::sort(lines.begin(), lines.end());   // as LC_ALL=C sort
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

TEST(replay_figures, equal_the_live_figures_of_each_snapshot_in_every_shape_of_file)
{
    for (bool rrd : {false, true}) {
        recording rec = record(rrd ? std::vector<std::string>{"-R"} : std::vector<std::string>{});
        ASSERT_EQ(rec.live.size(), 4u);
        // The samples move: there are figures to compare.
        ASSERT_NE(rec.live[1]["cpu_all"], "0.0,0.0,0.0,0.0");
        ASSERT_NE(rec.live[1]["disk.sdq"], "0.0,0.0,0.0,0.0,0.0");
        // Read in one piece, and in pieces smaller than a snapshot (read
        // behind the header lines of the snapshots before them).
        for (auto [sort, piece] : {std::pair{false, replay_piece_bytes}, {false, size_t(3000)},
                                   {true, replay_piece_bytes}, {true, size_t(3000)}}) {
            SCOPED_TRACE(std::string(rrd ? "rrd form" : "spreadsheet form") + (sort ? ", sorted" : "") +
                         ", pieces of " + std::to_string(piece));
            replay_store st;
            replay_source src;
            std::string error;
            ASSERT_TRUE(replay_read_text(sort ? sorted(rec.text) : rec.text, st, src, error, piece)) << error;
            EXPECT_EQ(st.host, "myhost");
            EXPECT_EQ(st.rrd, rrd);
            EXPECT_TRUE(st.damaged.empty()) << "line " << st.damaged.front();
            ASSERT_EQ(st.snapshots.size(), 4u);
            for (size_t k = 0; k < 4; k++) {
                SCOPED_TRACE("snapshot " + std::to_string(k + 1));
                figure_map got = replay_map(st, k);
                // Every live figure the file holds, and nothing else.
                for (const auto &[label, value] : rec.live[k]) {
                    auto it = got.find(label);
                    if (it == got.end())
                        ADD_FAILURE() << label << " is not replayed";
                    else
                        EXPECT_EQ(it->second, value) << label;
                }
                for (const auto &[label, value] : got)
                    EXPECT_TRUE(rec.live[k].count(label)) << label << " replayed but not live: " << value;
            }
        }
    }
}

} // namespace

namespace {

// The program itself records on a sample root; the levels it replays are
// those the live memory, huge-page, kernel and CPU areas read there.
TEST(replay_figures, levels_of_a_capture_the_program_recorded_on_a_root)
{
    const std::string root = fixture_path("roots-extra/hugepages-2m");
    temp_dir dir;
    run_result r =
        run_pelk({"-F", dir.file("huge.pelk"), "-s", "1", "-c", "2"}, {{"PELKDEBUG", "1"}, {"PELK_ROOT", root}});
    ASSERT_EQ(r.status, 0) << r.err;
    replay_store st;
    replay_source src;
    std::string error;
    ASSERT_TRUE(replay_open(dir.file("huge.pelk"), st, src, error)) << error;
    ASSERT_EQ(st.snapshots.size(), 2u);
    EXPECT_FALSE(st.host.empty());
    EXPECT_TRUE(st.damaged.empty());

    auto s = area_state(root);
    step(*s, "memory");
    step(*s, "kernel");
    const mem_stat &mem = s->st.p->mem;
    replay_figs f;
    replay_figures(st, 1, 0, f);
    EXPECT_EQ(mem_text(f.mem), mem_text(memory_figures(mem)));
    huge_fig live = huge_figures(mem);
    ASSERT_GT(live.total, 0);
    EXPECT_EQ(f.huge.total, live.total);
    EXPECT_EQ(f.huge.free, live.free);
    EXPECT_EQ(f.huge.used, live.used);
    EXPECT_EQ(f.huge.size_kb, live.size_kb);
    EXPECT_EQ(one(f.huge.used_pct), one(live.used_pct));
    EXPECT_EQ(f.huge_peak, live.used);
    EXPECT_EQ(f.kernel.running, s->st.p->cpu_total.running);
    EXPECT_EQ(f.cpu.fig.cpu.size(), 2u);
    EXPECT_EQ(f.resources.cpus, 2);
}

} // namespace
