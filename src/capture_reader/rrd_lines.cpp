// The rrd form's "rrdtool update FILE SECONDS:v:v..." lines. A shell runs
// these lines as they are, so only lines of the shape the recorder writes
// are taken; any other is kept aside as damaged.
#include <algorithm>

#include "capture/sections.h"
#include "capture_reader/fields.h"
#include "capture_reader/lines.h"
#include "core/text.h"

namespace pelk {

namespace capture_reading {

namespace {

// How an "rrdtool update" line was read.
enum class rrd_shape {
    whole,        // as the recorder writes it
    bad_value,    // its shape, but a value that is not a number
    bad_name,     // a file name the recorder does not write
    other,        // not an update line at all
};

// rest is what follows "rrdtool update": " FILE SECONDS:v:v..." with FILE a
// plain rrd file name, SECONDS digits and each value a number or "U",
// nothing else: a line with any other character (a second space, ';', '$',
// a quote) is not taken.
rrd_shape parse_rrd(std::string_view rest, capture_rrd &out, std::string_view &seconds_text)
{
    if (rest.size() < 2 || rest[0] != ' ')
        return rrd_shape::other;
    rest.remove_prefix(1);
    size_t sp = rest.find(' ');
    if (sp == std::string_view::npos || sp == 0)
        return rrd_shape::other;
    out.file = std::string(rest.substr(0, sp));
    std::string_view vals = rest.substr(sp + 1);
    for (char c : vals)
        if (!((c >= '0' && c <= '9') || c == '.' || c == ':' || c == '+' || c == '-' || c == 'e' || c == 'E' ||
              c == 'U'))
            return rrd_shape::other;
    size_t colon = vals.find(':');
    seconds_text = vals.substr(0, colon);
    if (!plain_number(seconds_text) || !parse_int(seconds_text, out.seconds))
        return rrd_shape::other;
    if (!rrd_file_name(out.file))
        return rrd_shape::bad_name;
    bool bad_value = false;
    while (colon != std::string_view::npos) {
        vals = vals.substr(colon + 1);
        colon = vals.find(':');
        double v;
        if (!parse_value(vals.substr(0, colon), v)) {
            bad_value = true;
            v = capture_missing;
        }
        out.values.push_back(v);
    }
    return bad_value ? rrd_shape::bad_value : rrd_shape::whole;
}

} // namespace

void read_rrd_line(scan &sc, capture_data &d, std::string_view line, int lineno)
{
    capture_rrd r;
    std::string_view seconds_text;
    r.line = lineno;
    rrd_shape shape = parse_rrd(line.substr(14), r, seconds_text);
    if (shape != rrd_shape::whole)
        d.rrd_damaged.push_back(lineno);
    if (shape == rrd_shape::other) {
        add_problem(d, lineno, "not an rrd update line as pelk writes it: \"" + shown_text(line.substr(0, 60)) + "\"");
        return;
    }
    if (shape == rrd_shape::bad_name) {
        std::string why = "\"";
        why += shown_text(r.file);
        add_problem(d, lineno, why + "\" is not an rrd file name pelk writes (a plain NAME.rrd)");
        return;
    }
    if (shape == rrd_shape::bad_value)
        add_problem(d, lineno, "a value of " + r.file + " is not a number");
    sc.known = true;
    sc.any_seconds = true;
    std::string sec = rrd_section(r.file);
    if (!sec.empty()) {
        pending_data p;
        p.name = name_id(sc, sec);
        p.tag = r.seconds;
        p.tag_text = seconds_text;
        p.seconds = true;
        p.rrd = true;
        p.line = lineno;
        p.bytes = line.size() + 1;
        p.numbers = r.values;
        sc.data.push_back(std::move(p));
    }
    d.rrd.push_back(std::move(r));
}

} // namespace capture_reading

bool rrd_file_name(std::string_view name)
{
    auto database = [name](const section_def *def) {
        return !def->rrd_ext.empty() && name.size() > def->rrd_ext.size() && name.ends_with(def->rrd_ext);
    };
    if (name.size() > 255 || std::none_of(capture_sections.begin(), capture_sections.end(), database))
        return false;
    auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alnum(name[0]))
        return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return alnum(c) || c == '_' || c == '-' || c == '.'; });
}

} // namespace pelk
