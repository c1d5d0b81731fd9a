// The metrics endpoint in the run: bound before the run goes into the
// background, served from the run's waits (a capture's, or the endpoint's
// own when --listen comes alone), ended with the run.
#pragma once

namespace pelk {

struct run_state;

// With --listen: the address read and the port bound. Returns -1 to go on,
// else the status to exit with.
int serve_bind(run_state &s);

// With --listen in a capture: the endpoint started in the process that
// records. Returns -1 to go on, else the status to exit with.
int serve_begin(run_state &s);

// --listen alone: into the background (unless PELKDEBUG), then serving
// until a signal ends the run. Returns the exit status.
int serve_alone(run_state &s);

// The run's sleep to a monotonic deadline, serving the endpoint meanwhile
// when there is one. Returns true once the deadline is reached, false when
// a signal cut it short; it returns false at once when stop() already
// holds, so a signal that came just before the wait is not slept through.
bool run_sleep_until(run_state &s, double deadline, bool (*stop)());

// What the endpoint has pending served at once, without waiting (between
// the back-to-back snapshots of a capture at -s 0).
void serve_pending(run_state &s);

// The endpoint stopped.
void serve_end(run_state &s);

} // namespace pelk
