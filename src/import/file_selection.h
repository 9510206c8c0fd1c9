// Turning a selection (directory tree, directory, chosen files) into directories and files,
// and the logic of the directory and file selection dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/formats.h"

namespace qv {

class Runtime;

inline constexpr size_t kMaxMaskLength = 12;
inline constexpr size_t kMaxMaskList = 254;
inline constexpr const char* kOutlookSeparator = "##";

// The parts of a list joined by `separator`, each trimmed of blanks; blank parts are left out.
std::vector<std::string> splitList(std::string_view list, std::string_view separator);
std::string joinList(const std::vector<std::string>& parts, std::string_view separator);

// `name` inside `dir`: the root "/" gets no second separator, and an absolute name stays as
// it is.
std::string joinPath(const std::string& dir, const std::string& name);

// Whether a file name matches a mask, letter case ignored; "*.*" takes every name, as users
// of the formats' default masks expect, and "*." only names without an extension.
bool fileMatches(std::string_view name, std::string_view mask);

// The regular files of `dir` that match any of `masks`, mask by mask in name order, each file
// once, with their sizes.
std::vector<RunFile> matchingFiles(const std::string& dir, const std::vector<std::string>& masks);

// `top` and every directory below it, each listed once (a directory reached again through a
// link is not entered twice); unreadable directories are left out.
std::vector<std::string> directoryTree(const std::string& top);

// The chosen files of the file method as full paths with their sizes (0 for a file that is
// gone: the file start reports it).
std::vector<RunFile> chosenFiles(const std::string& dir, const std::vector<std::string>& files);

// A mask longer than kMaxMaskLength in `masks`, or empty when all fit.
std::string overlongMask(const std::vector<std::string>& masks);

// The logic of the directory and file selection dialog.
class SelectionDialog {
 public:
  // `method` 0 tree, 1 directory, 2 files; `callerText` follows the title, e.g. the format
  // name + " format file(s)".
  SelectionDialog(Runtime& rt, uint8_t method, std::string callerText, std::string directory,
                  std::string maskList, std::string fileList = {});

  std::string title() const;
  const char* directoryLabel() const;  // " Select directory " / " Select top directory "
  const char* maskLabel() const;       // " Filename mask(s) " / " Select file extensions "
  const char* currentLabel() const;    // " Currently selected ..."
  bool multipleFiles() const { return method_ == kSelFiles; }

  // The subdirectories of `dir` by name (the tree shows directories only).
  static std::vector<std::string> subdirectories(const std::string& dir);
  // The files of the current directory that match the masks.
  std::vector<std::string> files() const;

  void setDirectory(std::string dir);
  void setMasks(std::string maskList) { maskList_ = std::move(maskList); }
  void chooseFiles(std::vector<std::string> names) { chosen_ = std::move(names); }

  // Select: warns and returns false when the masks are missing (tree, directory) or no file is
  // chosen (files); otherwise the result below is final.
  bool select();

  const std::string& directory() const { return directory_; }
  const std::string& maskList() const { return maskList_; }
  std::string fileList() const { return joinList(chosen_, ";"); }
  const std::vector<std::string>& chosen() const { return chosen_; }

 private:
  Runtime& rt_;
  uint8_t method_;
  std::string callerText_;
  std::string directory_;
  std::string maskList_;
  std::vector<std::string> chosen_;
};

}  // namespace qv
