// The texts that say how to start pelk: the short usage hint (-?, and
// after a mistake on the command line) and the full help (-h, --help).
#pragma once

#include <cstdio>

namespace pelk {

struct settings;

// The short usage text, and the short and long texts together. Both name
// the program as it was started (set.progname).
void hint(const settings &set, FILE *out);
void help(const settings &set, FILE *out);

} // namespace pelk
