// Directory listings by file mask, as the archive's rules match names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Whether file name `name` matches `mask` ("*.TPS", "IDX0??.DAT", "*." for names without an
// extension), without regard to letter case.
bool matchMask(std::string_view name, std::string_view mask);

// The regular files of `dir` whose names match `mask`, sorted by name; hidden files too.
std::vector<std::string> listMatching(const std::string& dir, std::string_view mask);

// An archive holds private mail: what it creates only its user may read or enter, whatever
// the umask. Creates directory `dir` (and its missing parents with `parents`) with mode 0700;
// a directory that exists is left as it is. Returns whether `dir` is a directory afterwards.
bool createPrivateDirectory(const std::string& dir, bool parents = false);
inline constexpr unsigned kPrivateFileMode = 0600;

}  // namespace qv
