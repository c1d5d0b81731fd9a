// Release-file text (and the identification program's output) into the four
// lines the machine-details panel shows: never more than four, none longer
// than the width kept, none holding a line end, whatever the bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sources/identity.h"

using namespace pelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    // The input split in two at its first byte, as two files read in turn.
    size_t cut = size ? data[0] % (size + 1) : 0;
    identity id;
    release_text(text.substr(0, cut), id.easy, id.easy_lines);
    release_text(text.substr(cut), id.easy, id.easy_lines);
    if (id.easy_lines < 0 || id.easy_lines > release_lines)
        std::abort();
    for (const std::string &line : id.easy)
        if (line.size() > release_line_max || line.find('\n') != std::string::npos)
            std::abort();
    if (id.easy_lines == 0 && id.easy[0] != "not found")
        std::abort();
    return 0;
}
