#include "replay/replay_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replay/replay_build.h"

namespace pelk {

namespace {

// The offset of line number line (from 1) in text.
size_t line_offset(std::string_view text, int line)
{
    size_t at = 0;
    for (int n = 1; n < line && at < text.size(); n++) {
        const void *nl = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!nl)
            return text.size();
        at = static_cast<size_t>(static_cast<const char *>(nl) - text.data()) + 1;
    }
    return at;
}

bool read_range(const std::string &path, off_t from, off_t to, std::string &out, std::string &error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    out.resize(static_cast<size_t>(to - from));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = pread(fd, out.data() + got, out.size() - got, from + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                error = std::strerror(errno);
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    out.resize(got);
    return error.empty();
}

} // namespace

namespace {

enum class piece_fit {
    added,                       // read, its snapshots (if any) added
    not_capture,                 // the file's first piece, and no capture file
    out_of_order,                // it does not follow the snapshots read: read the file whole
};

// Reads the piece of the file that begins at byte at, line line. The
// file's first piece is read as it is; a later one behind the header lines
// of the store, and its first snapshot must follow those read (or, when
// overlap is set, be the last of them again).
piece_fit read_piece(replay_store &st, replay_source &src, std::string_view piece, off_t at, int line, bool overlap)
{
    bool first = at == 0 && !overlap;
    std::string headers = first ? std::string() : replay_header_text(st);
    int header_lines = static_cast<int>(std::count(headers.begin(), headers.end(), '\n'));
    std::string text;
    text.reserve(headers.size() + piece.size());
    text.append(headers).append(piece);
    capture_data d = read_capture(text);
    if (first) {
        if (!d.recognised)
            return piece_fit::not_capture;
        replay_describe(st, d);
    } else if (!st.snapshots.empty() && !d.snapshots.empty()) {
        int64_t last = st.snapshots.back().tag, next = d.snapshots.front().tag;
        if (overlap ? next != last : next <= last)
            return piece_fit::out_of_order;
    }
    int base = line - 1 - header_lines;
    replay_merge(st, d, header_lines + 1, base);
    int last = replay_last_snapshot_line(d);
    if (last > header_lines) {
        src.tail = at + static_cast<off_t>(line_offset(text, last) - headers.size());
        src.tail_line = last + base;
    }
    return piece_fit::added;
}

// Reads a whole file of size bytes, fetch(at, bytes) giving its text, in
// pieces that end where a time line begins; a file that is not in the
// order a run writes (sorted: its time lines come last) is read whole.
template <class Fetch>
bool read_pieces(replay_store &st, replay_source &src, off_t size, size_t piece_bytes, Fetch fetch,
                 std::string &error)
{
    st = replay_store{};
    src.tail = 0;
    src.tail_line = 1;
    off_t at = 0;
    int line = 1;
    size_t want = std::max<size_t>(piece_bytes, 1);
    bool whole = false;          // the file is read in one piece
    while (at < size || at == 0) {
        std::string piece;
        if (!fetch(at, std::min<off_t>(size - at, static_cast<off_t>(want)), piece, error))
            return false;
        size_t end = piece.size();
        if (at + static_cast<off_t>(end) < size) {
            // No time line but at the piece's start: a snapshot (or the
            // header block) longer than a piece, or a sorted file, whose
            // time lines come last and which is so read whole.
            size_t cut = piece.rfind("\nZZZZ,");
            if (cut == std::string::npos) {
                want *= 2;
                continue;
            }
            end = cut + 1;
            piece.resize(end);
        }
        piece_fit fit = read_piece(st, src, piece, at, line, false);
        if (fit == piece_fit::not_capture) {
            error = "is not a capture file";
            return false;
        }
        if (fit == piece_fit::out_of_order && !whole) {
            want = static_cast<size_t>(size);
            whole = true;
            st = replay_store{};
            at = 0;
            line = 1;
            continue;
        }
        line += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
        at += static_cast<off_t>(end);
        if (!whole)
            want = std::max<size_t>(piece_bytes, 1);
        if (at >= size)
            break;
    }
    src.size = size;
    return true;
}

} // namespace

bool replay_read_text(std::string_view text, replay_store &st, replay_source &src, std::string &error,
                      size_t piece_bytes)
{
    auto fetch = [text](off_t at, off_t bytes, std::string &out, std::string &) {
        out.assign(text.substr(static_cast<size_t>(at), static_cast<size_t>(bytes)));
        return true;
    };
    return read_pieces(st, src, static_cast<off_t>(text.size()), piece_bytes, fetch, error);
}

bool replay_open(const std::string &path, replay_store &st, replay_source &src, std::string &error)
{
    struct stat sb {};
    if (stat(path.c_str(), &sb) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(sb.st_mode)) {
        error = "is not a regular file";
        return false;
    }
    src.path = path;
    src.device = sb.st_dev;
    src.inode = sb.st_ino;
    auto fetch = [&path](off_t at, off_t bytes, std::string &out, std::string &err) {
        return read_range(path, at, at + bytes, out, err);
    };
    return read_pieces(st, src, sb.st_size, replay_piece_bytes, fetch, error);
}

std::string replay_header_text(const replay_store &st)
{
    std::string out;
    auto line = [&](const std::string &name, const replay_section &s, size_t from, size_t width) {
        out += name + "," + s.title;
        for (size_t c = from; c < from + width && c < s.columns.size(); c++)
            out += "," + s.columns[c];
        out += "\n";
    };
    for (const replay_section &s : st.sections) {
        if (s.blocks.empty())
            line(s.name, s, 0, s.columns.size());
        for (const replay_block &b : s.blocks)
            line(b.name, s, b.offset, b.width);
    }
    return out;
}

bool replay_follow(replay_source &src, replay_store &st)
{
    struct stat sb {};
    if (src.path.empty() || stat(src.path.c_str(), &sb) != 0 || sb.st_size == src.size)
        return false;
    size_t had = st.snapshots.size();
    std::string error;
    auto again = [&] {
        replay_store fresh;
        replay_source fresh_src;
        if (!replay_open(src.path, fresh, fresh_src, error))
            return false;
        st = std::move(fresh);
        src = fresh_src;
        return true;
    };
    if (sb.st_dev != src.device || sb.st_ino != src.inode || sb.st_size < src.size || had == 0)
        return again();
    // From the last snapshot kept, whose lines may have been unfinished.
    std::string tail;
    if (!read_range(src.path, src.tail, sb.st_size, tail, error))
        return false;
    // A piece that does not begin with it: not a file a run appends to
    // (sorted, edited), read whole.
    if (read_piece(st, src, tail, src.tail, src.tail_line, true) != piece_fit::added)
        return again();
    src.size = sb.st_size;
    return st.snapshots.size() > had;
}

} // namespace pelk
