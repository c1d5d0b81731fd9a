// The outside text the metrics endpoint reads or serves: the --listen
// address, a scraper's Accept header, and a name from the kernel (a process
// or a mount point) as a label value. Input: the three texts, each ended by
// a NUL byte.
#include <string>

#include "core/text.h"
#include "metrics/address.h"
#include "metrics/exposition.h"
#include "metrics/negotiate.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

namespace {

constexpr family named{"pelk_fuzz_bytes", "A label value from outside", family_type::counter};

// Every byte sequence of text is well-formed UTF-8.
bool utf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> parts = split_input(data, size, 3);

    listen_address a = parse_listen_address(part(parts, 0));
    if (a.problem.empty()) {
        FUZZ_CHECK(a.port >= 1 && a.port <= 65535);
        FUZZ_CHECK(!a.host.empty());
        listen_address again = parse_listen_address(address_text(a));
        FUZZ_CHECK(again.problem.empty() && again.host == a.host && again.port == a.port);
    }

    metrics_format f = negotiate_format(part(parts, 1));
    FUZZ_CHECK(f == metrics_format::text || f == metrics_format::openmetrics);

    // A name as it becomes a label: one sample line, valid UTF-8, no
    // control character, every quote inside it escaped.
    std::string value = shown_text(part(parts, 2));
    exposition x;
    begin_exposition(x, f);
    add_sample(x, named, {{"name", value}}, uint64_t{1});
    end_exposition(x);
    FUZZ_CHECK(utf8(x.out));
    std::vector<std::string_view> lines = lines_of(x.out);
    FUZZ_CHECK(lines.size() == (f == metrics_format::openmetrics ? 4u : 3u));
    std::string_view sample = lines[2];
    FUZZ_CHECK(sample.starts_with("pelk_fuzz_bytes_total{name=\"") && sample.ends_with("\"} 1"));
    std::string_view inside = sample.substr(28, sample.size() - 28 - 4);
    for (size_t i = 0; i < inside.size(); i++) {
        FUZZ_CHECK(!is_control(static_cast<unsigned char>(inside[i])));
        if (inside[i] == '\\') {
            FUZZ_CHECK(i + 1 < inside.size());
            FUZZ_CHECK(inside[i + 1] == '\\' || inside[i + 1] == '"' || inside[i + 1] == 'n');
            i++;
        } else {
            FUZZ_CHECK(inside[i] != '"');
        }
    }
    return 0;
}
