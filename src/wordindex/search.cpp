// Query evaluation on the posting lists, and the word lookup modes.
#include "wordindex/search.h"

#include <algorithm>
#include <set>

#include "storage/file_access.h"
#include "storage/message_text.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/stop_list.h"
#include "wordindex/tokenizer.h"
#include "wordindex/wordindex_texts.h"

namespace qv {

namespace t = wtexts;

namespace {

bool isLetter(char c) {
  uint8_t b = upper1252(static_cast<uint8_t>(c));
  return (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b != 0xD7 && b != 0xF7) || b == 0x8A ||
         b == 0x8C || b == 0x8E || b == 0x9F;
}

}  // namespace

std::string soundex(std::string_view word) {
  static constexpr char kCodes[] = "01230120022455012623010202";
  if (word.empty()) return {};
  for (char c : word)
    if (c < 'A' || c > 'Z') return {};
  std::string out(1, word[0]);
  char last = kCodes[word[0] - 'A'];
  for (size_t i = 1; i < word.size() && out.size() < 4; ++i) {
    char c = word[i];
    char code = kCodes[c - 'A'];
    // H and W do not part two letters of one code; vowels do.
    if (c == 'H' || c == 'W') continue;
    if (code != '0' && code != last) out.push_back(code);
    last = code;
  }
  out.resize(4, '0');
  return out;
}

bool wildcardMatch(std::string_view p, std::string_view w) {
  size_t pi = 0, wi = 0, star = std::string_view::npos, mark = 0;
  while (wi < w.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == w[wi])) {
      ++pi;
      ++wi;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = wi;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      wi = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

int editDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diag = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::vector<std::string> queryWords(const Session& s, std::string_view typed, bool wild) {
  WordTables t = sessionTables(s);
  if (!wild) return words(typed, t);
  CharTable start = t.start, inside = t.inside, end = t.end;
  for (uint8_t c : {uint8_t{'*'}, uint8_t{'?'}}) start[c] = inside[c] = end[c] = 0;
  return words(typed, {t.junk, start, inside, end});
}

bool lookupWords(Session& s, IndexFiles& files, const std::string& typed, LookupMode mode,
                 int differences, LookupResult& out) {
  out = LookupResult{};
  bool wild = typed.find_first_of("*?") != std::string::npos;
  // A typed word is cut as the indexer cuts the texts ("e-mail" is E and MAIL, "list." is
  // LIST), else words with punctuation could never be found.
  std::vector<std::string> list = queryWords(s, typed, wild);
  if (list.empty()) {
    s.message(t::kBlankSearch, t::kBlankSearchTitle);
    return false;
  }
  if (!files.isOpen()) {
    s.message(t::kNoFileToSearch, t::kNoFileToSearchTitle);
    return false;
  }
  if (wild && mode != LookupMode::kExact) {
    s.message(t::kSearchProblem, t::kSearchProblemTitle);
    return false;
  }
  if (mode == LookupMode::kSoundex || mode == LookupMode::kApprox) {
    size_t letters = 0;
    for (const std::string& w : list)
      for (char c : w) letters += isLetter(c);
    if (letters < 2) {
      s.message(mode == LookupMode::kSoundex ? t::kSoundexTooFew : t::kApproxTooFew,
                t::kTooFewTitle);
      return false;
    }
  }
  if (mode == LookupMode::kSoundex) {
    bool lettersOnly = list.size() == 1;
    for (char c : list[0])
      if (!isLetter(c)) lettersOnly = false;
    if (!lettersOnly) {
      s.message(t::kOnlyLetters, t::kOnlyLettersTitle);
      return false;
    }
    if (soundex(list[0]).empty()) {
      s.message(t::kNoSoundex, t::kSoundexErrorTitle);
      return false;
    }
  }
  // Words that no index holds are dropped with a message each.
  StopSet stop = loadStopList(s);
  std::vector<std::string> kept;
  std::vector<int> keptGroup;  // the number of the typed word, from 1
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& w = list[i];
    bool fits = w.size() <= kMaxWordLength && (wild || w.size() >= 2);
    if (!fits || stop.count(w)) {
      s.message(std::string(t::kTheWord) + w + t::kIsNonIndexed, t::kNonIndexedTitle);
      continue;
    }
    kept.push_back(w);
    keptGroup.push_back(static_cast<int>(i) + 1);
  }
  if (kept.empty()) {
    s.message(t::kAllStopWords, t::kAllStopWordsTitle);
    return false;
  }
  // The phrase check reads the texts word by word, stop words and one-letter words included:
  // the phrase keeps every word typed, as the tokenizer cuts it, while only the indexed ones
  // are looked up.
  if (mode == LookupMode::kPhrase) {
    std::vector<std::string> all = words(typed, sessionTables(s));
    out.phrase = all.size() > 1;
    if (out.phrase) out.phraseWords = std::move(all);
  }
  std::vector<std::string> codes;
  if (mode == LookupMode::kSoundex) codes.push_back(soundex(kept[0]));
  // A word that matches several typed words is listed once for each of them.
  auto test = [&](const IndexFiles::Word& w) {
    for (size_t i = 0; i < kept.size(); ++i) {
      const std::string& k = kept[i];
      bool match = false;
      switch (mode) {
        case LookupMode::kExact:
        case LookupMode::kPhrase:
          match = wild ? wildcardMatch(k, w.word) : k == w.word;
          break;
        case LookupMode::kSoundex:
          match = soundex(w.word) == codes[0];
          break;
        case LookupMode::kApprox:
          match = editDistance(k, w.word) <= differences;
          break;
      }
      if (match) out.words.push_back({false, w.word, w.count, w.id, false, keptGroup[i]});
    }
    return true;
  };
  // Exact words and patterns that begin with letters need only their stretch of the list in
  // word order; the others are compared with every word. Either way the words found come in
  // list order.
  bool ranged = mode == LookupMode::kExact || mode == LookupMode::kPhrase;
  for (const std::string& k : kept)
    if (k.empty() || k[0] == '*' || k[0] == '?') ranged = false;
  if (ranged) {
    for (const std::string& k : kept)
      files.forEachWordWithPrefix(k.substr(0, k.find_first_of("*?")), test);
    auto key = [](const QueryEntry& e) { return std::pair(e.id, e.group); };
    std::sort(out.words.begin(), out.words.end(),
              [&](const QueryEntry& a, const QueryEntry& b) { return key(a) < key(b); });
    out.words.erase(
        std::unique(out.words.begin(), out.words.end(),
                    [&](const QueryEntry& a, const QueryEntry& b) { return key(a) == key(b); }),
        out.words.end());
  } else {
    files.forEachWord(false, test);
  }
  // The window lists each word once; its further typed words go aside for grouping.
  std::vector<QueryEntry> all;
  all.swap(out.words);
  std::set<int32_t> listed;
  for (QueryEntry& e : all) (listed.insert(e.id).second ? out.words : out.alsoFor).push_back(e);
  if (out.words.empty()) {
    s.message(t::kNoMatchesLookup, t::kNoMatchesTitle);
    return false;
  }
  return true;
}

// ---- the engine

SearchEngine::SearchEngine(Session& s) : s_(s) {
  SettingValue v;
  pause = WSVars(s, 3, kSetSearchPause, v) && v.number > 0 ? v.number : 10000;
}

bool SearchEngine::open() {
  int code = files_.open(s_, false);
  if (code == IndexFiles::kOk && files_.messageCount() == 0) code = IndexFiles::kMissing;
  // Files of another layout (the empty ones a new database gets) hold no index either.
  if (code == IndexFiles::kMissing || code == IndexFiles::kBadLayout) {
    s_.message(t::kNotIndexed, "", Icon::kHand, kButtonAbort, kButtonAbort);
    return false;
  }
  if (code != IndexFiles::kOk) {
    s_.message(t::kNotAvailable, t::kNotAvailableTitle);
    s_.message(t::kInitFailed, t::kSearchFailureTitle);
    return false;
  }
  return true;
}

void SearchEngine::add(const LookupResult& r, bool toOr, bool anyOfEach) {
  std::vector<QueryEntry>& q = toOr ? orQ : andQ;
  const int base = lastGroup_;
  for (QueryEntry e : r.words) {
    e.group = anyOfEach && !toOr && !e.isNot ? base + e.group : 0;
    lastGroup_ = std::max(lastGroup_, e.group);
    // A word listed on its own is not listed again; as one of a group's choices it is still
    // needed there.
    bool listed = std::any_of(q.begin(), q.end(), [&](const QueryEntry& x) {
      return x.id == e.id && x.group == e.group;
    });
    if (!listed) q.push_back(e);
  }
  if (anyOfEach && !toOr) {
    for (QueryEntry e : r.alsoFor) {
      if (e.isNot) continue;
      e.group += base;
      lastGroup_ = std::max(lastGroup_, e.group);
      q.push_back(e);
    }
  }
  if (r.phrase) {
    phrase = true;
    phraseWords = r.phraseWords;
  }
}

void SearchEngine::clear() {
  andQ.clear();
  orQ.clear();
  lastGroup_ = 0;
  phrase = false;
  phraseWords.clear();
  restart();
}

void SearchEngine::restart() {
  cache_.clear();
  scanPos_.clear();
  notOnlyPos_.clear();
  notOnlyAsked_ = notOnlyDone_ = false;
}

const std::vector<uint32_t>& SearchEngine::postingsOf(int32_t id) {
  auto it = cache_.find(id);
  if (it == cache_.end()) it = cache_.emplace(id, files_.postings(id)).first;
  return it->second;
}

bool SearchEngine::contains(int32_t id, uint32_t message) {
  const std::vector<uint32_t>& p = postingsOf(id);
  return std::binary_search(p.begin(), p.end(), message);
}

bool SearchEngine::askMore(size_t hits) {
  ++pauseQuestions_;
  if (onPause) return onPause(hits);
  std::string n = hits ? std::to_string(hits) : "No";
  return s_.message(n + t::kSearchHitsSuffix, t::kSearchMoreTitle, Icon::kQuestion,
                    kButtonYes | kButtonNo, kButtonYes) == kButtonYes;
}

SearchEngine::PhraseTexts::PhraseTexts(SearchEngine& e) : e_(e) {}

SearchEngine::PhraseTexts::~PhraseTexts() {
  if (e_.textsOpen_) OP_CLOSE(e_.s_, kOpClose, {kMsgText});
  e_.textsOpen_ = false;
}

bool SearchEngine::holdsPhrase(uint32_t message) {
  // The text file stays open for the whole search (PhraseTexts closes it).
  if (!textsOpen_) {
    OP_CLOSE(s_, kOpOpenShared, {kMsgText});
    textsOpen_ = true;
  }
  if (!readText(s_, message)) return false;
  const std::string& text = s_.file(kMsgText)->text();
  const auto& up = upperTable();
  // The spans of the last words read; the phrase is there when they spell it.
  const size_t n = phraseWords.size();
  std::vector<std::pair<size_t, size_t>> last(n);
  size_t seen = 0;
  bool found = false;
  auto equalsWord = [&](const std::pair<size_t, size_t>& span, const std::string& w) {
    if (span.second - span.first + 1 != w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (up[static_cast<uint8_t>(text[span.first + k])] != static_cast<uint8_t>(w[k]))
        return false;
    return true;
  };
  forEachToken(text, sessionTables(s_), [&](size_t a, size_t b) {
    if (found) return;
    last[seen++ % n] = {a, b};
    if (seen < n || !equalsWord({a, b}, phraseWords[n - 1])) return;
    for (size_t k = 0; k + 1 < n; ++k)
      if (!equalsWord(last[(seen - n + k) % n], phraseWords[k])) return;
    found = true;
  });
  return found;
}

bool SearchEngine::notOnly(std::vector<uint32_t>& found) {
  OP_CLOSE(s_, kOpOpenShared, {kMsgText});
  StoreFile& texts = *s_.file(kMsgText);
  if (notOnlyPos_.empty()) {
    texts.set(MsgText::IdKey);
  } else {
    texts.reset(MsgText::IdKey, notOnlyPos_);
    texts.previous();  // the record where the last search stopped was taken then
  }
  bool more = true;
  while (found.size() < kNotOnlyLimit) {
    if (texts.previous() != kStoreOk) {
      more = false;
      break;
    }
    uint32_t m = texts.rec<MsgText>().MSGNUMBER;
    notOnlyPos_ = texts.position();
    bool pass = std::all_of(andQ.begin(), andQ.end(),
                            [&](const QueryEntry& e) { return contains(e.id, m) != e.isNot; });
    if (pass && !orQ.empty())
      pass = std::any_of(orQ.begin(), orQ.end(),
                         [&](const QueryEntry& e) { return contains(e.id, m); });
    if (pass) found.push_back(m);
  }
  OP_CLOSE(s_, kOpClose, {kMsgText});
  if (!more) notOnlyDone_ = true;
  return more;
}

bool SearchEngine::search(std::vector<uint32_t>& messages, std::vector<std::string>& hitWords) {
  messages.clear();
  hitWords.clear();
  pauseQuestions_ = 0;
  if (andQ.empty() && orQ.empty()) {
    s_.message(t::kNoSearchWords, t::kNoSearchWordsTitle);
    return false;
  }
  for (const QueryEntry& e : orQ)
    if (e.isNot) {
      s_.message(t::kNotOnOr, t::kInternalErrorTitle);
      return false;
    }
  // The positive AND terms: a plain word, or the words of one group (any of them will do). The
  // driving term is the one with the fewest messages (the first of equal ones).
  std::vector<std::vector<size_t>> terms;
  {
    std::map<int, size_t> termOfGroup;
    for (size_t i = 0; i < andQ.size(); ++i) {
      const QueryEntry& e = andQ[i];
      if (e.isNot) continue;
      if (e.group == 0) {
        terms.push_back({i});
        continue;
      }
      auto [it, added] = termOfGroup.emplace(e.group, terms.size());
      if (added) terms.emplace_back();
      terms[it->second].push_back(i);
    }
  }
  auto termSize = [&](const std::vector<size_t>& term) {
    int64_t n = 0;
    for (size_t i : term) n += andQ[i].count;
    return n;
  };
  int driving = -1;
  for (size_t k = 0; k < terms.size(); ++k)
    if (driving < 0 || termSize(terms[k]) < termSize(terms[static_cast<size_t>(driving)]))
      driving = static_cast<int>(k);
  int64_t andSize = driving >= 0 ? termSize(terms[static_cast<size_t>(driving)]) : 0, orSize = 0;
  for (const QueryEntry& e : orQ) orSize += e.count;
  // Only a query of negated words has no word to start from; a word whose count says 0 (a
  // run that was cut short has not counted it yet) is still read through its links.
  const bool notOnlyQuery = driving < 0 && orQ.empty();
  const bool overOr = !notOnlyQuery && (driving < 0 || (orSize > 0 && orSize < andSize));

  // Candidates are tested as they are read, so that a search for one page of results reads
  // only as far as that page needs (and the phrase check reads only that page's texts).
  std::vector<uint32_t> kept;
  std::vector<bool> hit(andQ.size() + orQ.size(), false);
  size_t phraseRejected = 0;
  // A page is so many candidates that pass the index; under a phrase it ends only once one of
  // them holds the phrase, so that a page is never empty while more candidates remain.
  size_t candidates = 0;
  auto consider = [&](uint32_t m) {
    for (const QueryEntry& e : andQ)
      if (e.isNot && contains(e.id, m)) return;
    // Every positive term is tested, the scanned one too: a message read from the OR words
    // still needs the AND words.
    for (size_t k = 0; k < terms.size(); ++k) {
      if (!overOr && static_cast<int>(k) == driving) continue;  // read from its own lists
      bool any = false;
      for (size_t i : terms[k]) any = any || contains(andQ[i].id, m);
      if (!any) return;
    }
    bool anyOr = orQ.empty();
    for (size_t i = 0; i < orQ.size() && !anyOr; ++i) anyOr = contains(orQ[i].id, m);
    if (!anyOr) return;
    ++candidates;
    if (phrase && !phraseWords.empty() && !holdsPhrase(m)) {
      ++phraseRejected;
      return;
    }
    for (size_t i = 0; i < andQ.size(); ++i)
      if (!andQ[i].isNot && !hit[i]) hit[i] = contains(andQ[i].id, m);
    for (size_t i = 0; i < orQ.size(); ++i)
      if (!hit[andQ.size() + i]) hit[andQ.size() + i] = contains(orQ[i].id, m);
    kept.push_back(m);
  };
  auto pageFull = [&] { return pageSize > 0 && candidates >= pageSize && !kept.empty(); };

  PhraseTexts texts(*this);
  if (notOnlyQuery) {
    if (notOnlyDone_) {
      s_.message(t::kNothingMore, t::kNoSearchTitle);
      return false;
    }
    if (!notOnlyAsked_) {
      std::string text =
          std::string(t::kTooManyPrefix) + std::to_string(kNotOnlyLimit) + t::kTooManySuffix;
      if (s_.message(text, t::kTooManyTitle, Icon::kQuestion, kButtonYes | kButtonCancel,
                     kButtonYes) != kButtonYes)
        return false;
      notOnlyAsked_ = true;
    }
    std::vector<uint32_t> found;
    notOnly(found);
    for (uint32_t m : found) consider(m);
  } else {
    // The scanned words (the driving term's, or the OR words) are read together from the
    // newest message back, so the first results are the newest ones and a message is taken
    // once.
    std::vector<int32_t> ids;
    if (overOr)
      for (const QueryEntry& e : orQ) ids.push_back(e.id);
    else
      for (size_t i : terms[static_cast<size_t>(driving)]) ids.push_back(andQ[i].id);
    scanPos_.resize(ids.size(), 0);
    // The lists are merged newest first through a heap of each list's next message, so that a
    // wildcard's thousands of words cost a logarithm per message, not a pass over them all.
    // The cache's lists stay where they are (a map moves no element).
    std::vector<const std::vector<uint32_t>*> lists;
    lists.reserve(ids.size());
    for (int32_t id : ids) lists.push_back(&postingsOf(id));
    auto headOf = [&](size_t i) -> int64_t {
      const std::vector<uint32_t>& p = *lists[i];
      return scanPos_[i] < p.size() ? int64_t{p[p.size() - 1 - scanPos_[i]]} : -1;
    };
    std::vector<std::pair<int64_t, size_t>> heap;
    heap.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
      if (int64_t h = headOf(i); h >= 0) heap.emplace_back(h, i);
    std::make_heap(heap.begin(), heap.end());
    auto next = [&]() -> int64_t { return heap.empty() ? -1 : heap.front().first; };
    int64_t m = next();
    if (m < 0) {
      s_.message(t::kNothingMore, t::kNoSearchTitle);
      return false;
    }
    int64_t read = 0;
    while (m >= 0 && !pageFull()) {
      const auto current = static_cast<uint32_t>(m);
      consider(current);
      // Every scanned word's record of this message has been read now.
      while (!heap.empty() && heap.front().first == current) {
        std::pop_heap(heap.begin(), heap.end());
        const size_t i = heap.back().second;
        heap.pop_back();
        ++scanPos_[i];
        ++read;
        // A list holds a message once; a repeat would be read with it all the same.
        while (headOf(i) == current) {
          ++scanPos_[i];
          ++read;
        }
        if (int64_t h = headOf(i); h >= 0) {
          heap.emplace_back(h, i);
          std::push_heap(heap.begin(), heap.end());
        }
      }
      m = next();
      if (read >= pause) {
        read = 0;
        if (m >= 0 && !askMore(kept.size())) break;
      }
    }
  }

  std::sort(kept.begin(), kept.end(), std::greater<>());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (kept.empty() && phraseRejected > 0) {
    s_.message(t::kNoPhrase, t::kNoPhraseTitle);
    return false;
  }
  if (kept.empty()) {
    s_.message(t::kNoMatches, t::kNoMatchesTitle);
    return false;
  }
  for (size_t i = 0; i < hit.size(); ++i) {
    if (!hit[i]) continue;
    const std::string& w = i < andQ.size() ? andQ[i].word : orQ[i - andQ.size()].word;
    if (std::find(hitWords.begin(), hitWords.end(), w) == hitWords.end()) hitWords.push_back(w);
  }
  messages.swap(kept);
  return true;
}

bool writeSearchFile(Session& s, const std::vector<uint32_t>& messages) {
  OP_CLOSE(s, kOpEmpty, {kSearch});
  OP_CLOSE(s, kOpOpenShared, {kSearch});
  StoreFile& f = *s.file(kSearch);
  // A work file that the next search writes anew: one transaction, and no wait for the disk.
  f.stream();
  StoreFile* files[] = {&f};
  const bool own = !s.store().inTransaction();
  bool ok = !own || s.store().begin(files) == kStoreOk;
  for (size_t i = 0; i < messages.size() && ok; ++i) {
    f.clear();
    f.rec<Search>().SORT = static_cast<uint32_t>(i + 1);
    f.rec<Search>().ID = messages[i];
    ok = f.add() == kStoreOk;
  }
  if (own && s.store().inTransaction()) {
    int code = ok ? s.store().commit() : s.store().rollback();
    ok = ok && code == kStoreOk;
  }
  OP_CLOSE(s, kOpClose, {kSearch});
  return ok;
}

}  // namespace qv
