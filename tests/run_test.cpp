#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "run_state.h"
#include "support/program.h"
#include "support/run_support.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int exit_code(int wstatus)
{
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Leaves the process unable to create processes (fork and clone fail with
// EAGAIN); exec still works.
bool deny_process_creation()
{
    std::vector<sock_filter> f = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    auto deny = [&f](long nr) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN));
    };
    deny(__NR_clone);
#ifdef __NR_clone3
    deny(__NR_clone3);
#endif
#ifdef __NR_fork
    deny(__NR_fork);
#endif
#ifdef __NR_vfork
    deny(__NR_vfork);
#endif
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

constexpr int no_seccomp = 99;

// The program started in the background of the test; with no_fork it
// cannot create processes.
struct spawned : started_program {
    spawned(const std::vector<std::string> &args, const env_list &env, bool no_fork = false)
        : started_program(args, env, ".", [no_fork] {
              if (no_fork && !deny_process_creation())
                  _exit(no_seccomp);
          })
    {
    }
};

std::string link_target(pid_t pid, int fd)
{
    std::error_code ec;
    fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
    return ec ? "" : target.string();
}

// The "flags:" field of /proc/<pid>/fdinfo/<fd>, in octal there.
long descriptor_flags(pid_t pid, int fd)
{
    std::string info = read_file("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    size_t at = info.find("flags:");
    return at == std::string::npos ? -1 : std::strtol(info.c_str() + at + 6, nullptr, 8);
}

std::vector<std::string> data_tags(const std::string &text, const std::string &section)
{
    std::vector<std::string> tags;
    for (const std::string &line : lines_starting(text, section + ",T"))
        tags.push_back(line.substr(section.size() + 1, line.find(',', section.size() + 1) - section.size() - 1));
    return tags;
}

} // namespace

// A foreground capture keeps its standard streams, and every descriptor it
// opened itself (the capture file, the kernel files it keeps) is closed on
// exec, so no command it starts inherits them.
TEST(run, foreground_capture_descriptors_close_on_exec)
{
    temp_dir dir;
    std::string file = dir.file("fg.pelk");
    std::string root = fixture_root("sysstat-root1");
    spawned p({"-F", file, "-s", "2", "-c", "2"}, {{"PELKDEBUG", "1"}, {"PELK_ROOT", root}});
    ASSERT_TRUE(wait_until([&] { return contains(read_file(file), "PROC,T0001"); }, 30s)) << p.err();

    EXPECT_EQ(link_target(p.pid, 2), fs::canonical(p.io.file("err")).string());
    std::map<std::string, long> opened;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(p.pid) + "/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        if (fd > 2)
            opened[link_target(p.pid, fd)] = descriptor_flags(p.pid, fd);
    }
    EXPECT_TRUE(opened.count(fs::canonical(file).string()));
    EXPECT_TRUE(opened.count(fs::canonical(root + "/proc/stat").string()));
    for (const auto &[target, flags] : opened) {
        EXPECT_GE(flags, 0) << target;
        EXPECT_TRUE(flags & O_CLOEXEC) << target << " flags " << std::oct << flags;
    }

    EXPECT_EQ(p.wait(30s), 0) << p.err();
    std::string text = read_file(file);
    EXPECT_EQ(data_tags(text, "ZZZZ"), (std::vector<std::string>{"T0001", "T0002"}));
    EXPECT_EQ(data_tags(text, "CPU_ALL"), (std::vector<std::string>{"T0001", "T0002"}));
    EXPECT_EQ(p.err(), "");
}

// Without PELKDEBUG the program splits: the parent prints the child's id
// and ends at once; the child, in its own process group with its standard
// streams on /dev/null and hang-ups ignored, completes the file.
TEST(run, detached_capture_prints_child_id)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);   // the child comes back to us
    scoped_env env;
    env.unset("PELKDEBUG");
    temp_dir dir;
    std::string file = dir.file("bg.pelk");
    run_result r = run_pelk({"-F", file, "-p", "-s", "1", "-c", "3"}, {{"PELK_ROOT", fixture_root("sysstat-root1")}});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(std::regex_match(r.out, std::regex("[0-9]+\n"))) << r.out;
    pid_t child = std::stoi(r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(contains(read_file(file), "ZZZZ,T0003"));   // the parent did not wait for the run

    EXPECT_TRUE(wait_until(
        [&] {
            return link_target(child, 0) == "/dev/null" && link_target(child, 1) == "/dev/null" &&
                   link_target(child, 2) == "/dev/null";
        },
        10s));
    EXPECT_EQ(getpgid(child), child);
    std::string status = read_file("/proc/" + std::to_string(child) + "/status");
    std::smatch ignored;
    ASSERT_TRUE(std::regex_search(status, ignored, std::regex("SigIgn:\\s*([0-9a-f]+)")));
    EXPECT_TRUE(std::stoul(ignored[1].str(), nullptr, 16) & (1ul << (SIGHUP - 1)));

    int wstatus = 0;
    ASSERT_TRUE(wait_until([&] { return waitpid(child, &wstatus, WNOHANG) == child; }, 30s));
    EXPECT_EQ(exit_code(wstatus), 0);
    std::string text = read_file(file);
    EXPECT_EQ(lines_starting(text, "AAA,").size(), 19u);
    EXPECT_EQ(data_tags(text, "ZZZZ"), (std::vector<std::string>{"T0001", "T0002", "T0003"}));
    EXPECT_EQ(data_tags(text, "CPU_ALL"), (std::vector<std::string>{"T0001", "T0002", "T0003"}));
}

