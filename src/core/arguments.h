// Reading the words start-up is given, by options and by environment
// variables alike: numbers in full, and paths that must keep naming the
// same file after the directory changes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelk {

// A whole decimal number in int range, the whole text and nothing else; or
// nothing (also for a null or empty text).
std::optional<int> whole_number(const char *text);

// A finite decimal number, the whole text; or nothing. "nan" and "inf" read
// as numbers, but no value start-up takes can be either.
std::optional<double> decimal_fraction(const char *text);

// path as it names a file from the current directory, fit to be used after
// a change of directory: a relative path gets the directory in front.
// Nothing is resolved, so a file still to be created keeps its name and a
// link stays a link. An empty path, and one under a directory that cannot
// be named, stay as they are.
std::string from_here(const std::string &path);

// Takes "--name VALUE" and "--name=VALUE" out of words (those before a
// "--"), so that the option parser does not see them; value gets the last
// one given. False when one of them has no value.
bool take_long_option(std::vector<std::string> &words, const std::string &name, std::string &value);

} // namespace pelk
