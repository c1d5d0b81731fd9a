#include "capture/config_copy.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "sources/identity.h"

namespace pelk {

namespace {

constexpr int max_pieces = 2048;     // lines of one item
constexpr size_t max_piece = 4095;   // characters of one line; longer ones come in pieces
constexpr size_t max_bytes = max_pieces * (max_piece + 1);

std::string release_copy(const sources &src)
{
    std::string text;
    for (const std::string &path : release_files(src))
        text += read_in_root(src, path, max_bytes);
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

// Calls each(piece) for the pieces of text bbbp_item writes as lines.
template <typename Each>
void for_each_piece(std::string_view text, Each each)
{
    int pieces = 0;
    size_t at = 0;
    while (at < text.size() && pieces < max_pieces) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        size_t len = std::min(end - at, max_piece);
        std::string_view piece = text.substr(at, len);
        at += len;
        if (at == end && nl != std::string_view::npos)
            at++;   // the line end goes with its line
        each(piece);
        pieces++;
    }
}

// One line as its quoted field holds it. Kernel tables align their columns
// with tabs ("processor\t: 0"): those become spaces, as a terminal shows
// them, before the sanitiser turns what control characters are left into
// "?"; then inner quotes are doubled.
void field_text(std::string_view piece, std::string &expanded, std::string &out)
{
    expanded.clear();
    for (size_t i = 0; i < piece.size(); i++) {
        char c = i == 0 ? replaced(piece[i]) : piece[i];
        if (c == '\t')
            expanded.append(8 - expanded.size() % 8, ' ');
        else
            expanded += c;
    }
    out.clear();
    for (char c : capture_text(expanded, field_rule::last_field)) {
        out += c;
        if (c == '"')
            out += '"';
    }
}

} // namespace

int bbbp_item_lines(std::string_view text)
{
    int n = 1;
    for_each_piece(text, [&n](std::string_view) { n++; });
    return n;
}

void bbbp_item(capture_file &fp, int &lineno, const char *name, std::string_view text, int width)
{
    out_printf(fp, "BBBP,%0*d,%s\n", width, lineno++, name);
    std::string expanded, field;
    for_each_piece(text, [&](std::string_view piece) {
        field_text(piece, expanded, field);
        out_printf(fp, "BBBP,%0*d,%s,\"%s\"\n", width, lineno++, name, field.c_str());
    });
}

void write_config_copy(capture_file &fp, const sources &src, const host_facts &host)
{
    struct item {
        const char *name;
        std::string text;
    };
    auto file = [&src](const char *path) { return read_in_root(src, kernel_path(src, path), max_bytes); };
    // Gathered first: the width of the numbers depends on the whole section.
    item items[] = {
        {"/etc/release", release_copy(src)},
        {"lsb_release", program_output(host, {"/usr/bin/lsb_release", "-a"})},
        {"fdisk-l", program_output(host, {"/sbin/fdisk", "-l"})},
        {"/proc/cpuinfo", file("/proc/cpuinfo")},
        {"/proc/meminfo", file("/proc/meminfo")},
        {"/proc/stat", file("/proc/stat")},
        {"/proc/version", file("/proc/version")},
        {"/proc/net/dev", file("/proc/net/dev")},
        {"/proc/diskinfo", file("/proc/diskinfo")},
        // The item keeps its name; the kernel's file is diskstats.
        {"/proc/diskstat", file("/proc/diskstats")},
        {"/proc/partitions", file("/proc/partitions")},
        {"/proc/1/stat", file("/proc/1/stat")},
        {"/proc/1/statm", file("/proc/1/statm")},
        {"/proc/net/rpc/nfs", file("/proc/net/rpc/nfs")},
        {"/proc/net/rpc/nfsd", file("/proc/net/rpc/nfsd")},
        {"ifconfig", program_output(host, {"/sbin/ifconfig"})},
    };
    int lines = 0;
    for (const item &i : items)
        lines += bbbp_item_lines(i.text);
    int width = 3;
    for (int last = lines - 1; last >= 1000; last /= 10)
        width++;
    int lineno = 0;
    for (const item &i : items)
        bbbp_item(fp, lineno, i.name, i.text, width);
}

} // namespace pelk
