// The configuration copy at the top of every capture file: the machine's
// release files, disk partitioning, kernel files and interface settings,
// each copied line by line into BBBP lines, so that an analysis of the file
// can tell what kind of machine the numbers came from.
#pragma once

#include <string>
#include <string_view>

#include "capture/capture_file.h"
#include "core/host.h"
#include "sources/proc_cache.h"

namespace pelk {

// Writes one item: its title line, then each line of text (at most 2048
// pieces of at most 4095 characters), numbered from lineno on with at least
// width digits. A line is outside text: a tab becomes spaces to the next
// column of eight, any other control character "?", and a double quote is
// doubled, so the line stays one quoted field of one line.
void bbbp_item(capture_file &fp, int &lineno, const char *name, std::string_view text, int width = 3);

// The lines bbbp_item writes for text, its title line included.
int bbbp_item_lines(std::string_view text);

// Writes the whole section: the files under src's root are copied directly
// (only those inside the root), the programs are run through host (one that
// is not installed gives its title line only). The lines are numbered with
// one width over the section, 3 digits or as many as its last number needs,
// so that sorting the file keeps their order.
void write_config_copy(capture_file &fp, const sources &src, const host_facts &host);

} // namespace pelk
