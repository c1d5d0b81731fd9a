// The main loop and the lifecycle of a run: start-up order, the interval
// cycle with its areas, the wait and the end. The capture side is in
// capture_run.h, the signals in signals.h.
#pragma once

#include "capture_run.h"
#include "signals.h"
