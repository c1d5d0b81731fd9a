// A capture file opened for a replay: read whole once through the
// capture-file reader into a replay_store, and followed while a run still
// writes it. Following re-reads only what was added: the lines from the
// last snapshot kept on (whose lines a run may not have finished), behind
// the section header lines rebuilt from the store.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "replay/replay_store.h"

namespace pelk {

struct replay_source {
    std::string path;
    dev_t device = 0;            // the file read, to see it replaced
    ino_t inode = 0;
    off_t size = 0;              // bytes read so far
    off_t tail = 0;              // where the lines of the last snapshot kept begin
    int tail_line = 1;           // the number of that line
};

// A file is read a piece of about this many bytes at a time: a run writes
// it snapshot after snapshot, so it is read in runs of whole snapshots
// (each piece ends where a time line begins), each behind the section
// header lines of the snapshots before it, and only one piece's text and
// lines are held at a time besides the store. A file not in a run's order
// (sorted: its time lines come last) is read whole.
inline constexpr size_t replay_piece_bytes = size_t(1) << 20;

// Reads the capture file at path into st. False with a one-line reason in
// error when it cannot be read or is not a capture file.
bool replay_open(const std::string &path, replay_store &st, replay_source &src, std::string &error);

// The same over text held in memory (tests), in pieces of piece_bytes; src
// describes where the text's last snapshot begins.
bool replay_read_text(std::string_view text, replay_store &st, replay_source &src, std::string &error,
                      size_t piece_bytes = replay_piece_bytes);

// Reads what was added to the file since it was read: true when snapshots
// were added. A file that shrank or was replaced is read again whole.
bool replay_follow(replay_source &src, replay_store &st);

// The section header lines of the store, as the reader needs them to read
// a piece of the file (one line per block of a joined section).
std::string replay_header_text(const replay_store &st);

} // namespace pelk
