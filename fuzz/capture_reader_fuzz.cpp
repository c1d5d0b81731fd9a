// Fuzz target of the capture reader: any bytes must read without a crash,
// and every row the reader returns must fit its section and its snapshots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/capture_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    pelk::capture_data d = pelk::read_capture(text);
    for (const pelk::capture_section &s : d.sections) {
        if (s.rows.size() != d.snapshots.size())
            std::abort();
        for (const auto &row : s.rows)
            if (!row.empty() && row.size() != s.columns.size())
                std::abort();
    }
    for (const pelk::capture_top &t : d.top)
        if (t.snapshot >= d.snapshots.size())
            std::abort();
    for (size_t i = 1; i < d.problems.size(); ++i)
        if (d.problems[i].line < d.problems[i - 1].line || d.problems[i].line > d.lines)
            std::abort();
    return 0;
}
