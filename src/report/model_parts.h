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

// One column of a section, one value per snapshot: NaN where absent and
// where the file holds a marker in place of a figure (capture_marker: -1
// for a figure not read, 101.00 for a busy share out of range).
std::vector<double> column(const capture_section &s, size_t c);
std::vector<double> column(const capture_section &s, const std::string &name);
// Whether a column holds any figure at all (a system that does not collect
// it writes only markers).
bool has_figures(const std::vector<double> &v);
// How many markers the file holds in s.
size_t markers_in(const capture_section &s);
// Seconds between each snapshot and the one before it; for the first, the
// time since the run's start when the file gives it (NaN otherwise).
std::vector<double> spans(const capture_data &d, const report_model &m);
std::string text_of(double v, int decimals = 1);
// A score per column of s: figure (mean_of, max_of) of its values.
std::vector<double> column_scores(const capture_section &s, double (*figure)(const std::vector<double> &));
// Columns ranked by a score, largest first; ties keep file order.
std::vector<size_t> ranked(const std::vector<double> &score);
// The series a chart of at most n lines shows: the largest by mean and the
// largest by peak, in turn (first by mean, first by peak, second by mean,
// ...), so that neither a steady load nor a short burst is missed. Series
// without a positive figure come last.
std::vector<size_t> top_series(const std::vector<const std::vector<double> *> &series, size_t n);
// The columns of s a chart of at most n lines shows (top_series), as
// series named after their columns and suffix.
std::vector<chart_series> top_columns(const capture_section &s, size_t n, const std::string &suffix = {});
// "The 8 of 30 disks with the highest mean or peak; the table lists all."
// when there are more than the charts show.
std::string more_note(size_t total, const char *what);
// A chart id not yet taken: base, else base_2, base_3, ...
std::string unique_id(const builder &b, const std::string &base);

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
// The summary at the top of the page, from the charts and tables made.
void summary(builder &b);

} // namespace pelk::report::parts
