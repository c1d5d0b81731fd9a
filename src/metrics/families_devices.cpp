/*
 * Turns one reading into the samples labelled by device, mount point, NFS operation or process.
 * device_families calls one helper per kind of record, and each helper loops family by family
 * rather than record by record, because the text formats want the samples of one family in a
 * single group. Label text taken from the system goes through shown_text once, before the loops,
 * and is then reused for each family. Nothing is kept between calls: the helpers read the input
 * and hand their samples to add_sample.
 */
#include "metrics/families.h"

#include <string>

#include "core/text.h"
#include "sources/proc_nfs.h"
#include "views/jfs.h"

namespace pelk {

namespace {

// Counter names stand here without the ending _total: in OpenMetrics that ending belongs to the
// samples, not to the family.
constexpr family disk_reads{"pelk_disk_reads_completed", "Reads completed since boot", family_type::counter};
constexpr family disk_reads_merged{"pelk_disk_reads_merged", "Reads merged with a neighbour before they were issued",
                                   family_type::counter};
constexpr family disk_read_bytes{"pelk_disk_read_bytes", "Bytes read since boot", family_type::counter};
constexpr family disk_read_time{"pelk_disk_read_time_seconds", "Seconds spent on reads", family_type::counter};
constexpr family disk_writes{"pelk_disk_writes_completed", "Writes completed since boot", family_type::counter};
constexpr family disk_writes_merged{"pelk_disk_writes_merged",
                                    "Writes merged with a neighbour before they were issued", family_type::counter};
constexpr family disk_written_bytes{"pelk_disk_written_bytes", "Bytes written since boot", family_type::counter};
constexpr family disk_write_time{"pelk_disk_write_time_seconds", "Seconds spent on writes", family_type::counter};
constexpr family disk_io_time{"pelk_disk_io_time_seconds",
                              "Seconds the device was busy (its rate is the share of time busy)",
                              family_type::counter};
constexpr family disk_io_weighted{"pelk_disk_io_time_weighted_seconds",
                                  "Seconds spent on I/O times the requests in progress", family_type::counter};
constexpr family disk_io_now{"pelk_disk_io_now", "Requests in progress", family_type::gauge};

// Both directions share one family and are told apart by the direction label, so a query can sum
// or split them.
constexpr family net_bytes{"pelk_network_bytes", "Bytes received or sent since the interface came up",
                           family_type::counter};
constexpr family net_packets{"pelk_network_packets", "Packets received or sent", family_type::counter};
constexpr family net_errors{"pelk_network_errors", "Packets received or sent with errors", family_type::counter};
constexpr family net_drops{"pelk_network_drops", "Packets dropped", family_type::counter};
constexpr family net_fifo{"pelk_network_fifo_errors", "FIFO buffer errors", family_type::counter};
constexpr family net_frame{"pelk_network_frame_errors", "Packets received with framing errors",
                           family_type::counter};
constexpr family net_carrier{"pelk_network_carrier_losses", "Carrier losses while sending", family_type::counter};
constexpr family net_colls{"pelk_network_collisions", "Collisions while sending", family_type::counter};

constexpr family nfs_operations{"pelk_nfs_operations", "NFS calls made (client) or served (server) since boot",
                                family_type::counter};

constexpr family fs_up{"pelk_filesystem_up",
                       "1 when the filesystem answered the space query of this reading, 0 when it did not",
                       family_type::gauge};
constexpr family fs_size{"pelk_filesystem_size_bytes", "Size of the filesystem", family_type::gauge};
constexpr family fs_free{"pelk_filesystem_free_bytes", "Free space, the blocks kept for the superuser included",
                         family_type::gauge};
// Differs from the free figure by the superuser's reserve, so the two may not be swapped when
// judging whether ordinary programs can still write.
constexpr family fs_avail{"pelk_filesystem_avail_bytes", "Free space an unprivileged user may take",
                          family_type::gauge};

// One process gives two samples here, with mode "user" and mode "system"; their sum is its whole
// CPU time.
constexpr family proc_cpu_seconds{"pelk_process_cpu_seconds", "Seconds of CPU the process has used",
                                  family_type::counter};
constexpr family proc_resident{"pelk_process_resident_memory_bytes", "Memory of the process in RAM",
                               family_type::gauge};
constexpr family proc_majflt{"pelk_process_major_page_faults", "Page faults of the process that read from storage",
                             family_type::counter};

// Expects t.dk to hold at least t.disks records. Whole numbers and times have separate tables
// because the first stay exact 64-bit integers while the second become fractional seconds.
void disk_families(exposition &x, const disk_table &t)
{
    using member = uint64_t dsk_stat::*;
    // A figure emitted as an integer: the record's member times scale. A dk_rkb of 8 with scale
    // 1024 gives 8192 bytes.
    struct count {
        const family *fam;
        member m;
        uint64_t scale;
    };
    static constexpr count counts[] = {
        {&disk_reads, &dsk_stat::dk_reads, 1},          {&disk_reads_merged, &dsk_stat::dk_rmerge, 1},
        {&disk_read_bytes, &dsk_stat::dk_rkb, 1024},    {&disk_writes, &dsk_stat::dk_writes, 1},
        {&disk_writes_merged, &dsk_stat::dk_wmerge, 1}, {&disk_written_bytes, &dsk_stat::dk_wkb, 1024},
        {&disk_io_now, &dsk_stat::dk_inflight, 1},
    };
    // A figure emitted in seconds: the member divided by per_second. A dk_time of 250 at 100 units
    // per second gives 2.5.
    struct time {
        const family *fam;
        member m;
        double per_second;   // units of the counter in a second
    };
    static constexpr time times[] = {
        {&disk_read_time, &dsk_stat::dk_rmsec, 1000},
        {&disk_write_time, &dsk_stat::dk_wmsec, 1000},
        {&disk_io_time, &dsk_stat::dk_time, 100},   // the busy time is kept in 10 ms units
        {&disk_io_weighted, &dsk_stat::dk_11, 1000},
    };
    // Filled in the order of t.dk, so that names[i] belongs to record i in the loops below.
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(t.disks));
    for (int i = 0; i < t.disks; i++)
        names.push_back(shown_text(t.dk[static_cast<size_t>(i)].dk_name));
    for (const count &c : counts)
        for (int i = 0; i < t.disks; i++)
            add_sample(x, *c.fam, {{"device", names[static_cast<size_t>(i)]}},
                       t.dk[static_cast<size_t>(i)].*c.m * c.scale);
    for (const time &c : times)
        for (int i = 0; i < t.disks; i++)
            add_sample(x, *c.fam, {{"device", names[static_cast<size_t>(i)]}},
                       static_cast<double>(t.dk[static_cast<size_t>(i)].*c.m) / c.per_second);
}

// An interface with no traffic still gives its samples, with value 0; an empty list gives none at
// all.
void network_families(exposition &x, const std::vector<net_stat> &ifs)
{
    using member = uint64_t net_stat::*;
    struct pair {
        const family *fam;
        member in, out;
    };
    static constexpr pair pairs[] = {
        {&net_bytes, &net_stat::if_ibytes, &net_stat::if_obytes},
        {&net_packets, &net_stat::if_ipackets, &net_stat::if_opackets},
        {&net_errors, &net_stat::if_ierrs, &net_stat::if_oerrs},
        {&net_drops, &net_stat::if_idrop, &net_stat::if_odrop},
        {&net_fifo, &net_stat::if_ififo, &net_stat::if_ofifo},
    };
    // Figures the kernel keeps for one direction only: framing errors on receiving, carrier losses
    // and collisions on sending. They therefore carry no direction label.
    struct single {
        const family *fam;
        member m;
    };
    static constexpr single singles[] = {
        {&net_frame, &net_stat::if_iframe},
        {&net_carrier, &net_stat::if_ocarrier},
        {&net_colls, &net_stat::if_ocolls},
    };
    std::vector<std::string> names;
    names.reserve(ifs.size());
    for (const net_stat &n : ifs)
        names.push_back(shown_text(n.if_name));
    for (const pair &c : pairs)
        for (size_t i = 0; i < ifs.size(); i++) {
            add_sample(x, *c.fam, {{"device", names[i]}, {"direction", "receive"}}, ifs[i].*c.in);
            add_sample(x, *c.fam, {{"device", names[i]}, {"direction", "transmit"}}, ifs[i].*c.out);
        }
    for (const single &c : singles)
        for (size_t i = 0; i < ifs.size(); i++)
            add_sample(x, *c.fam, {{"device", names[i]}}, ifs[i].*c.m);
}

// Writes one side's calls for both protocol versions. Position i in a counter array must mean the
// same operation as position i in the matching name table, and v2 and v3 must hold at least
// nfs_v2_ops and nfs_v3_ops entries.
void nfs_half(exposition &x, const char *side, const uint64_t *v2, const uint64_t *v3)
{
    for (int i = 0; i < nfs_v2_ops; i++)
        add_sample(x, nfs_operations, {{"side", side}, {"version", "2"}, {"operation", nfs_v2_names[i]}}, v2[i]);
    for (int i = 0; i < nfs_v3_ops; i++)
        add_sample(x, nfs_operations, {{"side", side}, {"version", "3"}, {"operation", nfs_v3_names[i]}}, v3[i]);
}

void nfs_families(exposition &x, const nfs_stat &nfs)
{
    // A side whose flag is not set is left out, since zeros would claim that it was read and had
    // made no calls.
    if (nfs.client_ok)
        nfs_half(x, "client", nfs.v2c, nfs.v3c);
    if (nfs.server_ok)
        nfs_half(x, "server", nfs.v2s, nfs.v3s);
}

// The filesystems the capture records (mounted, not under /proc, /sys or
// /dev/pts). One that did not answer is said by its up gauge, without
// sizes: a size of 0 would read as a full filesystem.
void filesystem_families(exposition &x, const std::vector<jfs> &table, const std::vector<jfs_space> &space)
{
    // A row to show; space points into the caller's vector, which must stay unchanged while the
    // rows are in use.
    struct shown {
        std::string mountpoint, fstype;
        const jfs_space *space;
    };
    std::vector<shown> rows;
    // Entry i of the table and entry i of the answers describe the same mount. The shorter list
    // ends the loop, so a table entry without an answer slot is skipped.
    for (size_t i = 0; i < table.size() && i < space.size(); i++)
        if (jfs_recorded(table[i], space[i]))
            rows.push_back({shown_text(table[i].name), shown_text(table[i].type), &space[i]});
    auto answered = [](const jfs_space &s) { return s.status == jfs_status::answered; };
    // Each recorded filesystem gets this sample, answered or not, which lets an alert tell a
    // hanging mount from one that is gone.
    for (const shown &r : rows)
        add_sample(x, fs_up, {{"mountpoint", r.mountpoint}, {"fstype", r.fstype}},
                   uint64_t{answered(*r.space) ? 1u : 0u});
    using member = uint64_t jfs_space::*;
    const std::pair<const family *, member> sizes[] = {
        {&fs_size, &jfs_space::f_blocks}, {&fs_free, &jfs_space::f_bfree}, {&fs_avail, &jfs_space::f_bavail}};
    // Block counts are in units of f_frsize: 1000 blocks of 4096 bytes give 4096000 bytes.
    for (const auto &[fam, m] : sizes)
        for (const shown &r : rows)
            if (answered(*r.space))
                add_sample(x, *fam, {{"mountpoint", r.mountpoint}, {"fstype", r.fstype}},
                           (*r.space).*m * r.space->f_frsize);
}

void process_families(exposition &x, const procs_table &p, const std::vector<top_row> &top, long hz)
{
    // The numbers are read through rec when the samples are written, so p.rec must not be resized
    // before the last loop ends.
    struct shown {
        std::string pid, command;
        const procsinfo *rec;
    };
    std::vector<shown> rows;
    for (const top_row &r : top) {
        const procsinfo &rec = p.rec[static_cast<size_t>(r.index)];
        rows.push_back({std::to_string(rec.pi_pid), shown_text(rec.pi_comm), &rec});
    }
    // The kernel counts CPU time in ticks: 250 ticks at 100 per second are 2.5 seconds. The
    // fallback keeps a missing rate from dividing by zero.
    double ticks = static_cast<double>(hz > 0 ? hz : 100);
    for (const shown &r : rows) {
        add_sample(x, proc_cpu_seconds, {{"pid", r.pid}, {"command", r.command}, {"mode", "user"}},
                   static_cast<double>(r.rec->pi_utime) / ticks);
        add_sample(x, proc_cpu_seconds, {{"pid", r.pid}, {"command", r.command}, {"mode", "system"}},
                   static_cast<double>(r.rec->pi_stime) / ticks);
    }
    // Resident memory is counted in pages. With a page_kb of 4, a page is 4096 bytes and 300 pages
    // are 1228800 bytes; a size of 0 or less falls back to 4 KB.
    uint64_t page = static_cast<uint64_t>(p.page_kb > 0 ? p.page_kb : 4) * 1024;
    // A negative page count becomes 0 before the cast, which would otherwise turn it into an
    // enormous unsigned number.
    for (const shown &r : rows)
        add_sample(x, proc_resident, {{"pid", r.pid}, {"command", r.command}},
                   static_cast<uint64_t>(r.rec->pi_rss < 0 ? 0 : r.rec->pi_rss) * page);
    for (const shown &r : rows)
        add_sample(x, proc_majflt, {{"pid", r.pid}, {"command", r.command}}, r.rec->pi_majflt);
}

} // namespace

// The process families appear only when in.top is set; a null pointer means that no processes were
// asked for, while an empty list simply yields no samples.
void device_families(exposition &x, const metrics_input &in)
{
    disk_families(x, in.p.disk);
    network_families(x, in.p.ifnets);
    nfs_families(x, in.p.nfs);
    filesystem_families(x, in.filesystems, in.p.jfs);
    if (in.top)
        process_families(x, in.p.procs, *in.top, in.hz);
}

} // namespace pelk
