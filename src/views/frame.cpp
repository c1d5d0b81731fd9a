/*
 * Offers the verbose panel's frame and the help panel as two steps of one stateless area, each
 * conditional on interactive mode and its own show setting.
 */
#include "views/frame.h"

#include "screen/screen.h"

namespace pelk {

namespace {

constexpr area_step<no_state> frame_steps[] = {
    {"verbose frame", [](const settings &set, const no_state &) { return set.interactive && set.show_verbose; }, 0, false,
     [](const interval &, no_state &, area_out out) {
         // Dereferences out.scr untested, so this step relies on running only with a screen.
         verbose_step(*out.scr);
         return area_status::ok;
     }},
    {"help", [](const settings &set, const no_state &) { return set.interactive && set.show_help; }, 0, false,
     [](const interval &, no_state &, area_out out) {
         help_step(*out.scr);
         return area_status::ok;
     }},
};

} // namespace

const area_def<no_state> frame_record{
    .name = "screen frame",
    .steps = frame_steps,
};

} // namespace pelk
