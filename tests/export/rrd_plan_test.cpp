// What an rrd export and the create commands will write, planned without
// the rrd library: the step, the snapshots kept and the step each one
// updates, the databases with their data sources, rows and update lines,
// and the notes on what is left out.
#include <gtest/gtest.h>

#include <cmath>

#include "capture_reader/capture_reader.h"
#include "export/rrd_plan.h"

namespace pelk {
namespace {

// A capture file with one MEM line per snapshot (two values each), and the
// run's interval when interval > 0.
capture_data mem_file(size_t snapshots, int interval)
{
    std::string t = "AAA,host,h\n";
    // Without this line the planner has to find the step from the times it is given.
    if (interval > 0)
        t += "AAA,interval," + std::to_string(interval) + "\n";
    t += "MEM,Memory MB h,memtotal,memfree\n";
    for (size_t i = 1; i <= snapshots; ++i) {
        char tag[16];
        snprintf(tag, sizeof tag, "T%04zu", i);
        // Every snapshot carries the same clock text, since the tests hand their times to
        // plan_rrd_export separately; memfree is the snapshot's own number.
        t += std::string("ZZZZ,") + tag + ",10:00:00,05-MAR-2024\nMEM," + tag + ",100.0," + std::to_string(i) + ".0\n";
    }
    return read_capture(t);
}

// The pointer reaches into plan.databases, so it holds only until that plan is filled again; null
// means no database of that name was planned.
const planned_database *find_db(const rrd_plan &plan, const std::string &file)
{
    for (const planned_database &db : plan.databases)
        if (db.file == file)
            return &db;
    return nullptr;
}

constexpr int64_t ten = 1709632800;   // 2024-03-05T10:00:00Z, a whole minute

TEST(export_rrd_plan, snapshots_go_to_the_step_that_holds_their_time)
{
    // In times, -1 stands for a snapshot whose time is unknown; in slots, for one left out. Both
    // lists have one entry per snapshot, so slots[1] belongs to T0002.
    struct plan_case {
        const char *what;
        int interval;
        std::vector<int64_t> times;
        int64_t step;
        std::vector<int64_t> slots;
        std::vector<std::string> notes;
    };
    const int64_t year = 365 * 86400;
    // A time is rounded up to a multiple of the step: ten + 7 goes to ten + 60, and ten itself
    // stays. A stretch ends where a gap passes 31 days or 100000 steps: a year at 60 s is 525600
    // steps and splits the run, a week is 10080 and does not. The jump after ten + 60 is a minute
    // short of 365 days, so its note counts 364 whole days.
    const std::vector<plan_case> cases = {
        {"off the minute: each to the step that ends after it", 60, {ten + 7, ten + 67, ten + 127}, 60,
         {ten + 60, ten + 120, ten + 180}, {}},
        {"on the minute: its own step", 60, {ten, ten + 60}, 60, {ten, ten + 60}, {}},
        {"closer than the step: the first kept", 60, {ten + 10, ten + 30, ten + 70}, 60, {ten + 60, -1, ten + 120},
         {"snapshot T0002 falls in the step of the one before; left out"}},
        {"no time", 60, {ten, -1, ten + 60}, 60, {ten, -1, ten + 60}, {"snapshot T0002 has no time; left out"}},
        {"no interval: the shortest gap", 0, {ten, ten + 30, ten + 90}, 30, {ten, ten + 30, ten + 90}, {}},
        {"a year's jump at the end: the longer stretch before it", 60, {ten, ten + 60, ten + year}, 60,
         {ten, ten + 60, -1},
         {"snapshots T0003 to T0003 (from 2025-03-05T10:00:00Z) left out: the clock jumps 364 days before them "
          "(more than 31 days or 100000 steps); the longest stretch is exported"}},
        {"a tie: the later stretch", 60, {ten, ten + year}, 60, {-1, ten + year},
         {"snapshots T0001 to T0001 (from 2024-03-05T10:00:00Z) left out: the clock jumps 365 days after them "
          "(more than 31 days or 100000 steps); the longest stretch is exported"}},
        {"a pause of a week is no jump", 60, {ten, ten + 7 * 86400}, 60, {ten, ten + 7 * 86400}, {}},
    };
    for (const plan_case &c : cases) {
        SCOPED_TRACE(c.what);
        capture_data d = mem_file(c.times.size(), c.interval);
        rrd_plan plan;
        std::string error;
        ASSERT_TRUE(plan_rrd_export(d, c.times, false, plan, error)) << error;
        EXPECT_EQ(plan.step, c.step);
        EXPECT_EQ(plan.slot, c.slots);
        EXPECT_EQ(plan.notes, c.notes);
        // The database spans the kept steps, and starts a step before.
        ASSERT_EQ(plan.databases.size(), 1u);
        const planned_database &db = plan.databases[0];
        int64_t first = -1, last = -1;
        for (int64_t s : c.slots)
            if (s >= 0) {
                first = first < 0 ? s : first;
                last = s;
            }
        EXPECT_EQ(db.first, first);
        EXPECT_EQ(db.last, last);
        // Both ends count, and steps without a snapshot have rows too: the case without an
        // interval keeps ten to ten + 90 at 30 s, so 90 / 30 + 1 = 4 rows for three snapshots.
        EXPECT_EQ(db.rows, (last - first) / c.step + 1);
        // rrdtool takes no update at or before a database's start, so a start equal to first would
        // lose the first snapshot.
        EXPECT_EQ(rrd_start(plan, db), first - c.step);
    }
}

TEST(export_rrd_plan, refused_without_a_step_or_without_values)
{
    rrd_plan plan;
    std::string error;
    // One snapshot has no gap to measure, and the file gives no interval, so nothing yields a
    // step.
    EXPECT_FALSE(plan_rrd_export(mem_file(1, 0), {ten}, false, plan, error));
    EXPECT_EQ(error, "the file names no interval and has too few snapshots to tell it");

    // Every snapshot without a time: said one by one, then refused.
    EXPECT_FALSE(plan_rrd_export(mem_file(2, 60), {-1, -1}, false, plan, error));
    EXPECT_EQ(error, "no section has values at a known time");
    // The notes are filled in even when the plan is refused, so a caller can still show why each
    // snapshot was dropped.
    EXPECT_EQ(plan.notes, (std::vector<std::string>{"snapshot T0001 has no time; left out",
                                                     "snapshot T0002 has no time; left out"}));
}

TEST(export_rrd_plan, a_database_per_section_with_values_each_under_its_own_name)
{
    // CPU and CPU_ALL both ask for cpu.rrd. The header that comes first gets it and the second
    // takes cpu_2.rrd, so neither section's rows end up in the other's database.
    capture_data d = read_capture("AAA,host,h\nAAA,interval,60\n"
                                  "CPU,Something else,a,b\n"
                                  "CPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                                  "MEM,Memory MB h,memtotal,memfree\n"
                                  "DGSIZE,Disk Group Block Size KB h,group:0\n"
                                  "JFSFILE,JFS Filespace %Used h,/,/boot\n"
                                  "ZZZZ,T0001,10:00:00,05-MAR-2024\n"
                                  "CPU,T0001,1,2\nCPU_ALL,T0001,1.0,2.0,0.0,97.0,,1\nDGSIZE,T0001,32.0\n"
                                  "ZZZZ,T0002,10:00:20,05-MAR-2024\n"
                                  "CPU_ALL,T0002,1.0,2.0,0.0,97.0,,1\n"
                                  "ZZZZ,T0003,10:01:00,05-MAR-2024\n"
                                  "JFSFILE,T0003,10.0,20.0\n");
    ASSERT_TRUE(d.problems.empty()) << d.problems[0].text;
    rrd_plan plan;
    std::string error;
    ASSERT_TRUE(plan_rrd_export(d, {ten, ten + 20, ten + 60}, true, plan, error)) << error;
    // MEM has a header alone; JFSFILE a line only in T0003, which falls in
    // the step of T0002 (10:01).
    std::vector<std::string> files;
    for (const planned_database &db : plan.databases)
        files.push_back(db.file);
    EXPECT_EQ(files, (std::vector<std::string>{"cpu.rrd", "cpu_2.rrd", "dgbsize.rrd"}));

    const planned_database *all = find_db(plan, "cpu_2.rrd");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->section->name, "CPU_ALL");
    // Busy keeps its place although its fields are empty in the data: the sources follow the
    // header, and an update line gives values by position.
    EXPECT_EQ(all->ds, (std::vector<std::string>{"User", "Sys", "Wait", "Idle", "Busy", "CPUs"}));
    EXPECT_EQ(all->graph, "cpu_2.png");
    EXPECT_EQ(all->title, "CPU Total h");
    // T0001 is at ten and T0002, 20 s later, goes up to ten + 60, so the database spans two steps.
    EXPECT_EQ(all->rows, 2);
    const planned_database *other = find_db(plan, "cpu.rrd");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->title, "Something else");
    EXPECT_EQ(find_db(plan, "dgbsize.rrd")->ds, std::vector<std::string>{"group_0"});

