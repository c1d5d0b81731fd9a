/*
 * Cleans names byte by byte, and resolves paths through realpath with the input as fallback.
 */
#include "capture/names.h"

#include <cstdlib>

namespace pelk {

std::string file_name_part(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
        if (!keep)
            c = '_';
    }
    return out;
}

std::string absolute_path(const std::string &path)
{
    if (path.empty())
        return path;
    // Given a null buffer, realpath allocates the result itself, so it must be freed once copied.
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string out = real;
    std::free(real);
    return out;
}

} // namespace pelk
