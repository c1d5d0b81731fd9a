// The capture side of a run: setting the file up (header block, section
// headers, configuration copy, going into the background, the start
// command), flushing each snapshot and waiting for the next one on a fixed
// schedule.
#pragma once

namespace pelk {

struct run_state;

// Statuses beyond those of start-up.
inline constexpr int exit_capture_open = 42;   // the capture file cannot be opened
inline constexpr int exit_failed = 1;          // cannot detach, or capture lines were lost

// Detaches the run into the background. Returns -1 in the process that
// goes on, otherwise the status the calling process exits with.
int detach(run_state &s);

// Writes the gathered lines; the first failure is said on standard error.
void flush_capture(run_state &s);

// Capture set-up. Returns -1 to go on, else the status to exit with (0 in
// the process that goes back to the caller after detaching).
int capture_setup(run_state &s);

// When the capture's next snapshot is due. Snapshots keep to one schedule,
// the first one's moment plus a whole number of intervals, so that neither
// the time a snapshot takes nor a sleep cut short moves the ones after it.
// A snapshot that overran its slot is followed at once; slots it overran
// whole are not made up.
struct schedule {
    double first = 0;            // the first snapshot's moment on the monotonic clock
    long slot = 0;               // slots from there to the snapshot due next
};

// The capture wait: until the next snapshot is due, sleeping on after a
// signal that asks nothing of the run (a command that ended). Returns at
// once when a signal asks the run to end.
void capture_wait(run_state &s, schedule &due);

} // namespace pelk
