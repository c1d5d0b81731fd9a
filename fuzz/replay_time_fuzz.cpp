// The time typed after "/" in a replay, and the snapshot nearest it.
// Input: the typed text, then (after a NUL byte) the snapshots' times as
// pairs of bytes (minutes from a start, some without a time) and the
// snapshot shown. Checks: a time read back is a real time of day (and
// date), written out again it reads the same; the nearest snapshot is one
// with a time, and none has a time nearer the target.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "replay/replay_time.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> parts = split_input(data, size, 2);
    std::string_view typed = part(parts, 0), times = part(parts, 1);
    replay_when w;
    if (parse_when(typed, w)) {
        FUZZ_CHECK(w.seconds >= 0 && w.seconds < 86400);
        char again[64];
        int h = w.seconds / 3600, m = w.seconds / 60 % 60, s = w.seconds % 60;
        if (w.dated) {
            FUZZ_CHECK(w.day >= days_from_civil(0, 1, 1) && w.day <= days_from_civil(9999, 12, 31));
            // The civil date of the day, found back by search within its year.
            int year = 0, mon = 1, mday = 1;
            for (int y = 0; y <= 9999 && days_from_civil(y + 1, 1, 1) <= w.day; y++)
                year = y + 1;
            int64_t rest = w.day - days_from_civil(year, 1, 1);
            while (mon < 12 && days_from_civil(year, mon + 1, 1) - days_from_civil(year, 1, 1) <= rest)
                mon++;
            mday = static_cast<int>(w.day - days_from_civil(year, mon, 1)) + 1;
            std::snprintf(again, sizeof again, "%04d-%02d-%02d %02d:%02d:%02d", year, mon, mday, h, m, s);
        } else {
            std::snprintf(again, sizeof again, "%02d:%02d:%02d", h, m, s);
        }
        replay_when back;
        FUZZ_CHECK(parse_when(again, back));
        FUZZ_CHECK(back.dated == w.dated && back.day == w.day && back.seconds == w.seconds);
    } else {
        w.dated = false;
        w.seconds = 0;
    }

    std::vector<replay_snapshot> snaps;
    const int64_t start = local_seconds(2026, 12, 24, 22, 0, 0);
    for (size_t i = 0; i + 1 < times.size() && snaps.size() < 500; i += 2) {
        replay_snapshot s;
        s.tag = static_cast<int64_t>(snaps.size() + 1);
        unsigned v = static_cast<unsigned char>(times[i]) * 256u + static_cast<unsigned char>(times[i + 1]);
        s.local = v == 0xffff ? -1 : start + static_cast<int64_t>(v) * 60;
        snaps.push_back(s);
    }
    size_t now = times.empty() ? 0 : static_cast<unsigned char>(times.back()) % (snaps.size() + 1);
    long at = nearest_snapshot(snaps, now, w);
    bool any = false;
    for (const replay_snapshot &s : snaps)
        any = any || s.local >= 0;
    FUZZ_CHECK((at >= 0) == any);
    if (at >= 0) {
        FUZZ_CHECK(static_cast<size_t>(at) < snaps.size() && snaps[static_cast<size_t>(at)].local >= 0);
        if (w.dated) {
            int64_t target = w.day * 86400 + w.seconds;
            const int64_t best = std::llabs(snaps[static_cast<size_t>(at)].local - target);
            for (const replay_snapshot &s : snaps)
                if (s.local >= 0)
                    FUZZ_CHECK(std::llabs(s.local - target) >= best);
        }
    }
    return 0;
}
