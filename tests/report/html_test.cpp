// The escaping rules of the page: HTML text and attribute values, and the
// JSON of the charts' data.
#include <gtest/gtest.h>

#include <limits>

#include "report/html.h"

using namespace pelk::report;

// Pins the exact text written for HTML and for the JSON of the charts. Attribute values from
// open_tag are expected to carry the same escapes as html_escape gives, both kinds of quote
// included. Control characters differ: html_escape turns a newline into U+FFFD, while json_string
// keeps it as an escape.
TEST(report_html, text_and_attribute_values_escape_every_markup_character)
{
    struct escape_case {
        // Not const char *, because one row holds a NUL byte, which would end a C string.
        std::string in, out;
    } cases[] = {
        {"a & b", "a &amp; b"},
        {"<script>", "&lt;script&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it&#39;s"},
        {"tab\there", "tab\there"},
        {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
        {"line\nend", "line\xEF\xBF\xBD" "end"},
        {"ünïcode – €", "ünïcode – €"},
    };
    for (const escape_case &c : cases)
        EXPECT_EQ(html_escape(c.in), c.out) << c.in;
    EXPECT_EQ(open_tag("a", {{"href", "#x\"y"}, {"title", "<'&'>"}}),
              "<a href=\"#x&quot;y\" title=\"&lt;&#39;&amp;&#39;&gt;\">");
    EXPECT_EQ(open_tag("main", {}), "<main>");
}

TEST(report_html, json_strings_stay_inside_the_script_element_and_numbers_stay_short)
{
    EXPECT_EQ(json_string("a\"b\\c\x01"), "\"a\\\"b\\\\c\\u0001\"");
    // With no raw < in the string, nothing in it can close the script element, so the slash may
    // stay.
    EXPECT_EQ(json_string("</script><!--&"), "\"\\u003c/script\\u003e\\u003c!--\\u0026\"");
    EXPECT_EQ(json_string("tab\tline\n"), "\"tab\\tline\\n\"");

    // JSON has no NaN or infinity, so null stands for both.
    EXPECT_EQ(json_number(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(json_number(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(json_number(12.5), "12.5");
    EXPECT_EQ(json_number(-0.0), "0");
    // Rounding to two decimals gives a negative zero here; its sign must not reach the text.
    EXPECT_EQ(json_number(-0.001), "0");
    EXPECT_EQ(json_number(2685938), "2685938");
    EXPECT_EQ(json_number(0.126), "0.13");
    EXPECT_EQ(json_number(-1e300), "-1e+300");   // a damaged file's number stays short
}
