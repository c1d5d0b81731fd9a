// The summary at the top of the page: the peak of the machine's CPU, the
// busiest disk, the least free memory and the busiest process, each with
// its moment, taken from the charts and tables the model has made (so the
// summary and the charts cannot disagree).
#include <cmath>

#include "report/model_parts.h"
#include "report/series.h"

namespace pelk::report::parts {

namespace {

const chart *chart_of(const report_model &m, const char *id)
{
    for (const chart &c : m.charts)
        if (c.id == id)
            return &c;
    return nullptr;
}

const std::vector<double> *series_of(const chart &c, const std::string &name)
{
    for (const chart_series &s : c.series)
        if (s.name == name)
            return &s.values;
    return nullptr;
}

// The snapshot of the largest (or, with lowest, smallest) value; the first
// of equal ones; n when there is none.
size_t extreme(const std::vector<double> &v, bool lowest = false)
{
    size_t at = v.size();
    for (size_t i = 0; i < v.size(); ++i)
        if (!std::isnan(v[i]) && (at == v.size() || (lowest ? v[i] < v[at] : v[i] > v[at])))
            at = i;
    return at;
}

double value_at(const std::vector<double> *v, size_t i)
{
    return v && i < v->size() ? (*v)[i] : nan_value;
}

void peak_cpu(builder &b)
{
    const chart *c = chart_of(b.m, "cpu_all");
    if (!c || c->series.size() < 3)
        return;
    const std::vector<double> &user = c->series[0].values, &sys = c->series[1].values, &wait = c->series[2].values;
    std::vector<double> busy(user.size(), nan_value);
    for (size_t i = 0; i < busy.size(); ++i)
        busy[i] = user[i] + sys[i];
    size_t at = extreme(busy);
    if (at == busy.size())
        return;
    std::string value = text_of(busy[at]) + " % busy (User " + text_of(user[at]) + ", Sys " + text_of(sys[at]);
    if (!std::isnan(wait[at]))
        value += ", Wait " + text_of(wait[at]);
    b.m.summary.push_back({"Peak CPU", value + ")", b.m.seconds[at], c->id});
}

void busiest_disk(builder &b)
{
    const chart *c = chart_of(b.m, "disk_busy_heat");
    if (!c)
        return;
    const chart_series *best = nullptr;
    size_t best_at = 0;
    for (const chart_series &s : c->series) {
        size_t at = extreme(s.values);
        if (at < s.values.size() && (!best || s.values[at] > best->values[best_at])) {
            best = &s;
            best_at = at;
        }
    }
    if (!best)
        return;
    b.m.summary.push_back({"Busiest disk",
                           best->name + ": " + text_of(best->values[best_at]) + " % busy (mean over the run " +
                               text_of(mean_of(best->values)) + " %)",
                           b.m.seconds[best_at], c->id});
}

void least_free_memory(builder &b)
{
    const chart *c = chart_of(b.m, "mem");
    const std::vector<double> *free_mb = c ? series_of(*c, "memfree") : nullptr;
    if (!free_mb)
        return;
    size_t at = extreme(*free_mb, true);
    if (at == free_mb->size())
        return;
    std::string value = text_of((*free_mb)[at]) + " MB free";
    double total = value_at(series_of(*c, "memtotal"), at);
    if (!std::isnan(total))
        value += " of " + text_of(total) + " MB";
    b.m.summary.push_back({"Least free memory", value, b.m.seconds[at], c->id});
}

void top_process(builder &b)
{
    const table *t = nullptr;
    for (const placed_table &p : b.m.tables)
        if (p.t.id == "top_table")
            t = &p.t;
    const chart *c = chart_of(b.m, "top_cpu");
    if (!t || t->rows.empty() || t->rows[0].size() < 4 || !c)
        return;
    const std::vector<std::string> &row = t->rows[0];   // PID, Command, CPU % mean, CPU % max, ...
    const std::vector<double> *cpu = series_of(*c, row[0] + " " + row[1]);
    size_t at = cpu ? extreme(*cpu) : 0;
    b.m.summary.push_back({"Top process",
                           row[0] + " " + row[1] + ": " + row[2] + " % of one CPU over the run, " + row[3] +
                               " % at its peak",
                           cpu && at < cpu->size() ? b.m.seconds[at] : -1, c->id});
}

} // namespace

void summary(builder &b)
{
    peak_cpu(b);
    busiest_disk(b);
    least_free_memory(b);
    top_process(b);
}

} // namespace pelk::report::parts
