// The posting phase of an import run: database after database, the temporary records are
// posted slice by slice, then further receivers and counts are applied.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "import/mail_posting.h"
#include "import/posting.h"
#include "import/read_phase.h"

namespace qv {

namespace texts {
inline constexpr const char* kImportingMessages = "Importing messages";
inline constexpr const char* kAddingCarbonCopies = "Adding InBox CarbonCopies";
inline constexpr const char* kCountingPersons = "Counting messages per person";
inline constexpr const char* kCountingThreads = "Counting messages per thread";
inline constexpr const char* kCountingSections = "Counting messages per section";
}  // namespace texts

class PostingPass {
 public:
  // States of the posting, as the run numbers them.
  enum State : uint8_t {
    kStatePost = 0,
    kStatePersons = 1,
    kStateThreads = 6,
    kStateSections = 12,
    kStateReceivers = 22,
    kStateFinish = 88,
    kStateNextDatabase = 102,
  };

  struct StepResult {
    std::string stateText;      // the line under the progress bar
    bool databaseDone = false;  // the database is through: call nextDatabase()
    bool failed = false;        // a write failed (rolled back and reported): the run aborts
    bool stopped = false;       // the disk-space check said stop: what was pending is committed
  };

  // `runStartDate` and `runStartTime` are stored with every posted text.
  PostingPass(Session& s, ReadPhase& reading, int32_t runStartDate, int32_t runStartTime);
  ~PostingPass();
  PostingPass(const PostingPass&) = delete;
  PostingPass& operator=(const PostingPass&) = delete;

  // The next database of the receiving list: registered (a new one is added to the database
  // list), its files opened, its sections loaded, the counts cleared and the temporary file
  // positioned at its first record. Stores the message count of the database before. False
  // when none is left, or when the database could not be registered (failed() then says so).
  bool nextDatabase();

  // One slice of the current state: up to `slice` records posted, receivers stored or count
  // entries applied.
  StepResult step(uint32_t slice);

  // After the last database: rebuilds the imported-message log's key when re-import was off.
  // False after its message when the key could not be built; the run still ends normally.
  bool finish();

  // Commits what is pending (a cancelled run keeps what was posted).
  void cancel();

  // Asked after every posting slice; false ends the run. Unset: no check.
  std::function<bool()> diskSpaceCheck;

  uint8_t state() const { return state_; }
  bool failed() const { return failed_; }
  uint32_t newMessages() const { return new_; }
  uint32_t existingMessages() const { return existing_; }
  // Messages found in the archive already: skipped as duplicates, or (re-import) replaced.
  uint32_t duplicatesSkipped() const { return duplicates_; }
  uint32_t replacedMessages() const { return replaced_; }
  // Temporary records handled so far, for the progress bar.
  uint64_t recordsRead() const { return read_; }

 private:
  bool beginTransaction(std::initializer_list<int> files);
  bool commitIfDue(bool force);
  void closeDatabase();
  void storeMessageCount();
  StepResult fail(StepResult r);
  std::vector<int> postingFiles() const;
  uint8_t kind() const;
  void afterDatabase(StepResult& r);

  void postSlice(uint32_t slice, StepResult& r);
  void receiverSlice(uint32_t slice, StepResult& r);
  void personSlice(uint32_t slice, StepResult& r);
  void threadSlice(uint32_t slice, StepResult& r);
  void sectionSlice(uint32_t slice, StepResult& r);

  Session& s_;
  ReadPhase& reading_;
  PostContext ctx_;
  ReceiverPass receivers_;
  uint8_t state_ = kStateNextDatabase;
  bool open_ = false;
  bool failed_ = false;
  bool stepStarted_ = false;
  uint32_t dbId_ = 0;
  uint8_t dbType_ = 0;
  std::vector<int> openFiles_;
  int sinceCommit_ = 0;
  // Mails of the database that were not posted (duplicates): their originals are dropped
  // when the database's posting ends.
  std::vector<uint32_t> unpostedMail_;
  uint32_t new_ = 0;
  uint32_t existing_ = 0;
  uint32_t duplicates_ = 0;
  uint32_t replaced_ = 0;
  uint64_t read_ = 0;
  std::map<uint32_t, CountLists::PersonCount>::const_iterator personAt_;
  std::map<uint32_t, uint32_t>::const_iterator countAt_;
};

}  // namespace qv
