// The step engine that counting, purging and person merging share: one batch per tick,
// transactions that commit after 400 changes with a disk-space check, "End this session"
// after the running batch, and the progress the windows and the tool show.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace qv {

class Session;

// Free bytes below which a commit warns and the run may end.
inline constexpr int64_t kCommitDiskLimit = 5000000;
// Free bytes below which the end of a batch of the message and thread steps warns.
inline constexpr int64_t kMessageBatchDiskLimit = 10000000;
inline constexpr int64_t kThreadBatchDiskLimit = 20000000;
// Changes after which the running transaction is committed.
inline constexpr int kChangesPerCommit = 400;

// Records per batch: the count and purge setting (row 27) and the duplicate merge setting
// (row 26) of the speed table, with their sizes for an unset speed.
int purgeBatchSize(Session& s);
int mergeBatchSize(Session& s);

class MaintenanceRun {
 public:
  enum Result : uint8_t { kRunning, kDone, kStopped, kFailed };

  MaintenanceRun(Session& s, int batchSize);
  virtual ~MaintenanceRun();
  MaintenanceRun(const MaintenanceRun&) = delete;
  MaintenanceRun& operator=(const MaintenanceRun&) = delete;

  // One batch (one timer tick). The running transaction is committed after every 400 changes,
  // at the end of each step and when the run stops or ends. False once the run has ended:
  // done, stopped, or failed after its message.
  bool tick();
  // Runs the remaining batches; the result.
  Result runToEnd();
  // "End this session": the run ends after the running batch; committed batches stay.
  void stop() { stopRequested_ = true; }

  Result result() const { return result_; }
  bool running() const { return result_ == kRunning; }
  const std::string& progress() const { return progress_; }
  // Every progress line shown, in order.
  const std::vector<std::string>& progressLog() const { return progressLog_; }
  int percent() const;
  // Whole seconds from the first tick to the end.
  int32_t seconds() const { return seconds_; }
  int batchSize() const { return batch_; }

  // The free bytes of the file system holding a directory (-1 unknown); tests replace it.
  std::function<int64_t(const std::string& dir)> freeSpace;

 protected:
  // Does one batch of the current step. Returns false when there is no step left.
  virtual bool step() = 0;
  // Called once when the run ends, whatever the result (files are closed here).
  virtual void finish() {}
  // Asked when a stop was requested after a batch: true when the run has rearranged itself to
  // finish something the archive needs first (the stop request is then cleared).
  virtual bool continueAfterStop() { return false; }

  Session& s_;

  // The files the running step writes; the transaction over them begins with the first write.
  void useFiles(std::initializer_list<int> files);
  // Writes (UppDat) inside the step's transaction, which begins with the first write, and
  // counts the change. False after a failure: the transaction was rolled back, the failure
  // reported, and the run marked failed.
  bool write(int file, int operation);
  // Called by the steps where the archive is whole (never between a text and its header):
  // after more than 400 changes commits and checks the disk space. False when the run must
  // end (a failed commit, or the user chose to stop for lack of room).
  bool checkpoint();
  // One batch of the person counts of the current database: persons from identifier
  // `resume` on, each recounted; a person without messages is deleted (a mail database's
  // owner keeps zero counts) and counted in `without`. With `weight` set the batch ends when
  // the summed counts of the persons passed exceed it, else after a batch of persons. True
  // when every person is done.
  bool personCountBatch(uint32_t& resume, int64_t& without, int64_t weight = 0);
  // Commits what is pending. False after a failure (reported, run failed).
  bool commit();
  // The disk-space warning for the database top directory: true when there is room or the
  // user goes on; false when the user chose Abort, or too little is left in a scheduled run.
  bool diskOk(int64_t limit);
  // End-of-batch disk check of the deleting steps: on too little room the files of the step
  // are closed and opened again (resuming at the saved place) and the run goes on.
  void batchDiskCheck(int64_t limit);
  void show(const std::string& text);
  void setTotal(int64_t total) {
    total_ = total;
    done_ = 0;
  }
  void advance(int64_t n = 1) { done_ += n; }
  void failRun() { result_ = kFailed; }
  bool failed() const { return result_ == kFailed; }
  void stopRequestedClear() { stopRequested_ = false; }
  bool stopRequested() const { return stopRequested_; }

  const int batch_;

 private:
  void end(Result r);
  // Ends the run for a stop request unless the run continues first; false when it ended.
  bool honourStop();

  Result result_ = kRunning;
  bool started_ = false;
  bool stopRequested_ = false;
  bool endsStopped_ = false;
  std::vector<int> txnFiles_;
  bool inTxn_ = false;
  int changes_ = 0;
  std::string progress_;
  std::vector<std::string> progressLog_;
  int64_t total_ = 0, done_ = 0;
  int32_t startDate_ = 0, startTime_ = 0;
  int32_t seconds_ = 0;
};

}  // namespace qv
