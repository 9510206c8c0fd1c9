// The setup wizard, the word list and the Ignore List, without their controls.
#include "wordindex/word_windows.h"

#include <algorithm>
#include <filesystem>

#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/stop_list.h"
#include "wordindex/wordindex_texts.h"

namespace qv {

namespace t = wtexts;

namespace {

// save() raises the search pause to at least this value. For example, a pause of 500 is stored as
// 1000.
constexpr int32_t kLowestPause = 1000;

int32_t getSetting(Session& s, int number) {
  SettingValue v;
  // A failed read yields 0, so a missing setting reads as false, or as a pause of 0.
  return WSVars(s, 3, number, v) ? v.number : 0;
}

bool setSetting(Session& s, int number, int32_t value) {
  SettingValue v{value, ""};
  // The result is WSVars' own success flag. save() chains these calls with && and stops at the
  // first failure.
  return WSVars(s, 2, number, v);
}

}  // namespace

bool databaseIsIndexed(Session& s) {
  IndexFiles files;
  // The checks short-circuit: with dbId 0, no index file is opened at all. Both an index that
  // fails to open and an index holding no messages count as not indexed.
  return s.dbId != 0 && files.open(s, false) == IndexFiles::kOk && files.messageCount() > 0;
}

std::vector<IndexedDatabase> indexedDatabases(Session& s) {
  std::vector<IndexedDatabase> out;
  // The forum list is opened shared, walked from before its first record with next(), and closed
  // again before returning.
  OP_CLOSE(s, kOpOpenShared, {kForums});
  StoreFile& f = *s.file(kForums);
  f.set(-1);
  while (f.next() == kStoreOk) {
    const Forums& r = f.rec<Forums>();
    // Each database's index directory is the trimmed top directory plus "F" and the record's
    // directory number; for example, DIRNUMBER 7 gives ".../F7". The unary + makes to_string take
    // the field as a number even when it is a narrow integer type.
    std::string dir = (std::filesystem::path(std::string(trimRight(s.wordIndexTopDir))) /
                       ("F" + std::to_string(+r.DIRNUMBER)))
                          .string();
    IndexFiles files;
    // A database is listed only when its directory opens as index files and holds at least one
    // message.
    if (files.openDirectory(dir) == IndexFiles::kOk && files.messageCount() > 0)
      out.push_back({r.ID, trimmed(r.DESCRIPTION), dir});
  }
  OP_CLOSE(s, kOpClose, {kForums});
  return out;
}

// ---- the wizard

SetupWizard::SetupWizard(Session& s) : s_(s), indexed_(indexedDatabases(s)) {
  // Each nonzero stored value reads as true.
  indexNumbers = getSetting(s, kSetIndexNumbers) != 0;
  noFootersForum = getSetting(s, kSetNoFootersForum) != 0;
  noFootersNews = getSetting(s, kSetNoFootersNews) != 0;
  autoStopMail = getSetting(s, kSetAutoStopMail) != 0;
  autoStopForum = getSetting(s, kSetAutoStopForum) != 0;
  autoStopNews = getSetting(s, kSetAutoStopNews) != 0;
  searchPause = getSetting(s, kSetSearchPause);
  // These are copies of the session's tables. Edits through setRule or chooseSet reach s_.config
  // only in save().
  start = s.config.startWordHash;
  inside = s.config.inWordHash;
  end = s.config.endWordHash;
}

std::vector<SetupWizard::RuleRow> SetupWizard::ruleRows() const {
  std::vector<RuleRow> rows;
  // An entry of 0 means allowed and shows "yes"; any other value shows an empty cell.
  auto yes = [](uint8_t v) { return std::string(v == 0 ? "yes" : ""); };
  // One row for each of the 256 character codes, 0 to 255.
  for (int c = 0; c < 256; ++c) {
    auto i = static_cast<size_t>(c);
    rows.push_back({c, yes(start[i]), yes(inside[i]), yes(end[i])});
  }
  return rows;
}

void SetupWizard::setRule(int code, bool mayStart, bool mayStandInside, bool mayEnd) {
  // The code is masked to its low 8 bits, so it always indexes within the table; for example, 300
  // becomes 44 and -1 becomes 255.
  auto i = static_cast<size_t>(code & 0xFF);
  // Allowed is stored as 0 and forbidden as 1, the same encoding ruleRows() reads.
  start[i] = mayStart ? 0 : 1;
  inside[i] = mayStandInside ? 0 : 1;
  end[i] = mayEnd ? 0 : 1;
}

bool SetupWizard::rulesChanged() const {
  return start != s_.config.startWordHash || inside != s_.config.inWordHash ||
         end != s_.config.endWordHash;
}

bool SetupWizard::chooseSet(const std::string& name) {
  WordRuleSet set;
  if (!loadWordRuleSet(s_, name, set)) return false;
  // A set equal to the working rules only shows "Nothing has changed!" and returns false without
  // asking the question.
  if (set.start == start && set.inside == inside && set.end == end) {
    s_.message(t::kNothingChanged, t::kNoChangesTitle, Icon::kInformation);
    return false;
  }
  // No is the default button. Any answer other than Yes leaves the working rules untouched.
  if (s_.message(std::string(t::kSaveSetPrefix) + name + t::kSaveSetSuffix, t::kSaveSetTitle,
                 Icon::kQuestion, kButtonYes | kButtonNo, kButtonNo) != kButtonYes)
    return false;
  start = set.start;
  inside = set.inside;
  end = set.end;
  return true;
}

bool SetupWizard::saveSet(const std::string& name) {
  return saveWordRuleSet(s_, {name, start, inside, end});
}

bool SetupWizard::save() {
  // This is decided before the tables are copied into s_.config, because rulesChanged() compares
  // against the config, and the copy would make the rules look unchanged. With no indexed
  // databases, changed rules are saved without asking.
  const bool reindex = rulesChanged() && !indexed_.empty();
  if (reindex && s_.message(t::kSureReindex, "", Icon::kQuestion, kButtonYes | kButtonNo,
                            kButtonNo) != kButtonYes)
    return false;
  // The booleans are stored as 0 or 1. The && chain stops at the first setting that fails to
  // store, and the tables are then left as they were.
  bool ok = setSetting(s_, kSetIndexNumbers, indexNumbers) &&
            setSetting(s_, kSetNoFootersForum, noFootersForum) &&
            setSetting(s_, kSetNoFootersNews, noFootersNews) &&
            setSetting(s_, kSetAutoStopMail, autoStopMail) &&
            setSetting(s_, kSetAutoStopForum, autoStopForum) &&
            setSetting(s_, kSetAutoStopNews, autoStopNews) &&
            setSetting(s_, kSetSearchPause, std::max(searchPause, kLowestPause));
  // The session's tables change only after every setting was stored.
  if (ok) {
    s_.config.startWordHash = start;
    s_.config.inWordHash = inside;
    s_.config.endWordHash = end;
    // The definition in use is also kept as the set "Current Selection".
    ok = WSVars(s_, 4) && saveWordRuleSet(s_, {kCurrentSelection, start, inside, end});
  }
  if (!ok) {
    s_.message(t::kNotSaved, t::kNotSavedTitle);
    return false;
  }
  // The working copy gets the same floor as the stored value, so the wizard shows what was saved.
  searchPause = std::max(searchPause, kLowestPause);
  if (reindex) {
    // Indexes built under the old rules would answer searches wrongly: they go, and each
    // database then asks for full indexing.
    bool removed = true;
    // Because `removed` stands on the right of &&, every directory is tried even after one fails.
    // The result is still false if any removal failed.
    for (const IndexedDatabase& d : indexed_)
      removed =
          IndexFiles::removeDirectory(s_.store(), d.indexDirectory) == IndexFiles::kOk && removed;
    if (!removed) {
      s_.message(t::kNotSaved, t::kNotSavedTitle);
      return false;
    }
    // Clearing the list means a second save() in the same wizard neither asks again nor removes
    // anything again.
    indexed_.clear();
  }
  return true;
}

// ---- the word list

bool WordListWindow::open() {
  // If the index does not open, nothing is loaded and the earlier rows stay.
  if (files_.open(s_, false) != IndexFiles::kOk) return false;
  load();
  return true;
}

void WordListWindow::load() {
  rows_.clear();
  marked_.clear();
  // The index files give the words in the order chosen by byCount_. Returning true from the
  // callback asks for the next word.
  files_.forEachWord(byCount_, [&](const IndexFiles::Word& w) {
    rows_.push_back(w);
    return true;
  });
  // Alphabetical order comes from sorting here, by plain string comparison. Count order is kept as
  // the index files deliver it.
  if (!byCount_)
    std::sort(rows_.begin(), rows_.end(),
              [](const IndexFiles::Word& a, const IndexFiles::Word& b) { return a.word < b.word; });
  // The marks are rebuilt from the purge records' ids, so words marked earlier, including those
  // from previous sessions, show as marked after every load.
  for (const auto& [sysid, id] : files_.purRecords()) marked_.push_back(id);
}

void WordListWindow::sortByCount(bool byCount) {
  byCount_ = byCount;
  if (files_.isOpen()) load();
}

bool WordListWindow::isMarked(size_t row) const {
  // An out-of-range row is simply not marked. The lookup is a linear search of marked_.
  return row < rows_.size() &&
         std::find(marked_.begin(), marked_.end(), rows_[row].id) != marked_.end();
}

bool WordListWindow::markForDeletion(size_t row) {
  if (row >= rows_.size() || !files_.isOpen()) return false;
  // Marking twice is a success that writes nothing, so each word goes to the purge file at most
  // once.
  if (isMarked(row)) return true;
  // marked_ grows only after the purge record was written, so a failed write leaves the word
  // unmarked.
  if (files_.addPur(0, rows_[row].id) != IndexFiles::kOk) return false;
  marked_.push_back(rows_[row].id);
  return true;
}

// ---- the Ignore List

namespace {

// The word as the stop list holds it: without surrounding blanks, upper case.
std::string typedWord(const std::string& word) {
  // Leading spaces are cut here and trailing ones by trimRight before upper-casing. For example, "
  // stop " becomes "STOP", and an all-blank word becomes empty.
  size_t a = word.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : upper1252(trimRight(word.substr(a)));
}

}  // namespace

void IgnoreListWindow::refresh() {
  // words_ is reloaded from the stored stop list after each change. add and update search it with
  // binary_search, which needs words_ in ascending order.
  StopSet set = loadStopList(s_);
  words_.assign(set.begin(), set.end());
}

bool IgnoreListWindow::add(const std::string& word) {
  std::string w = typedWord(word);
  // A blank word or one already listed is refused before anything is stored. The comparison uses
  // the normalized form, so "stop" matches a stored "STOP".
  if (w.empty() || std::binary_search(words_.begin(), words_.end(), w)) return false;
  bool ok = addStopWord(s_, w);
  // The list is reloaded even when storing failed, so words_ shows what was actually stored.
  refresh();
  return ok;
}

bool IgnoreListWindow::update(size_t row, const std::string& word) {
  std::string w = typedWord(word);
  // A word already on the list is refused, including the row's own current word, so an unchanged
  // update returns false.
  if (row >= words_.size() || w.empty() || std::binary_search(words_.begin(), words_.end(), w))
    return false;
  bool ok = updateStopWord(s_, words_[row], w);
  refresh();
  return ok;
}

bool IgnoreListWindow::remove(size_t row) {
  if (row >= words_.size()) return false;
  // The stop list is changed by word, not by position. The row only picks which word to remove.
  bool ok = removeStopWord(s_, words_[row]);
  refresh();
  return ok;
}

}  // namespace qv
