// The capture file as real runs of the program meet it: many runs in one
// directory, planted links, hostile host names, a pipe whose reader leaves,
// a full file system and a file another run holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "capture/names.h"
#include "support/program.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using started = started_program;

const env_list foreground = {{"PELKDEBUG", "1"}, {"PELK_ROOT", fixture_root("sysstat-root1")}};

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The snapshot tag of a data line ("CPU_ALL,T0002,..."), or "".
// The snapshot tag of a data line ("CPU_ALL,T0001,..."), or "". Taken apart
// by hand: a line of ten thousand disks is too long for a regex.
std::string tag_of(const std::string &line)
{
    size_t comma = line.find(',');
    if (comma == 0 || comma == std::string::npos)
        return "";
    for (size_t i = 0; i < comma; i++)
        if (!std::isupper(static_cast<unsigned char>(line[i])) && !std::isdigit(static_cast<unsigned char>(line[i])) &&
            line[i] != '_')
            return "";
    size_t end = line.find(',', comma + 1);
    if (end == std::string::npos || line[comma + 1] != 'T' || end - comma - 2 < 4)
        return "";
    for (size_t i = comma + 2; i < end; i++)
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return "";
    return line.substr(comma + 1, end - comma - 1);
}

// Checks that text is a capture file of whole snapshots: the header block,
// then for every time line the same sections as in the first snapshot, and
// no data line of a snapshot without a time line. Returns the time tags.
std::vector<std::string> complete_snapshots(const std::string &text)
{
    std::vector<std::string> times;
    std::map<std::string, std::set<std::string>> sections;   // tag -> sections with a data line
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    for (const std::string &line : split_lines(text)) {
        EXPECT_EQ(line.find("ZZZZ", 1), std::string::npos) << "lines run together: " << line;
        EXPECT_EQ(line.find("AAA,", 1), std::string::npos) << "lines run together: " << line;
        std::string tag = tag_of(line);
        if (line.compare(0, 5, "ZZZZ,") == 0)
            times.push_back(tag);
        else if (!tag.empty())
            sections[tag].insert(line.substr(0, line.find(',')));
    }
    EXPECT_EQ(lines_starting(text, "AAA,").size(), 19u);
    if (times.empty())
        return times;
    const std::set<std::string> &first = sections[times[0]];
    EXPECT_TRUE(first.count("CPU_ALL") && first.count("MEM") && first.count("PROC"));
    for (const std::string &tag : times)
        EXPECT_EQ(sections[tag], first) << tag << " is incomplete";
    for (const auto &[tag, present] : sections)
        EXPECT_NE(std::find(times.begin(), times.end(), tag), times.end()) << tag << " has no time line";
    return times;
}

const std::vector<std::string> three = {"T0001", "T0002", "T0003"};

// The default name of a run started now on this machine.
std::string default_name(std::time_t when)
{
    std::tm t{};
    localtime_r(&when, &t);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_%02d%02d%02d_%02d%02d.pelk", t.tm_year - 100, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min);
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::string name = host;
    return file_name_part(name.substr(0, name.find('.'))) + stamp;
}

// Waits, polling, until at least `margin` seconds are left in this minute.
void keep_to_one_minute(int margin)
{
    auto seconds = [] {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        return t.tm_sec;
    };
    if (seconds() > 59 - margin)
        wait_until([&] { return seconds() <= 59 - margin; }, 70s);
}

} // namespace

// Twenty runs started together in one directory in the same minute: twenty
// whole files, one per run, the first under the default name and the others
// numbered after it.
TEST(capture_run, concurrent_captures_never_share_a_file)
{
    temp_dir dir;
    keep_to_one_minute(15);
    std::string base = default_name(std::time(nullptr));
    std::vector<std::unique_ptr<started>> runs;
    for (int i = 0; i < 20; i++)
        runs.push_back(std::make_unique<started>(std::vector<std::string>{"-f", "-m", dir.path, "-s", "1", "-c", "3"},
                                                 foreground));
    for (auto &r : runs)
        EXPECT_EQ(r->wait(60s), 0) << r->err();

    std::vector<std::string> names = files_in(dir.path);
    ASSERT_EQ(names.size(), 20u);
    std::set<std::string> expected = {base};
    for (int n = 1; n < 20; n++)
        expected.insert(base.substr(0, base.size() - 5) + "_" + std::to_string(n) + ".pelk");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(complete_snapshots(read_file(dir.file(name))), three);
    }
}

