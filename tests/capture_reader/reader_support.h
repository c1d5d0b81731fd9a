// What the capture reader's tests share: a file with every section the
// program writes, the same file sorted, and looking up one value.
#pragma once

#include <string>

#include "capture_reader/capture_reader.h"

namespace pelk::test {

// Every section the program can write, two snapshots, disks split into
// blocks of two, names and commands with commas in them.
extern const char *const every_section;

// text with its lines sorted, as "sort" leaves a capture file.
std::string sorted_text(const std::string &text);

// The section named name; a test failure (and an empty section) when d
// has none.
const capture_section &section(const capture_data &d, const char *name);

// The value of column in snapshot snap of section name; -12345 (and a test
// failure for an unknown column) when there is none.
double at(const capture_data &d, const char *name, size_t snap, const char *column);

} // namespace pelk::test