    // Without graphs there are none to draw.
    ASSERT_TRUE(plan_rrd_export(d, {ten, ten + 20, ten + 60}, false, plan, error));
    // The call above refilled the plan, so all and other, which point into the old list, must not
    // be read from here on.
    EXPECT_EQ(plan.databases[0].graph, "");
}

TEST(export_rrd_plan, update_lines_carry_the_values_as_exported)
{
    capture_data d = read_capture("AAA,host,h\nAAA,interval,60\n"
                                  "DISKBUSY,Disk %Busy h,sda,sdb,sdc,sdd\n"
                                  "ZZZZ,T0001,10:00:00,05-MAR-2024\n"
                                  "DISKBUSY,T0001,1.5,101.00,-1.0,100.0\n"
                                  "ZZZZ,T0002,10:01:00,05-MAR-2024\n"
                                  "DISKBUSY,T0002,0.25,,3,-0.0\n");
    rrd_plan plan;
    std::string error;
    ASSERT_TRUE(plan_rrd_export(d, {ten, ten + 60}, false, plan, error)) << error;
    ASSERT_EQ(plan.databases.size(), 1u);
    // The out-of-range marker and a figure not read are no values; a fully
    // busy disk is one; an empty field is unknown.
    EXPECT_EQ(rrd_update_line(plan, plan.databases[0], 0), "1709632800:1.5:U:U:100");
    // The -0.0 becomes U too. It compares equal to zero, so a plain check for values below zero
    // would let it through as a reading. The last argument is the snapshot's index from zero, and
    // the time written is that snapshot's step.
    EXPECT_EQ(rrd_update_line(plan, plan.databases[0], 1), "1709632860:0.25:U:3:U");
}