TEST(run, detach_failure_is_reported)
{
    temp_dir dir;
    spawned p({"-F", dir.file("never.pelk"), "-p", "-s", "0", "-c", "1"},
              {{"PELK_ROOT", fixture_root("sysstat-root1")}, {"ASAN_OPTIONS", "detect_leaks=0"}}, true);
    int status = p.wait(30s);
    if (status == no_seccomp)
        GTEST_SKIP() << "cannot forbid process creation here";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(split_lines(p.err()).size(), 1u) << p.err();
    EXPECT_TRUE(contains(p.err(), std::strerror(EAGAIN))) << p.err();
    EXPECT_EQ(p.out(), "");
    EXPECT_EQ(read_file(dir.file("never.pelk")), "");
}

// A command that cannot even be started (no process can be created) is
// named in one line with the reason; the capture goes on.
TEST(run, command_that_cannot_start_is_named)
{
    temp_dir dir;
    spawned p({"-F", dir.file("nofork.pelk"), "-s", "0", "-c", "2"},
              {{"PELKDEBUG", "1"}, {"PELK_SNAP", "/bin/true"}, {"PELK_ROOT", fixture_root("sysstat-root1")},
               {"ASAN_OPTIONS", "detect_leaks=0"}},
              true);
    int status = p.wait(30s);
    if (status == no_seccomp)
        GTEST_SKIP() << "cannot forbid process creation here";
    EXPECT_EQ(status, 0) << p.err();
    std::string said = std::string("pelk: cannot run the snapshot command \"/bin/true\": ") + std::strerror(EAGAIN);
    std::vector<std::string> told;
    for (const std::string &line : split_lines(p.err()))
        if (contains(line, "snapshot command"))
            told.push_back(line);
    EXPECT_EQ(told, (std::vector<std::string>{said, said})) << p.err();
    EXPECT_EQ(data_tags(read_file(dir.file("nofork.pelk")), "ZZZZ"), (std::vector<std::string>{"T0001", "T0002"}));
}

TEST(run, snapshot_count_and_waiting)
{
    scoped_env env{{"PELK_ROOT", fixture_root("sysstat-root1")}};
    struct count_case {
        std::vector<std::string> args;
        std::vector<std::string> tags;
        double slept;     // the set-up second plus the interval sleeps
    } cases[] = {
        {{"-c", "1"}, {"T0001"}, 61},
        {{"-c", "3"}, {"T0001", "T0002", "T0003"}, 181},
        {{"-s", "0", "-c", "3"}, {"T0001", "T0002", "T0003"}, 1},
    };
    for (const count_case &c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1] + " " + std::to_string(c.args.size()));
        temp_dir dir;
        std::vector<std::string> args = {"-F", dir.file("n.pelk"), "-s", "60"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(run_here(args, fixed_host()), 0);
        EXPECT_EQ(fixed_host_slept(), c.slept);
        std::string text = read_file(dir.file("n.pelk"));
        EXPECT_EQ(data_tags(text, "ZZZZ"), c.tags);
        EXPECT_EQ(data_tags(text, "CPU_ALL"), c.tags);
        EXPECT_EQ(data_tags(text, "PROC"), c.tags);
    }
}

// SIGUSR1, SIGUSR2, SIGTERM, and SIGHUP to a capture in the foreground, in
// the middle of a long interval: the run ends in order when the signal
// comes, not when the interval is over, keeping the snapshot it took, and
// writes nothing else (no line without a section tag).
TEST(run, signals_end_a_capture_at_once_in_order)
{
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        temp_dir dir;
        std::string file = dir.file("sig.pelk");
        spawned p({"-F", file, "-s", "60", "-c", "10"},
                  {{"PELKDEBUG", "1"}, {"PELK_ROOT", fixture_root("sysstat-root1")}});
        ASSERT_TRUE(wait_until([&] { return contains(read_file(file), "PROC,T0001"); }, 30s)) << p.err();
        kill(p.pid, sig);
        // Far less than the 60 seconds the interval has left.
        ASSERT_EQ(p.wait(30s), 0) << p.err();
        std::string text = read_file(file);
        EXPECT_EQ(data_tags(text, "ZZZZ"), std::vector<std::string>{"T0001"});
        EXPECT_EQ(data_tags(text, "CPU_ALL"), std::vector<std::string>{"T0001"});
        for (const std::string &line : split_lines(text))
            EXPECT_TRUE(std::regex_match(line, std::regex("[A-Z][A-Z_0-9]*,.*"))) << line;
        EXPECT_EQ(p.err(), "");
    }
}

