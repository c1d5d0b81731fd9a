// Text clean-up shared by the readers of column files whose fields may be
// glued to a colon (/proc/partitions, /proc/net/dev).
#pragma once

namespace pelk {

// Rewrites s in place: every ':' counts as a blank, a run of blanks (and
// colons) becomes one blank, and a run at the very start is dropped; other
// characters are kept. A trailing run leaves one trailing blank.
// "  eth0:1234 5" becomes "eth0 1234 5".
inline void strip_spaces(char *s)
{
    char *out = s;
    bool in_run = false;
    bool started = false;
    for (const char *in = s; *in; in++) {
        char c = *in;
        if (c == ' ' || c == '\t' || c == ':') {
            in_run = true;
            continue;
        }
        if (in_run && started)
            *out++ = ' ';
        in_run = false;
        started = true;
        *out++ = c;
    }
    if (in_run && started)
        *out++ = ' ';
    *out = '\0';
}

} // namespace pelk
