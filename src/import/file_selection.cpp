// Directory and file selection for imports.
#include "import/file_selection.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "import/import_texts.h"
#include "runtime/runtime.h"
#include "storage/dos_files.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// Only spaces are trimmed, not tabs; an all-blank part becomes empty, so splitList drops it.
std::string_view trimBlanks(std::string_view v) {
  size_t b = v.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = v.find_last_not_of(' ');
  return v.substr(b, e - b + 1);
}

// Gives the size in bytes of a regular file; a missing path or a directory gives 0, which
// chosenFiles passes on for a file that is gone.
int64_t fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

std::vector<std::string> splitList(std::string_view list, std::string_view separator) {
  std::vector<std::string> parts;
  // An empty separator is refused because find would then return `start` each time and the loop
  // would never advance.
  if (separator.empty()) return parts;
  size_t start = 0;
  // The `<=` also reads the part after the last separator. For "*.txt; *.msg ;;" the parts are
  // "*.txt" and "*.msg", with the blank ones dropped; an empty list gives none.
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view part = trimBlanks(list.substr(start, end - start));
    if (!part.empty()) parts.emplace_back(part);
    start = end + separator.size();
  }
  return parts;
}

std::string joinList(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool fileMatches(std::string_view name, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  return matchMask(name, mask);
}

std::vector<RunFile> matchingFiles(const std::string& dir, const std::vector<std::string>& masks) {
  // Every name is read once with "*" and then filtered per mask, so the result goes mask by mask.
  // `taken` keeps a file matched by two masks to its first, e.g. "a.txt" under "*.txt" and then
  // "a*".
  std::vector<std::string> names = listMatching(dir, "*");
  std::vector<RunFile> out;
  std::set<std::string> taken;
  for (const std::string& mask : masks) {
    for (const std::string& name : names) {
      if (!fileMatches(name, mask) || !taken.insert(name).second) continue;
      std::string path = joinPath(dir, name);
      out.push_back({path, fileSize(path)});
    }
  }
  return out;
}

std::vector<std::string> directoryTree(const std::string& top) {
  // Each entry is expanded once, in the order found, until none is left unexpanded.
  std::vector<std::string> dirs;
  // Directories are keyed by device and inode, so one reached again through a link or a loop is
  // admitted once and the walk still ends.
  std::set<std::pair<dev_t, ino_t>> seen;
  auto admit = [&](const std::string& d) {
    struct stat st {};
    if (::stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!seen.insert({st.st_dev, st.st_ino}).second) return;
    dirs.push_back(d);
  };
  admit(top);
  // An index loop is used because `dirs` grows while it is walked. The entry is copied since
  // push_back in admit may move the vector's storage.
  for (size_t i = 0; i < dirs.size(); ++i) {
    std::string dir = dirs[i];
    for (const std::string& sub : SelectionDialog::subdirectories(dir)) admit(joinPath(dir, sub));
  }
  return dirs;
}

// Nothing is checked here: every chosen name is kept in the given order, even one that is gone
// (size 0).
std::vector<RunFile> chosenFiles(const std::string& dir, const std::vector<std::string>& files) {
  std::vector<RunFile> out;
  for (const std::string& f : files) {
    std::string path = joinPath(dir, f);
    out.push_back({path, fileSize(path)});
  }
  return out;
}

std::string overlongMask(const std::vector<std::string>& masks) {
  for (const std::string& m : masks)
    if (m.size() > kMaxMaskLength) return m;
  return {};
}

SelectionDialog::SelectionDialog(Runtime& rt, uint8_t method, std::string callerText,
                                 std::string directory, std::string maskList, std::string fileList)
    : rt_(rt),
      method_(method),
      callerText_(std::move(callerText)),
      directory_(std::move(directory)),
      maskList_(std::move(maskList)),
      chosen_(splitList(fileList, ";")) {}

std::string SelectionDialog::title() const {
  // Any method other than tree or directory gets the file title.
  const char* head = method_ == kSelTree        ? " Directory Tree Selection Dialog - "
                     : method_ == kSelDirectory ? " Directory Selection Dialog - "
                                                : " File Selection Dialog - ";
  return head + callerText_;
}

const char* SelectionDialog::directoryLabel() const {
  return method_ == kSelTree ? " Select top directory " : " Select directory ";
}

const char* SelectionDialog::maskLabel() const {
  return method_ == kSelFiles ? " Filename mask(s) " : " Select file extensions ";
}

const char* SelectionDialog::currentLabel() const {
  return method_ == kSelFiles       ? " Currently selected file(s) "
         : method_ == kSelDirectory ? " Currently selected directory "
                                    : " Currently selected top directory ";
}

std::vector<std::string> SelectionDialog::subdirectories(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code forms keep an unreadable directory from throwing: it simply lists nothing, and
  // an entry whose type cannot be read is left out.
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code ec2;
    if (it->is_directory(ec2)) out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> SelectionDialog::files() const {
  std::vector<std::string> names;
  // Only the bare file names are shown, sorted, whatever order matchingFiles gives.
  for (const RunFile& f : matchingFiles(directory_, splitList(maskList_, ";")))
    names.push_back(fs::path(f.path).filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void SelectionDialog::setDirectory(std::string dir) {
  // The chosen names are relative to the directory, so moving to a different directory drops them.
  if (dir != directory_) chosen_.clear();
  directory_ = std::move(dir);
}

bool SelectionDialog::select() {
  // The file method needs chosen names only; its masks just filter the listing.
  if (method_ == kSelFiles) {
    if (chosen_.empty()) {
      rt_.message(texts::kNoFilesSelected, texts::kImportWarningBangTitle);
      return false;
    }
    return true;
  }
  std::vector<std::string> masks = splitList(maskList_, ";");
  if (masks.empty()) {
    rt_.message(texts::kNoMasks, texts::kImportWarningBangTitle);
    return false;
  }
  std::string tooLong = overlongMask(masks);
  if (!tooLong.empty()) {
    rt_.message(texts::kMaskTooLong1 + tooLong + texts::kMaskTooLong2,
                texts::kImportWarningBangTitle);
    return false;
  }
  // The stored list is rewritten in normal form: " *.txt ;; *.msg" becomes "*.txt;*.msg".
  maskList_ = joinList(masks, ";");
  return true;
}

}  // namespace qv