namespace {

// A clock for the schedule of a capture that moves only when told: each
// snapshot takes the seconds of its entry in work, from its top (where it
// reads both clocks), and every sleep is first cut short half-way, as a
// snapshot command's end would cut it.
struct scripted_clock {
    double now = 1000;
    std::vector<double> tops;     // each reading of the wall clock: two at start-up, the set-up, then one per snapshot
    std::vector<double> work;     // seconds each snapshot takes, from the first
    int top_reads = 0;            // monotonic readings since the last top: the first is the top's own
    double pending = 0;           // the work of the snapshot whose top came last
    bool cut = true;
};
scripted_clock sc;
constexpr size_t tops_before_snapshots = 3;

void scripted_wall(timeval *tv)
{
    sc.tops.push_back(sc.now);
    tv->tv_sec = 1709633707 + static_cast<time_t>(sc.now - 1000);
    tv->tv_usec = 0;
    size_t snapshot = sc.tops.size() > tops_before_snapshots ? sc.tops.size() - tops_before_snapshots : 0;
    sc.pending = snapshot >= 1 && snapshot <= sc.work.size() ? sc.work[snapshot - 1] : 0;
    sc.top_reads = 0;
}

// After the top's own reading, the snapshot's work has been done.
double scripted_monotonic()
{
    if (sc.top_reads++ == 1) {
        sc.now += sc.pending;
        sc.pending = 0;
    }
    return sc.now;
}

bool scripted_sleep(double deadline)
{
    if (deadline <= sc.now)
        return true;
    if (sc.cut) {
        sc.cut = false;
        sc.now += (deadline - sc.now) / 2;
        return false;
    }
    sc.cut = true;
    sc.now = deadline;
    return true;
}

} // namespace

// The snapshots of a capture keep to one schedule, the first one's moment
// plus whole intervals, whatever time a snapshot takes and however often a
// sleep is cut short; a snapshot that overran its slot is followed at once,
// and slots it overran whole are not made up.
TEST(run, snapshots_keep_to_their_schedule)
{
    scoped_env env{{"PELK_ROOT", fixture_root("sysstat-root1")}};
    struct schedule_case {
        const char *what;
        int interval;
        std::vector<double> work;        // seconds snapshot k takes
        std::vector<double> starts;      // when snapshot k begins, after the first
    } cases[] = {
        {"every sleep cut short", 2, {0.3, 0.3, 0.3, 0.3, 0.3}, {0, 2, 4, 6, 8}},
        {"one-second interval", 1, {0.6, 0.6, 0.6, 0.6}, {0, 1, 2, 3}},
        {"snapshot 3 overruns its slot", 2, {0.3, 0.3, 3.5, 0.3, 0.3, 0.3}, {0, 2, 4, 7.5, 8, 10}},
        {"snapshot 2 overruns two slots", 2, {0.3, 5.5, 0.3, 0.3, 0.3}, {0, 2, 7.5, 8, 10}},
    };
    for (const schedule_case &c : cases) {
        SCOPED_TRACE(c.what);
        sc = scripted_clock{};
        sc.work = c.work;
        host_facts host = fixed_host();
        host.monotonic = scripted_monotonic;
        host.sleep_until = scripted_sleep;
        host.wall_clock = scripted_wall;
        temp_dir dir;
        std::vector<std::string> args = {"-F", dir.file("s.pelk"), "-s", std::to_string(c.interval), "-c",
                                         std::to_string(c.work.size())};
        ASSERT_EQ(run_here(args, host), 0);
        ASSERT_EQ(sc.tops.size(), tops_before_snapshots + c.work.size());
        const size_t first = tops_before_snapshots;
        std::vector<double> starts;
        for (size_t k = first; k < sc.tops.size(); k++)
            starts.push_back(sc.tops[k] - sc.tops[first]);
        EXPECT_EQ(starts, c.starts);
        // The set-up pause is a whole second, though cut short too.
        EXPECT_EQ(sc.tops[first] - sc.tops[first - 1], 1.0);
        EXPECT_EQ(data_tags(read_file(dir.file("s.pelk")), "ZZZZ").size(), c.work.size());
    }
}

namespace {
bool (*plain_sleep)(double) = nullptr;

bool interrupting_sleep(double deadline)
{
    raise(SIGINT);   // arrives while the set-up second is slept
    plain_sleep(deadline);
    return false;
}
} // namespace

