// Building the word index: the recommendation with its resume-point repair, the indexing run
// as a state machine ticked by a timer, and the logic of the indexing window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "wordindex/index_files.h"
#include "wordindex/stop_list.h"

namespace qv {

class Session;

// The database list fields of the word index.
struct IndexBookkeeping {
  uint32_t lastMsgId = 0;     // FOR:LASTMSGID: the position of the last indexed text record
  uint32_t recsLastTime = 0;  // FOR:RECSLASTTIME: text records up to and including it
  int32_t needsUpdate = 0;    // FOR:WORDLISTINDEXNEEDSUPDATE
};

enum IndexAdvice : uint8_t {
  kAdvicePartial = 0,
  kAdviceFull = 1,
  kAdvicePartialPurge = 2,  // nothing new, but words marked for deletion wait
  kAdviceNone = 99,
};
// The text shown for a recommendation.
const char* adviceText(uint8_t advice);

// The recommendation for the current database. Repairs the resume point and indexed count
// (rebuilt from the master index when missing or implausible) and folds the runs a killed
// indexing run left behind into the index.
uint8_t WSIndexFixup(Session& s, IndexBookkeeping& book);

// One indexing run over the current database (full when `full`, else from the resume point).
// The caller ticks it until tick() returns false; `book` is updated as flushes succeed.
class IndexRun {
 public:
  enum Result { kDone = 0, kFailed = 1, kCancelled = 2 };

  IndexRun(Session& s, bool full, int speed, IndexBookkeeping& book);
  ~IndexRun();

  // One slice of work. False once the run has ended (see result()).
  bool tick();
  // Asks the run to end: what is indexed so far is written first.
  void cancel() { cancelRequested_ = true; }

  Result result() const { return result_; }
  const std::string& status() const { return status_; }
  // Every status text shown, in order (the window shows the last one).
  const std::vector<std::string>& statusLog() const { return statusLog_; }
  int percent() const;
  int64_t indexedThisRun() const { return processed_; }
  int64_t toDo() const { return toDo_; }

  // Speed of a flush in tests: pairs at which the pair list is written.
  static constexpr size_t kFlushPairs = 50000;

 private:
  enum class State {
    kStart,
    kDeleteCleanup,
    kSetup,
    kIndexing,
    kFlush,
    kMerge,
    kCommonCleanup,
    kFinish,
    kEnded
  };
  struct Entry {
    int32_t id = 0;
    int32_t count = 0;
    uint32_t stamp = 0;      // the last message the word was counted for
    bool unwritten = false;  // a new word not yet in the word list
    bool stopped = false;    // on the stop list, or no word the index holds
  };
  // The words the run has met: an open-addressing table over a vector of entries, because
  // looking every word of every message up is the inner loop of indexing.
  class WordCache {
   public:
    // The hash, the entry and (for short words) the word itself sit in the slot, so that
    // finding a word and counting it touch one cache line.
    struct Slot {
      uint32_t hash = 0;
      uint32_t item = 0;  // index + 1 into the words; 0 is empty
      Entry e;
      uint8_t length = 0;
      char key[15] = {};
    };
    static uint32_t hash(std::string_view w);
    // The slot of `w`, or nullptr. A slot stays valid until the next insert.
    Slot* find(std::string_view w, uint32_t h);
    Slot* insert(std::string_view w, uint32_t h, const Entry& e);
    const std::string& word(const Slot& slot) const { return words_[slot.item - 1]; }
    const std::string& word(uint32_t item) const { return words_[item]; }
    int32_t id(uint32_t item) const { return ids_[item]; }

   private:
    void grow();
    std::vector<std::string> words_;
    std::vector<int32_t> ids_;
    std::vector<Slot> slots_;
  };

  void show(const std::string& text);
  void end(Result r);
  bool ensureOpen();
  bool stepStart();
  bool stepDeleteCleanup();
  bool stepSetup();
  bool stepIndexing();
  bool stepFlush();
  bool stepMerge();
  bool stepCommonCleanup();
  void stepFinish();
  // Removes the links and words of `ids`, choosing between deleting them one by one and
  // rebuilding the master index by how many links `moved` words had.
  bool purgeWords(const std::vector<int32_t>& ids, int64_t moved);
  bool headerText(uint32_t sysid, std::string& subject);
  void indexMessage(uint32_t sysid, const std::string& subject, std::string_view body);
  void failure(const char* what, bool rollbackFailed);

  Session& s_;
  bool full_;
  int speed_;
  IndexBookkeeping& book_;
  IndexFiles files_;
  State state_ = State::kStart;
  Result result_ = kDone;
  bool cancelRequested_ = false;
  std::string status_;
  std::vector<std::string> statusLog_;

  bool textsOpen_ = false;
  bool atEnd_ = false;
  bool firstRead_ = true;
  int64_t toDo_ = 0, processed_ = 0, counted_ = 0;
  uint32_t position_ = 0, flushedPosition_ = 0;
  int64_t flushedCount_ = 0;
  uint32_t lastSysid_ = 0;
  int32_t nextWordId_ = 1;
  bool wordListEmpty_ = true;
  bool indexNumbers_ = false, cutFooters_ = true, autoStop_ = false;
  StopSet stop_;
  WordCache cache_;
  uint32_t stamp_ = 0;
  // Words new to the word list since the last flush (indexes into cache_).
  std::vector<uint32_t> fresh_;
  std::vector<std::pair<int32_t, uint32_t>> pairs_;
  std::vector<uint32_t> messages_;
  std::unordered_set<uint32_t> indexed_;
  std::vector<int32_t> deleteList_;
  int32_t lastMovedCount_ = 0;
  // Headers read ahead when many messages are to be indexed.
  bool preloaded_ = false;
  std::unordered_map<uint32_t, std::string> subjects_;
  std::unordered_map<uint32_t, uint32_t> threadOf_;
  std::unordered_map<uint32_t, std::string> threadSubjects_;
};

// The indexing window's logic ("AutoIndex"): reads the database's bookkeeping, recommends,
// runs the chosen kind of indexing and writes the bookkeeping back.
class IndexingWindow {
 public:
  explicit IndexingWindow(Session& s) : s_(s) {}
  ~IndexingWindow();

  // Marks the index as being updated, asks for the recommendation and shows it in a message
  // titled "Recommended Action". False, after "Unable to read forum data!", when the database
  // list entry cannot be read.
  bool open(bool showAdvice = true);
  std::string title() const;
  uint8_t advice() const { return advice_; }
  bool partialEnabled() const {
    return advice_ == kAdvicePartial || advice_ == kAdvicePartialPurge;
  }
  bool fullEnabled() const { return advice_ != kAdviceNone; }

  // Starts a run and sets the session's indexing flag.
  void start(bool full);
  // One tick; false when the run has ended (the flag is cleared and the entry written back).
  bool tick();
  IndexRun* run() { return run_.get(); }
  const IndexBookkeeping& bookkeeping() const { return book_; }

 private:
  bool writeBack();

  Session& s_;
  IndexBookkeeping book_;
  uint8_t advice_ = kAdviceNone;
  std::unique_ptr<IndexRun> run_;
};

}  // namespace qv
