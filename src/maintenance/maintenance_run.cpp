// The shared step engine of counting, purging and person merging.
#include "maintenance/maintenance_run.h"

#include <algorithm>

#include "databases/persons.h"
#include "import/import_run.h"
#include "maintenance/maintenance_texts.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/settings_table.h"

namespace qv {

namespace t = mtexts;

namespace {

int speedRow(Session& s, int row, int unset) {
  int32_t n = SpeedVal(s, 3, row);
  return n > 0 ? n : unset;
}

// Whole seconds between two clock readings, midnights included.
int32_t secondsBetween(int32_t d0, int32_t t0, int32_t d1, int32_t t1) {
  int64_t hundredths = (static_cast<int64_t>(d1) - d0) * 8640000 + (t1 - t0);
  return static_cast<int32_t>(std::max<int64_t>(0, hundredths / 100));
}

}  // namespace

int purgeBatchSize(Session& s) {
  return speedRow(s, kSetSpeedCountPurge, 300);
}

int mergeBatchSize(Session& s) {
  return speedRow(s, kSetSpeedDuplicates, 500);
}

MaintenanceRun::MaintenanceRun(Session& s, int batchSize)
    : freeSpace(freeDiskSpace), s_(s), batch_(std::max(1, batchSize)) {}

MaintenanceRun::~MaintenanceRun() {
  if (inTxn_ && s_.store().inTransaction()) s_.store().rollback();
}

bool MaintenanceRun::tick() {
  if (result_ != kRunning) return false;
  if (!started_) {
    started_ = true;
    startDate_ = s_.today ? s_.today() : 0;
    startTime_ = s_.clockTime ? s_.clockTime() : 0;
  }
  // A stop requested between ticks starts no new batch.
  if (stopRequested_ && !honourStop()) return false;
  bool more = step();
  // The transaction of a step runs across its batches and commits after every 400 changes
  // (and at the end of the step); a stop or the end of the run commits what is pending.
  if (result_ == kRunning && (!more || stopRequested_) && !commit()) more = false;
  if (result_ != kRunning) {
    end(result_);
    return false;
  }
  if (!more) {
    end(endsStopped_ ? kStopped : kDone);
    return false;
  }
  if (stopRequested_ && !honourStop()) return false;
  return true;
}

bool MaintenanceRun::honourStop() {
  // What the batches before the stop changed stays.
  if (!commit()) {
    end(kFailed);
    return false;
  }
  if (!continueAfterStop()) {
    end(kStopped);
    return false;
  }
  // The run finishes what the archive needs first, and then ends as stopped.
  endsStopped_ = true;
  return true;
}

MaintenanceRun::Result MaintenanceRun::runToEnd() {
  while (tick()) {
  }
  return result_;
}

void MaintenanceRun::end(Result r) {
  if (inTxn_) {
    if (s_.store().inTransaction()) s_.store().rollback();
    inTxn_ = false;
  }
  result_ = r;
  seconds_ = secondsBetween(startDate_, startTime_, s_.today ? s_.today() : 0,
                            s_.clockTime ? s_.clockTime() : 0);
  finish();
}

int MaintenanceRun::percent() const {
  if (total_ <= 0) return 0;
  return static_cast<int>(std::clamp<int64_t>(done_ * 100 / total_, 0, 100));
}

void MaintenanceRun::show(const std::string& text) {
  progress_ = text;
  progressLog_.push_back(text);
}

void MaintenanceRun::useFiles(std::initializer_list<int> files) {
  if (inTxn_) commit();
  txnFiles_.assign(files);
}

bool MaintenanceRun::write(int file, int operation) {
  if (result_ == kFailed) return false;
  if (!inTxn_) {
    std::vector<StoreFile*> files;
    for (int n : txnFiles_) files.push_back(s_.file(n));
    if (TransCheck(s_, s_.store().begin(files))) {
      failRun();
      return false;
    }
    inTxn_ = true;
    changes_ = 0;
  }
  if (!UppDat(s_, file, operation, kRollBackAndReport)) {
    inTxn_ = false;
    failRun();
    return false;
  }
  ++changes_;
  return true;
}

bool MaintenanceRun::checkpoint() {
  if (result_ != kRunning) return false;
  if (changes_ <= kChangesPerCommit) return true;
  if (!commit()) return false;
  if (!diskOk(kCommitDiskLimit)) {
    // The user chose to end, or a scheduled run has too little room: what is committed
    // stays, and the run ends as stopped.
    stop();
    return false;
  }
  return true;
}

bool MaintenanceRun::personCountBatch(uint32_t& resume, int64_t& without, int64_t weight) {
  StoreFile& person = *s_.file(kPerson);
  person.clear();
  person.rec<Person>().PERSONID = resume;
  if (resume == 0)
    person.set(Person::PersonKey);
  else
    person.setFromBuffer(Person::PersonKey);
  const bool mail = s_.dbType == kDbMail;
  int64_t done = 0;
  while (weight > 0 ? done <= weight : done < batch_) {
    if (person.next() != kStoreOk) return true;
    Person& p = person.rec<Person>();
    const uint32_t id = p.PERSONID;
    resume = id + 1;
    const int r = mail ? CFromToMail(s_, 0) : CountPersonMessages(s_);
    done += weight > 0 ? 1 + p.FROMCOUNT + p.TOCOUNT : 1;
    advance();
    if (r == kNoMessages) {
      if (mail && id == s_.dbPersonId) {
        if (p.FROMCOUNT == 0 && p.TOCOUNT == 0) continue;
        p.FROMCOUNT = 0;
        p.TOCOUNT = 0;
        if (!write(kPerson, kUppUpdate)) return false;
      } else {
        if (!write(kPerson, kUppDelete)) return false;
        ++without;
      }
    } else if (r == kCountsChanged) {
      if (!write(kPerson, kUppUpdate)) return false;
    }
    if (!checkpoint()) return false;
    if (id == UINT32_MAX) return true;
  }
  return false;
}

bool MaintenanceRun::commit() {
  if (!inTxn_) return true;
  inTxn_ = false;
  changes_ = 0;
  if (TransCheck(s_, s_.store().commit())) {
    failRun();
    return false;
  }
  return true;
}

bool MaintenanceRun::diskOk(int64_t limit) {
  if (!freeSpace) return true;
  const int64_t free = freeSpace(s_.dbTopDir);
  if (free < 0 || free >= limit) return true;
  if (s_.unattended()) {
    s_.message(
        std::string(t::kDiskPrefix) + groupedNumber(free) + t::kDiskMiddle + driveOf(s_.dbTopDir),
        t::kDiskTitle);
    return false;
  }
  s_.runtime().beep();
  return s_.message(std::string(t::kDiskPrefix) + groupedNumber(free) + t::kDiskMiddle +
                        driveOf(s_.dbTopDir),
                    t::kDiskTitle, Icon::kExclamation, kButtonOk | kButtonAbort,
                    kButtonOk) != kButtonAbort;
}

void MaintenanceRun::batchDiskCheck(int64_t limit) {
  if (result_ != kRunning || diskOk(limit)) return;
  // Closing the files writes everything through; the step resumes at its saved place.
  if (!commit()) return;
  for (int n : txnFiles_) {
    OP_CLOSE(s_, kOpClose, {n});
    OP_CLOSE(s_, kOpOpenShared, {n});
  }
}

}  // namespace qv
