#include "capture/config_copy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sources/identity.h"

namespace pelk {

namespace {

constexpr int max_pieces = 2048;     // lines of one item
constexpr size_t max_piece = 4095;   // characters of one line; longer ones come in pieces
constexpr size_t max_bytes = max_pieces * (max_piece + 1);

// A kernel or configuration file read whole, up to what an item can hold.
// Only regular files: a FIFO or a device would block or never end.
std::string read_regular(const std::string &path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return text;
    struct stat sb {};
    if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
        char buf[65536];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buf, static_cast<size_t>(std::min(static_cast<size_t>(n), max_bytes - text.size())));
            if (text.size() >= max_bytes)
                break;
        }
    }
    close(fd);
    return text;
}

std::string release_copy(const sources &src)
{
    std::string text;
    for (const std::string &path : release_files(src))
        text += read_regular(path);
    return text;
}

std::string program_output(const host_facts &host, std::vector<std::string> argv)
{
    std::string out;
    if (!host.command_output || !host.command_output(argv, out, max_bytes))
        out.clear();
    return out;
}

// A first character that would make a spreadsheet read the field as a
// formula is replaced by a letter.
char replaced(char c)
{
    switch (c) {
    case '+': return 'p';
    case '*': return 'm';
    case '-': return 'n';
    case '/': return 'd';
    case '=': return 'e';
    default: return c;
    }
}

} // namespace

void bbbp_item(capture_file &fp, int &lineno, const char *name, std::string_view text)
{
    out_printf(fp, "BBBP,%03d,%s\n", lineno++, name);
    int pieces = 0;
    std::string piece;
    size_t at = 0;
    while (at < text.size() && pieces < max_pieces) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        size_t len = std::min(end - at, max_piece);
        piece.assign(text.substr(at, len));
        at += len;
        if (at == end && nl != std::string_view::npos)
            at++;   // the line end goes with its line
        if (!piece.empty())
            piece[0] = replaced(piece[0]);
        out_printf(fp, "BBBP,%03d,%s,\"%s\"\n", lineno++, name, piece.c_str());
        pieces++;
    }
}

void write_config_copy(capture_file &fp, const sources &src, const host_facts &host)
{
    int lineno = 0;
    auto file = [&](const char *name, const char *path) { bbbp_item(fp, lineno, name, read_regular(kernel_path(src, path))); };
    bbbp_item(fp, lineno, "/etc/release", release_copy(src));
    bbbp_item(fp, lineno, "lsb_release", program_output(host, {"/usr/bin/lsb_release", "-a"}));
    bbbp_item(fp, lineno, "fdisk-l", program_output(host, {"/sbin/fdisk", "-l"}));
    file("/proc/cpuinfo", "/proc/cpuinfo");
    file("/proc/meminfo", "/proc/meminfo");
    file("/proc/stat", "/proc/stat");
    file("/proc/version", "/proc/version");
    file("/proc/net/dev", "/proc/net/dev");
    file("/proc/diskinfo", "/proc/diskinfo");
    // The item keeps its name; the kernel's file is diskstats.
    file("/proc/diskstat", "/proc/diskstats");
    file("/proc/partitions", "/proc/partitions");
    file("/proc/1/stat", "/proc/1/stat");
    file("/proc/1/statm", "/proc/1/statm");
    file("/proc/net/rpc/nfs", "/proc/net/rpc/nfs");
    file("/proc/net/rpc/nfsd", "/proc/net/rpc/nfsd");
    bbbp_item(fp, lineno, "ifconfig", program_output(host, {"/sbin/ifconfig"}));
}

} // namespace pelk
