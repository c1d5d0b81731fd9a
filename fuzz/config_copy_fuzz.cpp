// The configuration copy of one item: any text a kernel file or a program
// prints becomes whole BBBP lines, numbered without a gap, at most 2048 of
// them after the title, the text of each one valid quoted field (inner
// quotes doubled) without a control character, no longer than a piece may
// grow to. Input: the text.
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
    // The width of the numbers from the first byte: 3 (the usual) to 6.
    int width = 3 + (size ? data[0] % 4 : 0);
    capture_file fp;
    int lineno = 7;
    bbbp_item(fp, lineno, "/proc/x", in, width);
    std::string_view out = pending(fp);
    FUZZ_CHECK(!out.empty() && out.back() == '\n');
    int number = 7;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        FUZZ_CHECK(nl != std::string_view::npos);
        std::string_view line = out.substr(at, nl - at);
        char head[64];
        int n = std::snprintf(head, sizeof head, "BBBP,%0*d,/proc/x", width, number);
        FUZZ_CHECK(line.compare(0, static_cast<size_t>(n), head) == 0);
        std::string_view rest = line.substr(static_cast<size_t>(n));
        if (number == 7) {
            FUZZ_CHECK(rest.empty());   // the title
        } else {
            FUZZ_CHECK(rest.size() >= 3 && rest.substr(0, 2) == ",\"" && rest.back() == '"');
            std::string_view value = rest.substr(2, rest.size() - 3);
            // A tab grows to at most eight spaces, a quote to two.
            FUZZ_CHECK(value.size() <= 8 * 4095);
            for (size_t i = 0; i < value.size(); i++) {
                unsigned char c = static_cast<unsigned char>(value[i]);
                FUZZ_CHECK(c >= 0x20 && c != 0x7f);
                if (c == '"') {
                    FUZZ_CHECK(i + 1 < value.size() && value[i + 1] == '"');
                    i++;
                }
            }
            char first = value.empty() ? 'x' : value[0];
            FUZZ_CHECK(first != '+' && first != '*' && first != '-' && first != '/' && first != '=');
        }
        number++;
        at = nl + 1;
    }
    FUZZ_CHECK(number - 8 <= 2048);
    FUZZ_CHECK(lineno == number);
    FUZZ_CHECK(bbbp_item_lines(in) == number - 7);
    return 0;
}
