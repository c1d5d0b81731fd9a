/*
 * Has checkinput fill one record of key actions, then applies its flags to the run state, handing
 * the areas the same record before quit.
 */
#include "dispatch.h"

#include "areas.h"
#include "run_state.h"

namespace pelk {

int take_keys(run_state &s)
{
    key_actions act;
    int redraw = checkinput(s.kb, s.set, s.host, act);
    if (act.taken)
        s.scr.welcome = 0;
    if (act.clear)
        s.scr.clear_pending = 1;
    if (act.reset_peaks)
        reset_peaks(s);
    areas_take_keys(s, act);
    if (act.quit)
        s.scr.quit = 1;
    return redraw;
}

} // namespace pelk
