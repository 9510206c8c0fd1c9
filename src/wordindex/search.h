// The search engine over one database's word index, and the word lookup that fills its query.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "wordindex/index_files.h"

namespace qv {

class Session;

// One search word of the AND or OR list.
struct QueryEntry {
  bool isNot = false;  // CONDITION "NOT"
  std::string word;
  int32_t count = 0;  // messages with the word, from the word list
  int32_t id = 0;
  bool marked = false;
  // AND entries of one nonzero group stand for one typed word that the lookup expanded
  // (wildcard, Soundex, approximate): a message needs any one of them, not all. The lookup
  // sets it to the number of the typed word (from 1) the entry was found for.
  int group = 0;
};

// American Soundex code of an upper-case word of letters A-Z ("" when it has another letter).
std::string soundex(std::string_view word);
// Whether `word` matches `pattern` with "*" (any run) and "?" (any one character).
bool wildcardMatch(std::string_view pattern, std::string_view word);
// Letters to insert, delete or change to turn one word into the other.
int editDistance(std::string_view a, std::string_view b);

enum class LookupMode { kExact, kPhrase, kSoundex, kApprox };

struct LookupResult {
  std::vector<QueryEntry> words;  // found, in word list order, each word once
  // Words found again for a further typed word (a word that "a*" and "al*" both find), with
  // the group of that typed word.
  std::vector<QueryEntry> alsoFor;
  bool phrase = false;
  std::vector<std::string> phraseWords;
};

// The words of a typed query, upper-cased, cut by the session's word definition as the texts
// are cut for the index; with `wild`, "*" and "?" count as letters.
std::vector<std::string> queryWords(const Session& s, std::string_view typed, bool wild);

// The word lookup window's search: the typed text is cut into words by queryWords(); each
// word is looked up in the word list by `mode` ("*" and "?" only in the exact mode; approximate
// matching allows `differences`). Words of the stop list, and words no index can hold, are
// removed with the Non-Indexed Word message. False, after the window's message, when nothing
// can be looked up or nothing was found.
bool lookupWords(Session& s, IndexFiles& files, const std::string& typed, LookupMode mode,
                 int differences, LookupResult& out);

// The search window's engine. It keeps the query lists and where each scan stopped between
// calls, so that a search that was paused or cut at 1000 messages goes on from there.
class SearchEngine {
 public:
  explicit SearchEngine(Session& s);

  // Opens the current database's index. False, after "This database is not indexed." or
  // "Search Could not be initialized.", when it cannot be searched.
  bool open();
  IndexFiles& files() { return files_; }

  std::vector<QueryEntry> andQ, orQ;
  bool phrase = false;
  std::vector<std::string> phraseWords;
  // Master index records read before the user is asked whether to go on.
  int64_t pause = 10000;
  // When set, answers the "Search More?" question in place of the message box.
  std::function<bool(size_t hits)> onPause;
  // Messages a query without a positive word finds per search.
  static constexpr size_t kNotOnlyLimit = 1000;
  // When not 0, a search ends once this many results are found and keeps its position, as
  // after a pause; the next search goes on from there. A browse list asks for one page so.
  size_t pageSize = 0;

  // Adds lookup results to the AND (or OR) list; a word already listed is not added twice.
  // With `anyOfEach`, the AND entries found for one typed word form one group (any of them
  // will do); otherwise each entry is a word of its own.
  void add(const LookupResult& r, bool toOr, bool anyOfEach = false);
  // Forgets the lists and every kept scan position.
  void clear();
  // Forgets the kept scan positions only: the next search starts from the beginning.
  void restart();

  // Evaluates the query. `messages` gets the matching message numbers, newest (highest)
  // first, without duplicates; `hitWords` the plain query words they contain. Returns false,
  // after the Part's message, when nothing was found or nothing could be searched.
  bool search(std::vector<uint32_t>& messages, std::vector<std::string>& hitWords);
  // How often the user was asked whether to go on in the last search.
  int pauseQuestions() const { return pauseQuestions_; }

 private:
  const std::vector<uint32_t>& postingsOf(int32_t id);
  bool contains(int32_t id, uint32_t message);
  bool askMore(size_t hits);
  bool notOnly(std::vector<uint32_t>& found);
  bool holdsPhrase(uint32_t message);
  // Keeps the text file open while a search checks phrases.
  class PhraseTexts {
   public:
    explicit PhraseTexts(SearchEngine& e);
    ~PhraseTexts();
    PhraseTexts(const PhraseTexts&) = delete;
    PhraseTexts& operator=(const PhraseTexts&) = delete;

   private:
    SearchEngine& e_;
  };

  Session& s_;
  IndexFiles files_;
  std::map<int32_t, std::vector<uint32_t>> cache_;
  // Kept scan positions count records read from the newest end of each scanned posting list
  // (the driving AND word or group, or the OR words).
  std::vector<size_t> scanPos_;
  int lastGroup_ = 0;
  bool textsOpen_ = false;
  // Where a query without a positive word stopped in the text file.
  std::string notOnlyPos_;
  bool notOnlyAsked_ = false, notOnlyDone_ = false;
  int pauseQuestions_ = 0;
};

// Writes the results into the Search file (32), in the given order.
bool writeSearchFile(Session& s, const std::vector<uint32_t>& messages);

}  // namespace qv
