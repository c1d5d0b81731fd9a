// Reducing a series for display: a chart has room for only so many points,
// so consecutive snapshots are gathered into buckets and each bucket keeps
// its mean (the line) and its maximum (so no peak is lost).
#pragma once

#include <cstddef>
#include <vector>

namespace pelk::report {

// The first snapshot of every bucket, in order; a bucket ends where the
// next begins (the last at n). With n <= max_points every snapshot is a
// bucket of its own.
std::vector<size_t> bucket_starts(size_t n, size_t max_points);

struct reduced_series {
    std::vector<double> mean;   // NaN for a bucket without any value
    std::vector<double> max;
};

// Reduces values (one per snapshot, NaN where absent) over the buckets.
reduced_series reduce(const std::vector<double> &values, const std::vector<size_t> &starts);

// Mean and maximum of the values that are present; NaN when none is.
double mean_of(const std::vector<double> &values);
double max_of(const std::vector<double> &values);

} // namespace pelk::report
