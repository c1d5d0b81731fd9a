/*
 * Reads a typed time and finds the snapshot closest to it. parse_when splits off an optional date
 * and checks both parts strictly; nearest_snapshot turns the result into seconds, picks a day when
 * none was typed, and scans the snapshots for the smallest gap. It is all integer arithmetic on
 * local times counted as UTC, so the time zone of the machine running the replay has no influence.
 */
#include "replay/replay_time.h"

#include <cstdio>
#include <cstdlib>


namespace pelk {

namespace {

constexpr int64_t day_seconds = 86400;

// Exactly digits decimal digits at text[at], into value.
bool digits_at(std::string_view text, size_t at, size_t digits, int &value)
{
    if (at + digits > text.size())
        return false;
    // value is overwritten even when a later character turns out not to be a digit, so callers may
    // use it only after true.
    value = 0;
    for (size_t i = at; i < at + digits; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "HH:MM" or "HH:MM:SS", the whole of text.
bool parse_clock(std::string_view text, int &seconds)
{
    int h = 0, m = 0, s = 0;
    // The length is tested first, which keeps the fixed positions read below inside the text.
    if ((text.size() != 5 && text.size() != 8) || !digits_at(text, 0, 2, h) || text[2] != ':' ||
        !digits_at(text, 3, 2, m))
        return false;
    if (text.size() == 8 && (text[5] != ':' || !digits_at(text, 6, 2, s)))
        return false;
    if (h > 23 || m > 59 || s > 59)
        return false;
    // "14:05:30" gives 50400 + 300 + 30 = 50730.
    seconds = h * 3600 + m * 60 + s;
    return true;
}

bool leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// "YYYY-MM-DD", the whole of text.
bool parse_date(std::string_view text, int64_t &day)
{
    int y = 0, mo = 0, d = 0;
    if (text.size() != 10 || !digits_at(text, 0, 4, y) || text[4] != '-' || !digits_at(text, 5, 2, mo) ||
        text[7] != '-' || !digits_at(text, 8, 2, d))
        return false;
    // The month is checked before days_in uses it as an index. 2023-02-29 fails here, 2024-02-29
    // passes.
    if (mo < 1 || mo > 12 || d < 1 || d > days_in(y, mo))
        return false;
    day = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

int64_t floor_div(int64_t a, int64_t b)
{
    // Division in C++ rounds towards zero, so one is taken off when the signs differ and there is
    // a remainder: -1 over 86400 gives -1, the day before 1970-01-01, and not 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

int64_t local_seconds(int year, int mon, int day, int hour, int minute, int second)
{
    return days_from_civil(year, static_cast<unsigned>(mon), static_cast<unsigned>(day)) * day_seconds + hour * 3600 + minute * 60 + second;
}

std::string date_text(int year, int mon, int day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%s-%4d", day, mon >= 1 && mon <= 12 ? month_names[static_cast<size_t>(mon - 1)] : "???", year);
    return text;
}

bool parse_when(std::string_view text, replay_when &out)
{
    text = trimmed(text);
    replay_when w;
    size_t blank = text.find_first_of(" \t");
    if (blank != std::string_view::npos) {
        if (!parse_date(text.substr(0, blank), w.day))
            return false;
        w.dated = true;
        text = trimmed(text.substr(blank));
    }
    if (!parse_clock(text, w.seconds))
        return false;
    // out is written only here, so a text that fails leaves the caller's value as it was.
    out = w;
    return true;
}

long nearest_snapshot(const std::vector<replay_snapshot> &snapshots, size_t now, const replay_when &when)
{
    int64_t base = now < snapshots.size() ? snapshots[now].local : -1;
    // When the current snapshot has no time, the first one that has a time stands in for it.
    for (size_t i = 0; base < 0 && i < snapshots.size(); i++)
        base = snapshots[i].local;
    if (base < 0)
        return -1;
    int64_t target = when.day * day_seconds + when.seconds;
    if (!when.dated) {
        int64_t day = floor_div(base, day_seconds);
        target = day * day_seconds + when.seconds;
        // From 23:30 (84600), "01:00" is 3600 on the same day, a gap of 81000; a day later it is
        // 90000, a gap of 5400, and wins. An equal gap keeps the day already chosen.
        for (int64_t other : {target - day_seconds, target + day_seconds})
            if (std::llabs(other - base) < std::llabs(target - base))
                target = other;
    }
    long best = -1;
    int64_t best_gap = 0;
    for (size_t i = 0; i < snapshots.size(); i++) {
        if (snapshots[i].local < 0)
            continue;
        int64_t gap = std::llabs(snapshots[i].local - target);
        // Strictly smaller, so of two snapshots equally near the earlier in the list is kept.
        if (best < 0 || gap < best_gap) {
            best = static_cast<long>(i);
            best_gap = gap;
        }
    }
    return best;
}

} // namespace pelk