// A symbolic link planted under the next default name (this minute's and
// the next, to be sure) is neither followed nor replaced.
TEST(capture_run, planted_link_is_not_followed)
{
    temp_dir dir, elsewhere;
    std::string victim = elsewhere.file("root-only");
    write_file(victim, "secret\n");
    keep_to_one_minute(10);
    std::time_t now = std::time(nullptr);
    std::vector<std::string> planted = {default_name(now), default_name(now + 60)};
    for (const std::string &name : planted)
        ASSERT_EQ(symlink(victim.c_str(), dir.file(name).c_str()), 0);

    run_result r = run_pelk({"-f", "-m", dir.path, "-s", "0", "-c", "1"}, foreground);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(victim), "secret\n");
    std::string written = planted[0].substr(0, planted[0].size() - 5) + "_1.pelk";
    std::vector<std::string> names = files_in(dir.path);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{planted[0], planted[1], written}));
    EXPECT_EQ(complete_snapshots(read_file(dir.file(written))), std::vector<std::string>{"T0001"});
    for (const std::string &name : planted)
        EXPECT_TRUE(fs::is_symlink(dir.file(name))) << name;
}

// A host name holding "/" (settable in a private UTS namespace) names a file
// inside the -m directory, not a path elsewhere.
TEST(capture_run, host_name_with_slash_stays_in_directory)
{
    temp_dir inside, outside;
    std::string host = outside.path + "/h";   // e.g. /tmp/pelk-test-AbC123/h
    if (host.find('.') != std::string::npos || host.size() > 64)
        GTEST_SKIP() << "the scratch path does not make a host name: " << host;
    // The test process goes back to its own host name afterwards, so the
    // tests after it (in the same process) see the machine's.
    struct uts_back {
        int ns = open("/proc/self/ns/uts", O_RDONLY | O_CLOEXEC);
        ~uts_back()
        {
            if (ns >= 0 && setns(ns, CLONE_NEWUTS) != 0)
                ADD_FAILURE() << "cannot return to the original host name";
            if (ns >= 0)
                close(ns);
        }
    } back;
    if (back.ns < 0 || unshare(CLONE_NEWUTS) != 0 || sethostname(host.c_str(), host.size()) != 0)
        GTEST_SKIP() << "no private host name here";

    run_result r = run_pelk({"-f", "-m", inside.path, "-s", "0", "-c", "1"}, foreground);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(files_in(outside.path).empty());
    std::vector<std::string> names = files_in(inside.path);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(file_name_part(host) + "_[0-9]{6}_[0-9]{4}\\.pelk")))
        << names[0];
    EXPECT_EQ(names[0].compare(0, 6, "_tmp_p"), 0) << names[0];
}

