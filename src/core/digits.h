// Whether a text is a plain decimal number, as the fields of kernel and
// capture files write counters, tags and line numbers.
#pragma once

#include <string_view>

namespace pelk {

// One digit or more and nothing else: no sign, no space.
constexpr bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace pelk
