// Snapshot commands: the user's programs started when a capture starts, at
// every n-th snapshot and when the run ends, each with the snapshot tag or
// the time as its one argument, so that what they record can be matched
// with the capture file's snapshots. The monitor never waits for them while
// the run goes on; when the run ends, whatever they left running is ended.
#pragma once

#include <csignal>
#include <ctime>
#include <string>

namespace pelk {

struct capture_file;
struct host_facts;

enum child_kind { CHLD_START = 0, CHLD_SNAP = 1, CHLD_END = 2 };

// The process id of the last command started of each kind, -1 for none.
// Slot CHLD_SNAP goes back to -1 when that process ends (the child-exit
// handler clears it); the other two only record.
extern volatile sig_atomic_t pelk_children[3];

// The argument a command receives: the snapshot tag of loop ("T0007", with
// the run's tag width), or with timestamp_type 1 the local time of the_time
// as "hh:mm:ss,dd,mm,yyyy".
std::string command_argument(int timestamp_type, int loop, time_t the_time, int tag_width = 4);

// Starts cmd for kind when and returns at once. A snapshot command still
// running from the previous snapshot is killed with its whole process group
// first, and fp (when given: capture mode) records that in an ERROR line.
// The first command started makes the run keep track of every process the
// commands start (end_commands).
void child_start(int when, const std::string &cmd, int timestamp_type, int loop, time_t the_time, int tag_width,
                 const host_facts &host, capture_file *fp);

// The child-exit step of the signal handler: collects every child that has
// ended (signals that arrive together are merged into one), clearing slot
// CHLD_SNAP when it is among them. Never waits for a running child; safe in
// a signal handler.
void collect_children();

// Seconds the commands still running at an orderly end are given to finish
// their work (the last snapshot's command has only just started), and
// seconds a command is given to end after SIGTERM before SIGKILL follows.
inline constexpr double command_finish = 5.0;
inline constexpr double command_grace = 2.0;

// The end of the run for the commands: every process the run's commands
// started that is still running after finish seconds, the commands
// themselves, what they started and what left their process group or
// session, gets SIGTERM; what is left after grace seconds more gets SIGKILL.
// Nothing happens when this process started no command.
void end_commands(double finish, double grace = command_grace);

} // namespace pelk
