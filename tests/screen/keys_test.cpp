#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "dispatch.h"
#include "run_state.h"
#include "screen/keys.h"
#include "support/support.h"

using namespace pelk;
using pelk::test::scoped_env;

namespace {

// Everything a key may change, so a case also catches a key that changes
// more than it should.
struct shown {
    int smp, longterm, raw, memory, large, vm, kernel, nfs, resources, verbose, help;
    int net, neterror, jfs, diskmap;
    disk_show disk;
    int dgroup, top;
    top_mode topmode;
    int args, idle;
    int colour, seconds, dotline, clear_pending, quit;
    bool operator==(const shown &) const = default;
};

shown shown_of(const run_state &s)
{
    const settings &t = s.set;
    return shown{t.show_smp,       t.show_longterm, t.show_raw,       t.show_memory,  t.show_large,
                 t.show_vm,        t.show_kernel,   t.show_nfs,       t.show_resources, t.show_verbose,
                 t.show_help,      t.show_net,      view<net_view>(s).show_neterror,  t.show_jfs,
                 t.show_diskmap,   t.show_disk,     t.show_dgroup,    t.show_top,     t.show_topmode,
                 t.show_args,      t.show_idle,     t.colour,         t.seconds,      view<cpu_view>(s).dotline,
                 s.scr.clear_pending, s.scr.quit};
}

[[maybe_unused]] std::ostream &operator<<(std::ostream &os, const shown &f)
{
    return os << "smp=" << f.smp << " longterm=" << f.longterm << " raw=" << f.raw << " memory=" << f.memory
              << " large=" << f.large << " vm=" << f.vm << " kernel=" << f.kernel << " nfs=" << f.nfs
              << " resources=" << f.resources << " verbose=" << f.verbose << " help=" << f.help << " net=" << f.net
              << " neterror=" << f.neterror << " jfs=" << f.jfs << " diskmap=" << f.diskmap
              << " disk=" << static_cast<int>(f.disk) << " dgroup=" << f.dgroup << " top=" << f.top
              << " topmode=" << static_cast<int>(f.topmode) << " args=" << f.args
              << " idle=" << f.idle << " colour=" << f.colour << " seconds=" << f.seconds << " dotline=" << f.dotline
              << " clear=" << f.clear_pending << " quit=" << f.quit;
}

std::unique_ptr<run_state> interactive_run()
{
    auto s = std::make_unique<run_state>();
    s->host = host_from_system();
    s->set.seconds = 2;
    s->set.show_idle = 0;
    s->rd.cpu.max_cpus = 2;
    store_size(s->st, 2);
    cpu_view_size(view<cpu_view>(*s), 2);
    return s;
}

// Standard input becomes a pipe holding bytes, as if they had been typed.
struct typed_input {
    int saved = -1;
    explicit typed_input(const std::string &bytes)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        if (!bytes.empty() && write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("write");
        close(fds[1]);
        saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~typed_input()
    {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
    static int waiting()
    {
        int n = 0;
        ioctl(STDIN_FILENO, FIONREAD, &n);
        return n;
    }
};

struct key_case {
    const char *keys;
    std::function<void(run_state &)> before;   // the state the keys meet
    std::function<void(shown &)> after;        // what the keys change in it
    int result;                                // checkinput's answer
};

} // namespace

// Keys typed during the wait, through the real keyboard step.
TEST(keys, typed_keys_change_exactly_their_flags)
{
    auto none = [](run_state &) {};
    const key_case cases[] = {
        {"c", none, [](shown &f) { f.smp = 1, f.clear_pending = 1; }, 1},
        {"C", none, [](shown &f) { f.smp = 1, f.clear_pending = 1; }, 1},
        {"cc", none, [](shown &f) { f.clear_pending = 1; }, 1},
        {"l", none, [](shown &f) { f.longterm = 1, f.clear_pending = 1; }, 1},
        {"m", none, [](shown &f) { f.memory = 1, f.clear_pending = 1; }, 1},
        {"L", none, [](shown &f) { f.large = 1, f.clear_pending = 1; }, 1},
        {"V", none, [](shown &f) { f.vm = 1, f.clear_pending = 1; }, 1},
        {"k", none, [](shown &f) { f.kernel = 1, f.clear_pending = 1; }, 1},
        {"N", none, [](shown &f) { f.nfs = 1, f.clear_pending = 1; }, 1},
        {"r", none, [](shown &f) { f.resources = 1, f.clear_pending = 1; }, 1},
        {"j", none, [](shown &f) { f.jfs = 1, f.clear_pending = 1; }, 1},
        {"o", none, [](shown &f) { f.diskmap = 1, f.clear_pending = 1; }, 1},
        {"g", none, [](shown &f) { f.dgroup = 1, f.clear_pending = 1; }, 1},
        {"b", none, [](shown &f) { f.colour = 0, f.clear_pending = 1; }, 1},
        {"Z", none, [](shown &f) { f.raw = 1, f.smp = 1, f.clear_pending = 1; }, 1},
        {" ", none, [](shown &f) { f.clear_pending = 1; }, 1},
        {"p", none, [](shown &f) { f.clear_pending = 1; }, 1},
        // A flag holding another value than 1 counts as on.
        {"c", [](run_state &s) { s.set.show_smp = 5; }, [](shown &f) { f.smp = 0, f.clear_pending = 1; }, 1},
        // Help switches verbose off; verbose afterwards leaves help on.
        {"h", [](run_state &s) { s.set.show_verbose = 1; },
         [](shown &f) { f.help = 1, f.verbose = 0, f.clear_pending = 1; }, 1},
        {"hv", none, [](shown &f) { f.help = 1, f.verbose = 1, f.clear_pending = 1; }, 1},
        {"?", none, [](shown &f) { f.help = 1, f.clear_pending = 1; }, 1},
        {"hH", none, [](shown &f) { f.clear_pending = 1; }, 1},
        // Disks: d graphs, D statistics, the same key again switches off.
        {"d", none, [](shown &f) { f.disk = disk_show::graphs, f.clear_pending = 1; }, 1},
        {"dd", none, [](shown &f) { f.clear_pending = 1; }, 1},
        {"dD", none, [](shown &f) { f.disk = disk_show::stats, f.clear_pending = 1; }, 1},
        {"Dd", none, [](shown &f) { f.disk = disk_show::graphs, f.clear_pending = 1; }, 1},
        {"DD", none, [](shown &f) { f.clear_pending = 1; }, 1},
        // Top processes.
        {"t", none, [](shown &f) { f.top = 1, f.topmode = top_mode::perf, f.clear_pending = 1; }, 1},
        {"tt", none, [](shown &f) { f.topmode = top_mode::perf, f.clear_pending = 1; }, 1},
        {"T", [](run_state &s) { s.set.show_topmode = top_mode::size; },
         [](shown &f) { f.top = 1, f.clear_pending = 1; }, 1},
        {"5", none, [](shown &f) { f.top = 1, f.topmode = top_mode::io, f.clear_pending = 1; }, 1},
        {"u", none, [](shown &f) { f.args = 1, f.top = 1, f.topmode = top_mode::perf, f.clear_pending = 1; }, 1},
        {"uu", none, [](shown &f) { f.top = 1, f.topmode = top_mode::perf, f.clear_pending = 1; }, 1},
        {"u", [](run_state &s) { s.set.show_topmode = top_mode::size; },
         [](shown &f) { f.args = 1, f.top = 1, f.clear_pending = 1; }, 1},
        // Minimum mode.
        {".", none,
         [](shown &f) {
             f.idle = 1, f.disk = disk_show::stats, f.top = 1, f.topmode = top_mode::perf, f.clear_pending = 1;
         },
         1},
        {".", [](run_state &s) { s.set.show_idle = 1; }, [](shown &f) { f.idle = 0, f.clear_pending = 1; }, 1},
        {"n", none, [](shown &f) { f.net = 1, f.neterror = 3, f.clear_pending = 1; }, 1},
        {"nn", none, [](shown &f) { f.clear_pending = 1; }, 1},
        // The interval: halved down to 1, doubled up to an hour; no clearing.
        {"-", [](run_state &s) { s.set.seconds = 1; }, [](shown &) {}, 1},
        {"-", [](run_state &s) { s.set.seconds = 5; }, [](shown &f) { f.seconds = 2; }, 1},
        {"+", none, [](shown &f) { f.seconds = 4; }, 1},
        {"+", [](run_state &s) { s.set.seconds = 3000; }, [](shown &f) { f.seconds = longest_interval; }, 1},
        {"+", [](run_state &s) { s.set.seconds = longest_interval; }, [](shown &) {}, 1},
        {"+", [](run_state &s) { s.set.seconds = 7200; }, [](shown &) {}, 1},
        {"+", [](run_state &s) { s.set.seconds = 0; }, [](shown &f) { f.seconds = 1; }, 1},
        {"++++++++++++++++++++++++++++++++++++++++", none, [](shown &f) { f.seconds = longest_interval; }, 1},
        // Level lines of the long-term graph: no clearing.
        {"6", none, [](shown &f) { f.dotline = 6; }, 1},
        {"9", none, [](shown &f) { f.dotline = 9; }, 1},
        // Quit, and a burst that ends with quit.
        {"q", none, [](shown &f) { f.quit = 1; }, 1},
        {"x", none, [](shown &f) { f.quit = 1; }, 1},
        {"ckq", none, [](shown &f) { f.smp = 1, f.kernel = 1, f.quit = 1, f.clear_pending = 1; }, 1},
        {"qc", none, [](shown &f) { f.quit = 1; }, 1},
        // A byte that is not a command ends the burst: earlier keys stay.
        {"2", none, [](shown &) {}, 0},
        {"c2n", none, [](shown &f) { f.smp = 1, f.clear_pending = 1; }, 0},
        {"\x1b[A", none, [](shown &) {}, 0},
        {"c\x1b[Am", none, [](shown &f) { f.smp = 1, f.clear_pending = 1; }, 0},
        {"\r", none, [](shown &) {}, 0},
    };
    for (const key_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << c.keys << "\"");
        auto s = interactive_run();
        s->kb.use_env = 0;
        c.before(*s);
        shown want = shown_of(*s);
        c.after(want);
        typed_input in(c.keys);
        EXPECT_EQ(take_keys(*s), c.result);
        EXPECT_EQ(shown_of(*s), want);
        EXPECT_EQ(s->scr.welcome, 0);
        // A quit drops the rest of the burst; everything else was read.
        EXPECT_EQ(typed_input::waiting(), 0);
    }
}

TEST(keys, nothing_typed_or_capture_mode_takes_nothing)
{
    auto s = interactive_run();
    s->kb.use_env = 0;
    shown before = shown_of(*s);
    {
        typed_input in("");
        EXPECT_EQ(take_keys(*s), 0);
        EXPECT_EQ(s->scr.welcome, 1);   // no input: the banner stays
    }
    s->set.interactive = 0;
    typed_input in("c");
    EXPECT_EQ(take_keys(*s), 0);
    EXPECT_EQ(typed_input::waiting(), 1);   // left unread
    s->set.interactive = 1;
    EXPECT_EQ(shown_of(*s), before);
}

TEST(keys, zero_resets_peaks_and_the_long_term_ring_without_clearing)
{
    auto s = interactive_run();
    s->kb.use_env = 0;
    view<cpu_view>(*s).cpu_peak = {88, 42, 100};
    view<memory_view>(*s).huge_peak = 70;
    for (int i = 0; i < 75; i++)
        plot_save(view<cpu_view>(*s), 50, 20, 5, 25);
    typed_input in("0");
    EXPECT_EQ(take_keys(*s), 1);   // the screen is redrawn at once
    EXPECT_EQ(view<cpu_view>(*s).cpu_peak, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(view<memory_view>(*s).huge_peak, 0);
    EXPECT_EQ(view<cpu_view>(*s).next_cpu_snap, 0);
    EXPECT_EQ(view<cpu_view>(*s).cpu_snap_all, 0);
    EXPECT_EQ(view<cpu_view>(*s).cpu_snap[3].user, 0);
    EXPECT_EQ(s->scr.clear_pending, 0);
}

// The PELK variable is applied by the first call only, before any key.
TEST(keys, start_up_keys_from_the_environment)
{
    struct env_case {
        const char *value;
        std::function<void(shown &)> after;
        int result;
    };
    const env_case cases[] = {
        {"cmd", [](shown &f) { f.smp = 1, f.memory = 1, f.disk = disk_show::graphs, f.clear_pending = 1; }, 1},
        {"cmd2n", [](shown &f) { f.smp = 1, f.memory = 1, f.disk = disk_show::graphs, f.clear_pending = 1; }, 0},
        {"", [](shown &) {}, 0},
    };
    scoped_env env;
    for (const env_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "PELK=\"" << c.value << "\"");
        env.set("PELK", c.value);
        auto s = interactive_run();
        shown want = shown_of(*s);
        c.after(want);
        typed_input in("k");
        EXPECT_EQ(take_keys(*s), c.result);
        EXPECT_EQ(shown_of(*s), want);
        EXPECT_EQ(s->scr.welcome, *c.value ? 0 : 1);
        EXPECT_EQ(typed_input::waiting(), 1);   // the typed key waits for the next call
        // Later calls read the keyboard only, whatever the variable says now.
        env.set("PELK", "l");
        EXPECT_EQ(take_keys(*s), 1);
        EXPECT_EQ(s->set.show_kernel, 1);
        EXPECT_EQ(s->set.show_longterm, 0);
    }
}

TEST(keys, start_up_keys_absent_or_too_long)
{
    scoped_env env;
    env.unset("PELK");
    {
        auto s = interactive_run();
        typed_input in("c");
        EXPECT_EQ(take_keys(*s), 0);
        EXPECT_EQ(s->scr.welcome, 1);
        EXPECT_EQ(s->set.show_smp, 0);
        EXPECT_EQ(take_keys(*s), 1);   // the typed key, on the next call
        EXPECT_EQ(s->set.show_smp, 1);
    }
    // 2000 c's are cut to the 1023 that fit the buffer: an odd count of
    // toggles leaves the panel on.
    env.set("PELK", std::string(2000, 'c'));
    auto s = interactive_run();
    EXPECT_EQ(take_keys(*s), 1);
    EXPECT_EQ(s->set.show_smp, 1);
}

// What each kind of key asks of the run loop, beside the settings it
// changes: a switch clears the screen, the controls leave it, and a byte
// that is no command (a NUL among them) asks nothing.
TEST(keys, each_key_says_what_it_asks_of_the_run_loop)
{
    struct asked {
        unsigned char key;
        bool command, clear, quit, reset_peaks, jfs_load;
        int dotline;
        int neterror = -1;
    };
    const asked cases[] = {
        {'c', true, true, false, false, false, 0},   {' ', true, true, false, false, false, 0},
        {'j', true, true, false, false, true, 0},    {'J', true, true, false, false, true, 0},
        {'q', true, false, true, false, false, 0}, {'x', true, false, true, false, false, 0},
        {'0', true, false, false, true, false, 0},   {'7', true, false, false, false, false, 7},
        {'+', true, false, false, false, false, 0},  {'-', true, false, false, false, false, 0},
        {'n', true, true, false, false, false, 0, 3},
        {'2', false, false, false, false, false, 0}, {'\0', false, false, false, false, false, 0},
        {0xff, false, false, false, false, false, 0},
    };
    for (const asked &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.key));
        settings set;
        set.seconds = 2;
        std::optional<key_actions> act = apply_key(set, c.key);
        ASSERT_EQ(act.has_value(), c.command);
        if (!act)
            continue;
        EXPECT_EQ(act->clear, c.clear);
        EXPECT_EQ(act->quit, c.quit);
        EXPECT_EQ(act->reset_peaks, c.reset_peaks);
        EXPECT_EQ(act->jfs_load, c.jfs_load);
        EXPECT_EQ(act->dotline, c.dotline);
        EXPECT_EQ(act->neterror, c.neterror);
        EXPECT_FALSE(act->taken);
    }
}

// The keys of one burst add up: a later level line or network error count
// wins (a 0 too), a clear asked by any key stays, and the filesystem table
// is reloaded however often j came.
TEST(keys, requests_of_a_burst_add_up)
{
    scoped_env env;
    env.set("PELK", "6jn0c8n");
    settings set;
    set.seconds = 2;
    keyboard kb;
    key_actions act;
    EXPECT_EQ(checkinput(kb, set, host_from_system(), act), 1);
    EXPECT_TRUE(act.taken);
    EXPECT_TRUE(act.clear);
    EXPECT_TRUE(act.reset_peaks);
    EXPECT_TRUE(act.jfs_load);
    EXPECT_EQ(act.dotline, 8);
    EXPECT_EQ(act.neterror, 0);   // n on, then n off
    EXPECT_FALSE(act.quit);
}
