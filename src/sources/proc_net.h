// Network interface counters from /proc/net/dev: one record per interface,
// every interface the file lists, in the file's order.
#pragma once

#include <cstdint>
#include <vector>

#include "sources/proc_cache.h"

namespace pelk {

// One interface, cumulative since it came up. Error counters are 64-bit:
// the kernel keeps them as unsigned long, which passes 2^32 on a busy link.
struct net_stat {
    char if_name[68] = "";       // the text before the last ':' of its line, NUL-terminated
    uint64_t if_ibytes = 0;      // bytes received
    uint64_t if_obytes = 0;      // bytes sent
    uint64_t if_ipackets = 0;
    uint64_t if_opackets = 0;
    uint64_t if_ierrs = 0;       // receive errors
    uint64_t if_oerrs = 0;       // send errors
    uint64_t if_idrop = 0;       // received packets dropped
    uint64_t if_ififo = 0;       // receive FIFO errors
    uint64_t if_iframe = 0;      // receive framing errors
    uint64_t if_odrop = 0;       // sent packets dropped
    uint64_t if_ofifo = 0;       // send FIFO errors
    uint64_t if_ocarrier = 0;    // carrier losses
    uint64_t if_ocolls = 0;      // collisions
};

// The counter columns a line must give: the 16 the kernel prints, less the
// last (sent compressed), which is not kept.
inline constexpr int net_values = 15;

// The first malformed line of a parse: how many values it gave, and its text.
struct net_fault {
    int lines = 0;               // malformed lines in this reading
    int values = 0;              // what the first of them gave (name included)
    char line[128] = "";
};

// Owns /proc/net/dev for the run (kept open, re-read whole each time).
struct net_reader {
    proc_file dev;
    bool fault_shown = false;    // the current malformed-line fault has been reported
};

// Sets up the reader's file under the root (not yet open). No I/O.
void net_reader_init(const sources &src, net_reader &rd);

// Parses the text of /proc/net/dev into ifnets, which is resized to the
// number of interfaces (its room only ever grows). A line with fewer counters
// than the kernel prints still counts as an interface, with 0 in the fields
// it lacks; a line without any text is skipped.
void parse_net_dev(const proc_file &dev, std::vector<net_stat> &ifnets, net_fault &fault);

// Re-reads /proc/net/dev under the root into ifnets. An open failure leaves
// no interfaces and is reported through the error path; the next call tries
// again. Returns false when the file could not be read.
bool proc_net(sources &src, net_reader &rd, std::vector<net_stat> &ifnets);

} // namespace pelk
