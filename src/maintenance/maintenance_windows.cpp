// The maintenance window and the duplicate person window, without their controls.
#include "maintenance/maintenance_windows.h"

#include <cstdlib>

#include "databases/databases.h"
#include "maintenance/maintenance_texts.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"

namespace qv {

namespace t = mtexts;

namespace {

// Reads the aged-weeks box: leading decimal digits count, so "12 weeks" gives 12; no digits, zero,
// a negative number or more than 99999 all give 999.
int32_t weeksFrom(const std::string& text) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || n <= 0 || n > 99999) return 999;
  return static_cast<int32_t>(n);
}

std::string completion(int32_t seconds) {
  return std::string(t::kCompletionPrefix) + std::to_string(seconds) + t::kCompletionSuffix;
}

// Opens the file shared only long enough to read its record count and closes it again, so the
// window keeps no file of the database open between runs.
int64_t recordsOf(Session& s, int file) {
  OP_CLOSE(s, kOpOpenShared, {file});
  int64_t n = s.file(file)->records();
  OP_CLOSE(s, kOpClose, {file});
  return n;
}

}  // namespace

// ---- PurgeMess

PurgeMess::PurgeMess(Session& s, Mode mode) : s_(s), mode_(mode) {
  // The default removal; a false result with an empty error text shows no message.
  removeDatabase = [this](uint32_t id) {
    std::string error;
    if (RemoveDatabase(s_, id, error)) return true;
    if (!error.empty()) s_.message(error, t::kReallyDeleteTitle);
    return false;
  };
  s_.runtime().registerWindow(kPurgeMessName, "NotToolsGroup");
  // The counts shown before any run are read once here, and again after each run ends.
  readDatabaseCounts();
}

// The run goes first, so that MaintenanceRun's destructor rolls back a transaction still open
// while the window is still registered.
PurgeMess::~PurgeMess() {
  run_.reset();
  s_.runtime().unregisterWindow(kPurgeMessName);
}

bool PurgeMess::scheduled() const {
  return s_.unattended();
}

std::string PurgeMess::title() const {
  if (running()) return mode_ == kCount ? t::kCountingTitle : t::kPurgingTitle;
  if (scheduled())
    return std::string(mode_ == kCount ? t::kScheduledCountTitle : t::kScheduledPurgeTitle) +
           s_.dbDescription + "]";
  return mode_ == kCount ? t::kCountTitle : t::kPurgeTitle;
}

std::string PurgeMess::startLabel() const {
  return mode_ == kCount ? t::kStartCounting : t::kStartPurging;
}

bool PurgeMess::agedAllowed() const {
  return mode_ == kPurge && s_.dbType != kDbMail;
}

void PurgeMess::readDatabaseCounts() {
  if (s_.dbId == 0) return;
  if (s_.dbType == kDbMail) {
    const int64_t persons = recordsOf(s_, kPerson);
    // A mail database counts partners as persons minus the owner: 5 person records give 4
    // partners, and an empty person file gives 0 rather than -1.
    dbCounts_ = {recordsOf(s_, kMail), persons > 0 ? persons - 1 : 0, persons};
  } else {
    dbCounts_ = {recordsOf(s_, kMsgNmbr), recordsOf(s_, kThreads), recordsOf(s_, kPerson)};
  }
}

std::array<std::string, 3> PurgeMess::countLabels() const {
  if (mode_ == kPurge) return {t::kMessagesBefore, t::kDeletedThisSession, t::kMessagesAfter};
  if (s_.dbType == kDbMail)
    return {t::kNumberOfMessages, t::kNumberOfPartners, t::kNumberOfPersons};
  return {t::kNumberOfMessages, t::kNumberOfThreads, t::kNumberOfMembers};
}

std::array<int64_t, 3> PurgeMess::countValues() const {
  if (mode_ == kCount) return dbCounts_;
  // Before any run in purge mode the current message count stands as the count before purging,
  // with nothing deleted yet.
  if (!run_) return {dbCounts_[0], 0, 0};
  return {run_->messagesBefore(), run_->deletedThisSession(), run_->messagesAfter()};
}

StartResult PurgeMess::start() {
  if (running() || s_.dbId == 0) return StartResult::kRefused;
  // Scheduled runs purge a database marked Delete like any other (every section that is not
  // Keep is emptied); removing the whole database is left to the user.
  if (mode_ == kPurge && s_.dbStatus == 2 && !scheduled()) {
    if (s_.message(t::kReallyDelete, t::kReallyDeleteTitle, Icon::kQuestion,
                   kButtonOk | kButtonCancel, kButtonCancel) != kButtonOk)
      return StartResult::kRefused;
    // The window holds no file of the database open between runs; it leaves the registry so
    // that the removal finds no window of the database open, and closes after it.
    const uint32_t id = s_.dbId;
    s_.runtime().unregisterWindow(kPurgeMessName);
    if (removeDatabase && removeDatabase(id)) {
      closeRequested_ = true;
      return StartResult::kDatabaseRemoved;
    }
    // The removal was declined or failed inside removeDatabase: the window registers again and
    // stays open.
    s_.runtime().registerWindow(kPurgeMessName, "NotToolsGroup");
    return StartResult::kRefused;
  }
  PurgeOptions options;
  options.purge = mode_ == kPurge;
  // The aged-thread option counts only for forum and newsgroup purges and only when checked, while
  // the weeks are always parsed and handed on.
  options.agedThreads = agedAllowed() && agedThreads;
  options.agedWeeks = weeksFrom(agedWeeks);
  run_ = std::make_unique<PurgeRun>(s_, options);
  // Without a replacement the run keeps its own free-space function.
  if (freeSpace) run_->freeSpace = freeSpace;
  return StartResult::kStarted;
}

