/*
 * Turns the text of options and variables into checked values: the number readers accept a text
 * only when the conversion used all of it, from_here joins the current directory and the path as
 * plain text, and take_long_option edits the word list in place.
 */
#include "core/arguments.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace pelk {

std::optional<int> whole_number(const char *text)
{
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    // strtol tells an overflow only through errno, so an ERANGE left from an earlier call has to
    // be cleared first.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

std::optional<double> decimal_fraction(const char *text)
{
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string from_here(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char *cwd = getcwd(nullptr, 0);
    if (!cwd)
        return path;
    std::string out = cwd;
    std::free(cwd);
    // The root directory already ends in a slash: "/" and "a" give "/a", not "//a".
    if (out.back() != '/')
        out += '/';
    return out + path;
}

bool take_long_option(std::vector<std::string> &words, const std::string &name, std::string &value)
{
    // Starts at 1 to pass over the program's name. After an erase i stays put, since the next word
    // has moved into its place.
    for (size_t i = 1; i < words.size() && words[i] != "--";) {
        const std::string &w = words[i];
        size_t take = 0;
        if (w == name) {
            if (i + 1 >= words.size() || words[i + 1].empty())
                return false;
            value = words[i + 1];
            take = 2;
        } else if (w.size() > name.size() && w.compare(0, name.size(), name) == 0 && w[name.size()] == '=') {
            value = w.substr(name.size() + 1);
            if (value.empty())
                return false;
            take = 1;
        } else {
            i++;
            continue;
        }
        words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i + take));
    }
    return true;
}

} // namespace pelk
