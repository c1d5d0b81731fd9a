// The screen's own panels as an area: the frame of the verbose panel and
// the help panel, placed before every statistic panel.
#pragma once

#include "views/area.h"

namespace pelk {

extern const area_def<no_state> frame_record;

} // namespace pelk