// SIGINT ends a capture run at once: the run does not sleep another whole
// interval before it notices.
TEST(run, interrupt_ends_capture_without_waiting)
{
    scoped_env env{{"PELK_ROOT", fixture_root("sysstat-root1")}};
    temp_dir dir;
    host_facts host = fixed_host();
    plain_sleep = host.sleep_until;
    host.sleep_until = interrupting_sleep;
    EXPECT_EQ(run_here({"-F", dir.file("int.pelk"), "-s", "300", "-c", "5"}, host), 0);
    EXPECT_EQ(fixed_host_slept(), 1.0);
    EXPECT_LE(data_tags(read_file(dir.file("int.pelk")), "ZZZZ").size(), 1u);
}

// The rrd form: no header block, no time lines, CPU lines as update
// commands keyed by the interval's start in seconds. The sample does not
// change, so every interval after start-up has no ticks at all.
TEST(run, rrd_form_writes_update_commands_and_no_header_block)
{
    scoped_env env{{"PELK_ROOT", fixture_root("sysstat-root1")}};
    temp_dir dir;
    ASSERT_EQ(run_here({"-R", "-F", dir.file("r.pelk"), "-s", "60", "-c", "2"}, fixed_host()), 0);
    std::string text = read_file(dir.file("r.pelk"));
    std::vector<std::string> lines = split_lines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "CPU01,CPU 1 myhost,User%,Sys%,Wait%,Idle%");
    EXPECT_TRUE(lines_starting(text, "AAA").empty());
    EXPECT_TRUE(lines_starting(text, "ZZZZ").empty());
    EXPECT_TRUE(lines_starting(text, "CPU01,1").empty());
    EXPECT_TRUE(lines_starting(text, "CPU_ALL,1").empty());

    std::vector<std::string> cpu_lines;
    for (const std::string &line : lines_starting(text, "rrdtool update cpu"))
        cpu_lines.push_back(line);
    ASSERT_EQ(cpu_lines.size(), 20u);   // nine CPUs and the machine, twice
    // 10:15:08, after the set-up second. Every CPU is measured from
    // start-up, like the machine, so the unchanged sample gives no ticks.
    EXPECT_EQ(cpu_lines[0], "rrdtool update cpu00.rrd 1709633708:0.0:0.0:0.0:0.0");
    EXPECT_EQ(cpu_lines[8], "rrdtool update cpu08.rrd 1709633708:0.0:0.0:0.0:0.0");
    EXPECT_EQ(cpu_lines[9], "rrdtool update cpu.rrd 1709633708:0.0:0.0:0.0:0.0");
    EXPECT_EQ(cpu_lines[10], "rrdtool update cpu00.rrd 1709633768:0.0:0.0:0.0:0.0");
    EXPECT_EQ(cpu_lines[19], "rrdtool update cpu.rrd 1709633768:0.0:0.0:0.0:0.0");
}

// Raw ticks: each CPUTICKS header once, just before its section's first
// line, in the first interval only.
TEST(run, raw_ticks_headers_once)
{
    scoped_env env{{"PELK_ROOT", fixture_root("sysstat-root1")}};
    temp_dir dir;
    ASSERT_EQ(run_here({"-f", "-Z", "-F", dir.file("z.pelk"), "-s", "60", "-c", "2"}, fixed_host()), 0);
    std::string text = read_file(dir.file("z.pelk"));
    std::vector<std::string> expected;
    expected.push_back("CPUTICKS_ALL,AAA");
    for (int n = 1; n <= 9; n++) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "CPUTICKS%02d", n);
        expected.push_back(std::string(tag) + ",AAA");
        expected.push_back(std::string(tag) + ",T0001");
    }
    expected.push_back("CPUTICKS_ALL,T0001");
    for (int n = 1; n <= 9; n++) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "CPUTICKS%02d", n);
        expected.push_back(std::string(tag) + ",T0002");
    }
    expected.push_back("CPUTICKS_ALL,T0002");
    std::vector<std::string> seen;
    for (const std::string &line : lines_starting(text, "CPUTICKS"))
        seen.push_back(line.substr(0, line.find(',', line.find(',') + 1)));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(lines_starting(text, "CPUTICKS01,AAA")[0], "CPUTICKS01,AAA,user,sys,wait,idle,nice,irq,softirq,steal");
    EXPECT_EQ(lines_starting(text, "CPUTICKS01,T0001")[0], "CPUTICKS01,T0001,0,0,0,0,0,0,0,0");
    EXPECT_TRUE(data_tags(text, "CPU01").empty());
    EXPECT_TRUE(data_tags(text, "CPU_ALL").empty());
}

