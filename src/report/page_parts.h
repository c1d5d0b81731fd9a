// The pieces render_page is made of: page.cpp writes the head, the run's
// header, the notes and the configuration copy; page_charts.cpp the charts
// with their tables and the data the page's script draws them from.
#pragma once

#include <string>
#include <vector>

#include "report/model.h"

namespace pelk::report::parts {

// The contents line and a section per chart, each followed by the tables
// placed after it.
void write_charts(std::string &out, const report_model &m);

// The data element: the x of every point (with the last snapshot of each
// bucket when starts reduces the run) and every chart's series.
void write_chart_data(std::string &out, const report_model &m, const std::vector<size_t> &starts);

} // namespace pelk::report::parts
