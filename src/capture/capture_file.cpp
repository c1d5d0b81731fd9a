#include "capture/capture_file.h"

#include "capture/names.h"
#include "core/calendar.h"
#include "core/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk {

std::string capture_filename(const settings &set, const host_facts &host, const std::tm &t)
{
    std::string host_part = file_name_part(host.hostname);
    char name[1024];
    if (set.varperftmp)
        std::snprintf(name, sizeof name, "/var/perf/tmp/%s_%02d.pelk", host_part.c_str(), t.tm_mday);
    else if (set.user_filename_set)
        return set.user_filename;
    else
        std::snprintf(name, sizeof name, "%s_%02d%02d%02d_%02d%02d.pelk", host_part.c_str(),
                      t.tm_year + 1900 - 2000, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    return name;
}

capture_naming capture_naming_of(const settings &set)
{
    if (set.varperftmp)
        return capture_naming::daily;
    if (set.user_filename_set)
        return capture_naming::given;
    return capture_naming::fresh;
}

namespace {

// Numbered names tried when a fresh name is taken: 9999 runs a minute is
// far beyond any schedule.
constexpr int max_suffix = 9999;

// name with "_n" before its ".pelk" (or at its end when it has none).
std::string numbered(const std::string &name, int n)
{
    constexpr std::string_view ending = ".pelk";
    size_t cut = name.size();
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        cut -= ending.size();
    return name.substr(0, cut) + "_" + std::to_string(n) + name.substr(cut);
}

// A new file under name or its first free numbered name. O_EXCL with
// O_CREAT fails on any existing name, a symbolic link included (dangling or
// not), so nothing is ever opened through a link planted in the directory.
int create_fresh(const std::string &name, std::string &used)
{
    for (int n = 0;; n++) {
        used = n == 0 ? name : numbered(name, n);
        int fd = open(used.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || n == max_suffix)
            return fd;
    }
}

} // namespace

int capture_open(capture_file &fp, const std::string &name, capture_naming how)
{
    std::string used = name;
    int fd;
    if (how == capture_naming::fresh) {
        fd = create_fresh(name, used);
    } else {
        // Not emptied yet: another running capture may hold it.
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (how == capture_naming::daily ? O_NOFOLLOW : 0);
        fd = open(name.c_str(), flags, 0666);
    }
    if (fd < 0)
        return errno;
    struct stat sb {};
    bool regular = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
    if (regular) {
        // The lock belongs to the open file, so the detached child keeps it
        // after the parent ends. A file system without locks (ENOLCK,
        // EINVAL) leaves the file unguarded rather than unusable.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            close(fd);
            return capture_held;
        }
        if (how != capture_naming::fresh && ftruncate(fd, 0) != 0) {
            int err = errno;
            close(fd);
            return err;
        }
    }
    fp.fd = fd;
    fp.name = used;
    fp.regular = regular;
    fp.written = 0;
    fp.unit_start = 0;
    fp.dropping = false;
    if (fp.buf.size() < 64 * 1024)
        fp.buf.resize(64 * 1024);
    return 0;
}

const char *capture_open_error(int err)
{
    if (err == capture_held)
        return "the file is held by another running capture";
    return std::strerror(err);
}

bool capture_start(capture_file &fp, const settings &set, const host_facts &host, const std::tm &t)
{
    std::string name = capture_filename(set, host, t);
    int err = capture_open(fp, name, capture_naming_of(set));
    if (err == 0)
        return true;
    std::fprintf(stderr, "pelk: cannot open the capture file %s: %s\n", shown_text(name).c_str(),
                 capture_open_error(err));
    return false;
}

void capture_snapshot_begin(capture_file &fp)
{
    fp.unit_start = fp.written + static_cast<off_t>(fp.used);
    fp.dropping = false;
}

void out_vprintf(capture_file &fp, const char *fmt, va_list ap)
{
    if (fp.dropping)
        return;
    if (fp.buf.size() - fp.used < 256)
        fp.buf.resize(fp.buf.size() * 2 + 4096);
    va_list again;
    va_copy(again, ap);
    size_t room = fp.buf.size() - fp.used;
    int n = std::vsnprintf(fp.buf.data() + fp.used, room, fmt, ap);
    if (n >= 0 && static_cast<size_t>(n) >= room) {
        // Grow only when a line does not fit, so a warm stream allocates nothing.
        fp.buf.resize(fp.used + static_cast<size_t>(n) + 1 + fp.buf.size());
        n = std::vsnprintf(fp.buf.data() + fp.used, fp.buf.size() - fp.used, fmt, again);
    }
    va_end(again);
    if (n > 0)
        fp.used += static_cast<size_t>(n);
}

void out_append(capture_file &fp, const char *text, size_t n)
{
    if (fp.dropping)
        return;
    if (fp.buf.size() - fp.used < n + 1)
        fp.buf.resize(fp.used + n + 1 + fp.buf.size());
    std::memcpy(fp.buf.data() + fp.used, text, n);
    fp.used += n;
}

void out_printf(capture_file &fp, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    out_vprintf(fp, fmt, ap);
    va_end(ap);
}

