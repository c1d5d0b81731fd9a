/*
 * Turns capture text into a capture_data and answers lookups on the result and on section names.
 * Reading has two phases: read_line gathers each line into a scan shared by the whole read, then
 * four assembly steps build snapshots and sections from it. The lookups are linear searches that
 * return the first match, and the name helpers lean on the table of capture sections.
 */
#include "capture_reader/capture_reader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "capture/sections.h"
#include "capture_reader/assembly.h"
#include "capture_reader/lines.h"
#include "core/digits.h"
#include "core/file_read.h"

namespace pelk {

capture_data read_capture(std::string_view text)
{
    capture_data d;
    capture_reading::scan sc;
    // A run cut short leaves its last line without a line end: that line is
    // part of the incomplete snapshot and is not read.
    bool cut_line = !text.empty() && text.back() != '\n';

    size_t pos = 0;
    int lineno = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        bool last = nl == std::string_view::npos;
        std::string_view line = text.substr(pos, last ? std::string_view::npos : nl - pos);
        pos = last ? text.size() : nl + 1;
        ++lineno;
        // The cut line has already been counted, so d.lines includes it although its text is never
        // parsed.
        if (last && cut_line)
            break;
        // Files with CRLF line ends read the same; a line holding just the carriage return becomes
        // empty and is skipped, but keeps its number.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        capture_reading::read_line(sc, d, line, lineno);
    }
    d.lines = lineno;
    sc.bytes = text.size();
    d.recognised = sc.known;
    // One tagged line is enough to make the file a spreadsheet, as is having neither kind of line.
    d.form = (!sc.any_tagged && sc.any_seconds) ? capture_form::rrd : capture_form::spreadsheet;

    // The order matters: rows are placed through the index, and drop_partial may change data,
    // builds and index together before finish uses them.
    capture_reading::snapshot_index index = capture_reading::make_snapshots(sc, d);
    std::vector<capture_reading::section_build> builds = capture_reading::make_sections(sc, d, index);
    capture_reading::drop_partial(d, builds, index, cut_line);
    capture_reading::finish(sc, d, builds, index);
    return d;
}

bool read_capture_file(const std::string &path, capture_data &out, std::string &error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::string text;
    bool read = read_to_end(fd, text);
    // Saved before close, which may overwrite errno.
    int err = errno;
    close(fd);
    if (!read) {
        error = std::strerror(err);
        return false;
    }
    // Reached after a full read only, so a failure leaves out as it was.
    out = read_capture(text);
    return true;
}

const capture_section *find_section(const capture_data &d, std::string_view name)
{
    for (const capture_section &s : d.sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

int column_index(const capture_section &s, std::string_view name)
{
    for (size_t i = 0; i < s.columns.size(); ++i)
        if (s.columns[i] == name)
            return int(i);
    return -1;
}

const capture_fact *find_fact(const capture_data &d, std::string_view name)
{
    for (const capture_fact &f : d.facts)
        if (f.name == name)
            return &f;
    return nullptr;
}

bool capture_marker(std::string_view section, double v)
{
    // signbit also catches -0.0, which a test for v < 0 would miss.
    if (std::signbit(v))
        return true;
    // Written as a negation so that NaN returns here too, before the name is parsed.
    if (!(v > 100))
        return false;
    const section_def *def = parse_section_name(section).def;
    return def == &section::disk_busy || def == &section::group_busy;
}

// The names of sections come from the table of capture sections; these
// give them in the shapes the report and the export were written against.

capture_block disk_block(std::string_view name)
{
    const capture_reading::block_name b = capture_reading::block_of(name);
    // The largest int keeps the overflow block sorting after the numbered ones.
    return {std::string(b.base), b.block == too_many_blocks ? std::numeric_limits<int>::max() : int(b.block)};
}

int cpu_section_number(std::string_view name)
{
    const section_name s = parse_section_name(name);
    if (s.def)
        return s.def->form != tag_form::numbered ? 0 : s.number <= max_cpu_section ? int(s.number) : -1;
    // A numbered section's tag and digits that the recorder never writes
    // ("CPU00", "CPU1", "CPU007", a number of ten digits) is damaged.
    for (const section_def *def : capture_sections)
        if (def->form == tag_form::numbered && name.substr(0, def->tag.size()) == def->tag &&
            all_digits(name.substr(def->tag.size())))
            return -1;
    return 0;
}

std::string rrd_section(std::string_view file)
{
    const section_name s = parse_rrd_file(file);
    if (!s.def || (s.def->form == tag_form::numbered && s.number > max_cpu_section))
        return {};
    return section_line_name(*s.def, s.number);
}

std::string interface_of(const std::string &column, std::string_view suffix)
{
    // A column equal to the suffix has no interface name and gives an empty string; the length
    // test also keeps the subtraction from wrapping.
    if (column.size() <= suffix.size() || column.compare(column.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    std::string name = column.substr(0, column.size() - suffix.size());
    // Strips the padding: "a -read-KB/s" gives "a".
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

} // namespace pelk
