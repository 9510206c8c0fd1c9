// The logic of the word index windows without their controls: the Word Index Setup Wizard, the
// list of indexed words with marking for deletion, and the Ignore List (the stop list).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/config.h"
#include "wordindex/index_files.h"

namespace qv {

class Session;

// One database whose master index holds links.
struct IndexedDatabase {
  uint32_t id = 0;
  std::string description;
  std::string indexDirectory;  // the word index directory of the database
};
// Whether the current database's master index exists and holds links (the word index's own
// files; opening them as record-store files would take them for another layout).
bool databaseIsIndexed(Session& s);
// Every database of the list whose master index exists and holds links.
std::vector<IndexedDatabase> indexedDatabases(Session& s);

// The name of the saved set that holds the word definition in use.
inline constexpr const char* kCurrentSelection = "Current Selection";

// The Word Index Setup Wizard ("SearchWz"). It edits copies of the settings and of the start,
// inside and end tables; save() stores them.
class SetupWizard {
 public:
  explicit SetupWizard(Session& s);

  int indexedCount() const { return static_cast<int>(indexed_.size()); }

  // Settings of the pages.
  bool indexNumbers = false;
  bool noFootersForum = true, noFootersNews = true;
  bool autoStopMail = false, autoStopForum = false, autoStopNews = false;
  int32_t searchPause = 10000;
  CharTable start{}, inside{}, end{};

  // One row of the rules page: "yes" where the character may start, stand inside or end a
  // word (its table entry is 0).
  struct RuleRow {
    int code;
    std::string startsWord, insideWord, endsWord;
  };
  std::vector<RuleRow> ruleRows() const;
  void setRule(int code, bool mayStart, bool mayStandInside, bool mayEnd);
  // Whether the start, inside or end rules differ from the definition in use.
  bool rulesChanged() const;

  // Takes a saved set as the working rules after asking; "Nothing has changed!" when it equals
  // them. False when nothing was taken.
  bool chooseSet(const std::string& name);
  // Saves the working rules under `name` as a named set.
  bool saveSet(const std::string& name);

  // Stores the settings and the rules. Changed rules with indexed databases ask first
  // ("Save && Reindex"); Yes saves and removes the index files of every indexed database.
  // False, after "Unable to save changes." when storing failed, or when the user said No.
  bool save();

 private:
  Session& s_;
  std::vector<IndexedDatabase> indexed_;
};

// The list of indexed words ("WordList").
class WordListWindow {
 public:
  explicit WordListWindow(Session& s) : s_(s) {}
  // False when the database has no index to list.
  bool open();
  // "Sort alphabetically by word" (false) or "Sort by number of related messages" (true).
  void sortByCount(bool byCount);
  const std::vector<IndexFiles::Word>& rows() const { return rows_; }
  // "Mark highlighted word for deletion": writes the word to the purge file, once; the next
  // indexing run moves it to the Ignore List and purges its links.
  bool markForDeletion(size_t row);
  bool isMarked(size_t row) const;

 private:
  void load();
  Session& s_;
  IndexFiles files_;
  bool byCount_ = false;
  std::vector<IndexFiles::Word> rows_;
  std::vector<int32_t> marked_;
};

// The Ignore List window over the stop list.
class IgnoreListWindow {
 public:
  explicit IgnoreListWindow(Session& s) : s_(s) { refresh(); }
  const std::vector<std::string>& words() const { return words_; }
  // "Add a new non index word", "Update highlighted non index word", "Delete highlighted non
  // index word": false when the word is blank, already listed, or cannot be stored.
  bool add(const std::string& word);
  bool update(size_t row, const std::string& word);
  bool remove(size_t row);

  static constexpr const char* kAddTitle = " Add New Non Index Word";
  static constexpr const char* kUpdateTitle = " Update Non Index Word";
  static constexpr const char* kDeleteTitle = " Delete Non Index Word";

 private:
  void refresh();
  Session& s_;
  std::vector<std::string> words_;
};

}  // namespace qv
