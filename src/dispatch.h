// Carries out what the keys ask for: the keyboard step changes the display
// settings and reports the rest (clear, quit, reset peaks, a level line),
// which is done here on the run's state.
#pragma once

namespace pelk {

struct run_state;

// Takes the waiting keys and acts on them. Returns checkinput's answer: 1
// when the screen is to be redrawn at once.
int take_keys(run_state &s);

} // namespace pelk
