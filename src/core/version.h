// The program's version, shown by pelk, pelk-report and pelk-export alike.
// It is set once, in CMakeLists.txt, and comes in as PELK_VERSION. Kept
// apart from the settings so the report and the export can show it without
// the monitor's code.
#pragma once

namespace pelk {

inline constexpr const char *version = PELK_VERSION;
inline constexpr const char *long_version = "pelk " PELK_VERSION;

} // namespace pelk
