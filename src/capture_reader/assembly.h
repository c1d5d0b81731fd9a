// Putting the gathered lines together: the snapshots in tag order, the
// sections with their disk blocks joined and a row per snapshot, the last
// snapshot of a run cut short left out, the process rows on their
// snapshots and everything in order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture_reader/lines.h"

namespace pelk::capture_reading {

// Where a block's columns sit in its joined section.
struct block_place {
    size_t offset = 0;                // first column of the block in the joined section
    size_t width = 0;
    bool numbered = false;            // no header line: its columns are numbered and may grow
};

// A data line given its place: the snapshot and the block it fills.
struct placed_line {
    size_t data = 0;                  // index into the scan's data lines
    size_t snapshot = 0;
    size_t block = 0;
    bool damaged = false;             // arrived but left out: it counts to its snapshot, its values do not
};

// A section being put together.
struct section_build {
    capture_section sec;
    std::vector<block_place> blocks;  // in block order
    // For each written name ("DISKBUSY1"), the indexes into blocks.
    std::map<std::string, std::vector<size_t>, std::less<>> by_name;
    std::vector<placed_line> lines;   // in file order
    size_t bytes = 0;                 // of its header and data lines in the file
    size_t added = 0;                 // numbered columns past the header's
    int first_line = 0;               // its first line in the file
    // Rows filled per snapshot, counted by block, to tell a complete row.
    std::vector<int> filled;
    bool warned_header = false;
};

// A line's section and block: "DISKBUSY12" is block 12 of DISKBUSY,
// "DISKBUSY" block 0, "DISKBUSYToo-Many-Disks" too_many_blocks; any other
// name is a section of its own, block 0.
struct block_name {
    std::string_view base;
    int64_t block = 0;
};
block_name block_of(std::string_view name);

// The position of each snapshot by its tag.
using snapshot_index = std::map<int64_t, size_t>;

// The snapshots in tag order, from the time lines and from the tags that
// data lines use, into d.snapshots. Lines whose tag is of the other form
// than the file's are left out.
snapshot_index make_snapshots(scan &sc, capture_data &d);

// The sections, their disk blocks joined, with the data lines in their rows.
std::vector<section_build> make_sections(scan &sc, capture_data &d, const snapshot_index &index);

// Leaves out the last snapshot of a run cut short (cut_line: the file's
// last line had no line end).
void drop_partial(capture_data &d, std::vector<section_build> &builds, snapshot_index &index, bool cut_line);

// The sections into d, the process rows on their snapshots, the command
// lines mended, everything in order and the run's facts filled in.
void finish(scan &sc, capture_data &d, std::vector<section_build> &builds, const snapshot_index &index);

} // namespace pelk::capture_reading
