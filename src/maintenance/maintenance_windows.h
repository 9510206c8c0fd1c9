// The logic of the maintenance window ("PurgeMess", in its count and purge modes) and of the
// duplicate person window ("Duplicates"), without their controls. The windows poll these
// objects after each tick; the command-line tool and scheduled tasks drive them the same way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "maintenance/person_merge.h"
#include "maintenance/purge_run.h"

namespace qv {

class Session;

inline constexpr const char* kPurgeMessName = "PurgeMess";
inline constexpr const char* kDuplicatesName = "Duplicates";

// How a start request ended.
enum class StartResult : uint8_t {
  kStarted,
  kRefused,          // the user cancelled, or there is nothing to run on
  kDatabaseRemoved,  // a database marked Delete was removed as a whole
};

class PurgeMess {
 public:
  enum Mode : uint8_t { kCount, kPurge };

  PurgeMess(Session& s, Mode mode);
  ~PurgeMess();

  Mode mode() const { return mode_; }
  bool scheduled() const;
  // " Message Counting ", " Scheduled Message Purging [name]", or the running title.
  std::string title() const;
  std::string startLabel() const;

  // The three count fields: their labels and values. In count mode the record counts of
  // the database ("Number of messages:" ...); in purge mode the purge counts.
  std::array<std::string, 3> countLabels() const;
  std::array<int64_t, 3> countValues() const;

  // The aged-threads check box and its number of weeks (enabled only while checked; an
  // empty or unreadable number counts as 999).
  bool agedThreads = false;
  std::string agedWeeks;
  bool weeksEnabled() const { return agedThreads; }
  bool agedAllowed() const;  // forum and newsgroup purges only

  // "Start the counting process" / "Start the purging process". A purge of a database
  // marked Delete asks first (interactive only): OK removes the whole database through
  // removeDatabase, Cancel leaves the window as it is.
  StartResult start();
  // One batch; false once the run has ended. At the end the completion message appears
  // (not when scheduled) and refreshLists is called after a purge.
  bool tick();
  bool running() const { return run_ && run_->running(); }
  PurgeRun* run() { return run_.get(); }
  const PurgeRun* run() const { return run_.get(); }
  // "End this session": a run stops after its batch; true when the window may close now.
  bool endSession();
  // The window closes by itself at the end of a scheduled run.
  bool closeRequested() const { return closeRequested_; }

  // Removes database `id` (list entry and directory); the frame replaces it so that its
  // windows close first. False when the database stayed.
  std::function<bool(uint32_t id)> removeDatabase;
  // Asks the open message or mail list of the database to refresh.
  std::function<void()> refreshLists;
  // Free disk space, handed to each run (tests replace it).
  std::function<int64_t(const std::string&)> freeSpace;

 private:
  void readDatabaseCounts();

  Session& s_;
  Mode mode_;
  std::unique_ptr<PurgeRun> run_;
  std::array<int64_t, 3> dbCounts_{};
  bool closeRequested_ = false;
};

class DuplicatesWindow {
 public:
  explicit DuplicatesWindow(Session& s);
  ~DuplicatesWindow();

  bool scheduled() const;
  std::string title() const;
  std::array<std::string, 4> countLabels() const;
  std::array<int64_t, 4> countValues() const;

  StartResult start();
  bool tick();
  bool running() const { return run_ && run_->running(); }
  PersonMerge* run() { return run_.get(); }
  const PersonMerge* run() const { return run_.get(); }
  // "End this session" or closing the window. While the counts are at risk the user is asked
  // first; quitting ends the run after its batch. True when the window may close now.
  bool requestClose();
  bool closeRequested() const { return closeRequested_; }

  std::function<int64_t(const std::string&)> freeSpace;

 private:
  Session& s_;
  std::unique_ptr<PersonMerge> run_;
  int64_t persons_ = 0;
  bool closeRequested_ = false;
};

// The plain entry points for scheduled tasks and the tool: run to the end without a window.
MaintenanceRun::Result runCount(Session& s);
MaintenanceRun::Result runPurge(Session& s, const PurgeOptions& options);
MaintenanceRun::Result runPersonMerge(Session& s);

}  // namespace qv
