/*
 * Drives the program inside the test process, either as a whole run or one area at a time. Whole
 * runs build an argument vector and a fresh run state and go through the ordinary entry point.
 * Area tests get a prepared state instead, whose clock reads the current snapshot, and move it on
 * by hand between calls. A stepping root changes the files a run reads after each of its sleeps,
 * through file-level pointers, so one stepping host can be active at a time.
 */
#include "support/run_support.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <sstream>

#include <gtest/gtest.h>

#include "areas.h"
#include "support/support.h"

namespace pelk::test {

std::string capture_run(const std::string &root, const std::vector<std::string> &args, int *status)
{
    return capture_run(root, args, status, fixed_host());
}

std::string capture_run(const std::string &root, const std::vector<std::string> &args, int *status,
                        const host_facts &host)
{
    temp_dir dir;
    std::string out = dir.file("run.pelk");
    scoped_env env{{"PELKDEBUG", "1"}, {"PELK_ROOT", root}};   // in the foreground, on root
    std::vector<std::string> words = {"pelk", "-F", out};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers refer into the strings of words, so words must not change from here until the
    // run returns.
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    auto s = std::make_unique<run_state>();
    s->host = host;
    int rc = pelk_run(*s, static_cast<int>(words.size()), argv.data());
    if (status)
        *status = rc;
    return read_file(out);
}

namespace {

// The clock of an area state: the current snapshot's moment, which the
// test sets (next_interval), so that readings are stamped with it.
const run_state *clocked_state = nullptr;

double snapshot_clock()
{
    // Read through the pointer at each call, so it follows p when the snapshots swap; without a
    // state it gives 1000.
    return clocked_state ? clocked_state->st.p->mono : 1000;
}

} // namespace

std::unique_ptr<run_state> area_state(const std::string &root)
{
    auto s = std::make_unique<run_state>();
    s->host = fixed_host();
    // The latest state supplies the clock for earlier ones too, and it must outlive any use of
    // that clock.
    clocked_state = s.get();
    s->host.monotonic = snapshot_clock;
    // The reader points into the same heap object, so handing on the unique_ptr leaves this
    // address valid.
    s->rd.host = &s->host;
    view<top_view>(*s).reader.clock = snapshot_clock;
    s->set.interactive = 0;
    s->set.run_name = "myhost";
    proc_init(s->rd.src, root);
    vm_reader_init(s->rd.src, view<vm_view>(*s).reader);
    net_reader_init(s->rd.src, view<net_view>(*s).reader);
    // The CPU count comes from the stat file under root, so it has to be read and counted before
    // the tables are sized.
    proc_read(s->rd.src, PROC_STAT);
    count_cpus(s->rd.src.proc[PROC_STAT], s->rd.cpu);
    store_size(s->st, s->rd.cpu.cpus);
    cpu_view_size(view<cpu_view>(*s), s->rd.cpu.cpus);
    // An area called by hand starts at once in interval 1: no start-up
    // intervals whose CPU peaks would go at the third.
    view<cpu_view>(*s).startup_peaks_gone = true;
    s->st.loop = 1;
    // The two snapshots lie one second apart, in step with elapsed = 1.
    s->st.p->mono = 1000;
    s->st.q->mono = 999;
    s->st.timer = 1709633707;
    s->st.elapsed = 1;
    return s;
}

void next_interval(run_state &s, double seconds)
{
    // Taken before the swap, because p then becomes the older record. From 1000 with 5 seconds, q
    // keeps 1000, p gets 1005 and elapsed is 5. The timer takes whole seconds only: a step of 0.5
    // leaves it unchanged.
    double mono = s.st.p->mono;
    switcher(s.st);
    s.st.p->mono = mono + seconds;
    s.st.loop++;
    s.st.timer += static_cast<time_t>(seconds);
    s.st.elapsed = seconds;
}

void step(run_state &s, const char *area)
{
    EXPECT_TRUE(run_area(s, area)) << "no area named " << area;
}

void make_view_pads(run_state &s, int cpus)
{
    pad_sized(view<cpu_view>(s).padsmp, smp_pad_rows(cpus));
    pad_sized(view<cpu_view>(s).padlong, 24);
    pad_sized(view<memory_view>(s).padmem, 20);
    pad_sized(view<memory_view>(s).padlarge, 20);
    pad_sized(view<vm_view>(s).padpage, 20);
    pad_sized(view<kernel_view>(s).padker, 5);
}

int run_here(const std::vector<std::string> &args, const host_facts &host)
{
    scoped_env env{{"PELKDEBUG", "1"}};
    auto s = std::make_unique<run_state>();
    s->host = host;
    std::vector<std::string> words = {"pelk"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = pelk_run(*s, static_cast<int>(words.size()), argv.data());
    // A run that leaves its output file open would otherwise add a descriptor to the test process.
    if (s->fp.fd >= 0)
        close(s->fp.fd);
    return status;
}

stepping_root::stepping_root(const std::string &first, std::vector<std::string> then) : later(std::move(then))
{
    lay(first);
}

// Copies the fixture's regular files to the same relative paths. Files laid earlier are not
// removed, so a later fixture needs to hold only what changes.
void stepping_root::lay(const std::string &fixture)
{
    namespace fs = std::filesystem;
    fs::path from = fixture_root(fixture);
    for (const auto &entry : fs::recursive_directory_iterator(from))
        if (entry.is_regular_file())
            write_file(dir.path + "/" + fs::relative(entry.path(), from).string(), read_file(entry.path()));
}

void stepping_root::step()
{
    // After the last fixture the files stay as they are, however many sleeps follow.
    if (next < later.size())
        lay(later[next++]);
}

namespace {

stepping_root *active_root = nullptr;
// The host takes a plain function pointer, which cannot carry the root or the original sleep, so
// both are kept here.
bool (*plain_sleep)(double) = nullptr;

bool stepping_sleep(double deadline)
{
    // The sleep comes first, so the files change between the readings before and after it.
    bool reached = plain_sleep(deadline);
    if (active_root)
        active_root->step();
    return reached;
}

} // namespace

host_facts stepping_host(stepping_root &root, scoped_env &env)
{
    host_facts h = fixed_host();
    // Saved before it is replaced; otherwise stepping_sleep would call itself. The root must
    // outlive every sleep made through the returned host.
    plain_sleep = h.sleep_until;
    h.sleep_until = stepping_sleep;
    active_root = &root;
    env.set("PELK_ROOT", root.path());
    return h;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, ','))
        out.push_back(f);
    // getline reports no empty field after a final comma, so it is added here: "a,b," gives a, b
    // and an empty field, while an empty line gives none.
    if (!line.empty() && line.back() == ',')
        out.push_back("");
    return out;
}

} // namespace pelk::test
