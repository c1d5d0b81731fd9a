// The configuration copy of one item: any text a kernel file or a program
// prints becomes whole BBBP lines, numbered without a gap, at most 2048 of
// them after the title, the text of each inside its quotes and no longer
// than a piece may be. Input: the text.
#include <cstdio>
#include <string>
#include <string_view>

#include "capture/config_copy.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view in(reinterpret_cast<const char *>(data), size);
    capture_file fp;
    int lineno = 7;
    bbbp_item(fp, lineno, "/proc/x", in);
    std::string_view out = pending(fp);
    FUZZ_CHECK(!out.empty() && out.back() == '\n');
    int number = 7;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        FUZZ_CHECK(nl != std::string_view::npos);
        std::string_view line = out.substr(at, nl - at);
        char head[64];
        int n = std::snprintf(head, sizeof head, "BBBP,%03d,/proc/x", number);
        FUZZ_CHECK(line.compare(0, static_cast<size_t>(n), head) == 0);
        std::string_view rest = line.substr(static_cast<size_t>(n));
        if (number == 7) {
            FUZZ_CHECK(rest.empty());   // the title
        } else {
            FUZZ_CHECK(rest.size() >= 3 && rest.substr(0, 2) == ",\"" && rest.back() == '"');
            FUZZ_CHECK(rest.size() - 3 <= 4095);
            char first = rest.size() > 3 ? rest[2] : 'x';
            FUZZ_CHECK(first != '+' && first != '*' && first != '-' && first != '/' && first != '=');
        }
        number++;
        at = nl + 1;
    }
    FUZZ_CHECK(number - 8 <= 2048);
    FUZZ_CHECK(lineno == number);
    return 0;
}