// Sorted as text, the file reads: the header block, each section's header
// directly ahead of its lines in snapshot order, the time lines last.
TEST(run, sorted_file_groups_sections)
{
    stepping_root root("sysstat-root1", {"sysstat-root2", "sysstat-root3", "sysstat-root4"});
    scoped_env env;
    temp_dir dir;
    ASSERT_EQ(run_here({"-F", dir.file("s.pelk"), "-s", "60", "-c", "3"}, stepping_host(root, env)), 0);
    std::vector<std::string> lines = split_lines(read_file(dir.file("s.pelk")));
    std::sort(lines.begin(), lines.end());   // byte order, as LC_ALL=C sort

    ASSERT_GT(lines.size(), 22u);
    for (size_t i = 0; i < 19; i++)
        EXPECT_EQ(lines[i].compare(0, 4, "AAA,"), 0) << lines[i];
    size_t n = lines.size();
    EXPECT_EQ(lines[n - 3].compare(0, 11, "ZZZZ,T0001,"), 0);
    EXPECT_EQ(lines[n - 2].compare(0, 11, "ZZZZ,T0002,"), 0);
    EXPECT_EQ(lines[n - 1].compare(0, 11, "ZZZZ,T0003,"), 0);

    // The sections between: tag, then header, then T0001 to T0003.
    std::map<std::string, std::vector<std::string>> sections;
    std::vector<std::string> order;
    const std::regex tag("T[0-9]{4,}");
    // The configuration copy follows the header block, its lines numbered
    // from 000 without a gap.
    size_t i = 19;
    for (int number = 0; i < n && lines[i].compare(0, 5, "BBBP,") == 0; i++, number++) {
        char want[32];
        std::snprintf(want, sizeof want, "BBBP,%03d,", number);
        EXPECT_EQ(lines[i].compare(0, 9, want), 0) << lines[i];
    }
    EXPECT_GT(i, 19u + 16u);   // at least the sixteen titles
    for (; i < n - 3; i++) {
        size_t c1 = lines[i].find(',');
        size_t c2 = lines[i].find(',', c1 + 1);
        std::string section = lines[i].substr(0, c1);
        std::string second = lines[i].substr(c1 + 1, c2 - c1 - 1);
        if (order.empty() || order.back() != section) {
            EXPECT_FALSE(sections.count(section)) << section << " is split";
            order.push_back(section);
        }
        sections[section].push_back(std::regex_match(second, tag) ? second : "header");
    }
    for (const char *s : {"CPU01", "CPU08", "CPU09", "CPU_ALL", "MEM", "PROC", "VM", "NET", "NETPACKET"})
        EXPECT_TRUE(sections.count(s)) << s;
    for (const auto &[section, seconds] : sections)
        EXPECT_EQ(seconds, (std::vector<std::string>{"header", "T0001", "T0002", "T0003"})) << section;
}

// A run replayed on four successive samples of one machine, compared whole
// with the reviewed file. The samples take a CPU out and bring another back,
// and one has an idle counter that went backwards.
//
// To regenerate after a deliberate change of the file's contents, run this
// test with PELK_WRITE_GOLDEN=1 and review the difference line by line.
TEST(run, replay_matches_golden)
{
    stepping_root root("sysstat-root1", {"sysstat-root2", "sysstat-root3", "sysstat-root4"});
    temp_dir dir;
    scoped_cwd cwd(dir.path);   // the command line in the header holds a relative name
    ASSERT_TRUE(cwd.ok);
    scoped_env env{{"USER", "tester"}, {"TZ", "UTC"}};
    tzset();
    ASSERT_EQ(run_here({"-F", "replay.pelk", "-s", "60", "-c", "3"}, stepping_host(root, env)), 0);
    std::string text = read_file(dir.file("replay.pelk"));
    // No figure of the run is a nan or an inf (the configuration copy holds
    // the kernel's own text, "cpuinfo" among it).
    for (const std::string &line : split_lines(text)) {
        if (line.compare(0, 5, "BBBP,") == 0)
            continue;
        EXPECT_FALSE(contains(line, "nan")) << line;
        EXPECT_FALSE(contains(line, "inf")) << line;
    }

    std::string golden_path = fixture_path("golden/sysstat-replay.golden");
    if (std::getenv("PELK_WRITE_GOLDEN")) {
        write_file(golden_path, text);
        GTEST_SKIP() << "wrote " << golden_path;
    }
    std::vector<std::string> got = split_lines(text);
    std::vector<std::string> want = split_lines(read_file(golden_path));
    ASSERT_FALSE(want.empty()) << golden_path;
    for (size_t i = 0; i < std::max(got.size(), want.size()); i++) {
        std::string g = i < got.size() ? got[i] : "<none>";
        std::string w = i < want.size() ? want[i] : "<none>";
        ASSERT_EQ(g, w) << "first difference at line " << i + 1;
    }
}

namespace {
// Wall clock stepped back an hour during the first interval's sleep; the
// monotonic clock goes on.
void stepped_wall(timeval *now)
{
    now->tv_sec = 1709633707 + static_cast<time_t>(fixed_host_slept()) - (fixed_host_slept() > 1 ? 3600 : 0);
    now->tv_usec = 0;
}
} // namespace

