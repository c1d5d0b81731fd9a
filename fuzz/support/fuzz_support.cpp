/*
 * Cuts fuzz input into texts and judges capture text line by line. The views that split_input,
 * split and lines_of return point into the caller's bytes, so those bytes must outlive them.
 * check_capture breaks each line into fields with split and sorts them with is_tag and is_number.
 * What it remembers between lines lives in two maps local to the call, so each call starts with no
 * header known. A failed check ends in fail, which aborts and does not return.
 */
#include "support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <sanitizer/common_interface_defs.h>

// Every target halts on the first fault the sanitizers see, with a stack,
// when it runs on its own; tools/fuzz.sh sets its own options as well.
extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

namespace pelk::fuzz {

namespace {

bool is_tag(std::string_view field)
{
    // A lone "T" is refused here, since the loop below would find no bad character in it.
    if (field.size() < 2 || field[0] != 'T')
        return false;
    for (char c : field.substr(1))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "-12", "3.5", "0.0": what %lld, %ld and %.1f print for a finite value.
bool is_number(std::string_view v)
{
    size_t i = 0;
    if (i < v.size() && v[i] == '-')
        i++;
    size_t digits = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        i++;
        digits++;
    }
    // Stops "", "-", "nan", "-inf" and ".5", none of which has a digit where one is due.
    if (digits == 0)
        return false;
    if (i == v.size())
        return true;
    if (v[i] != '.')
        return false;
    i++;
    size_t fraction = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        i++;
        fraction++;
    }
    // "3." has no fraction digit and "3.5x" has text left over, so both are refused.
    return fraction > 0 && i == v.size();
}

std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    // Empty fields are kept: "a,,b" gives "a", "", "b", and "" gives one empty field. The field
    // counts in check_capture rely on this.
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

} // namespace

std::vector<std::string_view> split_input(const uint8_t *data, size_t size, size_t count)
{
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    if (size == 0 || count == 0)
        return parts;
    // With count 3, "a\0b\0c\0d" leaves the loop after "a" and "b", and "c\0d" becomes the last
    // text whole.
    while (parts.size() + 1 < count) {
        size_t nul = rest.find('\0');
        if (nul == std::string_view::npos)
            break;
        parts.push_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    parts.push_back(rest);
    return parts;
}

void set_text(proc_file &f, std::string_view text)
{
    proc_set_text(f, text.data(), text.size());
}

void fail(const char *what, const char *file, int line)
{
    char msg[512];
    std::snprintf(msg, sizeof msg, "pelk fuzz check failed: %s at %s:%d", what, file, line);
    __sanitizer_report_error_summary(msg);
    std::abort();
}

void check_capture(std::string_view text, size_t max_line)
{
    FUZZ_CHECK(text.empty() || text.back() == '\n');
    std::map<std::string, size_t> header_fields;   // by section
    std::map<std::string, size_t> rrd_values;      // by rrd file
    size_t start = 0;
    while (start < text.size()) {
        // The check that the text ends in a line end makes this find succeed. With npos, start
        // would wrap to 0 and the loop would not end.
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(line.size() <= max_line);
        for (char c : line)
            FUZZ_CHECK(c >= ' ' && c <= '~');
        if (line.substr(0, 15) == "rrdtool update ") {
            std::vector<std::string_view> words = split(line, ' ');
            FUZZ_CHECK(words.size() == 4);
            std::vector<std::string_view> values = split(words[3], ':');
            FUZZ_CHECK(values.size() >= 2);
            // Starts at 1 because the first value, the time, is not held to be a number.
            for (size_t i = 1; i < values.size(); i++)
                FUZZ_CHECK(values[i] == "U" || is_number(values[i]));
            // emplace leaves an existing entry alone, so a file's first update line sets the count
            // its later ones must match.
            auto [it, fresh] = rrd_values.emplace(std::string(words[2]), values.size());
            FUZZ_CHECK(fresh || it->second == values.size());
            continue;
        }
        std::vector<std::string_view> fields = split(line, ',');
        FUZZ_CHECK(fields.size() >= 2);
        std::string section(fields[0]);
        if (!is_tag(fields[1])) {
            // A repeated header replaces the count, and data lines are measured against the latest
            // one.
            header_fields[section] = fields.size();
            continue;
        }
        auto it = header_fields.find(section);
        FUZZ_CHECK(it != header_fields.end());      // a data line after its header
        FUZZ_CHECK(fields.size() == it->second);     // as many fields as the header
        for (size_t i = 2; i < fields.size(); i++)
            FUZZ_CHECK(fields[i].empty() || is_number(fields[i]));
    }
}

size_t count_fields(std::string_view line, char sep)
{
    size_t n = 1;
    for (char c : line)
        n += c == sep;
    return n;
}

std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> out;
    // Unlike split, a final line end adds no empty text: "a\n" gives just "a", while "a\n\nb"
    // gives "a", "", "b".
    while (!text.empty()) {
        size_t nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

} // namespace pelk::fuzz
