// The program's version, shown by pelk, pelk-report and pelk-export alike.
// Kept apart from the settings so the report and the export can show it
// without the monitor's code.
#pragma once

namespace pelk {

inline constexpr const char *version = "12a";
inline constexpr const char *long_version = "pelk 12a";

} // namespace pelk