// Rates divide by the time measured on the monotonic clock; the time lines
// keep the wall clock.
TEST(run, elapsed_follows_monotonic_clock)
{
    stepping_root root("sysstat-root1", {"sysstat-root2", "sysstat-root3"});
    scoped_env env;
    host_facts host = stepping_host(root, env);
    host.wall_clock = stepped_wall;
    temp_dir dir;
    ASSERT_EQ(run_here({"-F", dir.file("m.pelk"), "-s", "60", "-c", "2"}, host), 0);
    std::string text = read_file(dir.file("m.pelk"));
    EXPECT_EQ(lines_starting(text, "ZZZZ,T0002")[0], "ZZZZ,T0002,09:16:08,05-MAR-2024");
    // 1446029 context switches and 151 forks in the 60 seconds.
    EXPECT_EQ(lines_starting(text, "PROC,T0002")[0], "PROC,T0002,2.0,-1.0,24100.5,-1.0,-1.0,-1.0,2.5,-1.0,-1.0,-1.0");
}

TEST(run, start_up_failures)
{
    temp_dir dir;
    std::string missing = dir.file("missing");
    struct failure_case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-F", missing + "/x.pelk"}, 42, "",
         "pelk: cannot open the capture file " + missing + "/x.pelk: " + std::strerror(ENOENT) + "\n"},
        {{"-m", missing, "-f"}, 993 % 256, "Directory attempted was:" + missing + "\n",
         std::string("pelk: changing directory failed: ") + std::strerror(ENOENT) + "\n"},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        run_result r = run_pelk(c.args, {{"PELK_ROOT", fixture_root("sysstat-root1")}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(missing));
}

// A capture file that cannot take even the header: the run records
// nothing, says so in one line naming the file and the reason, and ends
// with status 1, detached or not (it has not gone into the background yet).
TEST(run, file_that_takes_no_header_ends_the_run)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);   // a detached child would come back to us
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "foreground" : "detached");
        scoped_env env;
        env.unset("PELKDEBUG");
        env_list vars = {{"PELK_ROOT", fixture_root("sysstat-root1")}};
        if (debug)
            vars.push_back({"PELKDEBUG", "1"});
        run_result r = run_pelk({"-F", "/dev/full", "-p", "-s", "0", "-c", "5"}, vars);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("pelk: the capture file /dev/full cannot take its header (") +
                             std::strerror(ENOSPC) + "); nothing is recorded\n");
        EXPECT_EQ(r.out, "");   // no background process id: there is none
    }
}

// Tags of one width over the run: with -c 10000 every tag has five digits,
// from the first; the header states the count.
TEST(run, tags_widen_with_the_count)
{
    scoped_env env{{"PELK_ROOT", fixture_root("sysstat-root1")}};
    host_facts host = fixed_host();
    plain_sleep = host.sleep_until;
    // The run is stopped after its second snapshot.
    host.sleep_until = [](double deadline) {
        if (fixed_host_slept() >= 2)
            raise(SIGUSR1);
        return plain_sleep(deadline);
    };
    temp_dir dir;
    ASSERT_EQ(run_here({"-F", dir.file("w.pelk"), "-s", "1", "-c", "10000"}, host), 0);
    std::string text = read_file(dir.file("w.pelk"));
    EXPECT_EQ(lines_starting(text, "AAA,snapshots,"), std::vector<std::string>{"AAA,snapshots,10000"});
    const std::vector<std::string> two = {"T00001", "T00002"};
    EXPECT_EQ(data_tags(text, "ZZZZ"), two);
    EXPECT_EQ(data_tags(text, "CPU_ALL"), two);
    EXPECT_EQ(data_tags(text, "DISKBUSY"), two);
    EXPECT_EQ(lines_starting(text, "ZZZZ,T00002,")[0], "ZZZZ,T00002,10:15:09,05-MAR-2024");
}

