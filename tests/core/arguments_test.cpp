#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/arguments.h"

using namespace pelk;

// Numbers are read whole and in range: a text with anything after the
// number, a value past int or past a double's range, nan and inf are none.
TEST(arguments, numbers_are_read_whole_and_in_range)
{
    const struct {
        const char *text;
        std::optional<int> want;
    } wholes[] = {
        {"12", 12}, {"-3", -3}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt}, {"1x", std::nullopt},
        {"0x10", std::nullopt}, {"2.5", std::nullopt}, {"", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto &c : wholes)
        EXPECT_EQ(whole_number(c.text), c.want) << (c.text ? c.text : "null");

    const struct {
        const char *text;
        std::optional<double> want;
    } fractions[] = {
        {"2.5", 2.5}, {"-0.05", -0.05}, {"1e3", 1000.0}, {"7", 7.0},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e999", std::nullopt}, {"0.1%", std::nullopt},
        {"", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto &c : fractions)
        EXPECT_EQ(decimal_fraction(c.text), c.want) << (c.text ? c.text : "null");
}

// A relative path gets the current directory in front, unresolved; an
// absolute or empty one stays.
TEST(arguments, paths_are_made_absolute_from_here)
{
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(from_here("out.pelk"), here + "/out.pelk");
    EXPECT_EQ(from_here("../x/./y"), here + "/../x/./y");
    EXPECT_EQ(from_here("/tmp/../tmp/a"), "/tmp/../tmp/a");
    EXPECT_EQ(from_here(""), "");
}
