// Texts both browse windows show.
#pragma once

namespace qv {

inline constexpr const char* kSetBookmark = "Set BookMark";
inline constexpr const char* kResetBookmark = "Reset to BookMark";

}  // namespace qv
