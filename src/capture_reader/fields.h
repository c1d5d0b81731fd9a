// Taking a capture line apart: its fields, the numbers and values in them,
// snapshot tags and the time of a time line. The capture reader's own
// pieces; capture_reader.h is its public face.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelk::capture_reading {

// Splits at commas; the last field takes the rest of the line once
// max_fields fields are reached (0: no limit).
std::vector<std::string_view> split_fields(std::string_view s, size_t max_fields = 0);

// Digits only, at most 18 of them, so that the number fits in 64 bits: a
// line number, a process id, a tag's number.
bool plain_number(std::string_view s);

// s whole as a decimal integer (a sign allowed).
bool parse_int(std::string_view s, int64_t &v);

// An AAA count ("AAA,cpus,8"): 0 when it is not a number from 0 to 10^9.
int fact_count(std::string_view s);

// A value field: a number, or empty / "U" for a missing value
// (capture_missing). False for anything else.
bool parse_value(std::string_view s, double &v);

// The values of a data line after its first two fields, appended to out; a
// field that is no number becomes capture_missing and sets bad.
void read_values(std::string_view rest, std::vector<double> &out, bool &bad);

// A snapshot tag: "T0001" (spreadsheet form: seconds false) or decimal
// seconds (the rrd form, and the lines it writes in spreadsheet shape).
bool parse_tag(std::string_view s, int64_t &tag, bool &seconds);

// A time line's "10:15:08" and "05-MAR-2024" as seconds counted as if UTC;
// -1 when unreadable.
int64_t clock_seconds(std::string_view clock, std::string_view date);

} // namespace pelk::capture_reading