// The capture file is a FIFO whose reader goes away: the run ends in order
// (its end command runs) with a message and status 1, not silently killed
// by SIGPIPE.
TEST(capture_run, pipe_without_reader_ends_run_with_status_1)
{
    temp_dir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    env_list env = foreground;
    env.push_back({"PELK_END", "touch"});   // the end command creates a file named by the last tag
    started run({"-F", fifo, "-s", "1", "-c", "100"}, env, dir.path);
    std::string got;
    bool first = wait_until(
        [&] {
            char buf[4096];
            ssize_t n = read(reader, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            return contains(got, "PROC,T0001");
        },
        30s);
    close(reader);
    ASSERT_TRUE(first) << run.err();
    EXPECT_EQ(run.wait(30s), 1) << run.err();
    std::string err = run.err();
    EXPECT_TRUE(contains(err, std::strerror(EPIPE))) << err;
    EXPECT_TRUE(contains(err, "pelk: nothing reads the capture file " + fifo + " any more")) << err;
    EXPECT_EQ(split_lines(err).size(), 2u) << err;
    std::vector<std::string> names = files_in(dir.path);
    EXPECT_EQ(names.size(), 2u);   // the FIFO and the end command's file
    EXPECT_TRUE(std::regex_match(names[0], std::regex("T[0-9]{4}"))) << names[0];
}

// A full file system (a small tmpfs, with room for the set-up lines and a
// few snapshots): the run takes all its snapshots and ends with status 1,
// and the file holds only complete snapshots. Run names of six lengths move
// the point where the space runs out across the lines of a snapshot.
TEST(capture_run, full_file_system_leaves_complete_snapshots)
{
    temp_dir dir;
    // The set-up lines (with the machine's configuration copy) of the
    // longest run name, measured on this machine.
    run_result probe = run_pelk({"-F", dir.file("probe.pelk"), "-r", "rrrrrr", "-s", "0", "-c", "1"}, foreground);
    ASSERT_EQ(probe.status, 0) << probe.err;
    size_t setup = read_file(dir.file("probe.pelk")).find("ZZZZ,T0001");
    ASSERT_NE(setup, std::string::npos);
    std::string size = "size=" + std::to_string((setup + 6000) / 4096 * 4 + 4) + "k";

    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    std::vector<std::string> mounted;
    for (int i = 1; i <= 6; i++) {
        std::string small = dir.file(std::to_string(i));
        fs::create_directory(small);
        if (mount("pelk-test", small.c_str(), "tmpfs", 0, size.c_str()) != 0)
            break;
        mounted.push_back(small);
    }
    if (mounted.size() < 6) {
        for (const std::string &m : mounted)
            umount2(m.c_str(), MNT_DETACH);
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    std::vector<std::unique_ptr<started>> runs;
    for (size_t i = 0; i < mounted.size(); i++)
        runs.push_back(std::make_unique<started>(
            std::vector<std::string>{"-F", mounted[i] + "/full.pelk", "-r", std::string(i + 1, 'r'), "-s", "0", "-c",
                                     "40"},
            foreground));
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE("run name of " + std::to_string(i + 1));
        EXPECT_EQ(runs[i]->wait(60s), 1) << runs[i]->err();
        EXPECT_TRUE(contains(runs[i]->err(), std::strerror(ENOSPC))) << runs[i]->err();
        std::vector<std::string> times = complete_snapshots(read_file(mounted[i] + "/full.pelk"));
        EXPECT_FALSE(times.empty());
        EXPECT_LT(times.size(), 40u);
        for (size_t k = 0; k < times.size(); k++) {
            char tag[32];
            std::snprintf(tag, sizeof tag, "T%04zu", k + 1);
            EXPECT_EQ(times[k], tag);
        }
    }
    for (const std::string &m : mounted)
        umount2(m.c_str(), MNT_DETACH);
}

// A -F file that a running capture holds (in the foreground, or detached
// into the background, where the child keeps the lock) is refused with
// status 42 and left as it is; once that run ends, -F empties it as before.
TEST(capture_run, held_file_refused_with_status_42)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);   // a detached child comes back to us
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "foreground");
        temp_dir dir;
        std::string file = dir.file("held.pelk");
        scoped_env no_debug;
        no_debug.unset("PELKDEBUG");
        env_list env = detached ? env_list{foreground[1]} : foreground;
        started first({"-F", file, "-p", "-s", "1", "-c", "100"}, env);
        ASSERT_TRUE(wait_until([&] { return contains(read_file(file), "PROC,T0001"); }, 30s)) << first.err();
        pid_t holder = first.pid;
        if (detached) {
            ASSERT_EQ(first.wait(30s), 0);
            holder = std::stoi(read_file(first.io.file("out")));
        }

        run_result second = run_pelk({"-F", file, "-s", "0", "-c", "1"}, foreground);
        EXPECT_EQ(second.status, 42);
        EXPECT_EQ(second.err,
                  "pelk: cannot open the capture file " + file + ": the file is held by another running capture\n");
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(lines_starting(read_file(file), "AAA,progname,").size(), 1u);
        EXPECT_TRUE(contains(read_file(file), "PROC,T0001"));

        ASSERT_EQ(kill(holder, SIGUSR1), 0);
        int ws = 0;
        ASSERT_TRUE(wait_until([&] { return waitpid(holder, &ws, WNOHANG) == holder; }, 30s));
        first.status = 0;
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);

        run_result third = run_pelk({"-F", file, "-s", "0", "-c", "1"}, foreground);
        EXPECT_EQ(third.status, 0) << third.err;
        EXPECT_EQ(complete_snapshots(read_file(file)), std::vector<std::string>{"T0001"});
    }
}

