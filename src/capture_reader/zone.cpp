/*
 * Turns the wall-clock times of a capture's snapshots into epoch seconds for a chosen zone, and
 * finds the zone's offset over those times. parse_zone fills a capture_zone, snapshot_epochs uses
 * it to convert the clocks, and zone_spans takes epoch seconds and merges neighbours with the same
 * offset. Named zones go through the C library by switching TZ, which is state of the whole
 * process, so these calls must not overlap other threads that use the environment or local time.
 * Fixed offsets are plain arithmetic and leave TZ alone.
 */
#include "capture_reader/zone.h"

#include <cstdlib>
#include <ctime>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk {

namespace {

// Sets TZ for the lifetime of the object and puts the previous value back.
struct zone_scope {
    bool changed = false;
    bool had = false;
    std::string old;
    explicit zone_scope(const capture_zone &z)
    {
        if (z.name.empty() || z.fixed)
            return;
        const char *o = getenv("TZ");
        // An unset TZ and an empty one mean different zones to the C library, so the destructor
        // has to know which it found. The text is copied because setenv may invalidate the pointer
        // from getenv.
        had = o != nullptr;
        if (had)
            old = o;
        setenv("TZ", z.name.c_str(), 1);
        // localtime_r need not look at TZ again by itself, so the change is made to take effect
        // here.
        tzset();
        changed = true;
    }
    ~zone_scope()
    {
        if (!changed)
            return;
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    zone_scope(const zone_scope &) = delete;
    zone_scope &operator=(const zone_scope &) = delete;
};

bool same_clock(const std::tm &a, const std::tm &b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

} // namespace

bool parse_zone(const std::string &text, capture_zone &zone, std::string &error)
{
    // Clears whatever an earlier call left; after a failure the zone therefore reads as local, and
    // only the return value tells the two apart.
    zone = {};
    if (text.empty() || text == "local")
        return true;
    if (text == "UTC" || text == "GMT" || text == "Z") {
        zone.fixed = true;
        zone.name = "UTC";
        return true;
    }
    if ((text[0] == '+' || text[0] == '-') && text.size() == 6 && text[3] == ':') {
        auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
        if (digit(1) && digit(2) && digit(4) && digit(5)) {
            int h = (text[1] - '0') * 10 + (text[2] - '0');
            int m = (text[4] - '0') * 10 + (text[5] - '0');
            if (h <= 14 && m < 60) {
                zone.fixed = true;
                zone.name = text;
                // "+05:30" gives 5 * 3600 + 30 * 60 = 19800, and "-03:30" gives -12600.
                zone.offset = (text[0] == '-' ? -1 : 1) * (h * 3600 + m * 60);
                return true;
            }
        }
        error = "zone \"" + text + "\" is not an offset of the form +HH:MM";
        return false;
    }
    // A name of the zone database: no path tricks, and the file must exist,
    // since the C library silently takes an unknown name as UTC.
    bool plain = text.find("..") == std::string::npos && text[0] != '/';
    for (char c : text)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '+'))
            plain = false;
    struct stat st;
    // The regular file test refuses a directory of the database, such as "Europe".
    if (!plain || stat(("/usr/share/zoneinfo/" + text).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "unknown zone \"" + text + "\" (a name such as Europe/Berlin, UTC, or +HH:MM)";
        return false;
    }
    zone.name = text;
    return true;
}

std::vector<int64_t> snapshot_epochs(const capture_data &d, const capture_zone &zone)
{
    std::vector<int64_t> out;
    out.reserve(d.snapshots.size());
    if (d.form == capture_form::rrd) {
        for (const capture_snapshot &s : d.snapshots)
            out.push_back(s.seconds);
        return out;
    }
    zone_scope scope(zone);
    int64_t prev = -1;
    for (const capture_snapshot &s : d.snapshots) {
        if (s.seconds < 0) {
            out.push_back(-1);
            continue;
        }
        if (zone.fixed) {
            // The clock was counted as if it were UTC, so the offset comes off: 10:15 at +05:30 is
            // 04:45 UTC.
            out.push_back(s.seconds - zone.offset);
            prev = out.back();
            continue;
        }
        // The clock as written, broken down; then every reading of it the
        // zone allows (standard and summer time).
        time_t local = time_t(s.seconds);
        std::tm want{};
        gmtime_r(&local, &want);
        int64_t best = -1, first = -1;
        // mktime shifts a clock whose summer time flag does not suit the date, so a reading counts
        // only if it converts back to the same clock. Each pass needs a fresh copy, as mktime
        // rewrites its argument.
        for (int dst : {0, 1}) {
            std::tm t = want;
            t.tm_isdst = dst;
            time_t e = mktime(&t);
            if (e == time_t(-1))
                continue;
            std::tm back{};
            localtime_r(&e, &back);
            if (!same_clock(back, want))
                continue;
            if (first < 0 || e < first)
                first = e;
            // In Berlin's repeated hour, 02:50 becomes 00:50 UTC; a following 02:10 could be 00:10
            // or 01:10, and only 01:10 lies after it.
            if (e > prev && (best < 0 || e < best))
                best = e;
        }
        // No reading lies after the previous snapshot, as when the clock was set back; the
        // earliest valid one is taken and the times run backwards.
        if (best < 0)
            best = first;
        if (best < 0) {
            // A clock the zone skips (the hour summer time begins): the
            // library's normalised reading.
            std::tm t = want;
            t.tm_isdst = -1;
            best = mktime(&t);
        }
        out.push_back(best);
        prev = best;
    }
    return out;
}

std::vector<zone_span> zone_spans(const capture_zone &zone, const std::vector<int64_t> &times)
{
    std::vector<zone_span> out;
    zone_scope scope(zone);
    for (int64_t t : times) {
        if (t < 0)
            continue;
        zone_span s{t, zone.offset, zone.name};
        if (!zone.fixed) {
            time_t e = time_t(t);
            std::tm tm{};
            if (!localtime_r(&e, &tm))
                continue;
            s.offset = tm.tm_gmtoff;
            s.abbrev = tm.tm_zone ? tm.tm_zone : "";
        }
        // A new abbreviation starts a span even where the offset stays the same.
        if (out.empty() || out.back().offset != s.offset || out.back().abbrev != s.abbrev)
            out.push_back(std::move(s));
    }
    return out;
}

std::string zone_title(const capture_zone &zone)
{
    if (!zone.name.empty())
        return zone.name;
    const char *tz = getenv("TZ");
    if (tz && *tz)
        return tz[0] == ':' ? tz + 1 : tz;
    // /etc/localtime is a link into the zone database on most systems.
    char target[PATH_MAX];
    ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        // readlink writes no terminating null, so the length it returned bounds the text.
        std::string link(target, size_t(n));
        size_t at = link.find("zoneinfo/");
        if (at != std::string::npos && at + 9 < link.size())
            return link.substr(at + 9);
    }
    return "local";
}

std::string utc_text(int64_t seconds)
{
    time_t t = time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

} // namespace pelk
