// The search window and the word lookup window, without their controls.
#include "wordindex/search_window.h"

#include <algorithm>

#include "storage/session.h"
#include "wordindex/wordindex_texts.h"

namespace qv {

namespace t = wtexts;

// ---- the word lookup

bool WordLookupWindow::find() {
  // The earlier result and choices are dropped first, so a lookup that fails leaves no word chosen
  // from a previous one.
  found_ = LookupResult{};
  chosen.clear();
  LookupMode mode = LookupMode::kExact;
  switch (method) {
    case Method::kExact:
    // The wildcard method uses the exact mode, because lookupWords() treats "*" and "?" as
    // patterns only in that mode.
    case Method::kWildcard:
      mode = LookupMode::kExact;
      break;
    case Method::kPhrase:
      mode = LookupMode::kPhrase;
      break;
    case Method::kSoundex:
      mode = LookupMode::kSoundex;
      break;
    case Method::kApprox:
      mode = LookupMode::kApprox;
      break;
  }
  if (!lookupWords(s_, files_, typed, mode, differences, found_)) return false;
  // Every found word starts chosen, one flag per entry of found_.words in the same order.
  chosen.assign(found_.words.size(), true);
  return true;
}

LookupResult WordLookupWindow::choice() const {
  // A word whose index lies past the end of `chosen` counts as not chosen.
  LookupResult out;
  for (size_t i = 0; i < found_.words.size(); ++i)
    if (i < chosen.size() && chosen[i]) out.words.push_back(found_.words[i]);
  // A phrase needs every one of its words: choosing only some of them searches for words.
  if (found_.phrase && out.words.size() == found_.words.size()) {
    // For example, 3 found phrase words with 2 chosen give a plain word result with phrase false
    // and no phrase words.
    out.phrase = true;
    out.phraseWords = found_.phraseWords;
  }
  return out;
}

// ---- the search window

bool SearchWindow::open() {
  // The index is opened only when the engine's files are not open yet, so repeated calls reuse it.
  return engine_.files().isOpen() || engine_.open();
}

void SearchWindow::changed() {
  // Any edit drops the kept scan positions, so the next search starts again from the newest
  // messages; once both lists are empty no phrase can remain.
  engine_.restart();
  if (engine_.andQ.empty() && engine_.orQ.empty()) {
    engine_.phrase = false;
    engine_.phraseWords.clear();
  }
}

bool SearchWindow::anyMarked() const {
  auto marked = [](const QueryEntry& e) { return e.marked; };
  return std::any_of(engine_.andQ.begin(), engine_.andQ.end(), marked) ||
         std::any_of(engine_.orQ.begin(), engine_.orQ.end(), marked);
}

void SearchWindow::insert(const LookupResult& words, bool toOr) {
  // The caller's result is copied, so its flags stay as they were; every inserted entry arrives
  // positive and unselected, each as a word of its own.
  LookupResult r = words;
  for (QueryEntry& e : r.words) {
    e.isNot = false;
    e.marked = false;
  }
  engine_.add(r, toOr);
  changed();
}

void SearchWindow::mark(bool orList, size_t row, bool on) {
  std::vector<QueryEntry>& q = list(orList);
  if (row < q.size()) q[row].marked = on;
}

void SearchWindow::unmarkAll() {
  for (QueryEntry& e : engine_.andQ) e.marked = false;
  for (QueryEntry& e : engine_.orQ) e.marked = false;
}

bool SearchWindow::deleteMarked() {
  // Empty lists get their own message, distinct from lists with no selection.
  if (engine_.andQ.empty() && engine_.orQ.empty()) {
    s_.message(t::kNothingSelectedDelete, t::kNothingSelectedTitle);
    return false;
  }
  if (!anyMarked()) {
    s_.message(t::kPickOne, t::kPickOneTitle);
    return false;
  }
  // Phrase words are checked before the erase below, which removes the marked entries that the
  // check needs.
  bool phraseWordGone = false;
  for (bool orList : {false, true}) {
    std::vector<QueryEntry>& q = list(orList);
    for (const QueryEntry& e : q)
      if (e.marked && std::find(engine_.phraseWords.begin(), engine_.phraseWords.end(), e.word) !=
                          engine_.phraseWords.end())
        phraseWordGone = true;
    q.erase(std::remove_if(q.begin(), q.end(), [](const QueryEntry& e) { return e.marked; }),
            q.end());
  }
  // Without one of its words the phrase is no longer what is searched for.
  if (phraseWordGone) {
    engine_.phrase = false;
    engine_.phraseWords.clear();
  }
  changed();
  return true;
}

bool SearchWindow::toggleNot() {
  if (!anyMarked()) {
    s_.message(t::kNothingSelectedNot, t::kNothingSelectedTitle);
    return false;
  }
  // The AND list is flipped before OR entries are appended to it, so moved entries keep NOT and
  // are not flipped back.
  for (QueryEntry& e : engine_.andQ)
    if (e.marked) e.isNot = !e.isNot;
  for (QueryEntry& e : engine_.orQ)
    if (e.marked) {
      QueryEntry moved = e;
      moved.isNot = true;
      // When the AND list already holds that id, its entry stays unchanged and the OR entry is
      // simply dropped.
      bool listed = std::any_of(engine_.andQ.begin(), engine_.andQ.end(),
                                [&](const QueryEntry& x) { return x.id == moved.id; });
      if (!listed) engine_.andQ.push_back(moved);
    }
  std::vector<QueryEntry>& q = engine_.orQ;
  q.erase(std::remove_if(q.begin(), q.end(), [](const QueryEntry& e) { return e.marked; }),
          q.end());
  changed();
  return true;
}

size_t SearchWindow::moveMarked(bool fromOr) {
  std::vector<QueryEntry>& from = list(fromOr);
  std::vector<QueryEntry>& to = list(!fromOr);
  size_t moved = 0;
  for (auto it = from.begin(); it != from.end();) {
    // Unselected and NOT entries stay put; as the OR list holds no NOT entries, this matters only
    // for moves out of the AND list.
    if (!it->marked || it->isNot) {
      ++it;
      continue;
    }
    bool listed =
        std::any_of(to.begin(), to.end(), [&](const QueryEntry& x) { return x.id == it->id; });
    // An id already in the target list is not added twice, but the source entry is still removed
    // and counted as moved.
    if (!listed) to.push_back(*it);
    it = from.erase(it);
    ++moved;
  }
  // Only an actual move resets the scan positions, so a drag with nothing selected lets a paused
  // search go on.
  if (moved) changed();
  return moved;
}

void SearchWindow::clear() {
  engine_.clear();
}

bool SearchWindow::search(std::vector<uint32_t>& messages, std::vector<std::string>& hitWords) {
  return open() && engine_.search(messages, hitWords);
}

std::vector<std::string> SearchWindow::hitWords() const {
  // With a phrase only its words are marked; otherwise the positive AND words come first, then
  // every OR word.
  if (phrase()) return engine_.phraseWords;
  std::vector<std::string> words;
  for (const QueryEntry& e : andList())
    if (!e.isNot) words.push_back(e.word);
  for (const QueryEntry& e : orList()) words.push_back(e.word);
  return words;
}

}  // namespace qv
