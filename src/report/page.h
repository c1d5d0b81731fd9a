// The report as one self-contained HTML page: the header of the run, the
// problems met while reading, one chart per recorded area drawn by a small
// inline script (SVG lines, canvas heat maps, hover values), the summary
// tables and the configuration copy folded away. The page loads nothing:
// its content security policy forbids every request. Everything taken from
// the file is escaped by the rules of html.h.
#pragma once

#include <string>

#include "capture_reader/capture_reader.h"
#include "report/html.h"
#include "report/model.h"

namespace pelk::report {

// Most points a chart gets; longer runs are reduced to this many buckets,
// each keeping its mean and its maximum.
inline constexpr size_t max_points = 1000;

std::string render_page(const capture_data &d, const report_model &m, const std::string &source_name,
                        size_t points = max_points);

} // namespace pelk::report
