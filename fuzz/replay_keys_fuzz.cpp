// The keys of a replay: bytes from the terminal, in reads cut where the
// input has NUL bytes (so an escape sequence may be cut between two
// reads). Checks: the prompt stays within its room and holds printable
// text only, an unfinished sequence kept for the next read stays short,
// a jump carries what the prompt held, the settings the live keys change
// stay in their ranges, and nothing is taken after a quit key.
#include <string>

#include "core/settings.h"
#include "replay/replay_keys.h"
#include "support/fuzz_support.h"

using namespace pelk;
using namespace pelk::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> reads = split_input(data, size, 8);
    replay_keyboard kb;
    settings set;
    set.seconds = 2;
    double speed = 1;
    for (std::string_view r : reads) {
        replay_request req;
        replay_keys(r.data(), r.size(), kb, set, req);
        FUZZ_CHECK(kb.prompt.size() <= replay_prompt_room);
        for (char c : kb.prompt)
            FUZZ_CHECK(c >= 0x20 && c < 0x7f);
        FUZZ_CHECK(kb.pending.size() <= 20);
        FUZZ_CHECK(req.when.size() <= replay_prompt_room);
        if (!req.jump)
            FUZZ_CHECK(req.when.empty());
        const int most = 10 * static_cast<int>(r.size() + kb.pending.size() + 20);
        FUZZ_CHECK(req.step >= -most && req.step <= most);
        speed = replay_speed(speed, req.faster);
        FUZZ_CHECK(speed >= 0.25 && speed <= 64);
        // The interval is the live monitor's: a replay's "+" and "-" leave it.
        FUZZ_CHECK(set.seconds == 2);
        const int disk = static_cast<int>(set.show_disk), mode = static_cast<int>(set.show_topmode);
        FUZZ_CHECK(disk >= 0 && disk <= 2);
        FUZZ_CHECK(mode == 1 || (mode >= 3 && mode <= 5));
        FUZZ_CHECK(req.live.dotline == 0 || (req.live.dotline >= 6 && req.live.dotline <= 9));
        if (req.quit)
            break;
    }
    return 0;
}
