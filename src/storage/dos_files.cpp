// Mask matching and listings of regular files.
#include "storage/dos_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "storage/text.h"

namespace qv {
namespace {

// Matches wildcards with one-step backtracking: '?' takes any one character, '*' any run, and
// letters compare through upper1252. On a mismatch after a star, the star takes one more name
// character and matching resumes just after it. E.g. "AB.TPS" against "*.TPS" fails at 'A' against
// '.', retries from 'B', fails again, then retries from '.', which matches.
bool match(std::string_view n, std::string_view m) {
  size_t ni = 0, mi = 0, starM = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == '?' || upper1252(static_cast<uint8_t>(m[mi])) ==
                                              upper1252(static_cast<uint8_t>(n[ni])))) {
      ++ni, ++mi;
    } else if (mi < m.size() && m[mi] == '*') {
      starM = mi++;
      starN = ni;
    } else if (starM != std::string_view::npos) {
      mi = starM + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  return mi == m.size();
}

}  // namespace

bool matchMask(std::string_view name, std::string_view mask) {
  // A mask ending in "." asks for names without an extension.
  if (!mask.empty() && mask.back() == '.') {
    if (name.find('.') != std::string_view::npos) return false;
    return match(name, mask.substr(0, mask.size() - 1));
  }
  // An extension of "*" also takes names without any ("*.*" is every file).
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return match(name, mask.substr(0, mask.size() - 2));
  return match(name, mask);
}

std::vector<std::string> listMatching(const std::string& dir, std::string_view mask) {
  std::vector<std::string> out;
  std::error_code ec;
  // An unreadable directory, or an error while stepping, ends the loop with the names gathered so
  // far; nothing throws.
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    if (matchMask(name, mask)) out.push_back(name);
  }
  // Sorted by byte value, so upper-case names come before lower-case ones.
  std::sort(out.begin(), out.end());
  return out;
}

bool createPrivateDirectory(const std::string& dir, bool parents) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (dir.empty()) return false;
  if (fs::is_directory(dir, ec)) return true;
  const fs::path p(dir);
  // The parent test stops the recursion at the root, whose parent is itself.
  if (parents && p.has_parent_path() && p.parent_path() != p &&
      !createPrivateDirectory(p.parent_path().string(), true))
    return false;
  // mkdir takes the umask off the mode; chmod does not.
  if (::mkdir(dir.c_str(), 0700) == 0) {
    ::chmod(dir.c_str(), 0700);
    return true;
  }
  // A failed mkdir still counts when the directory exists afterwards, for example when another
  // process made it in the meantime.
  return fs::is_directory(dir, ec);
}

}  // namespace qv
