// The logic of the search window (`BUILDSEARCH`) and of its word lookup window, without their
// controls. A browse window keeps one SearchWindow, so that its query lists and the places
// where a paused search stopped last from one search to the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wordindex/search.h"

namespace qv {

class Session;

// The word lookup window opened by the search window's Insert button.
class WordLookupWindow {
 public:
  // The lookup methods the window offers; a wildcard lookup is the exact one with "*" or "?".
  enum class Method { kExact, kWildcard, kPhrase, kSoundex, kApprox };

  WordLookupWindow(Session& s, IndexFiles& files) : s_(s), files_(files) {}

  std::string typed;  // code page 1252
  Method method = Method::kExact;
  int differences = 1;  // approximate matching

  // Looks the typed words up. False, after the lookup's message, when nothing was found.
  bool find();
  const LookupResult& found() const { return found_; }
  // Which found words the user has chosen (all of them after find()).
  std::vector<bool> chosen;
  // The chosen words, ready for the AND or OR list.
  LookupResult choice() const;

 private:
  Session& s_;
  IndexFiles& files_;
  LookupResult found_;
};

class SearchWindow {
 public:
  explicit SearchWindow(Session& s) : engine_(s), s_(s) {}

  // Opens the database's index. False, after the engine's message, when it cannot be searched.
  bool open();
  SearchEngine& engine() { return engine_; }
  IndexFiles& files() { return engine_.files(); }

  const std::vector<QueryEntry>& andList() const { return engine_.andQ; }
  const std::vector<QueryEntry>& orList() const { return engine_.orQ; }
  bool phrase() const { return engine_.phrase; }
  // The words a browse marks in the texts found: the phrase's words, else the positive words of
  // both lists.
  std::vector<std::string> hitWords() const;

  // The lookup window's chosen words go to the AND list, or to the OR list.
  void insert(const LookupResult& words, bool toOr);
  // Selects or deselects an entry (its MARKFLAG).
  void mark(bool orList, size_t row, bool on);
  void unmarkAll();
  // Deletes the selected entries; false, after the window's message, when none is selected.
  bool deleteMarked();
  // Turns NOT on or off for the selected entries. An OR entry cannot be negated: it moves to
  // the AND list as a NOT entry. False, after the message, when none is selected.
  bool toggleNot();
  // Drag and drop: the selected entries of one list move to the other. A NOT entry stays in
  // the AND list (the OR list holds no NOT entries). Returns how many entries moved.
  size_t moveMarked(bool fromOr);
  // Empties both lists; the next search starts from the beginning.
  void clear();

  // "Search!": evaluates the query. `messages` gets the matches newest first, `hitWords` the
  // plain query words they contain. A repeated search without changes to the lists goes on
  // where the last one stopped. False, after the message, when nothing was found.
  bool search(std::vector<uint32_t>& messages, std::vector<std::string>& hitWords);

 private:
  std::vector<QueryEntry>& list(bool orList) { return orList ? engine_.orQ : engine_.andQ; }
  // The lists changed: kept scan positions no longer apply.
  void changed();
  bool anyMarked() const;

  SearchEngine engine_;
  Session& s_;
};

}  // namespace qv
