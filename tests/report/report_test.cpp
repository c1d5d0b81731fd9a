// pelk-report's command line, run in process: its messages and exit
// statuses, and the outputs it writes or refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "capture_synth.h"
#include "report/report.h"
#include "support/command.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::report;
using namespace pelk::test;

namespace {

run_result run_report(const std::vector<std::string> &args)
{
    return run_main(report_main, args);
}

} // namespace

TEST(report_main, exit_statuses_and_messages)
{
    temp_dir dir;
    synth::synth_shape shape{.snapshots = 3, .cpus = 2, .disks = 2};
    std::string good = synth::synth_capture(shape);
    write_file(dir.file("good.pelk"), good);
    write_file(dir.file("junk.txt"), "just some\ntext\n");
    std::string damaged = good;
    damaged.insert(damaged.find("ZZZZ,T0002"), "MEM,T0001,oops\n%%% noise %%%\n");
    write_file(dir.file("damaged.pelk"), damaged);
    write_file(dir.file("cut.pelk"), good.substr(0, good.find("DISKREAD,T0003") + 12));
    int damaged_line = 0;
    {
        std::vector<std::string> lines = split_lines(damaged);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "%%% noise %%%")
                damaged_line = int(i + 1);
    }

    struct usage_case {
        std::vector<std::string> args;
        const char *message;
    };
    for (const usage_case &c : std::vector<usage_case>{
             {{}, "usage: pelk-report FILE [-o report.html]"},
             {{"-x", dir.file("good.pelk")}, "pelk-report: unknown option -x"},
             {{dir.file("good.pelk"), "-o"}, "pelk-report: -o needs a file name"},
             {{dir.file("good.pelk"), "-o", "a", "-o", "b"}, "pelk-report: -o given twice"},
             {{dir.file("good.pelk"), dir.file("junk.txt")}, "pelk-report: one capture file at a time"},
             {{dir.file("good.pelk"), "--zone"}, "pelk-report: --zone needs a zone"},
             {{dir.file("good.pelk"), "--zone="}, "pelk-report: --zone needs a zone"},
             {{dir.file("good.pelk"), "--zone", "Mars/Olympus"}, "pelk-report: unknown zone \"Mars/Olympus\""},
             {{dir.file("good.pelk"), "--zone", "UTC", "--zone=UTC"}, "pelk-report: --zone given twice"},
             {{dir.file("good.pelk"), "--host"}, "pelk-report: --host needs a name"},
             {{dir.file("good.pelk"), "--host", "a", "--host", "b"}, "pelk-report: --host given twice"}}) {
        run_result r = run_report(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
    EXPECT_EQ(run_report({"--help"}).status, 0);

    // No report: a missing file, a file that is no capture, an output that cannot be written.
    run_result missing = run_report({dir.file("none.pelk"), "-o", dir.file("none.html")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "pelk-report: cannot read " + dir.file("none.pelk") + ": No such file or directory\n");
    run_result junk = run_report({dir.file("junk.txt"), "-o", dir.file("junk.html")});
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.err.find("is not a capture file"), std::string::npos);
    struct stat st;
    EXPECT_NE(stat(dir.file("junk.html").c_str(), &st), 0);
    run_result unwritable = run_report({dir.file("good.pelk"), "-o", dir.file("no/such/dir/r.html")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err.rfind("pelk-report: cannot write " + dir.file("no/such/dir/r.html") + ": ", 0), 0u);

    // Reports: beside the input by default, to standard output with "-o -".
    run_result ok = run_report({dir.file("good.pelk")});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
    EXPECT_NE(read_file(dir.file("good.html")).find("id=\"chart-cpu_all\""), std::string::npos);
    // --host names the page's host over the file's; --zone its clock.
    ASSERT_EQ(run_report({dir.file("good.pelk"), "--host", "db<7>", "--zone=+05:30", "-o", dir.file("h.html")}).status, 0);
    std::string named = read_file(dir.file("h.html"));
    EXPECT_NE(named.find("<h1>db&lt;7&gt; — bighost</h1>"), std::string::npos) << named.substr(named.find("<header>"), 200);
    EXPECT_NE(named.find("<dt>From</dt><dd>5 Mar 2024 00:05:00 +05:30</dd>"), std::string::npos);
    EXPECT_NE(named.find("<dt>Zone</dt><dd>+05:30</dd>"), std::string::npos);
    EXPECT_NE(stat(dir.file("good.html.part").c_str(), &st), 0);
    run_result piped = run_report({dir.file("good.pelk"), "-o", "-"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(default_output("runs/host_240305_1015.pelk"), "runs/host_240305_1015.html");
    EXPECT_EQ(default_output("./.hidden"), "./.hidden.html");

    // Damaged lines are named with their numbers; the report is still made.
    run_result dmg = run_report({dir.file("damaged.pelk"), "-o", dir.file("d.html")});
    EXPECT_EQ(dmg.status, 0);
    std::string prefix = "pelk-report: " + dir.file("damaged.pelk") + ":";
    EXPECT_NE(dmg.err.find(prefix + std::to_string(damaged_line) + ": not a capture line: \"%%% noise %%%\""),
              std::string::npos)
        << dmg.err;
    EXPECT_NE(dmg.err.find(prefix + std::to_string(damaged_line - 1) + ": MEM line with 1 value for 15 columns; line left out"),
              std::string::npos)
        << dmg.err;
    std::string dpage = read_file(dir.file("d.html"));
    EXPECT_NE(dpage.find("2 lines of the file could not be read"), std::string::npos);
    EXPECT_NE(dpage.find("line " + std::to_string(damaged_line) + ": not a capture line"), std::string::npos);

    // A run cut short: reported, and its last snapshot left out of the page.
    run_result cut = run_report({dir.file("cut.pelk"), "-o", dir.file("c.html")});
    EXPECT_EQ(cut.status, 0);
    EXPECT_NE(cut.err.find("the run was cut short; its incomplete last snapshot T0003 is left out"), std::string::npos);
    EXPECT_NE(read_file(dir.file("c.html")).find("Snapshots</dt><dd>2 of 3 asked"), std::string::npos);
}

// -o replaces a regular file whole and writes into anything else as a
// shell redirection would: a device, a FIFO and a link stay what they are.
TEST(report_main, outputs_of_every_kind_are_written_into_never_replaced)
{
    temp_dir dir;
    synth::synth_shape shape{.snapshots = 3, .cpus = 2, .disks = 2};
    const std::string in = dir.file("run.pelk");
    write_file(in, synth::synth_capture(shape));
    const std::string page = run_report({in, "-o", "-"}).out;
    ASSERT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    auto kind = [](const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };

    // A regular file: replaced whole, its mode kept.
    write_file(dir.file("old.html"), "old");
    chmod(dir.file("old.html").c_str(), 0600);
    ASSERT_EQ(run_report({in, "-o", dir.file("old.html")}).status, 0);
    EXPECT_EQ(read_file(dir.file("old.html")), page);
    struct stat st;
    ASSERT_EQ(stat(dir.file("old.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link to a file: the target written, the link kept.
    write_file(dir.file("target.html"), "old");
    ASSERT_EQ(symlink("target.html", dir.file("link.html").c_str()), 0);
    ASSERT_EQ(run_report({in, "-o", dir.file("link.html")}).status, 0);
    EXPECT_EQ(kind(dir.file("link.html")), unsigned(S_IFLNK));
    EXPECT_EQ(read_file(dir.file("target.html")), page);

    // A FIFO: the page streams through it to its reader.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fifo_reader reader(dir.file("fifo"));
    run_result fifo = run_report({in, "-o", dir.file("fifo")});
    std::string through = reader.text();
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(through, page);
    EXPECT_EQ(kind(dir.file("fifo")), unsigned(S_IFIFO));

    // A link to the system's null device: written into; the device and the
    // link stay (looked at, never written to directly).
    struct stat null_before, null_after;
    ASSERT_EQ(stat("/dev/null", &null_before), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("null").c_str()), 0);
    EXPECT_EQ(run_report({in, "-o", dir.file("null")}).status, 0);
    EXPECT_EQ(kind(dir.file("null")), unsigned(S_IFLNK));
    ASSERT_EQ(stat("/dev/null", &null_after), 0);
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    EXPECT_EQ(null_after.st_ino, null_before.st_ino);
    EXPECT_EQ(null_after.st_rdev, null_before.st_rdev);

    // A device node of its own (the null device again), where it may be made.
    if (mknod(dir.file("dev").c_str(), S_IFCHR | 0666, null_before.st_rdev) == 0) {
        EXPECT_EQ(run_report({in, "-o", dir.file("dev")}).status, 0);
        EXPECT_EQ(kind(dir.file("dev")), unsigned(S_IFCHR));
    }

    // A link to nowhere is not followed to make a file.
    ASSERT_EQ(symlink("nowhere.html", dir.file("dangling.html").c_str()), 0);
    run_result dangling = run_report({in, "-o", dir.file("dangling.html")});
    EXPECT_EQ(dangling.status, 1);
    EXPECT_EQ(kind(dir.file("nowhere.html")), 0u);

    // Nothing was left beside the outputs.
    for (const auto &e : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".html."), std::string::npos) << e.path();
}

// The page never replaces its own capture file: named with -o, through a
// link, or by default for an input that ends in .html already.
TEST(report_main, an_output_that_is_the_input_is_refused)
{
    temp_dir dir;
    synth::synth_shape shape{.snapshots = 3, .cpus = 2, .disks = 2};
    const std::string text = synth::synth_capture(shape);
    write_file(dir.file("cap.html"), text);
    ASSERT_EQ(symlink("cap.html", dir.file("alias.html").c_str()), 0);
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {dir.file("cap.html")},
             {dir.file("cap.html"), "-o", dir.file("cap.html")},
             {dir.file("cap.html"), "-o", dir.file("alias.html")},
             {dir.file("alias.html"), "-o", dir.path + "/./cap.html"}}) {
        run_result r = run_report(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find("is the capture file itself; name another page with -o"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir.file("cap.html")), text);
    }
}

// What a message quotes from outside (a damaged line, a file name) is
// shown escaped: it cannot retitle or clear the terminal.
TEST(report_main, messages_show_outside_text_escaped)
{
    temp_dir dir;
    synth::synth_shape shape{.snapshots = 3, .cpus = 2, .disks = 2};
    std::string text = synth::synth_capture(shape);
    text.insert(text.find("ZZZZ,T0002"), "\x1b]2;PWNED\x07\x1b[2J\n");
    const std::string odd = dir.file("odd\x1b[2J.pelk");
    write_file(odd, text);
    run_result r = run_report({odd, "-o", dir.file("odd.html")});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("not a capture line: \"\\x1b]2;PWNED\\x07\\x1b[2J\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("odd\\x1b[2J.pelk"), std::string::npos) << r.err;
    run_result missing = run_report({dir.file("gone\x1b]0;x\x07.pelk")});
    EXPECT_EQ(missing.status, 1);
    run_result option = run_report({"-\x1b[2J"});
    EXPECT_EQ(option.status, 2);
    for (const run_result &m : {r, missing, option})
        EXPECT_EQ(m.err.find('\x1b'), std::string::npos) << m.err;
}
