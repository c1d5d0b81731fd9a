/*
 * Joins the series of several capture files into metric families and prints them as OpenMetrics
 * text. plan groups series by family name and label text, holding indexes into the files instead
 * of copies of the values, and walk picks the samples of one grouped series that can be printed.
 * Counting and writing both go through plan and walk, so the counts match the output as long as
 * the files stay unchanged in between. prepare_openmetrics has to run before write_openmetrics,
 * because its sort puts the parts of a series in time order.
 */
#include "export/openmetrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "capture_reader/zone.h"

namespace pelk {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_length(const std::string &s, size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xe2 >> 4 is 0xe, so three bytes. A
    // continuation byte (0x80 to 0xbf) matches no case and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
            return 0;
    // Lead bytes 0xc0 and 0xc1 could only spell characters below 0x80: 0xc1 0x81 would be a second
    // form of "A" (0x41).
    if (n == 2 && c < 0xc2)
        return 0;   // an overlong form
    return n;
}

// A label value: OpenMetrics text is UTF-8, and a process name from the
// kernel may be any bytes; a byte that is not UTF-8 becomes "?" so that one
// odd name cannot make a whole backfill fail.
void escape_into(std::string &out, const std::string &v)
{
    for (size_t i = 0; i < v.size();) {
        size_t n = utf8_length(v, i);
        // Only one byte is replaced before decoding starts again, so the text after a broken
        // sequence survives: "a", 0xe2, "b" becomes "a?b".
        if (n == 0) {
            out += '?';
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(v, i, n);
            i += n;
            continue;
        }
        char c = v[i++];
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

// The result is also the identity of a series in plan, so the same labels in another order would
// make another series. Label names go out unescaped; only values are escaped.
std::string label_text(const export_file &f, const export_series &s)
{
    std::string out = "{host=\"";
    escape_into(out, f.host);
    out += "\",run=\"";
    escape_into(out, f.run);
    out += '"';
    for (const auto &[k, v] : s.labels) {
        out += ',';
        out += k;
        out += "=\"";
        escape_into(out, v);
        out += '"';
    }
    out += '}';
    return out;
}

// One labelled series of a family: its parts in time order.
struct series_key {
    std::string labels;
    std::vector<std::pair<size_t, size_t>> parts;   // (file, series)
};

// by_labels maps a label text to its index in keys. An index stays valid when the vector grows,
// where a pointer would not.
struct family_plan {
    std::string name, help;
    std::vector<series_key> keys;
    std::map<std::string, size_t, std::less<>> by_labels;
};

// Families and their series keep the order in which they are first met, and a family takes the
// help of its first series. Series with equal labels, from two files or from one, become parts of
// one key.
std::vector<family_plan> plan(const std::vector<export_file> &files)
{
    std::vector<family_plan> families;
    std::map<std::string, size_t, std::less<>> by_name;
    for (size_t fi = 0; fi < files.size(); ++fi)
        for (size_t si = 0; si < files[fi].series.size(); ++si) {
            const export_series &s = files[fi].series[si];
            auto it = by_name.find(s.family);
            if (it == by_name.end()) {
                it = by_name.emplace(s.family, families.size()).first;
                families.push_back({s.family, s.help, {}, {}});
            }
            // Taken only after the push_back above, which may move the families and leave an
            // earlier reference dangling.
            family_plan &fam = families[it->second];
            std::string labels = label_text(files[fi], s);
            auto k = fam.by_labels.find(labels);
            if (k == fam.by_labels.end()) {
                k = fam.by_labels.emplace(labels, fam.keys.size()).first;
                fam.keys.push_back({labels, {}});
            }
            fam.keys[k->second].parts.push_back({fi, si});
        }
    return families;
}

// Calls emit(time, value) for the samples of one series, in time order:
// a sample at or before the previous one's time is left out (a repeated
// column in one file, a clock set back).
template <typename F>
size_t walk(const std::vector<export_file> &files, const series_key &key, F emit)
{
    // Kept across the parts, so a later file is also held to the last time of the one before.
    // Times 10, 20, 20, 30 emit three samples and leave out one.
    int64_t prev = -1;
    size_t left_out = 0;
    for (auto [fi, si] : key.parts) {
        const export_file &f = files[fi];
        const export_series &s = f.series[si];
        for (size_t k = 0; k < s.values.size(); ++k) {
            size_t i = snapshot_of(s, k);
            // Skipped samples neither count as left out nor move prev, so a later sample at the
            // same time can still be emitted.
            if (i >= f.times.size() || std::isnan(s.values[k]) || f.times[i] < 0)
                continue;
            if (f.times[i] <= prev) {
                ++left_out;
                continue;
            }
            prev = f.times[i];
            emit(f.times[i], s.values[k]);
        }
    }
    return left_out;
}

std::string utc_text_span(time_span s)
{
    return utc_text(s.first) + " to " + utc_text(s.last);
}

} // namespace

// Takes the minimum and maximum, so the times need not ascend: -1, 300, 100 gives 100 to 300.
// Without a known time both ends stay -1, which callers test through first < 0.
time_span file_span(const export_file &f)
{
    time_span s;
    for (int64_t t : f.times) {
        if (t < 0)
            continue;
        if (s.first < 0 || t < s.first)
            s.first = t;
        if (t > s.last)
            s.last = t;
    }
    return s;
}

std::string overlap_problem(const std::vector<export_file> &files)
{
    for (size_t a = 0; a < files.size(); ++a)
        for (size_t b = a + 1; b < files.size(); ++b) {
            if (files[a].host != files[b].host)
                continue;
            time_span x = file_span(files[a]), y = file_span(files[b]);
            // Both ends belong to a span, so 100 to 200 and 200 to 300 overlap. The run names play
            // no part.
            if (x.first < 0 || y.first < 0 || x.last < y.first || y.last < x.first)
                continue;
            return files[a].path + " and " + files[b].path + " are both of host \"" + files[a].host +
                   "\" and their times overlap (" + utc_text_span(x) + " and " + utc_text_span(y) + ")";
        }
    return {};
}

openmetrics_count prepare_openmetrics(std::vector<export_file> &files)
{
    // Files without a known time have first at -1 and come first within their host; equal ones
    // keep the order given.
    std::stable_sort(files.begin(), files.end(), [](const export_file &a, const export_file &b) {
        if (a.host != b.host)
            return a.host < b.host;
        return file_span(a).first < file_span(b).first;
    });
    openmetrics_count c;
    size_t series_left = 0;
    for (const family_plan &fam : plan(files))
        for (const series_key &key : fam.keys) {
            size_t n = 0;
            size_t left = walk(files, key, [&](int64_t, double) { ++n; });
            // Only the first series that lost samples is named. With three such series the text
            // ends in "and 2 more series".
            if (left > 0 && series_left++ == 0)
                c.left_out_series = fam.name + key.labels;
            c.left_out += left;
            c.samples += n;
            c.series += n > 0;
        }
    if (series_left > 1)
        c.left_out_series += " and " + std::to_string(series_left - 1) + " more series";
    return c;
}

bool write_openmetrics(const std::vector<export_file> &files, std::FILE *out)
{
    std::string buf;
    buf.reserve(1 << 20);
    bool ok = true;
    auto flush = [&] {
        // ok never turns true again. The buffer is cleared even after a failed write, so it cannot
        // grow without bound.
        if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), out) != buf.size())
            ok = false;
        buf.clear();
    };
    for (const family_plan &fam : plan(files)) {
        buf += "# TYPE " + fam.name + " gauge\n# HELP " + fam.name + " ";
        escape_into(buf, fam.help);
        buf += '\n';
        for (const series_key &key : fam.keys)
            walk(files, key, [&](int64_t t, double v) {
                buf += fam.name;
                buf += key.labels;
                char num[64];
                // Without a precision, to_chars gives the shortest text that reads back as the
                // same double, whatever the locale. 64 characters are ample for it and for the
                // time, which reuses the array once the value is in buf.
                auto r = std::to_chars(num, num + sizeof num, v);
                buf += ' ';
                buf.append(num, r.ptr);
                r = std::to_chars(num, num + sizeof num, t);
                buf += ' ';
                buf.append(num, r.ptr);
                buf += '\n';
                if (buf.size() > (1 << 20))
                    flush();
            });
    }
    buf += "# EOF\n";
    flush();
    // stdio may hold data back, so a full disk may show only at the flush.
    return ok && std::fflush(out) == 0 && !std::ferror(out);
}

} // namespace pelk
