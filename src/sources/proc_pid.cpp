/*
 * Parses the text of a process's files under /proc into records, totals and a display string,
 * doing no file access itself. The number parsers run a cursor between two pointers: each read
 * either takes a value and moves on, or returns false and ends that parse. Results are stored as
 * they are read, so a failed stat or statm parse leaves its record partly overwritten. The command
 * line is instead copied byte by byte.
 */
#include "sources/proc_pid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pelk {

namespace {

// A bounded cursor over one file's text.
struct cursor {
    const char *s;
    const char *end;

    bool at_end() const { return s >= end; }
    bool blank()
    {
        if (s >= end || *s != ' ')
            return false;
        while (s < end && *s == ' ')
            s++;
        return true;
    }
    bool u64(uint64_t &v)
    {
        const char *b = s;
        uint64_t x = 0;
        while (s < end && *s >= '0' && *s <= '9') {
            unsigned d = static_cast<unsigned>(*s - '0');
            // Tested before multiplying, since the product would wrap silently. With x =
            // 1844674407370955161, digit 5 gives exactly UINT64_MAX and passes, while digit 6 is
            // refused.
            if (x > (UINT64_MAX - d) / 10)
                return false;
            x = x * 10 + d;
            s++;
        }
        if (s == b)
            return false;
        v = x;
        return true;
    }
    bool i64(int64_t &v)
    {
        bool neg = s < end && *s == '-';
        if (neg)
            s++;
        uint64_t x = 0;
        if (!u64(x))
            return false;
        // A negative number may have a magnitude one larger, 2^63, which is INT64_MIN. Negating in
        // unsigned arithmetic below avoids signed overflow for that value.
        if (neg ? x > uint64_t(INT64_MAX) + 1 : x > uint64_t(INT64_MAX))
            return false;
        v = neg ? static_cast<int64_t>(0 - x) : static_cast<int64_t>(x);
        return true;
    }
    bool i32(int32_t &v)
    {
        int64_t x = 0;
        if (!i64(x) || x < INT32_MIN || x > INT32_MAX)
            return false;
        v = static_cast<int32_t>(x);
        return true;
    }
    bool u32(uint32_t &v)
    {
        uint64_t x = 0;
        if (!u64(x) || x > UINT32_MAX)
            return false;
        v = static_cast<uint32_t>(x);
        return true;
    }
    // " value" of each field in turn.
    template <typename... T> bool fields(T &...v) { return ((blank() && one(v)) && ...); }
    // The overload, and so the accepted range, follows from the type of the variable passed:
    // changing a record field's type changes which lines parse.
    bool one(uint64_t &v) { return u64(v); }
    bool one(int64_t &v) { return i64(v); }
    bool one(int32_t &v) { return i32(v); }
    bool one(uint32_t &v) { return u32(v); }
};

} // namespace

bool isnumbers(const char *s)
{
    for (; *s; s++)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// The result may point into buf, so buf must live as long as the result is used. State 'I' gives
// "73".
const char *get_state(char state, char (&buf)[16])
{
    switch (state) {
    case 'D': return "DiskSleep";
    case 'R': return "Running  ";
    case 'S': return "Sleeping ";
    case 'T': return "Traced   ";
    case 'W': return "Paging   ";
    case 'Z': return "Zombie   ";
    default:
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(static_cast<unsigned char>(state)));
        return buf;
    }
}

