// The keys of a replay: escape sequences of the moving keys, the prompt
// after "/", the replay's own keys and the live panel keys.
#include <gtest/gtest.h>

#include <string>

#include "replay/replay_keys.h"

using namespace pelk;

namespace {

// What one burst of input asked for, in a few words.
struct asked {
    // Signed sum of the moves of one burst, back below zero and forward above: right, right, page
    // down, left is 1 + 1 + 10 - 1 = 11.
    int step = 0;
    bool first = false, last = false, play = false;
    int faster = 0;
    bool jump = false;
    std::string when;
    bool quit = false;
    // Compares every field, so a case also fails when a key sets something beyond what was wanted;
    // a default asked{} means that nothing was asked for.
    bool operator==(const asked &) const = default;
};

asked ask(const std::string &bytes, replay_keyboard &kb, settings &set)
{
    // The request is new for each burst, so steps do not add up over calls. What lasts between
    // reads, a half-read sequence or an open prompt, is in the caller's keyboard.
    replay_request r;
    replay_keys(bytes.data(), bytes.size(), kb, set, r);
    // Filled by position: the order must follow the fields of asked, since two swapped bools would
    // still compile.
    return asked{r.step, r.first, r.last, r.play, r.faster, r.jump, r.when, r.quit};
}

asked ask(const std::string &bytes)
{
    // A fresh keyboard for each burst, so no prompt or cut sequence left by one table case reaches
    // the next.
    replay_keyboard kb;
    settings set;
    return ask(bytes, kb, set);
}

asked steps(int n)
{
    asked a;
    a.step = n;
    return a;
}
asked home()
{
    asked a;
    a.first = true;
    return a;
}
asked end()
{
    asked a;
    a.last = true;
    return a;
}
asked plays()
{
    asked a;
    a.play = true;
    return a;
}
asked speeds(int n)
{
    asked a;
    a.faster = n;
    return a;
}
// then_steps is for keys pressed after Enter in the same burst; the request carries the jump and
// those steps side by side.
asked jumps(const char *when, int then_steps = 0)
{
    asked a;
    a.jump = true;
    a.when = when;
    a.step = then_steps;
    return a;
}
asked quits()
{
    asked a;
    a.quit = true;
    return a;
}

// Lets gtest print both sides of a failed comparison in words; it has to stay in the namespace of
// asked to be found.
std::ostream &operator<<(std::ostream &os, const asked &a)
{
    return os << "step=" << a.step << " first=" << a.first << " last=" << a.last << " play=" << a.play
              << " faster=" << a.faster << " jump=" << a.jump << " when=\"" << a.when << "\" quit=" << a.quit;
}

TEST(replay_keys, moving_keys_in_every_form_terminals_send)
{
    struct key_case {
        const char *name;
        std::string bytes;
        asked want;
    };
    // In the backspace case the prompt goes from "14:0x" to "14:0" at \177, and the 5 then makes
    // it "14:05". "++-" gives 1 + 1 - 1 = 1.
    const key_case cases[] = {
        {"left", "\033[D", steps(-1)},
        {"right", "\033[C", steps(1)},
        {"left, application mode", "\033OD", steps(-1)},
        {"right with control", "\033[1;5C", steps(1)},
        {"page up", "\033[5~", steps(-10)},
        {"page down", "\033[6~", steps(10)},
        {"home", "\033[H", home()},
        {"home, vt", "\033[1~", home()},
        {"home, rxvt", "\033[7~", home()},
        {"home, application mode", "\033OH", home()},
        {"end", "\033[F", end()},
        {"end, vt", "\033[4~", end()},
        {"end, rxvt", "\033[8~", end()},
        {"up and down move nothing", "\033[A\033[B", asked{}},
        {"a burst adds up", "\033[C\033[C\033[6~\033[D", steps(11)},
        {"space plays", " ", plays()},
        {"space twice: as it was", "  ", asked{}},
        {"plus and minus", "++-", speeds(1)},
        {"q quits", "q", quits()},
        {"x quits", "x", quits()},
        {"keys after q are not taken", "q\033[C", quits()},
        {"a jump", "/14:05\r", jumps("14:05")},
        {"a jump with Enter as line feed", "/2026-12-24 14:05\n", jumps("2026-12-24 14:05")},
        {"backspace in the prompt", "/14:0x\177" "5\r", jumps("14:05")},
        {"escape gives up the prompt", "/14:05\033", asked{}},
        {"arrows in the prompt do not move", "/1\033[C4:05\r", jumps("14:05")},
        {"a jump, then a step", "/10:00\r\033[C", jumps("10:00", 1)},
        {"bytes that are no key are passed over", "\001z\033[Cw", steps(1)},
    };
    for (const key_case &c : cases)
        EXPECT_EQ(ask(c.bytes), c.want) << c.name;
}

TEST(replay_keys, a_sequence_cut_between_two_reads_is_one_key)
{
    replay_keyboard kb;
    settings set;
    // The unfinished start asks for nothing yet and waits in kb; "6~" alone would not be page down
    // without it.
    EXPECT_EQ(ask("\033[", kb, set), asked{});
    EXPECT_EQ(ask("6~", kb, set), steps(10));
    // Here the cut falls inside the parameters. The final D makes it a left arrow, and the 5 for
    // the modifier does not change the step.
    EXPECT_EQ(ask("\033[1;", kb, set), asked{});
    EXPECT_EQ(ask("5D", kb, set), steps(-1));
    // Escape at the very end of a read is the Escape key: the prompt goes.
    EXPECT_EQ(ask("/12", kb, set), asked{});
    EXPECT_TRUE(kb.prompting);
    EXPECT_EQ(ask("\033", kb, set), asked{});
    EXPECT_FALSE(kb.prompting);
    // Were the prompt still open, its text would now be "12:00" and Enter would ask for a jump.
    EXPECT_EQ(ask(":00\r", kb, set), asked{}) << "typed after the prompt was given up";
}

TEST(replay_keys, the_prompt_holds_what_is_typed_up_to_its_room)
{
    replay_keyboard kb;
    settings set;
    // More bytes than the prompt has room for: the surplus is dropped, and the prompt stays open
    // with the first ones kept.
    ask("/" + std::string(100, '1'), kb, set);
    EXPECT_TRUE(kb.prompting);
    EXPECT_EQ(kb.prompt, std::string(replay_prompt_room, '1'));
    // Control bytes other than the editing ones are not typed in.
    ask(std::string("\b\b\t\001"), kb, set);
    // Each \b takes one character off the full prompt, hence the room less 2; the tab and \001 add
    // nothing.
    EXPECT_EQ(kb.prompt, std::string(replay_prompt_room - 2, '1'));
    // Panel keys typed in the prompt are text, not keys.
    ask("cm", kb, set);
    // Outside the prompt "c" would have set this to 1, as the next test shows. The two letters fit
    // because the backspaces freed exactly two places.
    EXPECT_EQ(set.show_smp, 0);
    EXPECT_EQ(kb.prompt.substr(kb.prompt.size() - 2), "cm");
}

TEST(replay_keys, live_panel_keys_change_the_settings_as_live)
{
    replay_keyboard kb;
    settings set;
    replay_request r;
    std::string keys = "cmdt0L8";
    // Panel switches are written straight into set, while what has to be acted on once, such as
    // the peak reset and the dot line, comes back in r.live.
    replay_keys(keys.data(), keys.size(), kb, set, r);
    EXPECT_EQ(set.show_smp, 1);
    EXPECT_EQ(set.show_memory, 1);
    EXPECT_EQ(set.show_disk, disk_show::graphs);
    EXPECT_EQ(set.show_top, 1);
    EXPECT_EQ(set.show_topmode, top_mode::perf);
    EXPECT_EQ(set.show_large, 1);
    EXPECT_TRUE(r.live.reset_peaks);
    EXPECT_EQ(r.live.dotline, 8);
    EXPECT_TRUE(r.live.clear);
    EXPECT_TRUE(r.changed);
    // Space, "+" and "-" are the replay's: the interval stays.
    set.seconds = 2;
    replay_request again;
    replay_keys(" +-", 3, kb, set, again);
    EXPECT_EQ(set.seconds, 2);
}

TEST(replay_keys, speed_doubles_and_halves_within_its_bounds)
{
    // Each step is a factor of two: 3 steps from 1 give 8, while 20 steps would pass the upper
    // bound and stop at 64. Powers of two are exact in a double, so plain equality is enough.
    EXPECT_EQ(replay_speed(1, 1), 2);
    EXPECT_EQ(replay_speed(1, -1), 0.5);
    EXPECT_EQ(replay_speed(1, 3), 8);
    EXPECT_EQ(replay_speed(1, 20), 64);
    EXPECT_EQ(replay_speed(1, -20), 0.25);
    EXPECT_EQ(replay_speed(64, 1), 64);
    EXPECT_EQ(replay_speed(0.25, -1), 0.25);
}

} // namespace
