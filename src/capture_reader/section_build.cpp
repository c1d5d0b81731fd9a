// The sections of a capture file: header lines give the columns, the
// blocks of a disk section are joined in block order, and each data line
// fills its block of its snapshot's row.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "capture/sections.h"
#include "capture_reader/assembly.h"
#include "core/text.h"

namespace pelk::capture_reading {

namespace {

// The sections being built, found by name (the blocks of a disk section
// share theirs), in the order they were first named.
struct build_list {
    std::vector<section_build> list;
    std::map<std::string, size_t, std::less<>> by_base;

    section_build &of(std::string_view base)
    {
        auto it = by_base.find(base);
        if (it != by_base.end())
            return list[it->second];
        by_base.emplace(std::string(base), list.size());
        list.emplace_back();
        list.back().sec.name = std::string(base);
        return list.back();
    }
};

// Counts a line of the file to its section.
void count_line(section_build &b, size_t bytes, int line)
{
    b.bytes += bytes;
    if (!b.first_line || line < b.first_line)
        b.first_line = line;
}

// The header lines as blocks of their sections, each section's blocks in
// block order. A header seen twice for the same block name is a second
// run's copy, except "Too-Many-Disks", which every block past the
// fifteenth shares.
void join_headers(scan &sc, capture_data &d, build_list &builds)
{
    std::vector<block_name> blocks(sc.headers.size());
    std::vector<size_t> order(sc.headers.size());
    for (size_t i = 0; i < order.size(); ++i) {
        blocks[i] = block_of(sc.headers[i].name);
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return blocks[a].block < blocks[b].block; });
    for (size_t i : order) {
        pending_header &h = sc.headers[i];
        section_build &b = builds.of(blocks[i].base);
        if (b.by_name.count(h.name) && blocks[i].block != too_many_blocks) {
            add_problem(d, h.line, "second header line for " + shown_text(h.name) + "; the first is kept");
            continue;
        }
        if (b.blocks.empty()) {
            b.sec.title = h.title;
            b.sec.header_line = h.line;
        }
        b.by_name[h.name].push_back(b.blocks.size());
        b.blocks.push_back({b.sec.columns.size(), h.columns.size()});
        for (auto &c : h.columns)
            b.sec.columns.push_back(std::move(c));
    }
    for (size_t i = 0; i < sc.headers.size(); ++i)
        count_line(builds.of(blocks[i].base), sc.headers[i].bytes, sc.headers[i].line);
}

// Columns "n+1", "n+2", ... past the section's n.
void add_numbered_columns(section_build &b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        b.sec.columns.push_back(std::to_string(b.sec.columns.size() + 1));
}

// A block for the lines of a name that had no header line: its values keep
// numbered columns.
void add_headerless_block(section_build &b, const std::string &name, size_t width, capture_data &d, int line)
{
    if (!b.warned_header) {
        add_problem(d, line, "no header line for " + shown_text(name) + "; its columns are numbered");
        b.warned_header = true;
    }
    b.by_name[name].push_back(b.blocks.size());
    b.blocks.push_back({b.sec.columns.size(), width, true});
    add_numbered_columns(b, width);
}

std::string values_text(size_t n)
{
    return std::to_string(n) + (n == 1 ? " value" : " values");
}

// Whether a data line's values fit its block; the reason when they do not.
// Empty fields past the block's columns are separators ("NET,T0001,1.0,"
// ends in one) and are dropped. A line of a block with a header holds one
// value per column of its block: a line with more or fewer is damaged (a
// line end lost, a field cut, or the interfaces or disks of a later reading
// written under the header of start-up, where every value past the first
// change stands under another device's name). An update line of the rrd
// form holds its database's values, as many as the first line of the same
// database and no more than the header has columns. A block without a
// header grows numbered columns for longer lines while it is the section's
// last, up to max_added_columns for the section.
std::string misfit(section_build &b, size_t bi, std::vector<double> &vals, bool rrd, size_t rrd_width)
{
    block_place &bp = b.blocks[bi];
    while (vals.size() > bp.width && std::isnan(vals.back()))
        vals.pop_back();
    if (bp.numbered) {
        size_t more = vals.size() > bp.width ? vals.size() - bp.width : 0;
        if (more == 0)
            return {};
        if (bi + 1 == b.blocks.size() && more <= max_added_columns - b.added) {
            add_numbered_columns(b, more);
            bp.width += more;
            b.added += more;
            return {};
        }
        return values_text(vals.size()) + " for its " + std::to_string(bp.width) + " numbered columns";
    }
    if (rrd) {
        if (vals.size() > bp.width)
            return values_text(vals.size()) + " for " + std::to_string(bp.width) + " columns";
        if (vals.size() != rrd_width)
            return values_text(vals.size()) + " where the first update of its database has " +
                   std::to_string(rrd_width);
        return {};
    }
    if (vals.size() != bp.width)
        return values_text(vals.size()) + " for " + std::to_string(bp.width) + " columns";
    return {};
}

// Each data line to its block and snapshot; the columns grow here, the rows
// later. A block takes one line per snapshot (blocks that share a name,
// one each, in order); a further line is a second copy and left out, and
// so is a line whose values do not fit its block (it still counts as
// arrived, so that the snapshot is not taken for one cut short).
void place_data(scan &sc, capture_data &d, build_list &builds, const snapshot_index &index)
{
    std::unordered_map<uint64_t, int> placed;   // per name and snapshot: lines placed
    std::unordered_map<int, size_t> rrd_width;  // per name: values of its first update line
    for (size_t di = 0; di < sc.data.size(); ++di) {
        pending_data &p = sc.data[di];
        if (p.line < 0)
            continue;
        const std::string &name = sc.names[size_t(p.name)];
        size_t snap = index.at(p.tag);
        section_build &b = builds.of(block_of(name).base);
        count_line(b, p.bytes, p.line);
        if (!b.by_name.count(name))
            add_headerless_block(b, name, p.numbers.size(), d, p.line);
        int &count = placed[(uint64_t(p.name) << 32) | snap];
        const std::vector<size_t> &choices = b.by_name.find(name)->second;
        const bool second = size_t(count) >= choices.size();
        size_t bi = choices[second ? choices.size() - 1 : size_t(count)];
        const size_t first_width = p.rrd ? rrd_width.emplace(p.name, p.numbers.size()).first->second : 0;
        // A damaged line is named as damaged, a second copy or not (a
        // second copy never grows numbered columns).
        std::string why = second && b.blocks[bi].numbered ? "" : misfit(b, bi, p.numbers, p.rrd, first_width);
        if (second && why.empty()) {
            add_problem(d, p.line,
                        "second " + shown_text(name) + " line for snapshot " + d.snapshots[snap].tag_text +
                            "; the first is kept");
            continue;
        }
        if (!why.empty()) {
            add_problem(d, p.line, shown_text(name) + " line with " + why + "; line left out");
            std::vector<double>().swap(p.numbers);
            b.lines.push_back({di, snap, bi, true});
            continue;
        }
        ++count;
        if (p.bad)
            add_problem(d, p.line, shown_text(name) + " line with a value that is not a number");
        b.lines.push_back({di, snap, bi, false});
    }
}

// The rows hold a value per column and snapshot (the report and the export
// make a series of every column), so a section of many columns over many
// snapshots costs memory its lines need not have paid for: a header of a
// million columns over short lines. All sections together get one value per
// byte of the file and a floor; past that, the sections least backed by
// their own lines are left out.
void keep_within_budget(const scan &sc, capture_data &d, std::vector<section_build> &builds, size_t nsnap)
{
    const size_t budget = sc.bytes + capture_value_floor;
    auto cost = [&](const section_build &b) { return (b.sec.columns.size() + 3) * std::max<size_t>(nsnap, 1); };
    size_t total = 0;
    for (const section_build &b : builds)
        total += cost(b);
    if (total <= budget)
        return;
    std::vector<size_t> order(builds.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto excess = [&](size_t i) { return double(cost(builds[i])) - double(builds[i].bytes); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return excess(a) > excess(b); });
    std::vector<bool> out(builds.size(), false);
    for (size_t i : order) {
        if (total <= budget)
            break;
        const section_build &b = builds[i];
        add_problem(d, b.first_line,
                    shown_text(b.sec.name) + " left out: its " + std::to_string(b.sec.columns.size()) +
                        " columns over " + std::to_string(nsnap) + " snapshots are far more than its " +
                        std::to_string(b.lines.size()) + " data lines hold");
        total -= cost(b);
        out[i] = true;
    }
    std::vector<section_build> kept;
    for (size_t i = 0; i < builds.size(); ++i)
        if (!out[i])
            kept.push_back(std::move(builds[i]));
    builds = std::move(kept);
}

// The placed lines' values into the rows, each line's memory given back as
// it goes; the blocks as written.
void fill_rows(scan &sc, std::vector<section_build> &builds, size_t nsnap)
{
    for (section_build &b : builds) {
        b.sec.rows.resize(nsnap);
        b.filled.assign(nsnap, 0);
        for (const placed_line &l : b.lines) {
            ++b.filled[l.snapshot];
            if (l.damaged)
                continue;
            std::vector<double> &vals = sc.data[l.data].numbers;
            const block_place &bp = b.blocks[l.block];
            std::vector<double> &row = b.sec.rows[l.snapshot];
            if (row.empty())
                row.resize(b.sec.columns.size(), capture_missing);
            std::copy(vals.begin(), vals.end(), row.begin() + std::ptrdiff_t(bp.offset));
            std::vector<double>().swap(vals);
        }
        std::vector<placed_line>().swap(b.lines);
        b.sec.blocks = int(std::max<size_t>(1, b.blocks.size()));
        b.sec.column_blocks.resize(b.blocks.size());
        for (const auto &[name, indexes] : b.by_name)
            for (size_t i : indexes)
                b.sec.column_blocks[i] = {name, b.blocks[i].offset, b.blocks[i].width};
    }
}

} // namespace

block_name block_of(std::string_view name)
{
    const section_name s = parse_section_name(name);
    if (s.def && s.def->form == tag_form::blocks)
        return {s.def->tag, s.number};
    return {name, 0};
}

std::vector<section_build> make_sections(scan &sc, capture_data &d, const snapshot_index &index)
{
    build_list builds;
    join_headers(sc, d, builds);
    place_data(sc, d, builds, index);
    keep_within_budget(sc, d, builds.list, d.snapshots.size());
    fill_rows(sc, builds.list, d.snapshots.size());
    return std::move(builds.list);
}

} // namespace pelk::capture_reading
