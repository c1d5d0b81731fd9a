/*
 * Builds each line piece by piece in the capture file's buffer, in comma or rrd form as the rrd
 * flag says. A line starts with begin, which notes the buffer position and zeroes the count; the
 * value calls then append a separator and a figure and raise the count, and end closes the line or
 * takes it back. The header functions form the section name as begin does, so headers and data
 * lines agree on it.
 */
#include "capture/line.h"

#include <charconv>
#include <cstring>

namespace pelk {

namespace {

// The separator and the number, formatted without printf: a line is
// written value by value, and this is the busiest path of a capture run.
// std::to_chars gives the same digits as printf's "%.1f" and "%lld".
template <typename T, typename... Format>
void put(line_writer &lw, T v, Format... format)
{
    char text[64];
    text[0] = lw.rrd ? ':' : ',';
    auto [end, ec] = std::to_chars(text + 1, text + sizeof text, v, format...);
    if (ec != std::errc{})
        return;
    out_append(lw.fp, text, static_cast<size_t>(end - text));
    lw.values++;
}

} // namespace

void line_writer::begin(const char *section, const char *rrd_file, const char *tag)
{
    // Taken before anything is appended, since end cuts the buffer back to this point to drop a
    // line.
    start = fp.used;
    values = 0;
    // "rrdtool update <file> <tag>" or "<section>,<tag>", without printf.
    auto put_text = [this](const char *s) { out_append(fp, s, std::strlen(s)); };
    if (rrd) {
        put_text("rrdtool update ");
        put_text(rrd_file);
        put_text(" ");
    } else {
        put_text(section);
        put_text(",");
    }
    put_text(tag);
}

void line_writer::begin(const section_def &def, const char *tag, int64_t item)
{
    char name[64], file[64];
    // The two names can number one item differently: item 7 of the CPU section gives "CPU07" here
    // but "cpu06.rrd" below.
    section_line_name(def, item, name, sizeof name);
    section_rrd_file(def, item, file, sizeof file);
    begin(name, file, tag);
}

void write_header_start(capture_file &fp, const section_def &def, std::string_view who, int64_t item)
{
    char name[64];
    section_line_name(def, item, name, sizeof name);
    out_printf(fp, "%s,%.*s", name, static_cast<int>(def.title.size()), def.title.data());
    if (!who.empty())
        out_printf(fp, " %.*s", static_cast<int>(who.size()), who.data());
}

void write_fixed_header(capture_file &fp, const section_def &def, std::string_view who, int64_t item)
{
    write_header_start(fp, def, who, item);
    out_printf(fp, ",%.*s\n", static_cast<int>(def.columns.size()), def.columns.data());
}

void line_writer::value(double v)
{
    put(*this, v, std::chars_format::fixed, 1);
}

void line_writer::value(int64_t v)
{
    put(*this, static_cast<long long>(v));
}

void line_writer::value_int(int v)
{
    put(*this, v);
}

void line_writer::missing()
{
    // A placeholder counts as a value, so an rrd line holding nothing but ":U" is still kept by
    // end.
    values++;
    if (rrd)
        out_append(fp, ":U", 2);
    else
        out_append(fp, ",0.0", 4);
}

void line_writer::out_of_range()
{
    values++;
    if (rrd)
        out_append(fp, ":U", 2);
    else
        out_append(fp, ",101.00", 7);
}

void line_writer::end(bool trailing_comma)
{
    // Cutting back only ever shortens the buffer: with used already below start, the assignment
    // would take in bytes this line never wrote.
    if (rrd && values == 0 && fp.used >= start) {
        fp.used = start;
        return;
    }
    if (trailing_comma && !rrd)
        out_append(fp, ",\n", 2);
    else
        out_append(fp, "\n", 1);
}

} // namespace pelk
