/*
 * Checks how the interface counters of /proc/net/dev become net_stat records, at two levels. parse
 * hands a text straight to parse_net_dev, so a single line and its fault can be tried without a
 * file; read_root takes the full path of proc_init, net_reader_init and proc_net, in that order,
 * over a fixture directory. names and values flatten the records so that a whole table or record
 * compares in one expectation. The last two tests keep one reader and one vector across several
 * proc_net calls, because refilling the table and reporting a fault once show only from one
 * reading to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/proc_net.h"
#include "support/support.h"

using namespace pelk;
using namespace pelk::test;

namespace {

// Both title lines, each with its newline, so a test appends interface lines directly. Alone they
// must yield no interface.
const char *const heading =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed\n";

// Each call starts with a new net_fault, so its line count covers this text alone. Callers that
// don't pass fault_out drop the fault.
std::vector<net_stat> parse(const std::string &text, net_fault *fault_out = nullptr)
{
    proc_file f;
    proc_set_text(f, text.data(), text.size());
    std::vector<net_stat> ifnets;
    net_fault fault;
    parse_net_dev(f, ifnets, fault);
    if (fault_out)
        *fault_out = fault;
    return ifnets;
}

// EXPECT rather than ASSERT: a gtest ASSERT returns without a value and can't be used in a
// function that returns the records.
std::vector<net_stat> read_root(const std::string &root)
{
    sources src;
    proc_init(src, root);
    net_reader rd;
    net_reader_init(src, rd);
    std::vector<net_stat> ifnets;
    EXPECT_TRUE(proc_net(src, rd, ifnets)) << root;
    return ifnets;
}

std::vector<std::string> names(const std::vector<net_stat> &ifnets)
{
    std::vector<std::string> out;
    for (const net_stat &n : ifnets)
        out.emplace_back(n.if_name);
    return out;
}

// The fields in the record's order.
using net_values_t = std::vector<uint64_t>;
// This is not the column order of the file: receive and transmit alternate for bytes, packets and
// errors, and carrier comes before collisions. A line counting 1 to 16 gives 1, 9, 2, 10, 3, 11,
// 4, 5, 6, 12, 13, 15, 14; columns 7, 8 and 16 (both compressed counts and multicast) have no
// place here.
net_values_t values(const net_stat &n)
{
    return {n.if_ibytes, n.if_obytes, n.if_ipackets, n.if_opackets, n.if_ierrs, n.if_oerrs, n.if_idrop,
            n.if_ififo,  n.if_iframe, n.if_odrop,    n.if_ofifo,    n.if_ocarrier, n.if_ocolls};
}

} // namespace

// Files of every era: 2.4 with a 32-bit counter glued to the colon, 2.6
// with 64-bit ones glued, a container host (veth, docker, a name holding a
// colon, a non-ASCII name), and the column placement of a modern file.
TEST(proc_net, real_files_of_every_era)
{
    std::vector<net_stat> old = read_root(fixture_root("lkml-2.4.3-smp"));
    EXPECT_EQ(names(old), (std::vector<std::string>{"lo", "eth0", "eth1", "eth2"}));
    // 4167514917 still fits 32 unsigned bits but is past the signed limit of 2147483647.
    EXPECT_EQ(values(old[1]),
              (net_values_t{4167514917u, 400368427, 33635056, 39654789, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    std::vector<net_stat> glued = read_root(fixture_root("goprocinfo-b"));
    ASSERT_EQ(names(glued), (std::vector<std::string>{"lo", "eth0"}));
    EXPECT_EQ(glued[0].if_ibytes, 480134461u);
    EXPECT_EQ(glued[1].if_ibytes, 23443246382u);
    EXPECT_EQ(glued[1].if_obytes, 10900929232u);

    std::vector<net_stat> host = read_root(fixture_root("node_exporter-fixtures"));
    // The last name is written as two literals because a hex escape takes every hex digit that
    // follows: joined, the 0 would become part of \xa9.
    EXPECT_EQ(names(host), (std::vector<std::string>{"tun0", "veth4B09XN", "lo", "eth0", "lxcbr0", "wlan0",
                                                     "docker0", "ibr10:30", "flannel.1", "\xf0\x9f\x92\xa9" "0"}));
    EXPECT_EQ(host[3].if_ibytes, 68210035552u);
    EXPECT_EQ(host[3].if_ipackets, 520993275u);
    // The parentheses matter: net_values_t(13, 0) is thirteen zeros, while braces would make a
    // list of the two values 13 and 0.
    EXPECT_EQ(values(host[7]), net_values_t(13, 0));    // the alias: its counters are not shifted
    EXPECT_EQ(host[8].if_odrop, 64u);
    EXPECT_EQ(host[9].if_opackets, 304261u);

    // virbr0: 1000 100 0 0 0 10 0 80 | 20 0 0 0 0 50 0 0 (frame 10, multicast 80, colls 50)
    std::vector<net_stat> sys = read_root(fixture_root("sysstat-root1"));
    ASSERT_EQ(sys.size(), 6u);
    EXPECT_STREQ(sys[3].if_name, "virbr0");
    EXPECT_EQ(values(sys[3]), (net_values_t{1000, 20, 100, 0, 0, 0, 0, 0, 10, 0, 0, 0, 50}));
    EXPECT_EQ(sys[5].if_idrop, 848u);

    EXPECT_EQ(read_root(fixture_root("procfs-fixtures")).size(), 4u);
    EXPECT_EQ(read_root(fixture_root("pcp-bigsys-480cpu")).size(), 49u);
}

// The fault's values counts the items read before the line stopped, the name included: "eth1: 100
// 2 0 0" gives 1 + 4 = 5, and "g: 10 20 x" gives 3. Counters ahead of the stop are kept and the
// rest are 0. A negative number, or 18446744073709551616 (2^64, one more than uint64_t holds),
// stops the line instead of wrapping, so only the name counts. A name may hold a colon: "eth0:1:
// 5" is eth0:1 with 5, yet "eth0:1500 10" is eth0 with 1500.
TEST(proc_net, one_line_in_every_layout_and_its_faults)
{
    struct {
        const char *what;
        const char *line;
        const char *name;
        net_values_t want;
        int fault_values;   // 0: no fault
    } cases[] = {
        {"glued", "  eth0:1500 10 0 0 0 0 0 0 3000 20 0 0 0 0 0 0", "eth0",
         {1500, 3000, 10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"spaced", "    lo: 800 8 0 0 0 0 0 0 800 8 0 0 0 0 0 0", "lo", {800, 800, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"every column its own", "x: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "x",
         {1, 9, 2, 10, 3, 11, 4, 5, 6, 12, 13, 15, 14}, 0},
        {"colon in name", "eth0:1: 5 6 0 0 0 0 0 0 7 8 0 0 0 0 0 0", "eth0:1", {5, 7, 6, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"error counters beyond 32 bits", "e: 1 1 8589934592 0 0 0 0 0 1 1 4294967296 0 0 4294967297 0 0", "e",
         {1, 1, 1, 1, 8589934592u, 4294967296u, 0, 0, 0, 0, 0, 0, 4294967297u}, 0},
        {"short line", "  eth1: 100 2 0 0", "eth1", {100, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5},
        {"name only", "  bad:", "bad", net_values_t(13, 0), 1},
        {"garbage counter", "g: 10 20 x 30 0 0 0 0 40 50 0 0 0 0 0 0", "g", {10, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
        {"negative counter", "n: -10 20 0 0 0 0 0 0 1 1 0 0 0 0 0 0", "n", net_values_t(13, 0), 1},
        {"no colon", "eth9 1 2 0 0 0 0 0 0 3 4 0 0 0 0 0 0", "eth9", {1, 3, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"beyond 64 bits", "b: 18446744073709551616 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0", "b", net_values_t(13, 0), 1},
    };
    for (const auto &c : cases) {
        net_fault fault;
        std::vector<net_stat> ifnets = parse(std::string(heading) + c.line + "\n", &fault);
        // A faulty line must still give its one record; the ASSERT also guards the ifnets[0]
        // below.
        ASSERT_EQ(ifnets.size(), 1u) << c.what;
        EXPECT_STREQ(ifnets[0].if_name, c.name) << c.what;
        EXPECT_EQ(values(ifnets[0]), c.want) << c.what;
        EXPECT_EQ(fault.lines, c.fault_values ? 1 : 0) << c.what;
        if (c.fault_values) {
            EXPECT_EQ(fault.values, c.fault_values) << c.what;
        }
    }
}

TEST(proc_net, malformed_blank_and_long_lines_keep_their_neighbours)
{
    // A malformed line counts as an interface and never lends or borrows
    // values from its neighbours.
    std::vector<net_stat> mixed = parse(std::string(heading) +
                                        "  a: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n"
                                        "  b: 7\n"
                                        "  c: 3 3 0 0 0 0 0 0 3 3 0 0 0 0 0 0\n");
    ASSERT_EQ(names(mixed), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(mixed[1].if_ibytes, 7u);
    EXPECT_EQ(mixed[1].if_obytes, 0u);
    EXPECT_EQ(mixed[2].if_ibytes, 3u);

    EXPECT_TRUE(parse("").empty());
    EXPECT_TRUE(parse(heading).empty());
    EXPECT_TRUE(parse(std::string(heading) + "\n   \n").empty());   // blank lines are no interface
    // The last line without its newline still counts.
    EXPECT_EQ(names(parse(std::string(heading) + "  z: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0")),
              std::vector<std::string>{"z"});
    // A name longer than the record keeps its first 67 characters.
    std::string longname(100, 'n');
    // at(0) throws if no record came back, which ends the test before cut[0] is used. The byte
    // count of 1 shows that cutting the name does not shift the counters.
    std::vector<net_stat> cut = parse(std::string(heading) + longname + ": 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n");
    EXPECT_EQ(std::string(cut.at(0).if_name), longname.substr(0, 67));
    EXPECT_EQ(cut[0].if_ibytes, 1u);
}

// A container host: every interface is kept, and the table grows when more
// appear.
TEST(proc_net, three_hundred_interfaces)
{
    std::string text = heading;
    // Counters derive from i, so a misplaced record shows: veth299 has 299 * 1000 = 299000 bytes
    // in and 299 * 2000 = 598000 out.
    for (int i = 0; i < 300; i++)
        text += "veth" + std::to_string(i) + ": " + std::to_string(i * 1000) + " " + std::to_string(i) +
                " 0 0 0 0 0 0 " + std::to_string(i * 2000) + " 1 0 0 0 0 0 0\n";
    temp_dir root;
    write_file(root.file("proc/net/dev"), std::string(heading) + "  lo: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n");
    sources src;
    proc_init(src, root.path);
    net_reader rd;
    net_reader_init(src, rd);
    std::vector<net_stat> ifnets;
    ASSERT_TRUE(proc_net(src, rd, ifnets));
    EXPECT_EQ(ifnets.size(), 1u);
    // Same reader, same vector: the file must be read afresh and its records must replace the old
    // one, giving 300 and not 301.
    write_file(root.file("proc/net/dev"), text);
    ASSERT_TRUE(proc_net(src, rd, ifnets));
    ASSERT_EQ(ifnets.size(), 300u);
    EXPECT_STREQ(ifnets[299].if_name, "veth299");
    EXPECT_EQ(ifnets[299].if_ibytes, 299000u);
    EXPECT_EQ(ifnets[299].if_obytes, 598000u);
    EXPECT_EQ(ifnets[150].if_ipackets, 150u);
}

// A missing file: no interfaces, the message through the error path (not on
// standard error), and the next reading tries again. A malformed line is
// reported the same way, once.
TEST(proc_net, failures_go_through_the_error_path)
{
    temp_dir root;
    sources src;
    proc_init(src, root.path);
    net_reader rd;
    net_reader_init(src, rd);
    // Starts with three records so that the empty result below proves the failed reading cleared
    // them.
    std::vector<net_stat> ifnets(3);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(proc_net(src, rd, ifnets));
    EXPECT_TRUE(ifnets.empty());
    EXPECT_EQ(std::string(src.errorstr), "failed to open - " + root.path + "/proc/net/dev");

    write_file(root.file("proc/net/dev"), std::string(heading) + "  eth0: 12\n");
    // Blanks the previous message, so the next check sees only what the following reading reports.
    error(src, "");
    EXPECT_TRUE(proc_net(src, rd, ifnets));
    ASSERT_EQ(ifnets.size(), 1u);
    // The 2 items are the name and the 12; the line is quoted without its leading blanks.
    EXPECT_EQ(std::string(src.errorstr), "sscanf wanted 16 returned = 2 line=eth0: 12");
    error(src, "");
    EXPECT_TRUE(proc_net(src, rd, ifnets));
    EXPECT_EQ(std::string(src.errorstr), "");   // reported once while it lasts
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // With PELKERROR the line is shown on standard error, its control
    // characters escaped.
    write_file(root.file("proc/net/dev"), std::string(heading) + "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n");
    // A good reading between the two bad ones ends the first fault, so the next malformed line is
    // reported as a new one.
    EXPECT_TRUE(proc_net(src, rd, ifnets));   // clean again
    // Set only after the first capture was collected, which had to stay empty.
    src.error_on = 1;
    // Printed raw, these escape sequences would set a terminal's title and clear its screen; the
    // expected text spells each control byte out as four visible characters, such as \x1b.
    write_file(root.file("proc/net/dev"), std::string(heading) + "  e\x1b]2;x\x07\x1b[2J: 12\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(proc_net(src, rd, ifnets));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pelk: sscanf wanted 16 returned = 2 line=e\\x1b]2;x\\x07\\x1b[2J: 12\n");
}
