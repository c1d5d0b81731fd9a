// The pelk-export program itself: a signal in the middle of an export,
// outputs that are links, FIFOs or the program's own standard output, and
// the version the three programs say.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>

#include "capture_synth.h"
#include "export_support.h"

namespace pelk::test {
namespace {

// The program's exit statuses: 2 for bad usage, 1 for an export refused
// (nothing written), 0 with its databases, its text or its commands out.
TEST(export_program, exit_statuses_and_what_each_command_writes)
{
    temp_dir dir;
    write_file(dir.file("a.pelk"), synth::synth_capture(small_shape()));
    // The file is bare rrd form, two updates 60 seconds apart with no header lines, and it serves
    // the rrd-create step at the end.
    write_file(dir.file("r.pelk"), "rrdtool update cpu.rrd 1709633648:1.0:2.0\nrrdtool update cpu.rrd 1709633708:1.5:2.5\n");
    mkdir(dir.file("db").c_str(), 0755);

    // Without arguments the usage text goes to standard error. rfind(x, 0) == 0 asks whether the
    // text begins with x, here and in the tests below.
    run_result usage = run_export_program({});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("usage: pelk-export rrd", 0), 0u) << usage.err;
    // The input does not exist, so the export has to fail before a.om appears. Comparing the whole
    // listing also catches a temporary left beside it.
    run_result refused = run_export_program({"openmetrics", "-o", dir.file("a.om"), dir.file("none.pelk")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"a.pelk", "db", "r.pelk"}));

    run_result om = run_export_program({"openmetrics", "--zone", "UTC", "-o", dir.file("a.om"), dir.file("a.pelk")});
    EXPECT_EQ(om.status, 0) << om.err;
    EXPECT_EQ(om.out, "");
    std::string text = read_file(dir.file("a.om"));
    // The mark is six characters long and ends a complete OpenMetrics text, so a file cut short
    // fails here.
    EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
    run_result rrd = run_export_program({"rrd", "--zone", "UTC", dir.file("a.pelk"), dir.file("db")});
    EXPECT_EQ(rrd.status, 0) << rrd.err;
    // The summary of an rrd export is looked for on standard error.
    EXPECT_NE(rrd.err.find("databases, "), std::string::npos) << rrd.err;
    std::vector<std::string> dbs = entries(dir.file("db"));
    EXPECT_TRUE(std::find(dbs.begin(), dbs.end(), "cpu.rrd") != dbs.end());
    run_result create = run_export_program({"rrd-create", dir.file("r.pelk")});
    EXPECT_EQ(create.status, 0) << create.err;
    EXPECT_EQ(create.out.rfind("rrdtool create cpu.rrd --start ", 0), 0u) << create.out;
}

