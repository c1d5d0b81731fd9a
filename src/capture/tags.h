// Snapshot tags: the field that leads every data line of a snapshot, "T"
// and the snapshot number in a width the whole run keeps, or the seconds in
// rrd form.
#pragma once

#include <ctime>

namespace pelk {

// The tag that leads a capture line: "T" and loop with at least width
// digits ("T%04d" with the usual 4), or in rrd form the seconds of eon.
struct tag_text {
    char text[64];
    operator const char *() const { return text; }
};
tag_text timestamp(int loop, time_t eon, int show_rrd, int width = 4);
tag_text snapshot_tag(int loop, int width = 4);

// The digits every snapshot tag of a run of maxloops snapshots gets: 4, or
// as many as the last snapshot's number needs. One width for the whole run
// keeps the tags in snapshot order when the file is sorted as text. A run
// without a count has the default count, whose 7 digits it could reach.
int tag_width_for(int maxloops);

} // namespace pelk
