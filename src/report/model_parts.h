// The pieces build_model is made of, shared by model.cpp (CPU, memory,
// paging, kernel) and model_devices.cpp (network, disks, disk groups,
// filesystems, NFS, processes, other sections).
#pragma once

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "capture_reader/capture_reader.h"
#include "capture/sections.h"
#include "report/model.h"

namespace pelk::report::parts {

inline constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

struct builder {
    const capture_data &d;
    report_model m;
    std::set<std::string> used;   // sections that a chart or table has shown
    size_t n = 0;                 // snapshots
};

// The section of def (its blocks joined, for disks) when it holds at least
// one line of data (a header alone records nothing), noted as shown; else
// nullptr.
const capture_section *recorded(builder &b, const section_def &def);
const capture_section *recorded(builder &b, const capture_section &s);

// One column of a section, one value per snapshot (NaN where absent).
std::vector<double> column(const capture_section &s, size_t c);
std::vector<double> column(const capture_section &s, const std::string &name);
// The file writes -1 (and -0.0 for memory it cannot see) for figures this
// system does not collect; such a column has no value to show.
bool has_figures(const std::vector<double> &v);
std::vector<double> without_negative(std::vector<double> v);
// Seconds between each snapshot and the one before it; the first gets the
// run's interval.
std::vector<double> spans(const report_model &m, int interval);
std::string text_of(double v, int decimals = 1);
// A score per column of s: figure (mean_of, max_of) of its values.
std::vector<double> column_scores(const capture_section &s, double (*figure)(const std::vector<double> &));
// Columns ranked by a score, largest first; ties keep file order.
std::vector<size_t> ranked(const std::vector<double> &score);
// "The 8 busiest of 30 disks; ..." when there are more than the charts show.
std::string more_note(size_t total, const char *what);

void cpu_charts(builder &b);
void memory_charts(builder &b);
void vm_charts(builder &b, const std::vector<double> &dt);
void kernel_charts(builder &b);
void network_charts(builder &b);
void disk_charts(builder &b);
void group_charts(builder &b);
void filesystem_charts(builder &b);
void nfs_charts(builder &b);
void top_charts(builder &b);
void other_charts(builder &b);

} // namespace pelk::report::parts