// A file that cannot take the whole header (the size limit of the process
// stands for a full disk, anywhere in the set-up lines): the run stops at
// once with status 1 and one line naming the file and the reason, and the
// file holds nothing, no snapshot without its header. With room for the
// header and a few snapshots, the file keeps whole snapshots only.
TEST(capture_run, file_that_cannot_take_the_header_holds_nothing)
{
    temp_dir dir;
    run_result probe = run_pelk({"-F", dir.file("probe.pelk"), "-s", "0", "-c", "2"}, foreground);
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::string whole = read_file(dir.file("probe.pelk"));
    size_t setup = whole.find("ZZZZ,T0001");
    size_t snapshot = whole.find("ZZZZ,T0002") - setup;
    ASSERT_NE(setup, std::string::npos);
    // (Standard error is a file of the process too: the limit leaves it room
    // for the message.)
    for (size_t limit : {size_t{4096}, setup / 2, setup - 1, setup + snapshot * 5 / 2}) {
        SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(setup));
        std::string file = dir.file("limited.pelk");
        std::remove(file.c_str());
        started run({"-F", file, "-s", "0", "-c", "20"}, foreground, ".", [limit] {
            rlimit rl{limit, limit};
            setrlimit(RLIMIT_FSIZE, &rl);
        });
        EXPECT_EQ(run.wait(60s), 1) << run.err();
        std::string text = read_file(file);
        if (limit < setup) {
            EXPECT_EQ(run.err(), "pelk: the capture file " + file + " cannot take its header (" +
                                     std::strerror(EFBIG) + "); nothing is recorded\n");
            EXPECT_EQ(text, "");
        } else {
            EXPECT_TRUE(contains(run.err(), std::strerror(EFBIG))) << run.err();
            std::vector<std::string> times = complete_snapshots(text);
            EXPECT_GE(times.size(), 2u);
            EXPECT_LT(times.size(), 20u);
        }
    }
}

// Signals that end a capture (SIGTERM, SIGINT, SIGHUP, SIGUSR1) at random
// moments of a run whose snapshots are large (ten thousand disks, some
// 200 KB a snapshot) and follow each other without a pause: the file ends
// with whole snapshots, never in the middle of one.
TEST(capture_run, ending_signals_never_cut_a_snapshot)
{
    temp_dir root;
    write_file(root.file("proc/stat"), read_file(fixture_root("sysstat-root1") + "/proc/stat"));
    write_file(root.file("proc/meminfo"), read_file(fixture_root("sysstat-root1") + "/proc/meminfo"));
    std::string disks;
    for (int i = 0; i < 10000; i++)
        disks += "   8 " + std::to_string(i) + " disk" + std::to_string(i) + " 1 2 3 4 5 6 7 8 0 9 10\n";
    write_file(root.file("proc/diskstats"), disks);
    const env_list env = {{"PELKDEBUG", "1"}, {"PELK_ROOT", root.path}};
    std::mt19937 random(20240305);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};
    for (int trial = 0; trial < 12; trial++) {
        int sig = signals[trial % 4];
        int delay_ms = std::uniform_int_distribution<int>(0, 400)(random);
        SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(delay_ms) + " ms");
        temp_dir dir;
        std::string file = dir.file("big.pelk");
        started run({"-F", file, "-s", "0", "-c", "100000"}, env);
        ASSERT_TRUE(wait_until([&] { return contains(read_file(file), "ZZZZ,T0001"); }, 60s)) << run.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(run.pid, sig);
        ASSERT_EQ(run.wait(60s), 0) << run.err();
        std::string text = read_file(file);
        std::vector<std::string> times = complete_snapshots(text);
        EXPECT_FALSE(times.empty());
        EXPECT_GT(lines_starting(text, "DISKBUSY").size(), 60u);   // the disks are there, in blocks
    }
}
