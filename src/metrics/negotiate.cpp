/*
 * Chooses the text format from an Accept header. negotiate_format cuts the header at its commas,
 * range_of splits each element into a media type and a weight, and the best weight of each known
 * type decides. The pieces are views into the caller's text, so nothing is copied.
 */
#include "metrics/negotiate.h"

#include <algorithm>
#include <cctype>

namespace pelk {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The casts matter: std::tolower is undefined for a negative char.
bool same_text(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A weight "q=0.5": 0 to 1000 thousandths; 1000 when the text cannot be
// read as one (the parameter is then taken as absent).
int weight_of(std::string_view v)
{
    if (v.empty() || (v[0] != '0' && v[0] != '1'))
        return 1000;
    int w = (v[0] - '0') * 1000;
    if (v.size() > 1) {
        if (v[1] != '.')
            return 1000;
        // Up to three decimals count: "0.25" adds 200 and 50 to give 250, and "0.1239" gives 123.
        int scale = 100;
        for (size_t i = 2; i < v.size() && i < 5; i++) {
            if (v[i] < '0' || v[i] > '9')
                return 1000;
            w += (v[i] - '0') * scale;
            scale /= 10;
        }
    }
    // Caps a text such as "1.5", which adds up to 1500.
    return w > 1000 ? 1000 : w;
}

// One element of the list: its media type and its weight.
struct media_range {
    std::string_view type;
    int weight = 1000;
};

// Parameters other than q are passed over; if q is repeated, the last one wins.
media_range range_of(std::string_view element)
{
    media_range r;
    size_t semi = element.find(';');
    r.type = trimmed(element.substr(0, semi));
    std::string_view params = semi == std::string_view::npos ? std::string_view() : element.substr(semi + 1);
    while (!params.empty()) {
        size_t next = params.find(';');
        std::string_view param = params.substr(0, next);
        size_t eq = param.find('=');
        if (eq != std::string_view::npos && same_text(trimmed(param.substr(0, eq)), "q"))
            r.weight = weight_of(trimmed(param.substr(eq + 1)));
        if (next == std::string_view::npos)
            break;
        params.remove_prefix(next + 1);
    }
    return r;
}

} // namespace

metrics_format negotiate_format(std::string_view accept)
{
    // -1 means not named, which differs from a weight of 0, a type named but refused.
    int openmetrics = -1, text = -1;
    while (!accept.empty()) {
        size_t comma = accept.find(',');
        media_range r = range_of(accept.substr(0, comma));
        if (same_text(r.type, "application/openmetrics-text"))
            openmetrics = std::max(openmetrics, r.weight);
        else if (same_text(r.type, "text/plain"))
            text = std::max(text, r.weight);
        if (comma == std::string_view::npos)
            break;
        accept.remove_prefix(comma + 1);
    }
    // A tie goes to OpenMetrics; weights of 500 for it and 900 for plain text give the plain text.
    return openmetrics > 0 && openmetrics >= text ? metrics_format::openmetrics : metrics_format::text;
}

const char *content_type(metrics_format f)
{
    return f == metrics_format::openmetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                            : "text/plain; version=0.0.4; charset=utf-8";
}

} // namespace pelk
