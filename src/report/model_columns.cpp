// The columns of a section as the charts take them: figures without the
// file's markers, the gaps between snapshots, and the series a chart of a
// few lines picks.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/model_parts.h"
#include "report/series.h"

namespace pelk::report::parts {

namespace {

// capture_marker for every value of one section, its name read once: a
// negative value always, one past 100 where the section says so.
struct marker_rule {
    bool past_100;
    explicit marker_rule(const capture_section &s) : past_100(capture_marker(s.name, 101.0)) {}
    bool operator()(double v) const { return std::signbit(v) || (past_100 && v > 100); }
};

} // namespace

std::vector<double> column(const capture_section &s, size_t c)
{
    const marker_rule marker(s);
    std::vector<double> v(s.rows.size(), nan_value);
    for (size_t i = 0; i < s.rows.size(); ++i)
        if (c < s.rows[i].size() && !marker(s.rows[i][c]))
            v[i] = s.rows[i][c];
    return v;
}

std::vector<double> column(const capture_section &s, const std::string &name)
{
    int c = column_index(s, name);
    return c < 0 ? std::vector<double>(s.rows.size(), nan_value) : column(s, size_t(c));
}

bool has_figures(const std::vector<double> &v)
{
    return std::any_of(v.begin(), v.end(), [](double x) { return !std::isnan(x); });
}

size_t markers_in(const capture_section &s)
{
    const marker_rule marker(s);
    size_t n = 0;
    for (const std::vector<double> &row : s.rows)
        for (double v : row)
            n += marker(v) ? 1 : 0;
    return n;
}

std::vector<double> spans(const capture_data &d, const report_model &m)
{
    std::vector<double> dt(m.seconds.size(), nan_value);
    for (size_t i = 1; i < m.seconds.size(); ++i) {
        double s = double(m.seconds[i] - m.seconds[i - 1]);
        if (s > 0)
            dt[i] = s;
    }
    // The first snapshot measures from the run's start (its set-up and a
    // pause), not from an interval before it. Both clocks are the file's
    // local ones; a span past an interval and a minute is no start-up.
    if (!dt.empty() && d.form == capture_form::spreadsheet && d.run.start_seconds >= 0 &&
        d.snapshots[0].seconds >= 0) {
        int64_t first = d.snapshots[0].seconds - d.run.start_seconds;
        if (first > 0 && first <= std::max(d.run.interval, 1) + 60)
            dt[0] = double(first);
    }
    return dt;
}

std::string text_of(double v, int decimals)
{
    if (std::isnan(v))
        return "";
    char buf[64];
    if (std::fabs(v) >= 1e15)
        snprintf(buf, sizeof buf, "%.6g", v);   // a damaged file's number stays short
    else
        snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::vector<double> column_scores(const capture_section &s, double (*figure)(const std::vector<double> &))
{
    std::vector<double> score;
    for (size_t c = 0; c < s.columns.size(); ++c)
        score.push_back(figure(column(s, c)));
    return score;
}

std::vector<size_t> ranked(const std::vector<double> &score)
{
    std::vector<size_t> order(score.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        double x = std::isnan(score[a]) ? -1 : score[a], y = std::isnan(score[b]) ? -1 : score[b];
        return x > y;
    });
    return order;
}

std::vector<size_t> top_series(const std::vector<const std::vector<double> *> &series, size_t n)
{
    std::vector<double> means, peaks;
    for (const std::vector<double> *v : series) {
        means.push_back(mean_of(*v));
        peaks.push_back(max_of(*v));
    }
    const std::vector<size_t> by_mean = ranked(means), by_peak = ranked(peaks);
    std::vector<size_t> picked;
    std::vector<bool> taken(series.size(), false);
    auto take = [&](size_t i) {
        if (!taken[i] && picked.size() < n) {
            taken[i] = true;
            picked.push_back(i);
        }
    };
    // Those with a positive figure first, by mean and peak in turn; then
    // the rest in file order, so a chart of idle devices still has lines.
    for (size_t k = 0; k < series.size() && picked.size() < n; ++k) {
        if (peaks[by_mean[k]] > 0)
            take(by_mean[k]);
        if (peaks[by_peak[k]] > 0)
            take(by_peak[k]);
    }
    for (size_t i = 0; i < series.size() && picked.size() < n; ++i)
        take(i);
    return picked;
}

std::vector<chart_series> top_columns(const capture_section &s, size_t n, const std::string &suffix)
{
    std::vector<std::vector<double>> values;
    for (size_t c = 0; c < s.columns.size(); ++c)
        values.push_back(column(s, c));
    std::vector<const std::vector<double> *> series;
    for (const std::vector<double> &v : values)
        series.push_back(&v);
    std::vector<chart_series> out;
    for (size_t k : top_series(series, n))
        out.push_back({s.columns[k] + suffix, std::move(values[k])});
    return out;
}

std::string more_note(size_t total, const char *what)
{
    if (total <= busiest_shown)
        return {};
    return "The " + std::to_string(busiest_shown) + " of " + std::to_string(total) + " " + what +
           " with the highest mean or peak; the table lists all.";
}

std::string unique_id(const builder &b, const std::string &base)
{
    auto taken = [&](const std::string &id) {
        return std::any_of(b.m.charts.begin(), b.m.charts.end(), [&](const chart &c) { return c.id == id; });
    };
    std::string id = base;
    for (int n = 2; taken(id); ++n)
        id = base + "_" + std::to_string(n);
    return id;
}

} // namespace pelk::report::parts
