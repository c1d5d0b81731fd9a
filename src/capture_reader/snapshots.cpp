// The snapshots of a capture file, and the last one of a run cut short.
#include <algorithm>

#include "capture/sections.h"
#include "capture_reader/assembly.h"
#include "capture_reader/fields.h"
#include "core/text.h"

namespace pelk::capture_reading {

namespace {

// Where the recorder writes a section within a snapshot; sections it does
// not write come last.
int write_rank(std::string_view name)
{
    const section_name s = parse_section_name(name);
    return s.def ? section_rank(*s.def) : int(capture_sections.size());
}

} // namespace

snapshot_index make_snapshots(scan &sc, capture_data &d)
{
    const bool by_seconds = d.form == capture_form::rrd;
    std::map<int64_t, capture_snapshot> snaps;
    for (const time_line &t : sc.times) {
        if (snaps.count(t.tag)) {
            add_problem(d, t.line, "second time line for " + std::string(t.tag_text) + "; the first is kept");
            continue;
        }
        capture_snapshot s;
        s.tag = t.tag;
        s.tag_text = std::string(t.tag_text);
        s.clock = std::string(t.clock);
        s.date = std::string(t.date);
        s.seconds = clock_seconds(t.clock, t.date);
        if (s.seconds < 0)
            add_problem(d, t.line, "time line with an unreadable time");
        s.line = t.line;
        snaps.emplace(t.tag, std::move(s));
    }
    // A tag is its number: T0001 and T00001 are one snapshot, and the
    // order is the numbers' (the text of the first line naming it is kept).
    auto want = [&](int64_t tag, std::string_view text, bool seconds, int line) {
        if (seconds != by_seconds)
            return false;
        if (!snaps.count(tag)) {
            capture_snapshot s;
            s.tag = tag;
            s.tag_text = std::string(text);
            if (seconds)
                s.seconds = tag;
            else
                add_problem(d, line, "no time line for snapshot " + s.tag_text);
            snaps.emplace(tag, std::move(s));
        }
        return true;
    };
    for (pending_data &p : sc.data)
        if (!want(p.tag, p.tag_text, p.seconds, p.line)) {
            add_problem(d, p.line, "snapshot tag of the other form in " + shown_text(sc.names[size_t(p.name)]));
            p.line = -p.line;   // marks the line as left out
        }
    for (top_line &t : sc.tops)
        if (!want(t.tag, t.tag_text, t.seconds, t.row.line))
            t.row.line = -t.row.line;
    snapshot_index index;
    for (auto &[tag, s] : snaps) {
        index[tag] = d.snapshots.size();
        d.snapshots.push_back(std::move(s));
    }
    return index;
}

// The last snapshot is partial when its last line was cut, or when it
// lacks lines that the snapshot before it has and nothing the recorder
// writes after those lines arrived. (A section can also stop for good, as
// HUGEPAGES does when the huge pages are released; the sections written
// after it then still arrive.)
void drop_partial(capture_data &d, std::vector<section_build> &builds, snapshot_index &index, bool cut_line)
{
    const size_t nsnap = d.snapshots.size();
    if (nsnap == 0)
        return;
    const size_t last = nsnap - 1;
    bool partial = cut_line;
    if (!partial && nsnap > 1) {
        int reached = -1;
        for (const section_build &b : builds)
            if (b.filled[last] > 0)
                reached = std::max(reached, write_rank(b.sec.name));
        for (const section_build &b : builds)
            if (b.filled[last] < b.filled[last - 1] && write_rank(b.sec.name) >= reached) {
                partial = true;
                break;
            }
    }
    if (!partial)
        return;
    d.dropped_snapshot = d.snapshots[last].tag_text;
    index.erase(d.snapshots[last].tag);
    d.snapshots.pop_back();
    for (section_build &b : builds) {
        b.sec.rows.pop_back();
        b.filled.pop_back();
    }
}

} // namespace pelk::capture_reading
