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
    if (out.back() != '/')
        out += '/';
    return out + path;
}

} // namespace pelk
