// The report as one self-contained HTML page: the header of the run, the
// problems met while reading, one chart per recorded area drawn by a small
// inline script (SVG lines, canvas heat maps, hover values), the summary
// tables and the configuration copy folded away. The page loads nothing:
// its content security policy forbids every request.
#pragma once

#include <string>

#include "capture_reader/capture_reader.h"
#include "report/model.h"

namespace pelk::report {

// Most points a chart gets; longer runs are reduced to this many buckets,
// each keeping its mean and its maximum.
inline constexpr size_t max_points = 1000;

std::string render_page(const capture_data &d, const report_model &m, const std::string &source_name,
                        size_t points = max_points);

// Text made safe inside HTML elements and attribute values.
std::string html_escape(std::string_view s);
// A JSON string literal that is also safe inside a <script> element.
std::string json_string(std::string_view s);
// A number as the page's data carries it: null for NaN, at most two decimals.
std::string json_number(double v);

} // namespace pelk::report
