// Merging duplicate persons of the current database: persons that share one address become
// one, their messages move to the one kept, and their name strings stay behind as name
// variants (PLINK) so that later imports find the kept person. Usable without a window.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "maintenance/maintenance_run.h"

namespace qv {

struct MergeSuspect {
  std::string address;  // upper case
  uint32_t id = 0;
  std::string lastName;
  uint32_t sent = 0;
  int32_t latest = 0;  // date of the latest message sent
};

struct MergeEntry {
  std::string address;
  uint32_t duplicate = 0;
  uint32_t sent = 0;
  uint32_t survivor = 0;
  std::string duplicateName, survivorName;
};

// Chooses one survivor per address among `suspects` (sorted by address) and lists the
// others for merging, in address order. `owner` (a mail database's owner, or 0) always
// survives, so that the database keeps its owner.
std::vector<MergeEntry> chooseSurvivors(const std::vector<MergeSuspect>& suspects,
                                        uint32_t owner = 0);

class PersonMerge : public MaintenanceRun {
 public:
  explicit PersonMerge(Session& s);
  ~PersonMerge() override;

  enum class Step : uint8_t {
    kOpen,
    kAddresses,
    kSuspects,
    kFigures,
    kSurvivors,
    kRecoding,
    kDeleting,
    kCounts,
    kEnd,
  };
  Step currentStep() const { return step_; }
  // Stopping between choosing the survivors and the end of the person counts leaves counts
  // wrong: the window asks first.
  bool countsAtRisk() const { return step_ >= Step::kSurvivors && step_ <= Step::kCounts; }

  // The window's counts.
  int64_t personsBefore() const { return before_; }
  int64_t personsWithout() const { return without_; }
  int64_t duplicatePersons() const { return duplicates_; }
  int64_t remainingPersons() const { return before_ - without_ - duplicates_; }
  const std::vector<MergeEntry>& mergeList() const { return merge_; }

 protected:
  bool step() override;
  void finish() override;

 private:
  void enter(Step step);
  bool open();
  bool addresses();
  bool suspects();
  bool figures();
  bool recoding();
  bool deleting();
  bool endRun();
  // Rewrites the sort names of the messages of person `id` from `oldLast` to `newLast`.
  bool rewriteNames(uint32_t id, const std::string& oldLast, const std::string& newLast);
  // Moves the messages of `from` (last name `fromLast`) to `to` (last name `toLast`).
  bool recode(uint32_t from, const std::string& fromLast, uint32_t to, const std::string& toLast);
  // Collects the record numbers of one person's group of a key of the header file, and the
  // latest date among them when `latest` is given.
  std::vector<uint32_t> group(int role, uint32_t id, const std::string& alpha,
                              int32_t* latest = nullptr);

  Step step_ = Step::kOpen;
  bool opened_ = false;
  std::vector<int> openFiles_;
  uint32_t resume_ = 0;
  size_t at_ = 0;
  int64_t before_ = 0, without_ = 0, duplicates_ = 0;
  std::vector<MergeSuspect> suspects_;
  std::vector<MergeEntry> merge_;
};

}  // namespace qv
