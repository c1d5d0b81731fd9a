/*
 * Checks two ways of making text fit for output: capture_text() puts a ? in place of characters
 * that would break a capture line, shown_text() writes control characters as visible escapes.
 * Accented letters pass through both unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

using namespace pelk;

// Both forms of capture_text(), returned string and caller's buffer, must agree. A comma becomes ?
// under field_rule::field but stays under last_field.
TEST(text, capture_text_keeps_fields_and_lines_whole)
{
    struct field_case {
        std::string in;
        field_rule rule;
        const char *out;
    } cases[] = {
        {"sda", field_rule::field, "sda"},
        {"a,b", field_rule::field, "a?b"},
        {"a,b", field_rule::last_field, "a,b"},
        {"ora\nCPU_ALL,T0001,99", field_rule::field, "ora?CPU_ALL?T0001?99"},
        {"e\x1b]2;PWN\a", field_rule::last_field, "e?]2;PWN?"},
        {"\t\x7f", field_rule::field, "??"},
        {"caf\xc3\xa9", field_rule::field, "caf\xc3\xa9"},
    };
    for (const field_case &c : cases) {
        EXPECT_EQ(capture_text(c.in, c.rule), c.out) << c.in;
        char buf[64];
        capture_text(c.in, buf, sizeof buf, c.rule);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // Four bytes hold three characters and the closing zero, so the text is cut after abc.
    char small[4];
    capture_text("abc,def", small, sizeof small);
    EXPECT_STREQ(small, "abc");
}

TEST(text, shown_text_lets_no_control_through)
{
    // The csi literal is split because \x9b would otherwise take the following 2 as another hex
    // digit.
    struct shown_case {
        std::string in;
        const char *out;
    } cases[] = {
        {"plain text", "plain text"},
        {"\x1b]2;PWNED\a\x1b[2J", "\\x1b]2;PWNED\\x07\\x1b[2J"},
        {"two\nlines\tand\r", "two\\nlines\\tand\\r"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J"},
        {"raw\x9b", "raw\\x9b"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"\x7f", "\\x7f"},
    };
    for (const shown_case &c : cases)
        EXPECT_EQ(shown_text(c.in), c.out) << c.out;
}
