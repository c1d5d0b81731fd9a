/*
 * Splits a series into consecutive buckets and computes means and maxima in which NaN marks an
 * absent value. bucket_starts depends only on the counts, so one set of starts can serve several
 * series of the same length in reduce.
 */
#include "report/series.h"

#include <cmath>
#include <limits>

namespace pelk::report {

namespace {
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
}

std::vector<size_t> bucket_starts(size_t n, size_t max_points)
{
    std::vector<size_t> starts;
    if (n == 0)
        return starts;
    if (max_points == 0)
        max_points = 1;
    // Never more buckets than snapshots, so none is empty. With n = 10 and max_points = 4 the
    // starts are 0, 2, 5 and 7, giving sizes 2, 3, 2 and 3.
    size_t buckets = n <= max_points ? n : max_points;
    starts.reserve(buckets);
    // Bucket b covers [b*n/buckets, (b+1)*n/buckets): sizes differ by at most one.
    for (size_t b = 0; b < buckets; ++b)
        starts.push_back(b * n / buckets);
    return starts;
}

reduced_series reduce(const std::vector<double> &values, const std::vector<size_t> &starts)
{
    reduced_series out;
    out.mean.reserve(starts.size());
    out.max.reserve(starts.size());
    for (size_t b = 0; b < starts.size(); ++b) {
        size_t from = starts[b];
        size_t to = b + 1 < starts.size() ? starts[b + 1] : values.size();
        double sum = 0, top = -std::numeric_limits<double>::infinity();
        size_t count = 0;
        // The second bound covers a series shorter than the starts expect; buckets past its end
        // come out as NaN.
        for (size_t i = from; i < to && i < values.size(); ++i) {
            double v = values[i];
            if (std::isnan(v))
                continue;
            sum += v;
            if (v > top)
                top = v;
            ++count;
        }
        out.mean.push_back(count ? sum / double(count) : nan_value);
        out.max.push_back(count ? top : nan_value);
    }
    return out;
}

double mean_of(const std::vector<double> &values)
{
    double sum = 0;
    size_t count = 0;
    for (double v : values)
        if (!std::isnan(v)) {
            sum += v;
            ++count;
        }
    return count ? sum / double(count) : nan_value;
}

double max_of(const std::vector<double> &values)
{
    // NaN doubles as "nothing found yet", so the first present value is taken even when negative.
    double top = nan_value;
    for (double v : values)
        if (!std::isnan(v) && (std::isnan(top) || v > top))
            top = v;
    return top;
}

} // namespace pelk::report
