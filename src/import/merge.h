// Database merge: every message of one database copied into another of the same kind. The
// source's messages are first converted into temporary import records, its files closed, then
// the records are posted into the target. The source is only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "import/posting.h"
#include "import/temp_import.h"
#include "storage/session.h"

namespace qv {

namespace texts {
inline constexpr const char* kMergeWizardTitle = " Merge databases";
inline constexpr const char* kMergeProcessTitle = " Merging databases";
inline constexpr const char* kMergeHeading = "Database Merging";
inline constexpr const char* kMergeKindsDiffer =
    "You cannot merge different kinds of databases - they both will have to be either Mail, "
    "Forum or Newsgroup!";
inline constexpr const char* kMergeIllegalSelection = "Illegal selection!";
inline constexpr const char* kMergeSourceUnknown =
    "Merge cannot run because the selected database cannot be identified!\r\n"
    "Please report this through the project's issue tracker.";
inline constexpr const char* kMergeInterruptedTitle = "Merge process interrupted";
inline constexpr const char* kMergeTargetUnknown =
    "Merge cannot run because the target database cannot be identified!";
inline constexpr const char* kMergeIntoItself = "A database cannot be merged into itself!";
inline constexpr const char* kPreMergeConversion = "Pre-merge message conversion";
inline constexpr const char* kBuildingTempIndex = "Building Temporary File Index!";
inline constexpr const char* kMergingMessages = "Merging messages";
inline constexpr const char* kMergeComplete = "Merge complete";
inline constexpr const char* kMergeFinished = "The merging process has finished!";
inline constexpr const char* kNoMessagesToMerge = "No messages to merge!";
inline constexpr const char* kMergeAbortMail =
    "Stopping at this stage will cause message counts \r\nper mailpartner to be incorrect.\r\n"
    "If you do quit, please run the Count Messages process to correct the numbers! Are you "
    "sure you want to quit?";
}  // namespace texts

// The two databases of a merge, kept between the wizard and the process.
struct MergeRequest {
  uint32_t sourceId = 0;
  std::string sourceName;
  uint8_t sourceType = kDbNone;
  uint32_t targetId = 0;
  std::string targetName;
  uint8_t targetType = kDbNone;
};

// Checks a request before it starts: both databases in the list, different, of the same kind.
// Empty when it may start, else the message to show.
std::string CheckMergeRequest(Session& s, MergeRequest& request);

class DatabaseMerge {
 public:
  // States, as the process numbers them.
  enum State : int {
    kStateStart = -1,
    kStatePreMerge = -2,
    kStateConvert = 10,
    kStatePrepare = 101,
    kStatePost = 0,
    kStateTopics = 88,
    kStateEnd = 7,
  };

  DatabaseMerge(Session& s, const MergeRequest& request);
  ~DatabaseMerge();
  DatabaseMerge(const DatabaseMerge&) = delete;
  DatabaseMerge& operator=(const DatabaseMerge&) = delete;

  // One slice of the current state (up to `slice` messages converted or posted). Returns false
  // once the merge has ended (state 7); failed() then says whether it ended in an error.
  bool step(uint32_t slice);
  // Stops the merge: what was posted stays committed, the temporary files are closed.
  void abort();

  int state() const { return state_; }
  bool failed() const { return failed_; }
  bool posting() const { return state_ == kStatePost; }
  // The status line, and the final text once the merge ended.
  const std::string& status() const { return status_; }
  const std::string& error() const { return error_; }

  uint32_t existing() const { return existing_; }
  uint32_t skipped() const { return skipped_; }
  uint32_t converted() const { return converted_; }
  uint32_t posted() const { return posted_; }
  // Source messages, for the progress bar; `done` the ones converted or posted so far.
  uint64_t total() const { return total_; }
  uint64_t done() const { return done_; }

  // Test hook: called after every posted record, before any commit; throwing from it stands
  // for the process being killed mid-transaction.
  std::function<void(uint32_t posted)> afterRecord;

 private:
  void fail(const std::string& text, const std::string& title);
  bool openSource();
  bool convertSlice(uint32_t slice);
  bool prepare();
  bool postSlice(uint32_t slice);
  bool finishPosting();
  void clearTopicDates();
  void closeDatabaseFiles();
  bool markTarget(bool countMessages);
  bool convertOne();
  void personOf(uint32_t id, char* address, size_t addressSize, char* name, size_t nameSize);

  Session& s_;
  MergeRequest req_;
  int state_ = kStateStart;
  bool failed_ = false;
  std::string status_, error_;
  std::vector<int> openFiles_;
  TempImportFiles temp_;
  std::unique_ptr<RunCounter> counter_;
  std::unique_ptr<ImportedLog> log_;
  std::unique_ptr<PostContext> ctx_;
  int32_t runDate_ = 0, runTime_ = 0;
  int sinceCommit_ = 0;
  uint32_t existing_ = 0, skipped_ = 0, converted_ = 0, posted_ = 0;
  uint64_t total_ = 0, done_ = 0;
};

}  // namespace qv
