// The logic of the word index status window, which the frame opens.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class Session;

// " Word Index Status" ("SetIndex"): whether the active database is word indexed and whether
// the task manager indexes it automatically, with a check box that turns that over on OK.
class WordIndexStatus {
 public:
  static constexpr const char* kName = "SetIndex";
  static constexpr const char* kTitle = " Word Index Status";
  static constexpr const char* kStatusGroup = " Word Index Status ";
  static constexpr const char* kOptionsGroup = " Word Indexing Options ";

  explicit WordIndexStatus(Session& s);

  const std::string& indexedLine() const { return indexedLine_; }
  const std::string& autoLine() const { return autoLine_; }
  const std::string& checkBoxText() const { return checkBoxText_; }
  bool autoIndexing() const { return autoIndexing_; }

  // OK: with the box checked, the active database's FOR:INDEXTYPE turns over (0 <-> 1) under a
  // hold of its record. False when the record could not be held or saved (after the message).
  bool ok(bool checked);

 private:
  Session& s_;
  bool autoIndexing_ = false;
  std::string indexedLine_, autoLine_, checkBoxText_;
};

}  // namespace qv
