// Counting and purging of the current database: the steps of each database type run as one
// state machine, a batch per tick. Usable without a window: construct, tick (or runToEnd()),
// read the counts.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "maintenance/duplicate_mail.h"
#include "maintenance/maintenance_run.h"

namespace qv {

class StoreFile;

struct PurgeOptions {
  bool purge = true;  // false: count only
  bool agedThreads = false;
  int32_t agedWeeks = 999;
  bool duplicatesOnly = false;  // mail: round the times and mark duplicates, nothing more
};

class PurgeRun : public MaintenanceRun {
 public:
  // The current database must be set; the run opens its files at the first tick.
  PurgeRun(Session& s, PurgeOptions options);
  ~PurgeRun() override;

  // "Messages before purging", "Deleted during this session", "Messages after purging".
  int64_t messagesBefore() const { return before_; }
  int64_t deletedThisSession() const { return deleted_; }
  int64_t messagesAfter() const { return after_; }

  // The threads the aged-thread step marked for deletion.
  const std::vector<uint32_t>& agedThreads() const { return aged_; }
  const DuplicateMail& duplicates() const { return dup_; }
  // Mails this run set to Delete as duplicates.
  int64_t duplicatesMarked() const { return duplicatesMarked_; }
  // Persons the counts removed for having no messages left.
  int64_t personsWithout() const { return without_; }

 protected:
  bool step() override;
  void finish() override;
  bool continueAfterStop() override;

 private:
  enum class Step : uint8_t {
    kOpen,
    kAgedCollect,
    kAgedCheck,
    kAgedMark,
    kObsoleteThreads,
    kObsoleteMessages,
    kObsoleteSections,
    kRoundTimes,
    kIdentifyDuplicates,
    kMarkDuplicates,
    kObsoletePartners,
    kObsoleteMails,
    kOrphanReceivers,
    kTopicLinks,
    kTopicOrphans,
    kTopicCounts,
    kWordIndex,
    kNameLinks,
    kReceivers,
    kPersonCounts,
    kThreadCounts,
    kSectionCounts,
    kEnd,
  };

  void plan();
  void enter(Step step);
  bool next();  // to the following step; false after the last

  // The steps; each does one batch and returns true when the step is complete.
  bool open();
  bool agedCollect();
  bool agedCheck();
  bool agedMark();
  bool threadBatch(bool bySection);
  bool obsoleteThreads();
  bool obsoleteMessages();
  bool obsoleteSections();
  bool obsoletePartners();
  bool obsoleteMails();
  bool orphanReceivers();
  bool topicLinks();
  bool topicOrphans();
  bool topicCounts();
  bool wordIndex();
  bool nameLinks();
  bool receivers();
  bool personCounts();
  bool threadCounts();
  bool sectionCounts();
  bool roundTimes();
  bool identifyDuplicates();
  bool markDuplicates();
  bool endRun();

  // Deletes the Normal and Delete messages of thread `thread` (its sort name `alpha`, 10
  // characters), at most `budget` of them; `keep` is set when one of its messages is Keep.
  // True when the thread has no deletable message left.
  bool emptyThread(uint32_t thread, const char* alpha, int& budget, bool& keep);
  // Deletes the current header of MsgNmbr or Mail with its text first.
  bool deleteCurrentMessage();
  bool messageExists(uint32_t id);
  // Walks `file` in its key `key` of message identifiers from where the last batch stopped and
  // deletes the records of messages that are gone; a batch ends between two messages.
  bool linksOfGoneMessages(int file, int key, void (*setId)(StoreFile&, uint32_t),
                           uint32_t (*idOf)(StoreFile&));
  std::string mailText(uint32_t id);
  int headerFile() const;

  PurgeOptions options_;
  std::vector<Step> plan_;
  size_t at_ = 0;
  Step step_ = Step::kOpen;
  bool opened_ = false;
  std::vector<int> openFiles_;

  // Where the running step resumes.
  uint32_t resume_ = 0;
  int32_t resumeDate_ = 0;
  int32_t resumeTime_ = 0;
  char resumeSubject_[50] = {};
  bool resumeSet_ = false;

  int64_t before_ = 0, deleted_ = 0, after_ = 0;
  int64_t without_ = 0, duplicatesMarked_ = 0;
  bool indexCleaned_ = false;
  bool countingAfterStop_ = false;
  std::vector<uint32_t> aged_;
  std::set<uint32_t> agedSeen_;
  size_t agedAt_ = 0;
  int32_t cutOff_ = 0;
  std::vector<uint32_t> sections_;
  size_t sectionAt_ = 0;
  std::unordered_set<uint32_t> threadsDone_;
  uint32_t curThread_ = 0;
  char curAlpha_[10] = {};
  bool curThreadKeep_ = false;
  struct Sender {
    uint32_t id = 0;
    char alpha[10] = {};
  };
  std::unordered_map<uint32_t, Sender> senders_;  // message number: its sender
  std::unordered_set<uint32_t> topicIds_;
  DuplicateMail dup_;
};

}  // namespace qv
