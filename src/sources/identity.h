// The system's identity, read once at start-up: the first lines of the
// distribution's release files (etc/*ease under the root) and of the
// distribution-identification program. The kernel's name record comes from
// the host record.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "sources/proc_cache.h"

namespace pelk {

inline constexpr int release_lines = 4;        // lines kept of each source
inline constexpr size_t release_line_max = 68; // characters kept of a line

struct identity {
    // Entry 0 reads "not found" until a line fills it; the others stay empty.
    std::array<std::string, release_lines> easy{"not found"};
    std::array<std::string, release_lines> lsb_release{"not found"};
    int easy_lines = 0;          // entries filled
    int lsb_lines = 0;
};

// Adds the lines of text to lines, from entry *filled on, until all are
// filled. A line loses its line end and is cut to release_line_max
// characters; the rest of a long line is dropped (it never becomes a line of
// its own). A last line without a line end counts as a line.
void release_text(std::string_view text, std::array<std::string, release_lines> &lines, int &filled);

// The release files: the paths of the files of the root's etc/ whose names
// end in "ease", in name order, hidden ones left out (as a shell's "*ease"
// lists them).
std::vector<std::string> release_files(const sources &src);

// The start of a file under src's root, at most max_bytes: only a regular
// file (a FIFO or a device is passed over without blocking), and only one
// that lies inside the root once every symbolic link is followed. A replayed
// root is outside text: a link in it to /etc/shadow reads as nothing.
std::string read_in_root(const sources &src, const std::string &path, size_t max_bytes);

// Reads the release files in name order and runs the identification program
// (no shell). The program describes the running host, so it is run only when
// the root is the host's own ("/"): a replayed root shows its release files
// and no program output.
void find_release(const sources &src, const host_facts &host, identity &id);

} // namespace pelk
