// The file cache's line splitting, of any text and of the version text.
// Input: the bytes of one kernel file.
#include <cstring>

#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

// The cache turns tabs into blanks and line ends into NUL bytes, and (in
// the version text) a blank or '#' into a line end; nothing else changes,
// and every line starts just after a line end.
void check_split(const proc_file &f, std::string_view in, bool version)
{
    FUZZ_CHECK(f.ok);
    FUZZ_CHECK(f.buf.size() == in.size() + 1);
    FUZZ_CHECK(f.buf[in.size()] == '\0');
    FUZZ_CHECK(f.lines >= 0 && f.line.size() == static_cast<size_t>(f.lines) + 1);
    FUZZ_CHECK(f.line[0] == f.buf.data());
    size_t ends = 0;
    for (size_t i = 0; i < in.size(); i++) {
        char was = in[i];
        char now = f.buf[i];
        bool line_end = now == '\0' && was != '\0';
        if (line_end) {
            FUZZ_CHECK(was == '\n' || (version && (was == ' ' || was == '#')));
            ends++;
            FUZZ_CHECK(f.line[ends] == f.buf.data() + i + 1);
        } else if (was == '\t') {
            FUZZ_CHECK(now == ' ');
        } else {
            FUZZ_CHECK(now == was);
        }
    }
    FUZZ_CHECK(ends == static_cast<size_t>(f.lines));
    for (int k = -1; k <= f.lines + 1; k++) {
        const char *line = line_at(f, k);
        FUZZ_CHECK(line != nullptr);
        if (k >= 0 && k <= f.lines)
            FUZZ_CHECK(std::strlen(line) <= in.size());
        else
            FUZZ_CHECK(*line == '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view in(reinterpret_cast<const char *>(data), size);
    proc_file plain;
    set_text(plain, in);
    check_split(plain, in, false);

    proc_file version;
    version.version_text = true;
    set_text(version, in);
    check_split(version, in, true);
    return 0;
}