// Outside text cannot forge a line: a line end in a word of the command
// line stays inside the AAA,command line.
TEST(run, command_line_cannot_forge_lines)
{
    temp_dir dir;
    std::string forged = "CPU_ALL,T0001,99.0,0.0,0.0,1.0,99.0,9";
    int status = -1;
    std::string text =
        capture_run(fixture_root("sysstat-root1"), {"-C", "ora\n" + forged, "-s", "0", "-c", "1"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lines_starting(text, forged).empty());
    std::vector<std::string> command = lines_starting(text, "AAA,command,");
    ASSERT_EQ(command.size(), 1u);
    EXPECT_TRUE(contains(command[0], " -C ora?" + forged + " -s 0 -c 1 ")) << command[0];
    EXPECT_EQ(data_tags(text, "CPU_ALL"), std::vector<std::string>{"T0001"});
}

namespace {
double reading_clock = 0;
std::string stat_text(long long ctxt)
{
    return "cpu  100 0 0 100 0 0 0 0\ncpu0 100 0 0 100 0 0 0 0\nctxt " + std::to_string(ctxt) +
           "\nprocesses 10\nprocs_running 1\n";
}
} // namespace

// Each source is stamped when it is read: on a loaded machine the run comes
// to /proc/stat seconds after the snapshot began, and the context switches
// divide by the time between the two readings of that file.
TEST(run, each_source_is_stamped_when_it_is_read)
{
    kernel_text k;
    k.put("stat", stat_text(1000));
    k.put("uptime", "100.0 50.0\n");
    k.put("loadavg", "0.1 0.2 0.3 1/10 100\n");
    k.put("meminfo", "MemTotal: 1000 kB\nMemFree: 500 kB\n");
    auto s = area_state(k.root.path);
    s->host.monotonic = [] { return reading_clock; };
    reading_clock = 1000;
    step(*s, "kernel");
    EXPECT_EQ(s->st.p->cpu_at.mono, 1000);

    next_interval(*s, 2);   // the snapshot begins 2 seconds later
    reading_clock = 1002;
    step(*s, "memory");
    reading_clock = 1005;   // and comes to /proc/stat 3 seconds after that
    k.put("stat", stat_text(1500));
    s->fp.used = 0;
    step(*s, "kernel");
    EXPECT_EQ(s->st.p->mem_at.mono, 1002);
    EXPECT_EQ(s->st.p->cpu_at.mono, 1005);
    // 500 switches in the 5 seconds between the readings, not in the 2
    // seconds between the snapshots' tops.
    std::vector<std::string> proc = lines_starting(std::string(pending(s->fp)), "PROC,T0002,");
    ASSERT_EQ(proc.size(), 1u);
    EXPECT_EQ(fields(proc[0])[4], "100.0") << proc[0];
}

// The interfaces of start-up fix the NET and NETPACKET columns for the
// whole run. In the replay virbr0-nic and virbr0 are gone from the last
// sample (rrd: U) while enp6s1 and wlp5s1 came (not recorded); with -N the
// four NFS sections follow, with no header lines in rrd form.
TEST(run, network_columns_fixed_at_start_up_rrd)
{
    stepping_root root("sysstat-root1", {"sysstat-root2", "sysstat-root3", "sysstat-root4"});
    temp_dir dir;
    scoped_env env;
    ASSERT_EQ(run_here({"-F", dir.file("r.pelk"), "-R", "-N", "-s", "60", "-c", "3"}, stepping_host(root, env)), 0);
    std::string text = read_file(dir.file("r.pelk"));
    std::vector<std::string> net = lines_starting(text, "rrdtool update net.rrd ");
    std::vector<std::string> packets = lines_starting(text, "rrdtool update netpacket.rrd ");
    ASSERT_EQ(net.size(), 3u);
    ASSERT_EQ(packets.size(), 3u);
    auto values = [](const std::string &line) {
        std::vector<std::string> v;
        std::stringstream in(line.substr(line.find(':') + 1));
        for (std::string x; std::getline(in, x, ':');)
            v.push_back(x);
        return v;
    };
    // lo, virbr0-nic, enp6s0, virbr0, virbr0-1, wlp5s0; receive then send.
    EXPECT_EQ(values(net[0]), (std::vector<std::string>{"0.0", "0.0", "0.0", "0.8", "2.9", "9.8", "0.0", "0.0", "0.0",
                                                         "0.1", "3.9", "2.9"}));
    EXPECT_EQ(values(net[2]), (std::vector<std::string>{"0.0", "U", "0.0", "U", "0.0", "0.0", "0.0", "U", "0.0", "U",
                                                         "0.0", "0.0"}));
    EXPECT_EQ(values(packets[2]), (std::vector<std::string>{"0.0", "U", "0.0", "U", "5.0", "0.0", "0.0", "U", "0.0",
                                                             "U", "0.0", "0.0"}));
    EXPECT_EQ(lines_starting(text, "NET,Network I/O myhost,lo-read-KB/s,virbr0-nic-read-KB/s,").size(), 1u);
    EXPECT_FALSE(contains(text, "enp6s1"));
    EXPECT_TRUE(lines_starting(text, "NFSCLIV2,").empty());
    ASSERT_EQ(lines_starting(text, "rrdtool update nfsvriv3.rrd ").size(), 3u);
    EXPECT_EQ(lines_starting(text, "rrdtool update nfscliv2.rrd ").size(), 3u);
}

// NFS in a whole capture run (-N): the headers come just before the first
// NFS lines, which show 0; the next interval gives the rates of 60 seconds,
// truncated, 0 for a counter that went back. The client lines are found in
// a reordered file and the server has no version 2 line.
TEST(run, nfs_sections_in_a_capture_run)
{
    stepping_root root("sysstat-root1", {"../roots-extra/nfs-reordered", "../roots-extra/nfs-reordered-later"});
    temp_dir dir;
    scoped_env env;
    ASSERT_EQ(run_here({"-F", dir.file("n.pelk"), "-N", "-s", "60", "-c", "2"}, stepping_host(root, env)), 0);
    std::string text = read_file(dir.file("n.pelk"));
    std::vector<std::string> lines = split_lines(text);
    auto at = std::find(lines.begin(), lines.end(), "ZZZZ,T0001,10:15:08,05-MAR-2024");
    ASSERT_NE(at, lines.end());
    auto head = std::find_if(at, lines.end(), [](const std::string &l) { return l.rfind("NFSCLIV2,NFS Client v2,", 0) == 0; });
    ASSERT_NE(head, lines.end());
    ASSERT_GT(lines.end() - head, 8);
    EXPECT_EQ(head[1].rfind("NFSSVRV2,NFS Server v2,null,getattr,", 0), 0u);
    EXPECT_EQ(head[2].rfind("NFSCLIV3,NFS Client v3,null,getattr,", 0), 0u);
    EXPECT_EQ(head[3], "NFSSVRV3,NFS Server v3,null,getattr,setattr,lookup,access,readlink,read,write,create,mkdir,"
                       "symlink,mknod,remove,rmdir,rename,link,readdir,readdirplus,fsstat,fsinfo,pathconf,commit");
    EXPECT_EQ(head[4], "NFSCLIV2,T0001,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(head[7], "NFSSVRV3,T0001,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(lines_starting(text, "NFSCLIV2,T0002")[0], "NFSCLIV2,T0002,0,0,0,0,0,0,10,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(lines_starting(text, "NFSSVRV2,T0002")[0], "NFSSVRV2,T0002,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(lines_starting(text, "NFSCLIV3,T0002")[0],
              "NFSCLIV3,T0002,0,100,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1");
    EXPECT_EQ(lines_starting(text, "NFSSVRV3,T0002")[0],
              "NFSSVRV3,T0002,0,2000,0,0,0,0,0,20,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(lines_starting(text, "NFSCLIV2,NFS").size(), 1u);
}

// A relative PELK_ROOT names the same tree after -m has changed directory:
// the file records the sample's nine CPUs, not one CPU read from nowhere.
TEST(run, relative_root_survives_directory_change)
{
    temp_dir dir;
    run_result r = run_pelk({"-m", dir.path, "-F", dir.file("rel.pelk"), "-s", "0", "-c", "1"},
                            {{"PELKDEBUG", "1"}, {"PELK_ROOT", "sysstat-root1"}}, fixture_path("roots"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string text = read_file(dir.file("rel.pelk"));
    EXPECT_EQ(lines_starting(text, "AAA,cpus,"), std::vector<std::string>{"AAA,cpus,9,9"});
    EXPECT_EQ(data_tags(text, "CPU09"), std::vector<std::string>{"T0001"});
    EXPECT_EQ(lines_starting(text, "MEM,T0001,").size(), 1u);
    EXPECT_FALSE(contains(lines_starting(text, "MEM,T0001,")[0], "-0.0,-0.0,-0.0,-0.0"));
}

// Without a readable proc/stat the CPU count is unknown: every mode says so
// on standard error at start-up (a detached capture before it detaches),
// once, also when PELKERROR shows reader failures.
TEST(run, unreadable_proc_stat_said_at_start_up)
{
    temp_dir empty, dir;
    std::string stat = empty.path + "/proc/stat";
    struct mode_case {
        const char *mode;
        std::vector<std::string> args;
        env_list env;
    } cases[] = {
        {"foreground capture", {"-F", dir.file("a.pelk"), "-s", "0", "-c", "1"}, {{"PELKDEBUG", "1"}}},
        {"detached capture", {"-F", dir.file("b.pelk"), "-p", "-s", "0", "-c", "1"}, {}},
        {"monitor", {}, {{"TERM", "dumb"}}},
        {"PELKERROR", {"-F", dir.file("c.pelk"), "-s", "0", "-c", "1"}, {{"PELKDEBUG", "1"}, {"PELKERROR", "1"}}},
    };
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);   // the detached child comes back to us
    scoped_env env;
    env.unset("PELKDEBUG");
    for (mode_case &c : cases) {
        SCOPED_TRACE(c.mode);
        c.env.push_back({"PELK_ROOT", empty.path});
        // The monitor runs on a terminal (it refuses any other output).
        run_result r = std::string(c.mode) == "monitor" ? run_pelk_on_terminal(c.args, c.env) : run_pelk(c.args, c.env);
        std::vector<std::string> told;
        for (const std::string &line : split_lines(r.err))
            if (contains(line, stat))
                told.push_back(line);
        ASSERT_EQ(told.size(), 1u) << r.err;
        if (std::string(c.mode) != "PELKERROR") {
            EXPECT_EQ(told[0], "pelk: cannot read " + stat + ": the CPU count is unknown, one CPU is assumed");
        }
        if (std::regex_match(r.out, std::regex("[0-9]+\n"))) {
            pid_t child = std::stoi(r.out);
            EXPECT_TRUE(wait_until([&] { return waitpid(child, nullptr, WNOHANG) == child; }, 30s));
        }
    }
}
