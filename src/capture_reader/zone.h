// Capture files in the spreadsheet form carry local clock times without a
// zone. These turn them into seconds since the epoch for a zone the user
// names (default: the local zone of the machine running the export).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_reader/capture_reader.h"

namespace pelk {

struct capture_zone {
    std::string name;          // "Europe/Berlin", "UTC", "+05:30"; empty for the local zone
    bool fixed = false;        // a fixed offset from UTC
    int64_t offset = 0;        // seconds east of UTC when fixed
};

// Reads a zone given on the command line: "local", "UTC", an offset
// "+HH:MM" / "-HH:MM", or a zone name of the system's zone database.
bool parse_zone(const std::string &text, capture_zone &zone, std::string &error);

// The epoch seconds of each snapshot, -1 where a snapshot has no usable
// time. Files in rrd form carry epoch seconds already. Local times that the
// zone's clock shows twice (the hour after summer time ends) are taken in
// the order of the snapshots: the earlier reading unless that would put the
// snapshot before the one ahead of it.
std::vector<int64_t> snapshot_epochs(const capture_data &d, const capture_zone &zone);

// "2024-03-05T10:15:00Z" for messages.
std::string utc_text(int64_t seconds);

} // namespace pelk
