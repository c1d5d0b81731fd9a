// The pelk-report program itself: its exit statuses and the page it
// writes beside its input.
#include <gtest/gtest.h>

#include "capture_synth.h"
#include "support/command.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

// Runs the built program as a separate process and checks what a caller sees: status 2 without an
// argument, 1 for a file that is not there, and 0 with no output for a good capture, whose page
// lands beside it as .html.
TEST(report_program, exit_statuses_and_the_page_it_writes)
{
    temp_dir dir;
    synth::synth_shape shape{.snapshots = 3, .cpus = 2, .disks = 2};
    write_file(dir.file("run.pelk"), synth::synth_capture(shape));

    run_result usage = run_command({PELK_REPORT_BINARY});
    EXPECT_EQ(usage.status, 2);
    // rfind from position 0 can match only there, so this tests how the message begins.
    EXPECT_EQ(usage.err.rfind("usage: pelk-report FILE", 0), 0u) << usage.err;
    run_result missing = run_command({PELK_REPORT_BINARY, dir.file("none.pelk")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("pelk-report: cannot read ", 0), 0u) << missing.err;

    run_result made = run_command({PELK_REPORT_BINARY, dir.file("run.pelk")});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out + made.err, "");
    std::string page = read_file(dir.file("run.html"));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // 15 characters: 7 for each closing tag and 1 for the newline.
    EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
}
