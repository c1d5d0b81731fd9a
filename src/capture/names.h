// Names of the files a run writes and reads: the host name made safe for a
// file name, and a directory fixed before anything changes directory.
#pragma once

#include <string>
#include <string_view>

namespace pelk {

// text with every character other than a letter, a digit, "-", "_" or "."
// replaced by "_", so that a host name cannot put a file in another
// directory or hold control characters.
std::string file_name_part(std::string_view text);

// path made absolute against the current directory (symbolic links
// resolved), so that it names the same place after a change of directory.
// "" stays ""; a path that cannot be resolved is returned unchanged.
std::string absolute_path(const std::string &path);

} // namespace pelk
