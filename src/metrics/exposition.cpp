#include "metrics/exposition.h"

#include <charconv>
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
    if (t == family_type::info && f == metrics_format::openmetrics)
        return "info";
    return "gauge";
}

// The family's HELP and TYPE lines. The Prometheus text names a family by
// its samples' name; OpenMetrics by the name without the suffix.
void write_header(exposition &x, const family &fam)
{
    std::string name = fam.name;
    if (x.format == metrics_format::text)
        name += suffix(fam.type);
    const char *type = type_word(fam.type, x.format);
    if (x.format == metrics_format::openmetrics) {
        x.out += "# TYPE " + name + " " + type + "\n";
        x.out += "# HELP " + name + " " + fam.help + "\n";
    } else {
        x.out += "# HELP " + name + " " + fam.help + "\n";
        x.out += "# TYPE " + name + " " + type + "\n";
    }
}

// The sample's name and labels into x.labels; false when the series was
// written already.
bool open_sample(exposition &x, const family &fam, std::initializer_list<label> labels)
{
    if (x.current != &fam) {
        x.current = &fam;
        x.seen.clear();
        write_header(x, fam);
    }
    x.labels.clear();
    if (labels.size() > 0) {
        x.labels += '{';
        bool first = true;
        for (const label &l : labels) {
            if (!first)
                x.labels += ',';
            first = false;
            x.labels += l.name;
            x.labels += "=\"";
            escape_label_value(x.labels, l.value);
            x.labels += '"';
        }
        x.labels += '}';
    }
    if (!x.seen.insert(x.labels).second)
        return false;
    x.out += fam.name;
    x.out += suffix(fam.type);
    x.out += x.labels;
    x.out += ' ';
    return true;
}

} // namespace

void escape_label_value(std::string &out, std::string_view value)
{
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

void begin_exposition(exposition &x, metrics_format f)
{
    x.format = f;
    x.out.clear();
    x.current = nullptr;
    x.seen.clear();
}

void add_sample(exposition &x, const family &fam, std::initializer_list<label> labels, double value)
{
    if (!open_sample(x, fam, labels))
        return;
    if (std::isnan(value)) {
        x.out += "NaN\n";
        return;
    }
    if (std::isinf(value)) {
        x.out += value > 0 ? "+Inf\n" : "-Inf\n";
        return;
    }
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    x.out.append(buf, ec == std::errc() ? end : buf);
    x.out += '\n';
}

void add_sample(exposition &x, const family &fam, std::initializer_list<label> labels, uint64_t value)
{
    if (!open_sample(x, fam, labels))
        return;
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    x.out.append(buf, ec == std::errc() ? end : buf);
    x.out += '\n';
}

void end_exposition(exposition &x)
{
    if (x.format == metrics_format::openmetrics)
        x.out += "# EOF\n";
    x.current = nullptr;
}

} // namespace pelk
