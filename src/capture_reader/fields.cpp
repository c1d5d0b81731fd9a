/*
 * Cuts a line at its commas and turns the pieces into integers, values, tags and times. Nothing
 * here keeps state or notes a problem itself: a caller learns of a failure from false, -1, a count
 * of 0 or the bad flag, and decides what becomes of the line. The fields are views into the
 * caller's text, which has to outlive them.
 */
#include "capture_reader/fields.h"

#include <charconv>

#include "capture_reader/capture_reader.h"
#include "core/calendar.h"
#include "core/digits.h"

namespace pelk::capture_reading {

// The result holds at least one field, since even an empty s gives one empty piece.
std::vector<std::string_view> split_fields(std::string_view s, size_t max_fields)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        // Tested before the search, so later commas stay in the last field: "a,b,c,d" with
        // max_fields 3 gives "a", "b" and "c,d".
        if (max_fields && out.size() + 1 == max_fields) {
            out.push_back(s.substr(start));
            break;
        }
        size_t comma = s.find(',', start);
        if (comma == std::string_view::npos) {
            out.push_back(s.substr(start));
            break;
        }
        out.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

bool plain_number(std::string_view s)
{
    return s.size() <= 18 && all_digits(s);
}

bool parse_int(std::string_view s, int64_t &v)
{
    if (s.empty())
        return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so the end is compared too and "12x"
    // is refused. It takes a minus sign but no plus.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

int fact_count(std::string_view s)
{
    int64_t v = 0;
    if (!parse_int(s, v) || v < 0 || v > 1000000000)
        return 0;
    return int(v);
}

bool parse_value(std::string_view s, double &v)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (s.empty() || s == "U") {
        v = capture_missing;
        return true;
    }
    // from_chars refuses a leading plus, so "+1.5" is read as "1.5".
    if (s.front() == '+')
        s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

void read_values(std::string_view rest, std::vector<double> &out, bool &bad)
{
    size_t start = 0;
    while (true) {
        size_t comma = rest.find(',', start);
        std::string_view f = rest.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        double v;
        if (!parse_value(f, v)) {
            bad = true;
            // A bad field still takes its place, so the values after it keep their positions.
            v = capture_missing;
        }
        out.push_back(v);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
}

bool parse_tag(std::string_view s, int64_t &tag, bool &seconds)
{
    if (s.size() > 1 && s[0] == 'T' && plain_number(s.substr(1))) {
        seconds = false;
        return parse_int(s.substr(1), tag);
    }
    if (plain_number(s)) {
        seconds = true;
        return parse_int(s, tag);
    }
    return false;
}

int64_t clock_seconds(std::string_view clock, std::string_view date)
{
    if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':')
        return -1;
    int64_t h, mi, s;
    // A second of 60 passes, as in a leap second, and counts as the start of the next minute.
    if (!parse_int(clock.substr(0, 2), h) || !parse_int(clock.substr(3, 2), mi) ||
        !parse_int(clock.substr(6, 2), s) || h > 23 || mi > 59 || s > 60)
        return -1;
    if (date.size() < 10 || date[2] != '-' || date[6] != '-')
        return -1;
    int64_t d, y;
    if (!parse_int(date.substr(0, 2), d) || !parse_int(date.substr(7), y) || d < 1 || d > 31 || y < 1 ||
        y > 99999)
        return -1;
    unsigned month = month_number(date.substr(3, 3));
    if (month == 0)
        return -1;
    // "10:15:08" adds 36000 + 900 + 8 = 36908 seconds to the start of the day.
    return days_from_civil(y, month, unsigned(d)) * 86400 + h * 3600 + mi * 60 + s;
}

} // namespace pelk::capture_reading
