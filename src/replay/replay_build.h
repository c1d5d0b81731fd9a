// The reader's records of a piece of a capture file put into a replay
// store: the machine's description from the file's first piece, then the
// snapshots, section rows, TOP and UARG lines and damaged lines of each
// piece. This is the replay's one include of the capture-file reader, and
// it uses the reader's public calls only.
#pragma once

#include "capture_reader/capture_reader.h"
#include "replay/replay_store.h"

namespace pelk {

// What the header block, the configuration copy and the section titles
// say of the machine and of the disk groups.
void replay_describe(replay_store &st, const capture_data &d);

// Adds the snapshots of d whose tags come after the store's last, with
// their rows, TOP and UARG lines and the lines the reader could not read.
// line_base maps d's line numbers onto the file's; the lines of d before
// first_line are header lines rebuilt from the store, not the file's.
void replay_merge(replay_store &st, capture_data &d, int first_line, int line_base);

// The line where the lines of d's last snapshot begin (its time line, or
// in rrd form its first update line), 0 when not known.
int replay_last_snapshot_line(const capture_data &d);

} // namespace pelk