bool parse_stat(const char *text, size_t n, procsinfo &r)
{
    const char *end = text + n;
    const char *open = static_cast<const char *>(std::memchr(text, '(', n));
    if (!open)
        return false;
    // The name may hold anything, ")" and blanks included ("x) R 1 2"), so
    // it ends at the last ")" of the line, and the fields follow that one.
    const char *close = nullptr;
    // Steps back from the end and stops short of the "(", so an empty name "()" is still found,
    // with length 0.
    for (const char *c = end; c > open + 1;) {
        if (*--c == ')') {
            close = c;
            break;
        }
    }
    if (!close)
        return false;
    // Bounded by the "(", so only blanks may surround the number: "12 (" passes, "12a (" does not.
    cursor pid{text, open};
    while (pid.s < open && *pid.s == ' ')
        pid.s++;
    if (!pid.i32(r.pi_pid))
        return false;
    pid.blank();
    if (pid.s != open)
        return false;
    size_t len = std::min(static_cast<size_t>(close - open - 1), sizeof r.pi_comm - 1);
    std::memcpy(r.pi_comm, open + 1, len);
    r.pi_comm[len] = '\0';

    cursor c{close + 1, end};
    if (!c.blank() || c.at_end())
        return false;
    r.pi_state = *c.s++;
    // Fields 4 to 39 of proc(5), each checked for the kernel's type; those
    // not kept are read into s32 (printed "%d"), u64 and i64. Later kernels
    // add more, which are ignored.
    int32_t s32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    // Position decides the meaning: to keep another field, replace its placeholder rather than
    // insert an argument. A placeholder's type still sets the range its field must meet.
    return c.fields(r.pi_ppid, r.pi_pgrp, s32, r.pi_tty_nr, s32, r.pi_flags, r.pi_minflt, u64, r.pi_majflt, u64,
                    r.pi_utime, r.pi_stime, i64, i64, r.pi_pri, r.pi_nice, r.junk, i64, r.pi_start_time, u64,
                    r.pi_rss, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, u64, s32, s32);
}

bool parse_statm(const char *text, size_t n, statm_info &m)
{
    cursor c{text, text + n};
    // The first value has no blank before it, so it is read apart from the others.
    if (!c.u64(m.statm_size))
        return false;
    return c.fields(m.statm_resident, m.statm_share, m.statm_trs, m.statm_lrs, m.statm_drs, m.statm_dt);
}

int64_t parse_io(const char *text, size_t n)
{
    const char *end = text + n;
    int64_t got[2] = {-1, -1};
    static constexpr const char *keys[2] = {"read_bytes:", "write_bytes:"};
    for (const char *line = text; line < end;) {
        const char *nl = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char *stop = nl ? nl : end;
        for (int k = 0; k < 2; k++) {
            size_t kl = std::strlen(keys[k]);
            // The length test keeps memcmp inside the line. Matching at the line's start keeps
            // "cancelled_write_bytes:" from counting as "write_bytes:".
            if (static_cast<size_t>(stop - line) > kl && std::memcmp(line, keys[k], kl) == 0) {
                cursor c{line + kl, stop};
                uint64_t v = 0;
                if (c.blank() && c.u64(v) && v <= uint64_t(INT64_MAX))
                    got[k] = static_cast<int64_t>(v);
            }
        }
        line = stop + 1;
    }
    if (got[0] < 0 || got[1] < 0)
        return -1;
    // Two values of at most INT64_MAX cannot wrap a uint64_t, so the sum is exact before it is
    // capped.
    uint64_t sum = uint64_t(got[0]) + uint64_t(got[1]);
    return sum > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(sum);
}

uint64_t parse_schedstat(const char *text, size_t n)
{
    cursor c{text, text + n};
    uint64_t v = 0;
    return c.u64(v) ? v : 0;
}

size_t parse_cmdline(const char *text, size_t n, const char *comm, char *out, size_t size)
{
    if (size == 0)
        return 0;
    size_t k = 0;
    bool gap = false;
    for (size_t i = 0; i < n && k + 1 < size; i++) {
        char ch = text[i];
        if (ch == '\0') {
            // The blank waits for the next character, so trailing NULs add nothing and empty
            // arguments vanish: "ls\0-l\0" becomes "ls -l".
            gap = k > 0;
            continue;
        }
        if (gap) {
            out[k++] = ' ';
            gap = false;
            if (k + 1 >= size)
                break;
        }
        out[k++] = ch;
    }
    if (k == 0)
        k = static_cast<size_t>(std::max(0, std::snprintf(out, size, "[%s]", comm)));
    // snprintf returns the length it wanted, which can exceed the buffer when the name is cut.
    k = std::min(k, size - 1);
    out[k] = '\0';
    return k;
}

} // namespace pelk
