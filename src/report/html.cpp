/*
 * Builds pieces of an HTML report as strings: escaped text, opening tags, and JSON strings and
 * numbers for data inside the page. open_tag sends attribute values through html_escape, while
 * json_string uses JSON's own escapes, which a script can read back.
 */
#include "report/html.h"

#include <cmath>
#include <cstdio>

namespace pelk::report {

std::string html_escape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control characters, line breaks included, become U+FFFD; only the tab stays. The
            // cast matters where char is signed: without it UTF-8 bytes from 0x80 up would count
            // as below 0x20.
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t')
                out += "\xEF\xBF\xBD";
            else
                out += ch;
        }
    }
    return out;
}

std::string open_tag(std::string_view name, html_attributes attributes)
{
    std::string out = "<";
    out += name;
    for (const auto &[attribute, value] : attributes) {
        out += ' ';
        out += attribute;
        out += "=\"";
        out += html_escape(value);
        out += '"';
    }
    return out + ">";
}

std::string json_string(std::string_view s)
{
    std::string out = "\"";
    for (char ch : s) {
        unsigned char u = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;   // no "</script>" inside the data element
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
            if (u < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string json_number(double v)
{
    // JSON has no way to write NaN or infinity.
    if (std::isnan(v) || std::isinf(v))
        return "null";
    char buf[64];
    if (std::fabs(v) >= 1e15) {
        // Beyond any counter a machine reaches: short exponent form.
        snprintf(buf, sizeof buf, "%.6g", v);
        return buf;
    }
    // 2.50 becomes "2.5" and 100.00 becomes "100": the point stops the loop before it reaches the
    // zeros of the whole part.
    int n = snprintf(buf, sizeof buf, "%.2f", v);
    // Trailing zeros and a trailing point carry nothing.
    while (n > 0 && buf[n - 1] == '0')
        --n;
    if (n > 0 && buf[n - 1] == '.')
        --n;
    // A small negative such as -0.001 prints as "-0.00" and is cut to "-0", so the sign is dropped
    // here.
    if (n == 0 || (n == 2 && buf[0] == '-' && buf[1] == '0'))
        return std::string(1, '0');
    return std::string(buf, size_t(n));
}

} // namespace pelk::report