TEST(export_rrd_plan, a_run_longer_than_the_rows_keeps_the_last_at_full_resolution)
{
    // 51 snapshots a 100000-step gap apart (no jump of the clock) at a
    // step of one second: 5000001 steps.
    std::vector<int64_t> times;
    // Fifty gaps of 100000 steps make 5000000, and the first step adds one. Each gap sits exactly
    // on the limit, which only a longer gap passes.
    for (int64_t i = 0; i < 51; ++i)
        times.push_back(ten + i * 100000);
    rrd_plan plan;
    std::string error;
    ASSERT_TRUE(plan_rrd_export(mem_file(times.size(), 1), times, false, plan, error)) << error;
    ASSERT_EQ(plan.databases.size(), 1u);
    EXPECT_EQ(plan.databases[0].rows, max_rows);
    // The span is one step over max_rows. The loss is told in the database's own rows_note, and
    // plan.notes stays empty.
    EXPECT_EQ(plan.databases[0].rows_note, "mem.rrd: the run spans 5000001 steps; full resolution keeps the last 5000000");
    EXPECT_TRUE(plan.notes.empty());
}

TEST(export_rrd_plan, create_commands_fit_each_file_of_the_update_lines)
{
    // DISKBUSY gets no update lines here, so its header alone must not yield a database; headers
    // only supply names for the files that are updated.
    std::string text = "CPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                       "DISKBUSY,Disk %Busy h,sda,sdb,sdc\n"
                       "DISKBUSY1,Disk %Busy h,sdd,sde\n";
    for (int i = 0; i < 4; ++i) {
        std::string t = std::to_string(ten + 60 * i);
        text += "rrdtool update cpu.rrd " + t + ":1:2:0:96\n";
        text += "rrdtool update diskbusy1.rrd " + t + ":4:1" + std::to_string(i) + "\n";
    }
    // Two updates 30 s apart among three a minute apart: the step is a minute.
    text += "rrdtool update mem.rrd 1709632800:5:6\nrrdtool update mem.rrd 1709632860:5:6\n"
            "rrdtool update mem.rrd 1709632890:5:6\nrrdtool update mem.rrd 1709632950:5:6\n";
    // With no second update there is no gap to measure, so the step falls back to 1 second and the
    // start to ten - 1.
    text += "rrdtool update lone.rrd 1709632800:1\n";
    text += "rrdtool update empty.rrd 1709632800\n";
    // The last update comes 100000000 s, over 1157 days, after the third. Three updates lie before
    // that jump and one after it, so the database is made for the first three.
    text += "rrdtool update jump.rrd 1709632800:1\nrrdtool update jump.rrd 1709632860:1\n"
            "rrdtool update jump.rrd 1709632920:1\nrrdtool update jump.rrd 1809632920:1\n";
    capture_data d = read_capture(text);
    std::vector<planned_create> plans;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(plan_rrd_create(d, plans, notes, error)) << error;
    ASSERT_EQ(plans.size(), 5u);   // no database for updates without values

    struct want {
        std::string file;
        int64_t start, step, rows;
        std::vector<std::string> ds;
    };
    // Plans come in the order in which the files first appear in the update lines, and each start
    // is one step before the first update. mem.rrd runs for 150 s: two whole steps of 60 after the
    // first make 3 rows. Its step is not the shortest gap, 30 s, which plan_rrd_export would take
    // without an interval.
    const std::vector<want> wants = {
        {"cpu.rrd", ten - 60, 60, 4, {"User", "Sys", "Wait", "Idle"}},   // as many as the updates carry
        {"diskbusy1.rrd", ten - 60, 60, 4, {"sdd", "sde"}},              // the header's second block
        {"mem.rrd", ten - 60, 60, 3, {"1", "2"}},                        // no header: the reader's numbers
        {"lone.rrd", ten - 1, 1, 1, {"v1"}},                              // no section at all
        {"jump.rrd", ten - 60, 60, 3, {"v1"}},                           // the longest stretch
    };
    for (size_t i = 0; i < wants.size(); ++i) {
        SCOPED_TRACE(wants[i].file);
        EXPECT_EQ(plans[i].file, wants[i].file);
        EXPECT_EQ(plans[i].start, wants[i].start);
        EXPECT_EQ(plans[i].step, wants[i].step);
        EXPECT_EQ(plans[i].rows, wants[i].rows);
        EXPECT_EQ(plans[i].ds, wants[i].ds);
    }
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "lone.rrd has a single update; its step is taken as 1 second",
                         "empty.rrd has updates without values; no database is made for it",
                         "jump.rrd: the clock jumps (more than 31 days or 100000 steps between updates); its database "
                         "holds 2024-03-05T10:00:00Z to 2024-03-05T10:02:00Z and rrdtool refuses the 1 updates outside",
                     }));
}

TEST(export_rrd_plan, create_commands_refused_for_lines_a_shell_should_not_run)
{
    std::vector<planned_create> plans;
    std::vector<std::string> notes;
    std::string error;
    EXPECT_FALSE(plan_rrd_create(read_capture("CPU_ALL,CPU Total h,User%\n"), plans, notes, error));
    EXPECT_EQ(error, "no \"rrdtool update\" lines (the file was not recorded with -R)");

    std::string text = "rrdtool update cpu.rrd 1709632800:1\n";
    for (int i = 0; i < 12; ++i)
        text += "rrdtool update ../x" + std::to_string(i) + ".rrd 1709632800:1\n";
    EXPECT_FALSE(plan_rrd_create(read_capture(text), plans, notes, error));
    EXPECT_EQ(error, "update lines not as pelk writes them (a plain NAME.rrd, then numbers) at lines 2, 3, 4, 5, 6, "
                     "7, 8, 9, 10, 11 and 2 more; no commands written");
    EXPECT_TRUE(plans.empty());
}

} // namespace
} // namespace pelk
