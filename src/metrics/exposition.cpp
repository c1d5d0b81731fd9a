/*
 * Appends samples to one growing text and keeps each series once. A sample of another family
 * closes the current one, which is when repeats are cut out, and writes the new header. Positions
 * are kept as offsets into the text, since the string may move as it grows. A text is begun,
 * filled family by family and ended in that order; the buffers are emptied but not released, so
 * the next text reuses their room.
 */
#include "metrics/exposition.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <cmath>

namespace pelk {

namespace {

const char *suffix(family_type t)
{
    return t == family_type::counter ? "_total" : t == family_type::info ? "_info" : "";
}

const char *type_word(family_type t, metrics_format f)
{
    if (t == family_type::counter)
        return "counter";
    // The Prometheus text format has no info type, so there such a family is a gauge.
    if (t == family_type::info && f == metrics_format::openmetrics)
        return "info";
    return "gauge";
}

// The family's HELP and TYPE lines. The Prometheus text names a family by
// its samples' name; OpenMetrics by the name without the suffix.
void write_header(exposition &x, const family &fam)
{
    const char *sfx = x.format == metrics_format::text ? suffix(fam.type) : "";
    const char *type = type_word(fam.type, x.format);
    auto line = [&](const char *what, const char *rest) {
        x.out += what;
        x.out += fam.name;
        x.out += sfx;
        x.out += ' ';
        x.out += rest;
        x.out += '\n';
    };
    // Sample names carry the suffix in both formats; only the header differs. A counter
    // "pelk_forks" is headed "pelk_forks_total" in the text format and "pelk_forks" in
    // OpenMetrics.
    if (x.format == metrics_format::openmetrics) {
        line("# TYPE ", type);
        line("# HELP ", fam.help);
    } else {
        line("# HELP ", fam.help);
        line("# TYPE ", type);
    }
}

uint64_t hash_of(std::string_view s)
{
    return std::hash<std::string_view>{}(s);
}

// The current family's samples checked for a series written twice: the
// later lines of a repeated series are taken out of the text.
void close_family(exposition &x)
{
    std::vector<written_sample> &w = x.samples;
    if (w.size() > 1) {
        std::string_view out = x.out;
        auto labels = [&](const written_sample &s) { return out.substr(s.labels, s.labels_size); };
        x.order.resize(w.size());
        for (size_t i = 0; i < w.size(); i++)
            x.order[i] = i;
        // Sorting by hash brings possible repeats together, and the index as second key puts the
        // earliest sample first, so that one is kept.
        std::sort(x.order.begin(), x.order.end(), [&](size_t a, size_t b) {
            return w[a].hash != w[b].hash ? w[a].hash < w[b].hash : a < b;
        });
        bool repeated = false;
        for (size_t k = 1; k < x.order.size(); k++) {
            // Equal hashes are only a hint; the label texts decide. Samples already marked are
            // passed over, as the one they repeat is compared too.
            written_sample &later = w[x.order[k]];
            // Against the earlier samples of the same hash.
            for (size_t j = k; j-- > 0 && w[x.order[j]].hash == later.hash;)
                if (!w[x.order[j]].repeat && labels(w[x.order[j]]) == labels(later)) {
                    later.repeat = true;
                    repeated = true;
                    break;
                }
        }
        if (repeated) {
            x.kept.clear();
            // Each line runs to the start of the next. With lines at 100, 140 and 180 in a text of
            // 220 and the second a repeat, 100 to 140 and 180 to 220 are kept, leaving 180
            // characters. The header before start is untouched.
            size_t start = w.front().line;
            for (size_t i = 0; i < w.size(); i++) {
                size_t end = i + 1 < w.size() ? w[i + 1].line : x.out.size();
                if (!w[i].repeat)
                    x.kept.append(x.out, w[i].line, end - w[i].line);
            }
            x.out.replace(start, x.out.size() - start, x.kept);
        }
    }
    w.clear();
    x.current = nullptr;
}

// The sample's name and labels.
void open_sample(exposition &x, const family &fam, std::initializer_list<label> labels)
{
    // Families are told apart by address, so a family must be one lasting object. Coming back to
    // it after another would write its header again.
    if (x.current != &fam) {
        if (x.current)
            close_family(x);
        x.current = &fam;
        write_header(x, fam);
    }
    written_sample s{};
    s.line = x.out.size();
    x.out += fam.name;
    x.out += suffix(fam.type);
    s.labels = x.out.size();
    if (labels.size() > 0) {
        x.out += '{';
        bool first = true;
        for (const label &l : labels) {
            if (!first)
                x.out += ',';
            first = false;
            x.out += l.name;
            x.out += "=\"";
            escape_label_value(x.out, l.value);
            x.out += '"';
        }
        x.out += '}';
    }
    s.labels_size = x.out.size() - s.labels;
    // The hash covers the labels as written, braces and escapes included, so the same labels in
    // another order count as another series.
    s.hash = hash_of(std::string_view(x.out).substr(s.labels, s.labels_size));
    x.samples.push_back(s);
    x.out += ' ';
}

} // namespace

void escape_label_value(std::string &out, std::string_view value)
{
    for (;;) {
        // Copies the stretch before each special character whole, then its escape; without one,
        // npos makes substr take all the rest.
        size_t special = value.find_first_of("\\\"\n");
        out.append(value.substr(0, special));
        if (special == std::string_view::npos)
            return;
        char c = value[special];
        out += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : "\\n";
        value.remove_prefix(special + 1);
    }
}

void begin_exposition(exposition &x, metrics_format f)
{
    x.format = f;
    x.out.clear();
    x.current = nullptr;
    x.samples.clear();
}

void add_sample(exposition &x, const family &fam, std::initializer_list<label> labels, double value)
{
    open_sample(x, fam, labels);
    if (std::isnan(value)) {
        x.out += "NaN\n";
        return;
    }
    if (std::isinf(value)) {
        x.out += value > 0 ? "+Inf\n" : "-Inf\n";
        return;
    }
    // The shortest form of a double that reads back the same fits in 32 characters.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    x.out.append(buf, ec == std::errc() ? end : buf);
    x.out += '\n';
}

// Keeps integers exact, where a double would round some above 2^53.
void add_sample(exposition &x, const family &fam, std::initializer_list<label> labels, uint64_t value)
{
    open_sample(x, fam, labels);
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    x.out.append(buf, ec == std::errc() ? end : buf);
    x.out += '\n';
}

void end_exposition(exposition &x)
{
    // The last family is closed before the end mark, because its last line is taken to run to the
    // end of the text.
    if (x.current)
        close_family(x);
    if (x.format == metrics_format::openmetrics)
        x.out += "# EOF\n";
}

} // namespace pelk
