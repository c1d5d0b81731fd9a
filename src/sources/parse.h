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

// Reads one signed decimal integer at s (leading blanks skipped). On success
// stores it, advances s past it and returns true; otherwise leaves both alone.
inline bool scan_i64(const char *&s, int64_t &value)
{
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (end == s || errno == ERANGE)
        return false;
    value = v;
    s = end;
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
