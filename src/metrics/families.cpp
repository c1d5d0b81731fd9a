/*
 * Maps one reading of the system to metric families. metrics_text frames the text, and the
 * functions it calls each skip their part when the matching flag in the input's ok says that
 * source was not read. Most single values come from tables that pair a family with a member
 * pointer, so a new figure is a new table row. Negative values in those tables count as missing
 * and leave the sample out, while zero is written. The samples of a family must follow each other,
 * which sets the order of the calls.
 */
#include "metrics/families.h"

#include <cmath>
#include <string>

#include "core/version.h"
#include "views/delta.h"

namespace pelk {

namespace {

// These objects have static storage because the exposition recognises a family by its address.
// Names leave out "_total" and "_info", which are added on writing.
constexpr family cpu_seconds{"pelk_cpu_seconds", "Seconds the CPU spent in each mode since boot", family_type::counter};
constexpr family cpus_online{"pelk_cpus_online", "CPUs online", family_type::gauge};
constexpr family context_switches{"pelk_context_switches", "Context switches since boot", family_type::counter};
constexpr family interrupts{"pelk_interrupts", "Interrupts serviced since boot", family_type::counter};
constexpr family forks{"pelk_forks", "Processes and threads created since boot", family_type::counter};
constexpr family boot_time{"pelk_boot_time_seconds", "When the machine booted, seconds since the epoch",
                           family_type::gauge};
constexpr family procs_running{"pelk_procs_running", "Processes ready to run (the run queue)", family_type::gauge};
constexpr family procs_blocked{"pelk_procs_blocked", "Processes blocked waiting for I/O", family_type::gauge};
constexpr family load1{"pelk_load1", "Load average over 1 minute", family_type::gauge};
constexpr family load5{"pelk_load5", "Load average over 5 minutes", family_type::gauge};
constexpr family load15{"pelk_load15", "Load average over 15 minutes", family_type::gauge};
constexpr family build{"pelk_build", "The pelk serving these figures", family_type::info};

// A size of /proc/meminfo: kilobytes there, bytes here (the huge-page
// counts are pages).
struct mem_family {
    family fam;
    // Which field of the reading holds the value, so that one loop serves the whole table.
    int64_t mem_stat::*member;
    // Multiplies the raw value: 2048 kB with 1024 is written as 2097152 bytes, while a count of
    // pages has 1.
    uint64_t scale;
};

constexpr mem_family mem_families[] = {
    {{"pelk_memory_total_bytes", "Usable memory", family_type::gauge}, &mem_stat::memtotal, 1024},
    {{"pelk_memory_free_bytes", "Memory not used at all", family_type::gauge}, &mem_stat::memfree, 1024},
    {{"pelk_memory_shared_bytes", "Shared memory", family_type::gauge}, &mem_stat::memshared, 1024},
    {{"pelk_memory_buffers_bytes", "Memory in block device buffers", family_type::gauge}, &mem_stat::buffers, 1024},
    {{"pelk_memory_cached_bytes", "Memory in the page cache", family_type::gauge}, &mem_stat::cached, 1024},
    {{"pelk_memory_swap_cached_bytes", "Memory that also has a copy in swap", family_type::gauge},
     &mem_stat::swapcached, 1024},
    {{"pelk_memory_active_bytes", "Memory used recently", family_type::gauge}, &mem_stat::active, 1024},
    {{"pelk_memory_inactive_bytes", "Memory not used recently", family_type::gauge}, &mem_stat::inactive, 1024},
    {{"pelk_memory_high_total_bytes", "High memory (32-bit kernels)", family_type::gauge}, &mem_stat::hightotal,
     1024},
    {{"pelk_memory_high_free_bytes", "Free high memory", family_type::gauge}, &mem_stat::highfree, 1024},
    {{"pelk_memory_low_total_bytes", "Low memory (32-bit kernels)", family_type::gauge}, &mem_stat::lowtotal, 1024},
    {{"pelk_memory_low_free_bytes", "Free low memory", family_type::gauge}, &mem_stat::lowfree, 1024},
    {{"pelk_memory_dirty_bytes", "Memory waiting to be written back", family_type::gauge}, &mem_stat::dirty, 1024},
    {{"pelk_memory_writeback_bytes", "Memory being written back", family_type::gauge}, &mem_stat::writeback, 1024},
    {{"pelk_memory_mapped_bytes", "Memory mapped into processes", family_type::gauge}, &mem_stat::mapped, 1024},
    {{"pelk_memory_slab_bytes", "Memory of the kernel's slab caches", family_type::gauge}, &mem_stat::slab, 1024},
    {{"pelk_memory_committed_bytes", "Memory promised to processes", family_type::gauge},
     &mem_stat::committed_as, 1024},
    {{"pelk_memory_page_tables_bytes", "Memory of page tables", family_type::gauge}, &mem_stat::pagetables, 1024},
    {{"pelk_swap_total_bytes", "Swap space", family_type::gauge}, &mem_stat::swaptotal, 1024},
    {{"pelk_swap_free_bytes", "Swap space free", family_type::gauge}, &mem_stat::swapfree, 1024},
    {{"pelk_hugepages_configured", "Huge pages set aside", family_type::gauge}, &mem_stat::hugetotal, 1},
    {{"pelk_hugepages_free", "Huge pages free", family_type::gauge}, &mem_stat::hugefree, 1},
    {{"pelk_hugepage_size_bytes", "Size of one huge page", family_type::gauge}, &mem_stat::hugesize, 1024},
};

// The paging families, one per field of /proc/vmstat that pelk reads: an
// event counter as a counter, a level as a gauge of pages.
struct vm_family {
    // Owns the characters that fam.name points to, as help does for fam.help; a family holds bare
    // pointers.
    std::string name;
    std::string help;
    family fam;
};

// Looks up a worded help by the field's name, comparing contents. Null means that the caller makes
// up a general one.
const char *vm_help(const char *name)
{
    struct known {
        const char *name, *help;
    };
    static constexpr known helps[] = {
        {"pgpgin", "Kilobytes paged in from storage since boot"},
        {"pgpgout", "Kilobytes paged out to storage since boot"},
        {"pswpin", "Pages swapped in since boot"},
        {"pswpout", "Pages swapped out since boot"},
        {"pgfault", "Page faults since boot"},
        {"pgmajfault", "Major page faults (that read from storage) since boot"},
        {"pgfree", "Pages freed since boot"},
    };
    for (const known &k : helps)
        if (std::string_view(k.name) == name)
            return k.help;
    return nullptr;
}

// The table is built on the first call and then stays unchanged, so the addresses of its families
// hold from one scrape to the next. Entry i belongs to vm_fields[i], which the code that writes
// the samples relies on.
const std::vector<vm_family> &vm_families()
{
    static const std::vector<vm_family> families = [] {
        std::vector<vm_family> out;
        out.reserve(std::size(vm_fields));
        for (const vm_field &f : vm_fields) {
            vm_family v;
            // An event field "pgfault" becomes "pelk_vm_pgfault", and its samples gain "_total"
            // later; a level gets "_pages" here.
            v.name = std::string("pelk_vm_") + f.name + (f.event ? "" : "_pages");
            const char *known = vm_help(f.name);
            v.help = known ? known
                           : std::string(f.event ? "Events counted as " : "Pages counted as ") + f.name +
                                 " in /proc/vmstat" + (f.event ? " since boot" : "");
            out.push_back(std::move(v));
        }
        // The pointers are taken in a second pass, once the strings are in their final place. A
        // short string keeps its characters inside the object, so moving it into the vector would
        // leave an earlier pointer behind. Returning the vector does not move its elements.
        for (size_t i = 0; i < out.size(); i++)
            out[i].fam = family{out[i].name.c_str(), out[i].help.c_str(),
                                vm_fields[i].event ? family_type::counter : family_type::gauge};
        return out;
    }();
    return families;
}

double seconds_of(int64_t ticks, long hz)
{
    // 250 ticks at 100 per second are 2.5 seconds. Negative ticks count as 0, and a rate that is
    // not positive is replaced by 100, which also avoids a division by zero.
    return static_cast<double>(ticks < 0 ? 0 : ticks) / static_cast<double>(hz > 0 ? hz : 100);
}

void cpu_families(exposition &x, const metrics_input &in)
{
    if (!in.ok.stat)
        return;
    uint64_t online = 0;
    // The two vectors run in parallel; the shorter one sets the end.
    for (size_t i = 0; i < in.p.cpuN.size() && i < in.cpu_ids.size(); i++) {
        const cpu_stat &c = in.p.cpuN[i];
        // An offline CPU gets no samples and is left out of the count.
        if (!c.online)
            continue;
        online++;
        // The label is the CPU's id from cpu_ids, which need not equal its index. The string has
        // to live through the loop below, as the labels only view it.
        std::string cpu = std::to_string(in.cpu_ids[i]);
        // The kernel's user time holds its nice time; here they are apart,
        // so that the modes add up to the CPU's whole time.
        const std::pair<const char *, int64_t> modes[] = {
            {"user", c.user - std::min(c.user, c.nice)}, {"nice", c.nice}, {"system", c.sys},
            {"iowait", c.wait}, {"irq", c.irq}, {"softirq", c.softirq}, {"steal", c.steal}, {"idle", c.idle},
        };
        // With user 500 and nice 40 at 100 ticks a second, user is written as 4.6 and nice as 0.4.
        // Should nice exceed user, the min above makes user 0 and not negative.
        for (const auto &[mode, ticks] : modes)
            add_sample(x, cpu_seconds, {{"cpu", cpu}, {"mode", mode}}, seconds_of(ticks, in.hz));
    }
    // Written after the loop, as a sample of this family between the others would split the CPU
    // seconds.
    add_sample(x, cpus_online, {}, online);
}

void kernel_families(exposition &x, const metrics_input &in)
{
    const cpu_stat &t = in.p.cpu_total;
    if (in.ok.stat) {
        const std::pair<const family *, int64_t> counts[] = {
            {&context_switches, t.ctxt}, {&interrupts, t.intr}, {&forks, t.procs},
            {&boot_time, t.btime},       {&procs_running, t.running}, {&procs_blocked, t.blocked},
        };
        // The test comes before the cast, which would turn -1 into a huge unsigned number.
        for (const auto &[fam, v] : counts)
            if (v >= 0)
                add_sample(x, *fam, {}, static_cast<uint64_t>(v));
    }
    if (in.ok.kernel) {
        // The kernel prints two decimals; a float holds them inexactly.
        auto two_places = [](float v) { return std::round(static_cast<double>(v) * 100.0) / 100.0; };
        // A load of 0.07 widens from float to about 0.0700000003; times 100 and rounded it is 7,
        // and 7 / 100 prints as 0.07.
        add_sample(x, load1, {}, two_places(t.mins1));
        add_sample(x, load5, {}, two_places(t.mins5));
        add_sample(x, load15, {}, two_places(t.mins15));
    }
}

void memory_families(exposition &x, const metrics_input &in)
{
    if (!in.ok.mem)
        return;
    for (const mem_family &m : mem_families) {
        // Zero passes the test below, so a machine without swap still reports a size of 0.
        int64_t v = in.p.mem.*m.member;
        if (v >= 0)
            add_sample(x, m.fam, {}, static_cast<uint64_t>(v) * m.scale);
    }
}

void vm_families(exposition &x, const metrics_input &in)
{
    if (!in.ok.vm)
        return;
    const std::vector<vm_family> &families = vm_families();
    for (size_t i = 0; i < families.size(); i++) {
        // The same index picks the field and its family, as both tables are in the order of
        // vm_fields.
        int64_t v = in.p.vm.*vm_fields[i].member;
        if (v >= 0)
            add_sample(x, families[i].fam, {}, static_cast<uint64_t>(v));
    }
}

} // namespace

void system_families(exposition &x, const metrics_input &in)
{
    cpu_families(x, in);
    kernel_families(x, in);
    memory_families(x, in);
    vm_families(x, in);
}

void metrics_text(exposition &x, const metrics_input &in, metrics_format f)
{
    begin_exposition(x, f);
    // The value is a constant 1; the label carries the information. The uint64_t is needed,
    // because a plain int would fit both overloads of add_sample equally well and not compile.
    add_sample(x, build, {{"version", version}}, uint64_t{1});
    system_families(x, in);
    device_families(x, in);
    // Needed even after the last sample, as it removes that family's repeats and writes the
    // OpenMetrics end mark.
    end_exposition(x);
}

} // namespace pelk
