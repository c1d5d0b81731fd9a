// The names of the databases and data sources an rrd export makes.
#include <gtest/gtest.h>

#include <regex>

#include "export/rrd_names.h"

namespace pelk {
namespace {

TEST(export_rrd_names, data_sources_fit_rrdtool_and_stay_apart)
{
    EXPECT_EQ(ds_names({"User%", "Sys%", "Busy", "CPUs"}), (std::vector<std::string>{"User", "Sys", "Busy", "CPUs"}));
    // Characters outside letters, digits and underscore become underscores inside a name and
    // vanish at its ends; a lone slash, which would leave nothing, gives root.
    EXPECT_EQ(ds_names({"/", "/boot", "/dev/shm", "lo-read-KB/s"}),
              (std::vector<std::string>{"root", "boot", "dev_shm", "lo_read_KB_s"}));
    // Cut to 19 characters, the first two names are the same, so the second gives up two more
    // letters for _2 and still fits.
    std::vector<std::string> longs = ds_names({"pgscan_kswapd_normal", "pgscan_kswapd_normality", "x", "x", ""});
    EXPECT_EQ(longs[0], "pgscan_kswapd_norma");
    EXPECT_EQ(longs[1], "pgscan_kswapd_nor_2");
    EXPECT_EQ(longs[2], "x");
    EXPECT_EQ(longs[3], "x_2");
    EXPECT_EQ(longs[4], "c5");
    for (const std::string &n : longs)
        EXPECT_TRUE(std::regex_match(n, std::regex("[A-Za-z0-9_]{1,19}"))) << n;

    // CPU sections count from one and their files from zero; NFSSVRV3 and DGSIZE do not simply
    // turn to lower case.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"CPU_ALL", "cpu.rrd"},   {"CPU01", "cpu00.rrd"},         {"CPU12", "cpu11.rrd"}, {"CPU100", "cpu99.rrd"}, {"CPU480", "cpu479.rrd"},
        {"MEM", "mem.rrd"},       {"NFSSVRV3", "nfsvriv3.rrd"},   {"DGSIZE", "dgbsize.rrd"},
        {"DISKBUSY", "diskbusy.rrd"}, {"HUGEPAGES", "hugepages.rrd"}, {"CPUTICKS_ALL", "cputicks_all.rrd"},
    };
    for (const auto &[section, file] : files)
        EXPECT_EQ(rrd_file_for(section), file);
}

} // namespace
} // namespace pelk
