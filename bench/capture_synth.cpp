/*
 * Builds a whole capture as one string: the run's settings and headings first, then a block of
 * lines per snapshot. Local clocks are worked out once before the snapshot loop; each is then
 * split back into date and time of day for its time line and for the planted events. The figures
 * follow a load curve over the run, with noise from one seeded generator, so an added, removed or
 * moved draw changes the random figures that follow it. Values carry no names of their own: each
 * data row must keep the column order of its heading, which is written elsewhere in the function.
 */
#include "capture_synth.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace pelk::synth {

namespace {

// Indexed from 0, so users pass the month less one; the month has to be 1 to 12.
const char *months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Declared apart from its definition because GCC takes the format attribute in this position only
// on a declaration. It lets the compiler check the arguments against the format.
void add(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string &out, const char *fmt, ...)
{
    // One call adds at most 1023 characters. vsnprintf returns the length the full text would have
    // had, so a result of 1500 is cut back to the 1023 that are in the buffer, and a negative
    // result adds nothing. Lines that grow with the shape are therefore put together from many
    // small calls.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0)
        out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// Days from 1970-01-01 to a Gregorian date, with years counted from March so that the leap day
// comes last. 2024-03-05 has era 5, year of era 24 and day of year 4, so doe is 8770 and the
// result 5 * 146097 + 8770 - 719468 = 19787.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // Division truncates towards zero; taking 399 off a negative year first makes it round down,
    // which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 0 for March,
    // 31 for April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of days_from_civil, through the same 400-year eras and March-based years: 19787
// gives era 5, doe 8770, yoe 24 and doy 4, which is 2024-03-05.
void civil_from_days(int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters only on the final day
    // of an era, 146096, where the quotient would otherwise be 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe) + int(era * 400) + (m <= 2);
}

// A linear congruential generator; the unsigned state wraps at 32 bits by design. The lowest 8
// bits, the least random ones, are dropped, and dividing the other 24 by 2^24 gives a value from 0
// up to but not including 1.
struct rng {
    uint32_t s;
    double next()   // 0..1
    {
        s = s * 1664525u + 1013904223u;
        return double(s >> 8) / double(1u << 24);
    }
};

// Letters as in spreadsheet columns, last letter first. The - 1 is there because no letter stands
// for zero: 25 gives sdz, 26 gives sdaa and 100 gives sdcw.
std::string disk_name(int i)
{
    std::string s;
    int n = i;
    do {
        s.insert(s.begin(), char('a' + n % 26));
        n = n / 26 - 1;
    } while (n >= 0);
    return "sd" + s;
}

// The local clock of each snapshot as seconds counted as if UTC: a
// snapshot an interval after the one before it, on the zone's clock when
// one is named (TZ is set for the while and put back).
std::vector<int64_t> local_clocks(const synth_shape &sh, int64_t start)
{
    std::vector<int64_t> out;
    if (sh.zone.empty()) {
        // The first snapshot lies one interval after the start, not on it: a midnight start with
        // 300 s gives 00:05 first, and snapshot 288 falls on the next midnight.
        for (int s = 1; s <= sh.snapshots; ++s)
            out.push_back(start + int64_t(s) * sh.interval);
        return out;
    }
    const char *old = getenv("TZ");
    // Copied because setenv may invalidate the string getenv returned. Afterwards old serves only
    // to tell an unset TZ from an empty one.
    std::string saved = old ? old : "";
    setenv("TZ", sh.zone.c_str(), 1);
    tzset();
    std::tm tm{};
    tm.tm_year = sh.year - 1900, tm.tm_mon = sh.month - 1, tm.tm_mday = sh.day;
    // A tm_isdst of -1 leaves it to mktime to find out whether summer time applies at the start.
    tm.tm_hour = sh.hour, tm.tm_min = sh.minute, tm.tm_sec = sh.second, tm.tm_isdst = -1;
    const time_t epoch = mktime(&tm);
    // Steps in real seconds and converts each moment by itself, so the local clock jumps or
    // repeats an hour where the zone does. When summer time ends, a value can be smaller than the
    // one before it.
    for (int s = 1; s <= sh.snapshots; ++s) {
        time_t e = epoch + time_t(s) * sh.interval;
        std::tm l{};
        localtime_r(&e, &l);
        out.push_back(days_from_civil(l.tm_year + 1900, unsigned(l.tm_mon + 1), unsigned(l.tm_mday)) * 86400 +
                      l.tm_hour * 3600 + l.tm_min * 60 + l.tm_sec);
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library take up the restored zone; the changed variable alone need not reach all
    // the time functions.
    tzset();
    return out;
}

// The suffix of a disk section's name: none for the first line of disks, then 1, 2 and so on. 300
// disks at 150 per line give DISKBUSY and DISKBUSY1.
std::string dskgrp(int block)
{
    return block == 0 ? "" : std::to_string(block);
}

} // namespace

// Expects a month of 1 to 12, at least one CPU, and a positive disks_per_line when there are
// disks. Turning planted on takes no extra draws, so the other figures stay as they are without
// it; nfs does draw, and so shifts what follows.
std::string synth_capture(const synth_shape &sh)
{
    std::string out;
    // An estimate that spares regrowing the string, not a limit. The default shape gives 288 *
    // (2560 + 6000 + 2000) + 65536, about 3.1 MB. The product is formed in size_t so that long
    // runs do not overflow int.
    out.reserve(size_t(sh.snapshots) * size_t(sh.cpus * 40 + sh.disks * 40 + 2000) + 65536);
    rng r{sh.seed};
    const std::string &run = sh.host;

    add(out, "AAA,progname,pelk\n");
    add(out, "AAA,command,pelk -f -t -N -s %d -c %d \n", sh.interval, sh.snapshots);
    add(out, "AAA,version,12a\n");
    add(out, "AAA,disks_per_line,%d\n", sh.disks_per_line);
    add(out, "AAA,max_disks,256,set by -d option\n");
    add(out, "AAA,disks,%d,\n", sh.disks);
    add(out, "AAA,host,%s\n", sh.host.c_str());
    add(out, "AAA,user,tester\n");
    add(out, "AAA,OS,Linux,6.1.0-synth,#1 SMP PREEMPT_DYNAMIC,x86_64\n");
    add(out, "AAA,runname,%s\n", run.c_str());
    add(out, "AAA,time,%02d:%02d.%02d\n", sh.hour, sh.minute, sh.second);
    add(out, "AAA,date,%02d-%3s-%02d\n", sh.day, months[sh.month - 1], sh.year);
    add(out, "AAA,interval,%d\n", sh.interval);
    add(out, "AAA,snapshots,%d\n", sh.snapshots);
    add(out, "AAA,cpus,%d,%d\n", sh.cpus, sh.cpus);
    add(out, "AAA,proc_stat_variables,8\n");
    add(out, "AAA,note0, Warning - use the UNIX sort command to order this file before loading into a spreadsheet\n");
    add(out, "AAA,note1, The First Column is simply to get the output sorted in the right order\n");
    add(out, "AAA,note2, The T0001-T9999 column is a snapshot number. To work out the actual time; see the ZZZ "
             "section at the end\n");
    for (int c = 1; c <= sh.cpus; ++c)
        add(out, "CPU%02d,CPU %d %s,User%%,Sys%%,Wait%%,Idle%%\n", c, c, run.c_str());
    add(out, "CPU_ALL,CPU Total %s,User%%,Sys%%,Wait%%,Idle%%,Busy,CPUs\n", run.c_str());
    add(out, "MEM,Memory MB %s,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,swapfree,memshared,"
             "cached,active,bigfree,buffers,swapcached,inactive\n",
        run.c_str());
    add(out, "PROC,Processes %s,Runnable,Swap-in,pswitch,syscall,read,write,fork,exec,sem,msg\n", run.c_str());
    // Loopback comes first, then eth0 upwards. Both network sections list the reads of all
    // interfaces and then the writes of all, and the data rows below follow that order.
    std::vector<std::string> ifs;
    for (int i = 0; i < sh.interfaces; ++i)
        ifs.push_back(i == 0 ? "lo" : "eth" + std::to_string(i - 1));
    add(out, "NET,Network I/O %s,", run.c_str());
    for (auto &i : ifs)
        add(out, "%-2s-read-KB/s,", i.c_str());
    for (auto &i : ifs)
        add(out, "%-2s-write-KB/s,", i.c_str());
    add(out, "\n");
    add(out, "NETPACKET,Network Packets %s,", run.c_str());
    for (auto &i : ifs)
        add(out, "%-2s-read/s,", i.c_str());
    for (auto &i : ifs)
        add(out, "%-2s-write/s,", i.c_str());
    // The row order here is what k stands for in the snapshot loop: busy, read, write, transfers,
    // block size. The titles are themselves printf formats, hence the doubled percent sign.
    const char *disk_titles[5][2] = {{"DISKBUSY", "Disk %%Busy %s"},
                                     {"DISKREAD", "Disk Read KB/s %s"},
                                     {"DISKWRITE", "Disk Write KB/s %s"},
                                     {"DISKXFER", "Disk transfers per second %s"},
                                     {"DISKBSIZE", "Disk Block Size %s"}};
    for (auto &t : disk_titles)
        for (int i = 0; i < sh.disks; ++i) {
            if (i % sh.disks_per_line == 0) {
                // The newline comes first because the line before is still open: the NETPACKET
                // heading at the first disk, a disk heading after that. The add after the loops
                // closes the last one.
                add(out, "\n%s%s,", t[0], dskgrp(i / sh.disks_per_line).c_str());
                char title[256];
                snprintf(title, sizeof title, t[1], run.c_str());
                // Appended as it is, since the title is already formatted and its percent sign
                // must not be read as a format again.
                out += title;
            }
            add(out, ",%s", disk_name(i).c_str());
        }
    add(out, "\n");
    std::vector<std::string> fss = {"/", "/boot", "/home", "/var", "/srv", "/dev/shm", "/data", "/opt"};
    // Extends the list when more are wanted, and the resize then cuts it when fewer are: 6 keeps
    // the names up to /dev/shm, 10 adds /mnt/vol8 and /mnt/vol9.
    while (int(fss.size()) < sh.filesystems)
        fss.push_back("/mnt/vol" + std::to_string(fss.size()));
    fss.resize(size_t(sh.filesystems));
    add(out, "JFSFILE,JFS Filespace %%Used %s", sh.host.c_str());
    for (auto &f : fss)
        add(out, ",%s", f.c_str());
    add(out, "\n");
    add(out, "TOP,%%CPU Utilisation\n");
    add(out, "TOP,+PID,Time,%%CPU,%%Usr,%%Sys,Size,ResSet,ResText,ResData,ShdLib,MajorFault,MinorFault,Command\n");
    // Disks are dealt out in turn: with 3 groups, group0 gets sda, sdd, sdg and so on. The check
    // inside the loop avoids a modulo by zero when there are no groups.
    std::vector<std::vector<int>> groups(size_t(sh.groups));
    for (int i = 0; i < sh.disks; ++i)
        if (sh.groups)
            groups[size_t(i % sh.groups)].push_back(i);
    if (sh.groups) {
        int n = 0;
        add(out, "BBBG,%03d,User Defined Disk Groups Name,Disks\n", n++);
        for (int g = 0; g < sh.groups; ++g) {
            add(out, "BBBG,%03d,group%d", n++, g);
            for (int i : groups[size_t(g)])
                add(out, ",%s", disk_name(i).c_str());
            add(out, "\n");
        }
        // Size comes before transfers here, unlike in the disk sections; the dg list in the
        // snapshot loop has to keep this same order.
        const char *dg[5] = {"DGBUSY,Disk Group Busy %s", "DGREAD,Disk Group Read KB/s %s",
                             "DGWRITE,Disk Group Write KB/s %s", "DGSIZE,Disk Group Block Size KB %s",
                             "DGXFER,Disk Group Transfers/s %s"};
        for (const char *h : dg) {
            char title[256];
            snprintf(title, sizeof title, h, sh.host.c_str());
            out += title;
            for (int g = 0; g < sh.groups; ++g)
                add(out, ",group%d", g);
            add(out, "\n");
        }
    }
    // One counter runs through all BBBP lines, whichever file they quote, so the numbers go up
    // without a gap.
    int bbbp = 0;
    add(out, "BBBP,%03d,/etc/release\n", bbbp++);
    add(out, "BBBP,%03d,/etc/release,\"PRETTY_NAME=\"Synthetic Linux 12\"\"\n", bbbp++);
    add(out, "BBBP,%03d,/proc/cpuinfo\n", bbbp++);
    for (int c = 0; c < sh.cpus && c < 4; ++c)
        add(out, "BBBP,%03d,/proc/cpuinfo,\"processor\t: %d\"\n", bbbp++, c);
    add(out, "BBBP,%03d,/proc/version\n", bbbp++);
    add(out, "BBBP,%03d,/proc/version,\"Linux version 6.1.0-synth (gcc 12) #1 SMP <b>PREEMPT</b>\"\n", bbbp++);

    const int64_t start = days_from_civil(sh.year, unsigned(sh.month), unsigned(sh.day)) * 86400 + sh.hour * 3600 +
                          sh.minute * 60 + sh.second;
    const double pi = 3.14159265358979;
    const std::vector<int64_t> clocks = local_clocks(sh, start);
    std::vector<int> seen_args;
    for (int s = 1; s <= sh.snapshots; ++s) {
        char tag[16];
        snprintf(tag, sizeof tag, "T%04d", s);
        int64_t t = clocks[size_t(s - 1)];
        int y, mo, d;
        // Plain division and remainder split the clock into day and second of day because it is
        // not negative from 1970 on.
        civil_from_days(t / 86400, y, mo, d);
        int64_t sod = t % 86400;
        add(out, "ZZZZ,%s,%02d:%02d:%02d,%02d-%s-%4d\n", tag, int(sod / 3600), int(sod / 60 % 60), int(sod % 60), d,
            months[mo - 1], y);
        // The swing follows the snapshot number, not the clock. Load goes from 0.35 up to 0.65 a
        // quarter of the way through and down to 0.05 at three quarters, snapshots 72 and 216 of
        // 288.
        double phase = double(s) / sh.snapshots;
        double load = 0.35 + 0.3 * std::sin(phase * 2 * pi);   // a day's swing
        // Integer arithmetic: snapshot 192 of 288. A run of a single snapshot gets 0 and so has no
        // burst.
        bool peak = s == sh.snapshots * 2 / 3;                 // one short burst
        // The planted events, by the local clock.
        auto within = [&](int from_min, int to_min) {
            // The start counts and the end does not: 13:00 to 14:00 at 5-minute steps covers the
            // 12 snapshots from 13:00 to 13:55.
            return sh.planted && sod >= from_min * 60 && sod < to_min * 60;
        };
        const bool batch = within(13 * 60, 14 * 60), backup = within(2 * 60, 3 * 60 + 30),
                   writer = within(14 * 60 + 20, 14 * 60 + 40), unread = sh.planted && s == 10;
        double tu = 0, ts = 0, tw = 0;
        for (int c = 1; c <= sh.cpus; ++c) {
            // The factor from c gives each CPU a fixed share of the load, 0.4 to 1.0, so some stay
            // busier than others throughout; the last factor adds up to 20 % noise either way.
            double u = 100 * load * (0.4 + 0.6 * double((c * 37) % 11) / 10) * (0.8 + 0.4 * r.next());
            if (peak && c % 4 == 1)
                u = 97;
            if (u > 97)
                u = 97;
            // System time is taken from what user time leaves, and wait from what both leave, so
            // the idle figure cannot go below zero. Both draws happen before the batch job
            // overrides them, which keeps the generator in step.
            double sy = (100 - u) * 0.08 * r.next(), w = (100 - u - sy) * 0.05 * r.next();
            if (batch)
                u = 88, sy = 5, w = 0;
            tu += u, ts += sy, tw += w;
            add(out, "CPU%02d,%s,%.1f,%.1f,%.1f,%.1f\n", c, tag, u, sy, w, 100 - u - sy - w);
        }
        tu /= sh.cpus, ts /= sh.cpus, tw /= sh.cpus;
        if (unread)   // the recorder's figures of an interval it could not read
            add(out, "CPU_ALL,%s,-1.0,-1.0,-1.0,-1.0,,%d\n", tag, sh.cpus);
        else
            add(out, "CPU_ALL,%s,%.1f,%.1f,%.1f,%.1f,,%d\n", tag, tu, ts, tw, 100 - tu - ts - tw, sh.cpus);
        // A percentage times the seconds of the interval gives ticks at 100 a second: 30 % over
        // 300 s is 9000. These are averages per CPU, as in CPU_ALL. The heading goes out in the
        // first snapshot, directly before its first row.
        if (sh.ticks) {
            if (s == 1)
                add(out, "CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n");
            add(out, "CPUTICKS_ALL,%s,%ld,%ld,%ld,%ld,0,1,2,0\n", tag, long(tu * sh.interval), long(ts * sh.interval),
                long(tw * sh.interval), long((100 - tu - ts - tw) * sh.interval));
        }
        // Free memory falls as load rises: at load 0.65 it lies between 12200 and 12700 MB. Cached
        // memory is derived from it, so the two move in opposite directions.
        double free_mb = 20000 - 12000 * load + 500 * r.next();
        add(out, "MEM,%s,64000.0,-0.0,-0.0,8192.0,%.1f,-0.0,-0.0,%.1f,-0.0,%.1f,%.1f,-1.0,512.0,10.0,%.1f\n", tag,
            free_mb, 8000 - 100 * load, 30000 - free_mb / 2, 20000 + 4000 * load, 9000.0);
        if (sh.hugepages) {
            if (s == 1)
                add(out, "HUGEPAGES,Huge Page Use %s,HugeTotal,HugeFree,HugeSizeMB\n", run.c_str());
            add(out, "HUGEPAGES,%s,1024,%d,2.0\n", tag, 1024 - int(600 * load));
        }
        if (s == 1)
            add(out, "VM,Paging and Virtual Memory,nr_dirty,nr_writeback,nr_unstable,nr_page_table_pages,nr_mapped,"
                     "nr_slab,pgpgin,pgpgout,pswpin,pswpout,pgfree,pgactivate,pgdeactivate,pgfault,pgmajfault,"
                     "pginodesteal,slabs_scanned,kswapd_steal,kswapd_inodesteal,pageoutrun,allocstall,pgrotated,"
                     "pgalloc_high,pgalloc_normal,pgalloc_dma,pgrefill_high,pgrefill_normal,pgrefill_dma,pgsteal_"
                     "high,pgsteal_normal,pgsteal_dma,pgscan_kswapd_high,pgscan_kswapd_normal,pgscan_kswapd_dma,"
                     "pgscan_direct_high,pgscan_direct_normal,pgscan_direct_dma\n");
        // The first line counts from the run's start, every later one from the one before.
        add(out, "VM,%s,%d,0,0,18000,190000,-1,%ld,%ld,0,0,%ld,700,9,%ld,%ld,0,0,-1,0,0,-1,130,-1,%ld,4,-1,-1,-1,-1,"
                 "-1,-1,-1,-1,-1,-1,-1,-1\n",
            tag, int(100 + 500 * r.next()), long(30000 * load), long(50000 * load), long(600000 * load),
            long(900000 * load), long(10 * r.next()), long(800000 * load));
        // The first snapshot reports zero switches and forks, and takes no draw for the forks.
        add(out, "PROC,%s,%.1f,-1.0,%.1f,-1.0,-1.0,-1.0,%.1f,-1.0,-1.0,-1.0\n", tag, sh.cpus * load,
            s == 1 ? 0.0 : 20000 + 40000 * load, s == 1 ? 0.0 : 5 + 20 * r.next());
        if (sh.nfs) {
            static const char *v2[18] = {"null", "getattr", "setattr", "root",  "lookup", "readlink",
                                         "read", "wrcache", "write",   "create", "remove", "rename",
                                         "link", "symlink", "mkdir",   "rmdir",  "readdir", "fsstat"};
            static const char *v3[22] = {"null",   "getattr", "setattr", "lookup",  "access",  "readlink",
                                         "read",   "write",   "create",  "mkdir",   "symlink", "mknod",
                                         "remove", "rmdir",   "rename",  "link",    "readdir", "readdirplus",
                                         "fsstat", "fsinfo",  "pathconf", "commit"};
            if (s == 1) {
                const char *heads[4] = {"NFSCLIV2,NFS Client v2", "NFSSVRV2,NFS Server v2", "NFSCLIV3,NFS Client v3",
                                        "NFSSVRV3,NFS Server v3"};
                for (int h = 0; h < 4; ++h) {
                    out += heads[h];
                    for (int o = 0; o < (h < 2 ? 18 : 22); ++o)
                        add(out, ",%s", h < 2 ? v2[o] : v3[o]);
                    out += "\n";
                }
            }
            const char *names[4] = {"NFSCLIV2", "NFSSVRV2", "NFSCLIV3", "NFSSVRV3"};
            for (int h = 0; h < 4; ++h) {
                add(out, "%s,%s", names[h], tag);
                // Version 2 counts stay zero, and so does the whole first snapshot. Operations 1,
                // 6, 11, 16 and 21 of version 3, among them getattr and read, get 30 times the
                // scale of the others.
                for (int o = 0; o < (h < 2 ? 18 : 22); ++o)
                    add(out, ",%d", s == 1 || h < 2 ? 0 : int((o % 5 == 1 ? 300 : 10) * load * r.next()));
                out += "\n";
            }
        }
        add(out, "NET,%s,", tag);
        // Each further interface carries a smaller share: at load 0.5 eth0 reads 1000 to 3000 KB/s
        // and eth1 half that. Loopback has its own figure, which also avoids dividing by zero.
        for (size_t i = 0; i < ifs.size(); ++i)
            add(out, "%.1f,", (i == 0 ? 5.0 : 4000.0 / double(i)) * load * (0.5 + r.next()));
        for (size_t i = 0; i < ifs.size(); ++i)
            add(out, "%.1f,", (i == 0 ? 5.0 : 1500.0 / double(i)) * load * (0.5 + r.next()));
        add(out, "\n");
        add(out, "NETPACKET,%s,", tag);
        for (size_t i = 0; i < ifs.size(); ++i)
            add(out, "%.1f,", (i == 0 ? 50.0 : 3000.0 / double(i)) * load);
        for (size_t i = 0; i < ifs.size(); ++i)
            add(out, "%.1f,", (i == 0 ? 50.0 : 1200.0 / double(i)) * load);
        add(out, "\n");
        add(out, "JFSFILE,%s", tag);
        // Each file system is 11 points fuller than the one before, up to the cap of 100. Only the
        // third, /home, grows, from 32 % to 52 % over the run.
        for (size_t f = 0; f < fss.size(); ++f)
            add(out, ",%.1f", std::fmin(100, 10.0 + 11.0 * double(f) + 20 * phase * (f == 2)));
        add(out, "\n");
        // Drawn once per snapshot, so the five disk sections and the group lines describe the same
        // disks at the same moment. Every 17th disk, from sda on, gets a weight of 0 and stays
        // idle.
        std::vector<double> busy(size_t(sh.disks));
        for (int i = 0; i < sh.disks; ++i)
            busy[size_t(i)] = std::fmin(100, 80 * load * double((i * 13) % 17) / 16 * (0.7 + 0.6 * r.next()));
        for (int k = 0; k < 5; ++k) {
            for (int i = 0; i < sh.disks; ++i) {
                if (i % sh.disks_per_line == 0) {
                    // The first busy line needs no newline because JFSFILE has closed its own;
                    // every later line first ends the one before it.
                    if (k == 0)
                        add(out, "%sDISKBUSY%s,%s", i == 0 ? "" : "\n", dskgrp(i / sh.disks_per_line).c_str(), tag);
                    else
                        add(out, "\n%s%s,%s", disk_titles[k][0], dskgrp(i / sh.disks_per_line).c_str(), tag);
                }
                double b = busy[size_t(i)];
                // The rates are scaled to agree with each other: 50 % busy gives 2000 KB/s read,
                // 1250 written and 100 transfers, so about 32 KB each. An idle disk reports a
                // block size of 0.
                double v = k == 0 ? b : k == 1 ? b * 40 : k == 2 ? b * 25 : k == 3 ? b * 2 : (b > 0 ? 32.0 : 0.0);
                // Replaces the printed figures only and leaves busy[] alone. 40960 KB/s is 40 MB/s
                // for each of the disks at index 100 to 139.
                if (backup && i >= 100 && i < 140)
                    v = k == 0 ? 90.0 : k == 1 ? 200.0 : k == 2 ? 40960.0 : k == 3 ? 330.0 : 128.0;
                if (writer && i == sh.disks - 1)
                    v = k == 0 ? 70.0 : k == 1 ? 0.0 : k == 2 ? 235520.0 : k == 3 ? 900.0 : 256.0;
                if (k == 0 && peak && i == 7)
                    add(out, ",101.00");   // the out-of-range marker
                else
                    add(out, ",%.1f", v);
            }
        }
        add(out, "\n");
        if (sh.groups) {
            const char *dg[5] = {"DGBUSY", "DGREAD", "DGWRITE", "DGSIZE", "DGXFER"};
            for (int k = 0; k < 5; ++k) {
                add(out, "%s,%s", dg[k], tag);
                for (int g = 0; g < sh.groups; ++g) {
                    double sum = 0;
                    for (int i : groups[size_t(g)])
                        sum += busy[size_t(i)];
                    // A group without disks, possible when there are more groups than disks,
                    // reports 0 instead of dividing by zero. A mean of 10 % gives 200 KB/s read,
                    // 300 written and 500 transfers; the size is fixed at 32.
                    double mean = groups[size_t(g)].empty() ? 0 : sum / double(groups[size_t(g)].size());
                    add(out, ",%.1f", k == 0 ? mean : k == 3 ? 32.0 : mean * 10 * (k + 1));
                }
                add(out, "\n");
            }
        }
        for (int p = 0; p < sh.processes; ++p) {
            int pid = 1000 + p * 7;
            // CPU falls off with the process's rank and may exceed 100, as for a process running
            // on several CPUs: at load 0.5 the first one gets 140 to 260 %.
            double cpu = 100.0 * load * 4 / (p + 1) * (0.7 + 0.6 * r.next());
            // The third name contains a comma, so its TOP row splits into one field more than the
            // heading has; the name is the last column there, but not in UARG.
            const char *comm = p == 0 ? "postgres" : p == 1 ? "java" : p == 2 ? "worker,a" : "proc";
            add(out, "TOP,%07d,%s,%.1f,%.1f,%.1f,%lu,%lu,%lu,%lu,%lu,%d,%d,%s\n", pid, tag, cpu, cpu * 0.8, cpu * 0.2,
                100000ul + unsigned(p) * 1000, 50000ul + unsigned(p) * 100, 1000ul, 40000ul, 2000ul, 0, p, comm);
            // The pids are the same in every snapshot, so the command lines all appear in the
            // first one and are not repeated. The empty list also marks the moment to write the
            // heading.
            bool described = false;
            for (int q : seen_args)
                described = described || q == pid;
            if (!described) {
                if (seen_args.empty())
                    add(out, "UARG,+Time,PID,ProgName,FullCommand\n");
                seen_args.push_back(pid);
                add(out, "UARG,%s,%07d,%s,/usr/bin/%s --id=%d --opt=a,b <x>\n", tag, pid, comm, comm, p);
            }
        }
    }
    return out;
}

} // namespace pelk::synth