namespace {

// Drops the first n bytes of the gathered lines.
void consume(capture_file &fp, size_t n)
{
    std::memmove(fp.buf.data(), fp.buf.data() + n, fp.used - n);
    fp.used -= n;
}

} // namespace

bool capture_flush(capture_file &fp)
{
    if (fp.fd < 0 || fp.used == 0)
        return true;
    // Only whole lines leave the buffer: a line still being assembled (a
    // header closed by a later area) waits for the next flush.
    const void *nl = memrchr(fp.buf.data(), '\n', fp.used);
    if (!nl)
        return true;
    size_t end = static_cast<size_t>(static_cast<const char *>(nl) - fp.buf.data()) + 1;
    size_t done = 0;
    int err = 0;
    while (done < end) {
        ssize_t w = write(fp.fd, fp.buf.data() + done, end - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (w == 0) {
            err = ENOSPC;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (err == 0) {
        fp.written += static_cast<off_t>(done);
        consume(fp, end);
        return true;
    }
    // The file keeps only complete snapshots: when part of the current one
    // reached it (in this flush or an earlier one), it is cut back to where
    // the snapshot began. A failure before the snapshot's first byte leaves
    // the file ending in its last whole line.
    off_t reached = fp.written + static_cast<off_t>(done);
    off_t cut = fp.unit_start;
    if (cut > reached) {
        size_t whole = 0;
        if (const void *last = done > 0 ? memrchr(fp.buf.data(), '\n', done) : nullptr)
            whole = static_cast<size_t>(static_cast<const char *>(last) - fp.buf.data()) + 1;
        cut = fp.written + static_cast<off_t>(whole);
    }
    if (cut < reached && fp.regular && ftruncate(fp.fd, cut) == 0 && lseek(fp.fd, cut, SEEK_SET) == cut)
        fp.written = cut;
    else
        fp.written = reached;
    // The rest of the snapshot, gathered or still to come, is dropped with it.
    fp.used = 0;
    fp.dropping = true;
    fp.write_errors++;
    fp.last_errno = err;
    return false;
}

void capture_end_report(const capture_file &fp, const char *progname)
{
    if (capture_reader_gone(fp))
        std::fprintf(stderr, "%s: nothing reads the capture file %s any more; the run ended early\n", progname,
                     shown_text(fp.name).c_str());
    else if (fp.write_errors)
        std::fprintf(stderr, "%s: %d writes to the capture file %s failed; snapshots are missing from it\n",
                     progname, fp.write_errors, shown_text(fp.name).c_str());
}

void write_header_block(capture_file &fp, const settings &set, const host_facts &host, const std::tm &t,
                        const header_facts &facts)
{
    // The invocation name and the words of the command line are the user's
    // text: a line end in one (-C $'ora\nCPU_ALL,...') must not start a line.
    out_printf(fp, "AAA,progname,%s\n", capture_text(set.progname).c_str());
    out_printf(fp, "AAA,command,");
    for (const std::string &word : set.command_line)
        out_printf(fp, "%s ", capture_text(word, field_rule::last_field).c_str());
    out_printf(fp, "\n");
    out_printf(fp, "AAA,version,%s\n", version);
    out_printf(fp, "AAA,disks_per_line,%d\n", set.disks_per_line);
    out_printf(fp, "AAA,max_disks,%d,set by -d option\n", set.diskmax);
    out_printf(fp, "AAA,disks,%d,\n", facts.disks);
    // Texts of the system, each one field of its line.
    out_printf(fp, "AAA,host,%s\n", capture_text(host.hostname).c_str());
    out_printf(fp, "AAA,user,%s\n", capture_text(facts.user).c_str());
    out_printf(fp, "AAA,OS,Linux,%s,%s,%s\n", capture_text(host.release).c_str(), capture_text(host.version).c_str(),
               capture_text(host.machine).c_str());
    out_printf(fp, "AAA,runname,%s\n", set.run_name.c_str());
    out_printf(fp, "AAA,time,%02d:%02d.%02d\n", t.tm_hour, t.tm_min, t.tm_sec);
    out_printf(fp, "AAA,date,%02d-%3s-%02d\n", t.tm_mday, month_names[t.tm_mon], t.tm_year + 1900);
    out_printf(fp, "AAA,interval,%d\n", set.seconds);
    out_printf(fp, "AAA,snapshots,%d\n", set.maxloops);
    out_printf(fp, "AAA,cpus,%d,%d\n", facts.cpus, facts.cpus);
    out_printf(fp, "AAA,proc_stat_variables,%d\n", facts.stat8);
    out_printf(fp, "AAA,note0, Warning - use the UNIX sort command to order this file before loading into a spreadsheet\n");
    out_printf(fp, "AAA,note1, The First Column is simply to get the output sorted in the right order\n");
    out_printf(fp, "AAA,note2, The T0001-T9999 column is a snapshot number. To work out the actual time; see the ZZZ section at the end\n");
}

void write_time_line(capture_file &fp, const char *tag, const std::tm &t)
{
    out_printf(fp, "ZZZZ,%s,%02d:%02d:%02d,%02d-%s-%4d\n", tag, t.tm_hour, t.tm_min, t.tm_sec, t.tm_mday,
               month_names[t.tm_mon], t.tm_year + 1900);
}

} // namespace pelk
