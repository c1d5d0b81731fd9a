// Times in a replay: the time a user types after "/" to jump to, and the
// snapshot nearest it. Snapshot times are local times counted as seconds
// as if they were UTC (the file names no zone), so a date and a time of
// day are plain arithmetic on them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "replay/replay_store.h"

namespace pelk {

// A time typed by the user.
struct replay_when {
    bool dated = false;
    int64_t day = 0;             // days since 1970-01-01, when dated
    int seconds = 0;             // into the day
};

// Reads "14:05", "14:05:30", "2026-12-24 14:05" or "2026-12-24 14:05:30"
// (blanks around it allowed). False for anything else, or a date or time
// that does not exist.
bool parse_when(std::string_view text, replay_when &out);

// The snapshot nearest when, or -1 when no snapshot has a time. A time
// without a date stands for its occurrence nearest the snapshot now (so
// "01:00" from 23:30 is the next night's, and "14:05" from 09:00 today's).
long nearest_snapshot(const std::vector<replay_snapshot> &snapshots, size_t now, const replay_when &when);

// A local date and time as seconds counted as UTC.
int64_t local_seconds(int year, int mon, int day, int hour, int minute, int second);

// "05-MAR-2024", as the time lines write a date.
std::string date_text(int year, int mon, int day);

} // namespace pelk
