// Small bounded scanners for kernel text. They walk a NUL-terminated line and
// never write anywhere, so no line, however long or garbled, can overrun them.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cerrno>

namespace pelk {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline const char *skip_blanks(const char *s)
{
    while (is_blank(*s))
        s++;
    return s;
}

// Skips the first word of a line (its label) and the blanks after it.
inline const char *skip_word(const char *s)
{
    s = skip_blanks(s);
    while (*s && !is_blank(*s))
        s++;
    return skip_blanks(s);
}

// Reads one signed decimal integer at s as strtoll does in base 10 (leading
// white space skipped, an optional sign, the digits), without its locale and
// errno work: this is the busiest scanner of every interval. A number
// beyond 64 bits is none. On success stores it, advances s past it and
// returns true; otherwise leaves both alone.
inline bool scan_i64(const char *&s, int64_t &value)
{
    const char *p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t v = 0;
    bool over = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        unsigned d = static_cast<unsigned>(*p - '0');
        if (v > (limit - d) / 10)
            over = true;
        else
            v = v * 10 + d;
    }
    if (over)
        return false;
    value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    s = p;
    return true;
}

// Reads one unsigned decimal counter at s, up to end (leading blanks
// skipped). A sign, a letter or a number beyond 64 bits is not a counter: s
// is left alone and false returned.
inline bool scan_counter(const char *&s, const char *end, uint64_t &value)
{
    const char *at = skip_blanks(s);
    auto [next, ec] = std::from_chars(at, end, value);
    if (ec != std::errc() || next == at)
        return false;
    s = next;
    return true;
}

// Reads one decimal fraction at s, as scan_i64 does for integers.
inline bool scan_double(const char *&s, double &value)
{
    char *end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s)
        return false;
    value = v;
    s = end;
    return true;
}

// True when line begins with word and the word ends there (blank, ':' or end).
inline bool starts_with_word(const char *line, const char *word)
{
    while (*word) {
        if (*line++ != *word++)
            return false;
    }
    return *line == '\0' || is_blank(*line) || *line == ':';
}

// Tidies a line in place: every ':' counts as a blank, leading blanks are
// dropped, and every other run of blanks becomes one space (a trailing run
// leaves one). "  eth0:1234 5" becomes "eth0 1234 5".
inline void strip_spaces(char *s)
{
    char *out = s;
    bool blank_run = false;
    bool started = false;
    for (const char *in = s; *in; in++) {
        if (*in == ' ' || *in == ':') {
            blank_run = true;
            continue;
        }
        if (blank_run && started)
            *out++ = ' ';
        blank_run = false;
        started = true;
        *out++ = *in;
    }
    if (blank_run && started)
        *out++ = ' ';
    *out = '\0';
}

} // namespace pelk
