// The environment variables start-up reads: the switches PELKDEBUG,
// PELKERROR and PELKBUG1, the snapshot commands PELK_START, PELK_END and
// PELK_SNAP with PELK_ONE_IN, the tag form PELK_TIMESTAMP, and the process
// filters PELKCMD0 to PELKCMD63.
#pragma once

#include <optional>
#include <string>

#include "core/host.h"

namespace pelk {

struct settings;

// Reads the environment variables of the host, in their documented order.
// A command that names a path ("bin/snap") is made absolute against the
// current directory, so -m does not change which program it names.
void read_environment(settings &set, const host_facts &host);

// A command variable reduced to its first word, or nothing (with a message
// on standard error when it is too long).
std::optional<std::string> check_call_string(const char *callback, const char *name);

} // namespace pelk
