// What the fuzz targets share: cutting one input into several texts, a
// check that fails loudly, feeding text to a cache entry, and the check of
// capture-file lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sources/proc_cache.h"

namespace pelk::fuzz {

// The input cut at its first count - 1 NUL bytes: at most count texts, the
// last one holding the rest (NUL bytes included). An input with fewer NUL
// bytes gives fewer texts.
std::vector<std::string_view> split_input(const uint8_t *data, size_t size, size_t count);

// Text i of parts, or "" when the input held fewer.
inline std::string_view part(const std::vector<std::string_view> &parts, size_t i)
{
    return i < parts.size() ? parts[i] : std::string_view();
}

// The fields of a line between separators sep (one more than the
// separators), and the lines of a text without their line ends.
size_t count_fields(std::string_view line, char sep);
std::vector<std::string_view> lines_of(std::string_view text);

// Gives f the text as a fresh reading would (through proc_set_text).
void set_text(proc_file &f, std::string_view text);

// Reports what failed through the sanitizer's report stream (which stays
// open when the fuzzer closes standard error) and aborts, so the fuzzer
// keeps the input.
[[noreturn]] void fail(const char *what, const char *file, int line);

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::pelk::fuzz::fail(#cond, __FILE__, __LINE__))

// Checks the text of a capture file: it ends on a whole line; every line is
// at most max_line bytes of printable text; every data line ("SECTION,Tnnnn,...")
// follows a header line of its section and has as many fields as that
// header; every value is empty or a finite decimal number; every rrd update
// line of a file carries the same number of values, each a finite number or
// "U". Fails (as FUZZ_CHECK) on the first fault.
void check_capture(std::string_view text, size_t max_line);

} // namespace pelk::fuzz
