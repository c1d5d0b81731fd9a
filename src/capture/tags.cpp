/*
 * Formats the tag that leads a line, T with a zero-padded number or plain seconds.
 */
#include "capture/tags.h"

#include <algorithm>
#include <cstdio>

namespace pelk {

tag_text snapshot_tag(int loop, int width)
{
    tag_text t;
    // The clamp keeps the digits inside the 64-byte text.
    std::snprintf(t.text, sizeof t.text, "T%0*d", std::clamp(width, 1, 32), loop);
    return t;
}

tag_text timestamp(int loop, time_t eon, int show_rrd, int width)
{
    if (!show_rrd)
        return snapshot_tag(loop, width);
    tag_text t;
    std::snprintf(t.text, sizeof t.text, "%ld", static_cast<long>(eon));
    return t;
}

int tag_width_for(int maxloops)
{
    int width = 1;
    // 12345 is divided four times, giving width 5; zero or negative counts skip the loop.
    for (long long n = maxloops; n >= 10; n /= 10)
        width++;
    return std::max(width, 4);
}

} // namespace pelk
