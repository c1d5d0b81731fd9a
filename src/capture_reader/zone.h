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

// The zone's offset from UTC from a moment on, and what its clocks call it.
struct zone_span {
    int64_t from = 0;          // epoch seconds from which the offset holds
    int64_t offset = 0;        // seconds east of UTC
    std::string abbrev;        // "CET", "CEST", "UTC", "+05:30"
};

// The offsets of the zone over times (epoch seconds in order, -1 where a
// snapshot has none): a span from the first time, then one at each time
// whose offset differs from the time before it (the first snapshot of
// summer time, of standard time). Empty when no time is known.
std::vector<zone_span> zone_spans(const capture_zone &zone, const std::vector<int64_t> &times);

// The zone as a page names it: the name given, else the local zone's (TZ,
// or the zone file /etc/localtime points at), else "local".
std::string zone_title(const capture_zone &zone);

// "2024-03-05T10:15:00Z" for messages.
std::string utc_text(int64_t seconds);

} // namespace pelk
