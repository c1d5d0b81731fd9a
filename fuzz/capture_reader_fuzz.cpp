// Fuzz target of the capture reader: any bytes must read without a crash,
// every row the reader returns must fit its section and its snapshots, the
// rows must stay within the file's budget of values, a host taken from the
// section titles only where the file names none, and no message may carry
// a control character from the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture_reader/capture_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    pelk::capture_data d = pelk::read_capture(text);
    size_t values = 0;
    for (const pelk::capture_section &s : d.sections) {
        if (s.rows.size() != d.snapshots.size())
            std::abort();
        for (const auto &row : s.rows)
            if (!row.empty() && row.size() != s.columns.size())
                std::abort();
        values += (s.columns.size() + 3) * (d.snapshots.empty() ? 1 : d.snapshots.size());
        if (pelk::cpu_section_number(s.name) < 0)
            std::abort();
    }
    if (values > size + pelk::capture_value_floor)
        std::abort();
    for (size_t i = 1; i < d.snapshots.size(); ++i)
        if (d.snapshots[i].tag <= d.snapshots[i - 1].tag)
            std::abort();
    for (const pelk::capture_top &t : d.top)
        if (t.snapshot >= d.snapshots.size())
            std::abort();
    for (const pelk::capture_rrd &r : d.rrd)
        if (!pelk::rrd_file_name(r.file))
            std::abort();
    if (d.run.host_from_titles && d.run.host.empty())
        std::abort();
    // The AAA host lines give the host, the last standing over the others.
    std::string_view aaa_host;
    for (const pelk::capture_fact &f : d.facts)
        if (f.name == "host")
            aaa_host = f.values.empty() ? std::string_view() : std::string_view(f.values[0]);
    if (d.run.host_from_titles && !aaa_host.empty())
        std::abort();
    for (size_t i = 0; i < d.problems.size(); ++i) {
        if (i > 0 && d.problems[i].line < d.problems[i - 1].line)
            std::abort();
        if (d.problems[i].line > d.lines)
            std::abort();
        for (char c : d.problems[i].text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                std::abort();
    }
    return 0;
}
