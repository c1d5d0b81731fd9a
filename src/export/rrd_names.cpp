/*
 * Derives the file names, data source names and definition strings that describe a database, using
 * only text and numbers and never touching the rrd library. The functions keep no state between
 * calls, but the names from ds_names are what rrd_data_sources expects, in column order.
 */
#include "export/rrd_names.h"

#include <algorithm>
#include <set>

#include "capture/sections.h"

namespace pelk {

// rrdtool's longest data source name.
constexpr size_t max_ds_name = 19;

std::string rrd_file_for(std::string_view section)
{
    // The recorder's own database names; those of the disk groups end in
    // ".rdd" there, here every database is a ".rrd".
    section_name s = parse_section_name(section);
    // Sections without a stem, or with a block number out of range, fall through to the
    // spelled-out name. Each path ends in ".rrd", which plan_databases relies on when it cuts four
    // characters to number a duplicate.
    if (s.def && !s.def->rrd_stem.empty() && s.number != too_many_blocks) {
        std::string file = section_rrd_file(*s.def, s.number);
        return file.substr(0, file.size() - s.def->rrd_ext.size()) + ".rrd";
    }
    std::string out;
    for (char c : section)
        out += char(isalnum(static_cast<unsigned char>(c)) ? tolower(static_cast<unsigned char>(c)) : '_');
    return out + ".rrd";
}

std::vector<std::string> ds_names(const std::vector<std::string> &columns)
{
    std::vector<std::string> out;
    std::set<std::string> used;
    for (size_t i = 0; i < columns.size(); ++i) {
        std::string n;
        // A run of other characters becomes one "_", and none is put at the front.
        for (char c : columns[i]) {
            bool word = isalnum(static_cast<unsigned char>(c)) || c == '_';
            if (word)
                n += c;
            else if (!n.empty() && n.back() != '_')
                n += '_';
        }
        while (!n.empty() && n.back() == '_')
            n.pop_back();
        // Nothing usable was left: a third column called "%" becomes "c3".
        if (n.empty())
            n = columns[i] == "/" ? std::string("root") : std::string(1, 'c').append(std::to_string(i + 1));
        if (n.size() > max_ds_name)
            n.resize(max_ds_name);
        // A second "read" becomes "read_2". A 19 character name is cut to 17 first, so that the
        // suffix fits.
        for (int k = 2; used.count(n); ++k) {
            std::string suffix = std::to_string(k);
            suffix.insert(suffix.begin(), '_');
            std::string base = n.substr(0, std::min(n.size(), max_ds_name - suffix.size()));
            while (base.size() + suffix.size() > max_ds_name)
                base.pop_back();
            if (!used.count(base + suffix)) {
                n = base + suffix;
                break;
            }
        }
        used.insert(n);
        out.push_back(n);
    }
    return out;
}

std::vector<std::string> rrd_data_sources(const std::vector<std::string> &ds, int64_t step)
{
    std::vector<std::string> out;
    for (const std::string &n : ds)
        out.push_back("DS:" + n + ":GAUGE:" + std::to_string(2 * step) + ":U:U");
    return out;
}

std::vector<std::string> rrd_archives(int64_t step, int64_t rows)
{
    // Steps per archive row: at a step of 300, 288 for a day and 8640 for 30 days. The floor of 1
    // covers steps longer than the period; step itself must not be 0.
    int64_t day = std::max<int64_t>(1, 86400 / step), month = std::max<int64_t>(1, 30 * 86400 / step);
    std::string r = std::to_string(std::max<int64_t>(rows, 1));
    return {"RRA:AVERAGE:0.5:1:" + r,
            "RRA:AVERAGE:0.5:" + std::to_string(day) + ":400",
            "RRA:MAX:0.5:" + std::to_string(day) + ":400",
            "RRA:AVERAGE:0.5:" + std::to_string(month) + ":120",
            "RRA:MAX:0.5:" + std::to_string(month) + ":120"};
}

} // namespace pelk
