#include "capture/capture_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk {

const char *const month[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::string capture_filename(const settings &set, const host_facts &host, const std::tm &t)
{
    char name[1024];
    if (set.varperftmp)
        std::snprintf(name, sizeof name, "/var/perf/tmp/%s_%02d.pelk", host.hostname.c_str(), t.tm_mday);
    else if (set.user_filename_set)
        return set.user_filename;
    else
        std::snprintf(name, sizeof name, "%s_%02d%02d%02d_%02d%02d.pelk", host.hostname.c_str(),
                      t.tm_year + 1900 - 2000, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    return name;
}

int capture_open(capture_file &fp, const std::string &name)
{
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    struct stat sb {};
    fp.fd = fd;
    fp.name = name;
    fp.regular = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
    fp.written = 0;
    if (fp.buf.size() < 64 * 1024)
        fp.buf.resize(64 * 1024);
    return 0;
}

void out_vprintf(capture_file &fp, const char *fmt, va_list ap)
{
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
    // Keep the file a sequence of whole lines: the lines that reached it
    // stay, a part-written line after them is cut off.
    size_t whole = 0;
    if (const void *last = done > 0 ? memrchr(fp.buf.data(), '\n', done) : nullptr)
        whole = static_cast<size_t>(static_cast<const char *>(last) - fp.buf.data()) + 1;
    off_t cut = fp.written + static_cast<off_t>(whole);
    if (whole < done && fp.regular && ftruncate(fp.fd, cut) == 0 && lseek(fp.fd, cut, SEEK_SET) == cut)
        fp.written = cut;
    else
        fp.written += static_cast<off_t>(done);
    consume(fp, end);
    fp.write_errors++;
    fp.last_errno = err;
    return false;
}

void write_header_block(capture_file &fp, const settings &set, const host_facts &host, const std::tm &t,
                        const header_facts &facts)
{
    out_printf(fp, "AAA,progname,%s\n", set.progname.c_str());
    out_printf(fp, "AAA,command,");
    for (const std::string &word : set.command_line)
        out_printf(fp, "%s ", word.c_str());
    out_printf(fp, "\n");
    out_printf(fp, "AAA,version,%s\n", version);
    out_printf(fp, "AAA,disks_per_line,%d\n", set.disks_per_line);
    out_printf(fp, "AAA,max_disks,%d,set by -d option\n", set.diskmax);
    out_printf(fp, "AAA,disks,%d,\n", facts.disks);
    out_printf(fp, "AAA,host,%s\n", host.hostname.c_str());
    out_printf(fp, "AAA,user,%s\n", facts.user.c_str());
    out_printf(fp, "AAA,OS,Linux,%s,%s,%s\n", host.release.c_str(), host.version.c_str(), host.machine.c_str());
    out_printf(fp, "AAA,runname,%s\n", set.run_name.c_str());
    out_printf(fp, "AAA,time,%02d:%02d.%02d\n", t.tm_hour, t.tm_min, t.tm_sec);
    out_printf(fp, "AAA,date,%02d-%3s-%02d\n", t.tm_mday, month[t.tm_mon], t.tm_year + 1900);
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
               month[t.tm_mon], t.tm_year + 1900);
}

} // namespace pelk
