// The word index files of one database: the word list (IDX028.DAT), the master index of
// (message, word) links (IDX029.TPS) and the purge file (IDX033.DAT).
//
// The master index keeps its links as posting lists rather than one row per link, because a
// database of 100,000 messages holds some 15 million links and must be indexed in seconds:
// - an indexing flush appends one "run": the links of its messages sorted by word, delta-coded
//   in one blob, with the messages it covers appended to the message list in file order;
// - merging (the key rebuild of the master index) folds every pending run into per-word
//   chunks of ascending message numbers and sets each touched word's count, in one transaction
//   over the word list and the master index, so a killed process leaves either the runs or the
//   merged chunks, never half of each;
// - readers see the merged chunks and the pending runs alike.
// The three files are SQLite databases on one connection (the master index as main, the others
// attached), so that a flush or a merge commits atomically across them. Each carries a layout
// mark; a file with another mark (or no SQLite database at all) opens as kBadLayout.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class Session;
class Store;

class IndexFiles {
 public:
  enum Code : int { kOk = 0, kMissing = 2, kBadLayout = 47, kFailure = 90 };

  IndexFiles() = default;
  ~IndexFiles();
  IndexFiles(const IndexFiles&) = delete;
  IndexFiles& operator=(const IndexFiles&) = delete;

  // Opens the current database's index files. kMissing when the master index does not exist
  // (nothing is created unless `create`); kBadLayout when one of them is of another layout or
  // the word list is missing beside a master index that has links.
  int open(Session& s, bool create);
  // Opens the index files in the word index directory `dir` of any database (never creating
  // them); the codes are those of open().
  int openDirectory(const std::string& dir);
  // Removes the three files from `dir` (kFailure when one is in use and stays).
  static int removeDirectory(Store& store, const std::string& dir);
  static std::string pathIn(const std::string& dir, int number);
  // Removes the three files and creates them empty (open or not).
  int recreate(Session& s);
  void close();
  bool isOpen() const { return db_ != nullptr; }
  const std::string& errorText() const { return error_; }

  // Transactions over all three files. `durable` makes the commit wait for the disk; bulk
  // work leaves it off and ends with one durable commit.
  int begin(bool durable = true);
  int commit();
  int rollback();
  bool inTransaction() const { return inTxn_; }

  // ---- word list
  struct Word {
    int32_t id = 0;
    std::string word;
    int32_t count = 0;
  };
  // 35 when the word is not in the list.
  int findWord(const std::string& word, Word& out);
  int findWordById(int32_t id, Word& out);
  int32_t maxWordId();
  int64_t wordCount();
  int insertWord(const Word& w);
  int deleteWords(const std::vector<int32_t>& ids);
  // Every word in id order (the order it was added) or by descending count; stop when `f`
  // returns false.
  void forEachWord(bool byCount, const std::function<bool(const Word&)>& f);
  // Every word that begins with `prefix`, in word order (through the key by word).
  void forEachWordWithPrefix(const std::string& prefix, const std::function<bool(const Word&)>& f);
  // The word list's keys (by word, by count). A run that fills an empty list takes them down
  // and builds them once at its end; opening builds keys that a killed run left missing.
  int dropWordKeys();
  int buildWordKeys();

  // ---- master index
  int64_t pairCount();     // links, merged or pending
  int64_t messageCount();  // messages indexed
  bool hasMessage(uint32_t sysid);
  // Indexed message numbers from the last indexed backwards; stop when `f` returns false.
  void forEachMessageBackward(const std::function<bool(uint32_t)>& f);
  // The ascending message numbers of a word.
  std::vector<uint32_t> postings(int32_t wordId);
  // Appends a run: `pairs` (word, message) in any order, `messages` in file order.
  int appendRun(std::vector<std::pair<int32_t, uint32_t>>& pairs,
                const std::vector<uint32_t>& messages);
  int64_t pendingRuns();
  // Folds the pending runs into the word chunks and the word counts (call inside begin()).
  int merge();
  // Removes every link of the listed words (call inside begin(); runs are merged first).
  int deletePostings(const std::vector<int32_t>& ids);
  // Removes every link of the messages `gone` says are gone, and those messages from the list
  // of indexed messages (call inside begin(); runs are merged first). Adds to `removed` the
  // number of links taken from each word; the word counts are left for the caller.
  int deleteMessages(const std::function<bool(uint32_t)>& gone,
                     std::map<int32_t, int32_t>& removed);
  int setWordCount(int32_t wordId, int32_t count);

  // Test hook: when set, a write of the given kind asks it first, and a nonzero answer fails
  // the write before anything reaches the files.
  enum class Write { kWord, kRun, kMerge };
  static std::function<int(Write)> writeFault;

  // ---- purge file
  int64_t purCount();
  int addPur(uint32_t sysid, int32_t wordId);
  std::vector<std::pair<uint32_t, int32_t>> purRecords();
  int emptyPur();

 private:
  int openFiles(const std::string& mas, const std::string& wor, const std::string& pur,
                bool create);
  int exec(const std::string& sql);
  int fail(const std::string& what);
  struct MergeStmts;
  int putChunks(MergeStmts& m, int32_t wordId, const std::vector<uint32_t>& ids, bool replace,
                bool setCount = true);

  // Statements of the per-word calls an indexing run makes thousands of times.
  sqlite3_stmt* findStmt_ = nullptr;
  sqlite3_stmt* insertStmt_ = nullptr;
  sqlite3_stmt* postStmt_ = nullptr;
  sqlite3_stmt* anyRunStmt_ = nullptr;
  sqlite3* db_ = nullptr;
  bool inTxn_ = false;
  std::string error_;
};

// Varint delta coding of ascending numbers (exposed for the tests of damaged data).
void encodeAscending(const uint32_t* ids, size_t n, std::string& out);
bool decodeAscending(const std::string& in, size_t n, std::vector<uint32_t>& out);

}  // namespace qv