bool PurgeMess::tick() {
  if (!running()) return false;
  if (run_->tick()) return true;
  // The counts are read again whatever the result, so the window shows what the run left.
  readDatabaseCounts();
  if (run_->result() == MaintenanceRun::kFailed) {
    // A failed write was reported where it happened; the window closes.
    closeRequested_ = true;
    return false;
  }
  // A scheduled run always closes the window; an interactive run shows the completion time only
  // when done, and nothing when stopped.
  if (scheduled()) {
    closeRequested_ = true;
  } else if (run_->result() == MaintenanceRun::kDone) {
    s_.message(completion(run_->seconds()),
               mode_ == kCount ? t::kCountDoneTitle : t::kPurgeDoneTitle, Icon::kInformation);
  }
  // Reached after every result but a failure, since the failed case returned above.
  if (mode_ == kPurge && refreshLists) refreshLists();
  return false;
}

bool PurgeMess::endSession() {
  // A running run only gets the stop request: it ends on a later tick, and the window must wait
  // for that before closing.
  if (running()) {
    run_->stop();
    return false;
  }
  return true;
}

// ---- Duplicates

DuplicatesWindow::DuplicatesWindow(Session& s) : s_(s) {
  s_.runtime().registerWindow(kDuplicatesName, "NotToolsGroup");
  if (s_.dbId != 0) persons_ = recordsOf(s_, kPerson);
}

DuplicatesWindow::~DuplicatesWindow() {
  run_.reset();
  s_.runtime().unregisterWindow(kDuplicatesName);
}

bool DuplicatesWindow::scheduled() const {
  return s_.unattended();
}

std::string DuplicatesWindow::title() const {
  return std::string(scheduled() ? t::kScheduledMergeTitle : t::kMergeTitle) + s_.dbDescription +
         "]";
}

std::array<std::string, 4> DuplicatesWindow::countLabels() const {
  return {t::kPersonsBefore, t::kPersonsWithout, t::kDuplicatePersons, t::kRemainingPersons};
}

std::array<int64_t, 4> DuplicatesWindow::countValues() const {
  // Before a run, the count read at construction stands both as the persons before and as the
  // remaining persons.
  if (!run_) return {persons_, 0, 0, persons_};
  return {run_->personsBefore(), run_->personsWithout(), run_->duplicatePersons(),
          run_->remainingPersons()};
}

StartResult DuplicatesWindow::start() {
  if (running() || s_.dbId == 0) return StartResult::kRefused;
  run_ = std::make_unique<PersonMerge>(s_);
  if (freeSpace) run_->freeSpace = freeSpace;
  return StartResult::kStarted;
}

bool DuplicatesWindow::tick() {
  if (!running()) return false;
  if (run_->tick()) return true;
  // As in PurgeMess::tick, but the counts are not read again and no list is refreshed.
  if (run_->result() == MaintenanceRun::kFailed || scheduled()) {
    closeRequested_ = true;
  } else if (run_->result() == MaintenanceRun::kDone) {
    s_.message(completion(run_->seconds()), t::kMergeDoneTitle, Icon::kInformation);
  }
  return false;
}

bool DuplicatesWindow::requestClose() {
  if (!running()) return true;
  // The question comes only while the run reports its counts at risk; any answer but Yes leaves
  // the run going and the window open.
  if (run_->countsAtRisk() &&
      s_.message(t::kMergeInterrupted, t::kMergeInterruptedTitle, Icon::kQuestion,
                 kButtonYes | kButtonNo, kButtonNo) != kButtonYes)
    return false;
  run_->stop();
  // The window is marked to close at once, while the run stops after its running batch; false
  // tells the caller not to close the window itself now.
  closeRequested_ = true;
  return false;
}

// ---- without a window

MaintenanceRun::Result runCount(Session& s) {
  // A count run is a PurgeRun with purging off and every other option at its default.
  PurgeOptions o;
  o.purge = false;
  // The run lives on the stack, so its destructor runs right after the last tick.
  PurgeRun run(s, o);
  return run.runToEnd();
}

MaintenanceRun::Result runPurge(Session& s, const PurgeOptions& options) {
  PurgeRun run(s, options);
  return run.runToEnd();
}

MaintenanceRun::Result runPersonMerge(Session& s) {
  PersonMerge run(s);
  return run.runToEnd();
}

}  // namespace qv