// A signal that ends an export removes what it had begun: the rrd work
// directory, the temporary OpenMetrics file.
TEST(export_program, a_signal_leaves_no_temporary_behind)
{
    struct signal_case {
        // The label that SCOPED_TRACE adds to a failure, so the case can be told from the output.
        const char *what;
        int sig;
        // This sets how long the export works. It has to be still busy when the poll below first
        // sees its temporary.
        int snapshots;
        std::vector<std::string> args;   // before FILE; OUT or DIR is dir/out
        const char *temporary;           // a name beginning with this is the work in progress
    };
    // The prefix "day.om." ends in a dot so that a finished day.om does not pass for work in
    // progress.
    const std::vector<signal_case> cases = {
        {"rrd with graphs, SIGTERM", SIGTERM, 288, {"rrd", "--graphs", "--zone", "UTC"}, ".pelk-export-"},
        {"openmetrics, SIGINT", SIGINT, 4000, {"openmetrics", "--zone", "UTC", "-o"}, "day.om."},
    };
    for (const signal_case &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        synth::synth_shape shape{.snapshots = c.snapshots};
        write_file(dir.file("day.pelk"), synth::synth_capture(shape));
        // The output has a directory of its own, apart from the capture file, so that after the
        // signal the expected listing is simply empty.
        mkdir(dir.file("out").c_str(), 0755);
        std::vector<std::string> argv = {PELK_EXPORT_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The order of the paths differs: rrd takes FILE and then DIR, while the openmetrics
        // arguments end in -o, so the output path must follow at once and the capture file comes
        // last.
        if (c.args[0] == "rrd")
            argv.insert(argv.end(), {dir.file("day.pelk"), dir.file("out")});
        else
            argv.insert(argv.end(), {dir.file("out/day.om"), dir.file("day.pelk")});
        background bg(argv);
        // True while the output directory holds a name that begins with the case's prefix.
        auto working = [&] {
            for (const std::string &n : entries(dir.file("out")))
                if (n.rfind(c.temporary, 0) == 0)
                    return true;
            return false;
        };
        // One limit of 120 seconds covers both waits, the one for the temporary and the one for
        // the exit.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!working() && bg.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // An export that finished or failed early has no temporary any more. The case then stops
        // here instead of passing without having interrupted anything.
        ASSERT_TRUE(working()) << "the export ended before it could be interrupted: " << bg.err();
        kill(bg.pid, c.sig);
        while (bg.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The exit is checked before the listing, because a process still running could be in the
        // middle of removing its files.
        EXPECT_FALSE(bg.running());
        // Nothing at all may remain, neither the temporary nor a partial output under its final
        // name.
        EXPECT_EQ(entries(dir.file("out")), std::vector<std::string>{});
    }
}

TEST(export_program, openmetrics_output_is_written_into_links_and_fifos_never_over_an_input)
{
    temp_dir dir;
    synth::synth_shape shape = small_shape();
    write_file(dir.file("a.pelk"), synth::synth_capture(shape));
    // Without -o the text goes to standard output. This copy is the reference for the link, the
    // FIFO and the standard output link below.
    const std::string whole = run_export_program({"openmetrics", "--zone", "UTC", dir.file("a.pelk")}).out;
    ASSERT_EQ(whole.substr(whole.size() - 6), "# EOF\n");

    write_file(dir.file("target.om"), "old");
    // The link's target is relative, so it is resolved from the directory of the link and not from
    // the one the program runs in.
    ASSERT_EQ(symlink("target.om", dir.file("link.om").c_str()), 0);
    run_result r = run_export_program({"openmetrics", "--zone", "UTC", "-o", dir.file("link.om"), dir.file("a.pelk")});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    // lstat looks at the link itself. An output renamed into place would have turned link.om into
    // a regular file and left "old" in target.om.
    ASSERT_EQ(lstat(dir.file("link.om").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir.file("target.om")), whole);

    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The reader comes before the export because opening a FIFO for writing blocks until somebody
    // opens it for reading.
    fifo_reader reader(dir.file("fifo"));
    r = run_export_program({"openmetrics", "--zone", "UTC", "-o", dir.file("fifo"), dir.file("a.pelk")});
    std::string through = reader.text();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(through, whole);
    ASSERT_EQ(lstat(dir.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A link to the program's own standard output, for both programs.
    ASSERT_EQ(symlink("/proc/self/fd/1", dir.file("stdout").c_str()), 0);
    // /proc/self means the process that opens the path, so the link leads to the export's own
    // standard output, which arrives here as r.out.
    r = run_export_program({"openmetrics", "--zone", "UTC", "-o", dir.file("stdout"), dir.file("a.pelk")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, whole);
    run_result page = run_command({PELK_REPORT_BINARY, dir.file("a.pelk"), "-o", dir.file("stdout")});
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out.rfind("<!DOCTYPE html>", 0), 0u);
    ASSERT_EQ(lstat(dir.file("stdout").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // An input is never the output, by its name or through a link.
    const std::string before = read_file(dir.file("a.pelk"));
    ASSERT_EQ(symlink("a.pelk", dir.file("alias.om").c_str()), 0);
    for (const char *out : {"a.pelk", "alias.om"}) {
        r = run_export_program({"openmetrics", "--zone", "UTC", "-o", dir.file(out), dir.file("a.pelk")});
        // Status 1 is a refusal. The contents are compared as well, since an output opened for
        // writing too early would already have emptied the capture file.
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("is the capture file " + dir.file("a.pelk") + " itself; nothing written"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(dir.file("a.pelk")), before);
    }
    // The full listing shows that none of the runs above left a temporary in the directory.
    EXPECT_EQ(entries(dir.path),
              (std::vector<std::string>{"a.pelk", "alias.om", "fifo", "link.om", "stdout", "target.om"}));
}

// The three programs of pelk say one version.
TEST(export_program, every_program_says_the_version_of_pelk)
{
    // The number is spelled out for pelk alone. The other two programs are compared with its
    // output, so a new version changes one literal here.
    run_result pelk = run_pelk({"--version"});
    EXPECT_EQ(pelk.status, 0);
    EXPECT_EQ(pelk.out, "pelk version 12a\n");
    for (const std::vector<std::string> &argv : std::vector<std::vector<std::string>>{
             {PELK_REPORT_BINARY, "--version"}, {PELK_EXPORT_BINARY, "--version"}}) {
        run_result r = run_command(argv);
        EXPECT_EQ(r.status, 0) << argv[0];
        EXPECT_EQ(r.out, pelk.out) << argv[0];
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
} // namespace pelk::test
