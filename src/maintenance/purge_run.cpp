// The counting and purging steps of forum, newsgroup and mail databases.
#include "maintenance/purge_run.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "databases/persons.h"
#include "maintenance/maintenance_texts.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/index_files.h"

namespace qv {

namespace t = mtexts;

namespace {

// Status values kept in the DUMMY field of sections, threads, messages, mails and persons: Keep
// protects a record from the purge, and Delete marks it for removal.
constexpr uint8_t kNormal = 0;
constexpr uint8_t kKeep = 1;
constexpr uint8_t kDelete = 2;

// Compares two fixed-width name fields without regard to case or trailing blanks, so "Smith"
// padded with blanks matches "SMITH".
bool sameField(const char* a, const char* b, size_t width) {
  return equalsNoCase(trimRight(std::string_view(a, width)), trimRight(std::string_view(b, width)));
}

}  // namespace

// The batch size comes from the session, and the step plan is built here, so it is fixed before
// the first step runs.
PurgeRun::PurgeRun(Session& s, PurgeOptions options)
    : MaintenanceRun(s, purgeBatchSize(s)), options_(options) {
  plan();
}

// Closes the files only while they are still open, so an earlier call to finish() leaves nothing
// more to do here.
PurgeRun::~PurgeRun() {
  if (opened_) finish();
}

// Mail databases keep their message headers in Mail, and the other types keep them in MsgNmbr.
// Every step that deletes, looks up or counts headers goes through this choice.
int PurgeRun::headerFile() const {
  return s_.dbType == kDbMail ? kMail : kMsgNmbr;
}

// Builds the ordered list of steps that next() walks through. Steps that remove records come
// before the steps that recount what is left, so threads, sections and persons are counted only
// after their messages have gone.
void PurgeRun::plan() {
  using S = Step;
  const uint8_t type = s_.dbType;
  plan_ = {S::kOpen};
  auto add = [&](std::initializer_list<S> steps) { plan_.insert(plan_.end(), steps); };
  // A run that only counts deletes nothing. It refreshes the newsgroup receivers and the person
  // counts, and for databases other than mail it also refreshes the thread and section counts.
  if (!options_.purge) {
    if (type == kDbNewsgroup) add({S::kReceivers});
    add({S::kPersonCounts});
    if (type != kDbMail) add({S::kThreadCounts, S::kSectionCounts});
  } else if (type == kDbMail) {
    // Mail times are rounded first so that identifyDuplicates can compare mails whose times differ
    // only in seconds.
    add({S::kRoundTimes, S::kIdentifyDuplicates, S::kMarkDuplicates});
    // This return comes before kEnd is appended, so a duplicates-only run stops after marking and
    // does not reach endRun.
    if (options_.duplicatesOnly) return;
    add({S::kObsoletePartners, S::kObsoleteMails, S::kOrphanReceivers, S::kNameLinks, S::kWordIndex,
         S::kTopicLinks, S::kTopicOrphans, S::kTopicCounts, S::kPersonCounts});
  } else {
    // Aged threads are marked Delete first, so that kObsoleteThreads removes them together with
    // threads that were already marked.
    if (options_.agedThreads) add({S::kAgedCollect, S::kAgedCheck, S::kAgedMark});
    add({S::kObsoleteThreads, S::kObsoleteMessages, S::kObsoleteSections, S::kTopicLinks,
         S::kTopicOrphans, S::kTopicCounts, S::kWordIndex, S::kNameLinks});
    if (type == kDbNewsgroup) add({S::kReceivers});
    add({S::kPersonCounts, S::kThreadCounts, S::kSectionCounts});
  }
  add({S::kEnd});
}

// Returns false once the plan is used up. step() passes that value back, and it is the only case
// where step() returns false.
bool PurgeRun::next() {
  if (++at_ >= plan_.size()) return false;
  enter(plan_[at_]);
  return true;
}

// Sets up the step about to run. It resets the resume cursors, sets the progress total and does
// any collecting the step needs first. The list given to useFiles matches the files that the
// step's method writes to.
void PurgeRun::enter(Step step) {
  step_ = step;
  resume_ = 0;
  resumeSet_ = false;
  curThread_ = 0;
  threadsDone_.clear();
  const int header = headerFile();
  auto total = [&](int file) { setTotal(s_.file(file)->records()); };
  switch (step) {
    case Step::kOpen:
      break;
    case Step::kAgedCollect:
      show(t::kMarkingAged);
      total(kMsgNmbr);
      break;
    case Step::kAgedCheck:
      // The thread numbers collected from old messages become an indexed list, which agedCheck
      // filters in place.
      aged_.assign(agedSeen_.begin(), agedSeen_.end());
      agedSeen_.clear();
      agedAt_ = 0;
      setTotal(static_cast<int64_t>(aged_.size()));
      break;
    case Step::kAgedMark:
      agedAt_ = 0;
      if (!aged_.empty()) show(t::kSettingAged);
      setTotal(static_cast<int64_t>(aged_.size()));
      useFiles({kThreads});
      break;
    case Step::kObsoleteThreads:
      show(t::kObsoleteThreads);
      total(kThreads);
      useFiles({kMsgNmbr, kMsgText, kThreads});
      break;
    case Step::kObsoleteMessages:
    case Step::kObsoleteMails:
      show(t::kObsoleteMessages);
      total(header);
      useFiles({header, kMsgText});
      break;
    // Collects the sections whose threads are to be emptied. Keep sections are always skipped. If
    // the whole database is marked Delete, every other section is taken; otherwise only sections
    // marked Delete are taken.
    case Step::kObsoleteSections: {
      show(t::kObsoleteSections);
      sections_.clear();
      sectionAt_ = 0;
      StoreFile& sec = *s_.file(kSections);
      sec.set(Sections::SysIdKey);
      while (sec.next() == kStoreOk) {
        const Sections& r = sec.rec<Sections>();
        if (r.DUMMY == kKeep) continue;
        if (s_.dbStatus != kDelete && r.DUMMY != kDelete) continue;
        sections_.push_back(+r.SECSYSID);
      }
      setTotal(static_cast<int64_t>(sections_.size()));
      useFiles({kMsgNmbr, kMsgText, kThreads});
      break;
    }
    case Step::kRoundTimes:
      total(kMail);
      useFiles({kMail});
      break;
    case Step::kIdentifyDuplicates:
      show(t::kIdentifyingDuplicates);
      total(kMail);
      break;
    case Step::kMarkDuplicates:
      setTotal(0);
      useFiles({kMail});
      break;
    case Step::kObsoletePartners:
      show(t::kObsoleteMessages);
      total(kPerson);
      useFiles({kPerson, kMail, kMsgText});
      break;
    case Step::kOrphanReceivers:
      total(kCCR);
      useFiles({kCCR});
      break;
    case Step::kTopicLinks:
      show(t::kTopicLinks);
      total(kSIndex);
      useFiles({kSIndex});
      break;
    // Every topic id that exists is loaded once, so topicOrphans can test whether a topic exists
    // without a look-up per link.
    case Step::kTopicOrphans: {
      topicIds_.clear();
      StoreFile& codes = *s_.file(kCodes);
      codes.set(Codes::ClassKey);
      while (codes.next() == kStoreOk) topicIds_.insert(+codes.rec<Codes>().ID);
      total(kSIndex);
      useFiles({kSIndex});
      break;
    }
    case Step::kTopicCounts:
      show(t::kTopicCounts);
      total(kCodes);
      useFiles({kCodes});
      break;
    case Step::kWordIndex:
      useFiles({});
      break;
    case Step::kNameLinks:
      show(t::kNameLinks);
      total(kPLINK);
      useFiles({kPLINK});
      break;
    // Maps each message number to its sender in a single pass. receivers() can then give each
    // reply the sender of the message it refers to.
    case Step::kReceivers: {
      show(t::kReceivers);
      total(kMsgNmbr);
      useFiles({kMsgNmbr});
      senders_.clear();
      StoreFile& msg = *s_.file(kMsgNmbr);
      msg.set(MsgNmbr::IdKey);
      while (msg.next() == kStoreOk) {
        const MsgNmbr& r = msg.rec<MsgNmbr>();
        Sender& x = senders_[+r.MSGNUMBER];
        x.id = r.FROMID;
        std::memcpy(x.alpha, r.FROMALPHA, sizeof x.alpha);
      }
      // receivers() walks the id key from high numbers to low, so it starts at the top.
      resume_ = UINT32_MAX;
      break;
    }
    case Step::kPersonCounts:
      show(t::kPersonCounts);
      total(kPerson);
      useFiles({kPerson});
      break;
    case Step::kThreadCounts:
      show(t::kThreadCounts);
      total(kThreads);
      useFiles({kThreads});
      break;
    case Step::kSectionCounts:
      show(t::kSectionCounts);
      total(kSections);
      useFiles({kSections});
      break;
    case Step::kEnd:
      useFiles({kForums});
      break;
  }
}

// Runs one batch of the current step. When a step reports that it is complete, its work is
// committed before the plan moves on. A failed or incomplete batch returns true, and the same step
// is called again.
bool PurgeRun::step() {
  bool complete = false;
  switch (step_) {
    case Step::kOpen:
      complete = open();
      break;
    case Step::kAgedCollect:
      complete = agedCollect();
      break;
    case Step::kAgedCheck:
      complete = agedCheck();
      break;
    case Step::kAgedMark:
      complete = agedMark();
      break;
    case Step::kObsoleteThreads:
      complete = obsoleteThreads();
      break;
    case Step::kObsoleteMessages:
      complete = obsoleteMessages();
      break;
    case Step::kObsoleteSections:
      complete = obsoleteSections();
      break;
    case Step::kRoundTimes:
      complete = roundTimes();
      break;
    case Step::kIdentifyDuplicates:
      complete = identifyDuplicates();
      break;
    case Step::kMarkDuplicates:
      complete = markDuplicates();
      break;
    case Step::kObsoletePartners:
      complete = obsoletePartners();
      break;
    case Step::kObsoleteMails:
      complete = obsoleteMessages();
      break;
    case Step::kOrphanReceivers:
      complete = orphanReceivers();
      break;
    case Step::kTopicLinks:
      complete = topicLinks();
      break;
    case Step::kTopicOrphans:
      complete = topicOrphans();
      break;
    case Step::kTopicCounts:
      complete = topicCounts();
      break;
    case Step::kWordIndex:
      complete = wordIndex();
      break;
    case Step::kNameLinks:
      complete = nameLinks();
      break;
    case Step::kReceivers:
      complete = receivers();
      break;
    case Step::kPersonCounts:
      complete = personCountBatch(resume_, without_);
      break;
    case Step::kThreadCounts:
      complete = threadCounts();
      break;
    case Step::kSectionCounts:
      complete = sectionCounts();
      break;
    case Step::kEnd:
      complete = endRun();
      break;
  }
  // After a failure, true is returned without committing and without moving to the next step.
  if (failed()) return true;
  if (!complete) return true;
  if (!commit()) return true;
  return next();
}

// Closes each file that open() opened. Clearing opened_ first makes any repeated call, including
// the one from the destructor, do nothing.
void PurgeRun::finish() {
  if (!opened_) return;
  opened_ = false;
  for (int n : openFiles_) OP_CLOSE(s_, kOpClose, {n});
}

// Decides whether a stop request is ignored so that the counts can still be brought up to date. It
// returns true when the run goes on.
bool PurgeRun::continueAfterStop() {
  // A purge stopped after it deleted messages still brings the counts up to date, so that no
  // thread, section or person keeps the count of messages that are gone. A second stop, or a
  // stop for lack of disk space during the counts, ends the run at once.
  if (!options_.purge || deleted_ == 0 || countingAfterStop_) return false;
  // Setting this flag before the jump means a second stop finds it set and ends the run.
  countingAfterStop_ = true;
  stopRequestedClear();
  auto counting = [](Step st) {
    return st == Step::kReceivers || st == Step::kPersonCounts || st == Step::kThreadCounts ||
           st == Step::kSectionCounts || st == Step::kEnd;
  };
  // The run is already counting, so it simply carries on with the current step.
  if (counting(step_)) return true;
  // Looks for the first counting step after the current one. For example, a stop during
  // kTopicLinks in a newsgroup purge moves on to kReceivers. If there is no counting step left,
  // first ends at plan_.size(), and next() returns false.
  size_t first = at_ + 1;
  while (first < plan_.size() && !counting(plan_[first])) ++first;
  // Sets at_ one below the target, because next() increments it before entering the step.
  at_ = first - 1;
  return next();
}

// ---- opening and ending

bool PurgeRun::open() {
  // Fails the run if the database has no id, no directory name, or a directory that does not
  // exist. Otherwise it opens, in shared mode, the files that this run's steps use; a counting run
  // opens fewer files.
  const std::string dir = s_.dbTopDir + "/" + s_.dbDirName;
  if (s_.dbId == 0 || s_.dbDirName.empty() || !ExistPath(s_, 1, 0, false, "", dir)) {
    failRun();
    return true;
  }
  if (s_.dbType == kDbMail)
    openFiles_ = options_.purge ? std::vector<int>{kMail,   kMsgText, kCCR,   kPerson,
                                                   kSIndex, kCodes,   kPLINK, kForums}
                                : std::vector<int>{kMail, kPerson, kForums};
  else
    openFiles_ = options_.purge ? std::vector<int>{kMsgNmbr, kMsgText, kThreads, kSections, kPerson,
                                                   kSIndex,  kCodes,   kPLINK,   kForums}
                                : std::vector<int>{kMsgNmbr, kThreads, kSections, kPerson, kForums};
  for (int n : openFiles_) OP_CLOSE(s_, kOpOpenShared, {n});
  opened_ = true;
  // This header count before the purge is the starting figure shown in the window.
  before_ = s_.file(headerFile())->records();
  // cutOff_ is in days. With agedWeeks = 4 and today = T, the cut-off is T - 28. A zero or
  // negative setting means 999 weeks.
  const int32_t weeks = options_.agedWeeks > 0 ? options_.agedWeeks : 999;
  cutOff_ = (s_.today ? s_.today() : 0) - 7 * weeks;
  return true;
}

// Writes the remaining message count into this database's Forums record and clears its count flag.
// If the record is not found, the step still counts as complete and nothing is written.
bool PurgeRun::endRun() {
  after_ = s_.file(headerFile())->records();
  StoreFile& forums = *s_.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = s_.dbId;
  if (forums.get(Forums::ForumKey) != kStoreOk) return true;
  Forums& r = forums.rec<Forums>();
  r.MSGCOUNT = static_cast<uint32_t>(after_);
  r.COUNTFLAG = 0;
  // The word-list flag is cleared only when wordIndex actually removed links and rebuilt the word
  // keys.
  if (indexCleaned_) r.WORDLISTINDEXNEEDSUPDATE = 0;
  write(kForums, kUppUpdate);
  return true;
}

// ---- deleting

bool PurgeRun::deleteCurrentMessage() {
  // Deletes whichever header record is currently in the header file's buffer, so the caller must
  // have just read it.
  const int header = headerFile();
  const uint32_t id = header == kMail ? s_.file(kMail)->rec<Mail>().MAILID
                                      : s_.file(kMsgNmbr)->rec<MsgNmbr>().MSGNUMBER;
  // The text goes first, in the same transaction: a header is never left without its text.
  StoreFile& text = *s_.file(kMsgText);
  text.clear();
  text.rec<MsgText>().MSGNUMBER = id;
  // A header with no text record is still deleted; only a text record that exists and then fails
  // to delete stops the run.
  if (text.get(MsgText::IdKey) == kStoreOk && !write(kMsgText, kUppDelete)) return false;
  if (!write(header, kUppDelete)) return false;
  // continueAfterStop checks this count to decide whether counting must still follow a stop.
  ++deleted_;
  return true;
}

// Looks up a header by its id through the header file's key 0. It is used to find links whose
// message is gone.
bool PurgeRun::messageExists(uint32_t id) {
  StoreFile& f = *s_.file(headerFile());
  f.clear();
  if (headerFile() == kMail)
    f.rec<Mail>().MAILID = id;
  else
    f.rec<MsgNmbr>().MSGNUMBER = id;
  return f.get(0) == kStoreOk;
}

// ---- aged threads

bool PurgeRun::agedCollect() {
  // Walks the date key downward from the cut-off date and records the thread of every message
  // read. agedCheck later judges each thread by its newest message.
  StoreFile& msg = *s_.file(kMsgNmbr);
  msg.clear();
  MsgNmbr& r = msg.rec<MsgNmbr>();
  r.DATE = resumeSet_ ? resumeDate_ : cutOff_;
  // The key is ordered by date and then by number. Starting at number UINT32_MAX on the cut-off
  // date takes in every message of that day.
  r.MSGNUMBER = resumeSet_ ? resume_ : UINT32_MAX;
  msg.setFromBuffer(MsgNmbr::DateKey);
  for (int n = 0; n < batch_; ++n) {
    if (msg.next() != kStoreOk) return true;
    agedSeen_.insert(+r.THREADNUMBER);
    advance();
    resumeSet_ = true;
    // The resume point is the key just below the last message read. After (D, 7) the walk resumes
    // at (D, 6). After (D, 0), which has no smaller number, it resumes at (D - 1, UINT32_MAX).
    if (r.MSGNUMBER == 0) {
      resumeDate_ = r.DATE - 1;
      resume_ = UINT32_MAX;
    } else {
      resumeDate_ = r.DATE;
      resume_ = r.MSGNUMBER - 1;
    }
  }
  return false;
}

// Keeps only the candidate threads that are Normal and whose newest message is dated and at or
// before the cut-off. The candidates that fail are removed from aged_.
bool PurgeRun::agedCheck() {
  StoreFile& threads = *s_.file(kThreads);
  StoreFile& msg = *s_.file(kMsgNmbr);
  size_t kept = 0;
  // Each call checks at most batch_ candidates, starting at agedAt_.
  const size_t end = std::min(aged_.size(), agedAt_ + static_cast<size_t>(batch_));
  for (size_t i = agedAt_; i < end; ++i) {
    const uint32_t number = aged_[i];
    advance();
    threads.clear();
    threads.rec<Threads>().THREADNUMBER = number;
    if (threads.get(Threads::ThreadKey) != kStoreOk) continue;
    const Threads& th = threads.rec<Threads>();
    if (th.DUMMY != kNormal) continue;
    msg.clear();
    MsgNmbr& m = msg.rec<MsgNmbr>();
    std::memcpy(m.THREADALPHA, th.ALPHA, sizeof m.THREADALPHA);
    m.THREADNUMBER = number;
    m.MSGNUMBER = UINT32_MAX;
    msg.setFromBuffer(MsgNmbr::Threadkey);
    // The thread's newest message decides: a thread someone still writes in stays.
    if (msg.previous() != kStoreOk || m.THREADNUMBER != number) continue;
    // A thread whose newest message has no date is of unknown age, and stays.
    if (m.DATE != 0 && m.DATE <= cutOff_) aged_[agedAt_ + kept++] = number;
  }
  // Kept threads are compacted to the front of the unchecked part.
  aged_.erase(aged_.begin() + static_cast<std::ptrdiff_t>(agedAt_ + kept),
              aged_.begin() + static_cast<std::ptrdiff_t>(end));
  // For example, with agedAt_ = 0, batch_ = 3 and aged_ = [5, 8, 9, 12], keeping 5 and 9 leaves
  // [5, 9, 12] and agedAt_ = 2. Candidates whose thread is missing or not Normal fall through the
  // continue statements and are dropped as well.
  agedAt_ += kept;
  return agedAt_ >= aged_.size();
}

// Marks each remaining aged thread Delete, with a checkpoint after each write. Threads that have
// disappeared in the meantime are skipped.
bool PurgeRun::agedMark() {
  StoreFile& threads = *s_.file(kThreads);
  const size_t end = std::min(aged_.size(), agedAt_ + static_cast<size_t>(batch_));
  for (; agedAt_ < end; ++agedAt_) {
    advance();
    threads.clear();
    threads.rec<Threads>().THREADNUMBER = aged_[agedAt_];
    if (threads.get(Threads::ThreadKey) != kStoreOk) continue;
    // The Delete status puts the thread on the status key that obsoleteThreads walks next.
    threads.rec<Threads>().DUMMY = kDelete;
    if (!write(kThreads, kUppUpdate) || !checkpoint()) return false;
  }
  return agedAt_ >= aged_.size();
}

// ---- obsolete threads, messages and sections

bool PurgeRun::emptyThread(uint32_t thread, const char* alpha, int& budget, bool& keep) {
  // Deletes a thread's messages, taking one unit of budget for each deletion. It returns true when
  // the thread holds no more messages to delete, and false when the budget runs out or a write
  // fails. Each call starts again at the thread's first message, because deleted messages leave
  // the key and Keep messages are skipped.
  StoreFile& msg = *s_.file(kMsgNmbr);
  msg.clear();
  MsgNmbr& m = msg.rec<MsgNmbr>();
  std::memcpy(m.THREADALPHA, alpha, sizeof m.THREADALPHA);
  m.THREADNUMBER = thread;
  m.MSGNUMBER = 0;
  msg.setFromBuffer(MsgNmbr::Threadkey);
  for (;;) {
    if (msg.next() != kStoreOk) return true;
    if (m.THREADNUMBER != thread || !sameField(m.THREADALPHA, alpha, sizeof m.THREADALPHA))
      return true;
    // A Keep message is not deleted, and it marks the thread to stay.
    if (m.DUMMY == kKeep) {
      keep = true;
      continue;
    }
    if (budget <= 0) return false;
    --budget;
    if (!deleteCurrentMessage() || !checkpoint()) return false;
  }
}

// Empties threads either from the status key (threads marked Delete) or from each section in
// sections_ in turn. A thread that is only partly emptied stays in curThread_, and the next batch
// continues with it.
bool PurgeRun::threadBatch(bool bySection) {
  StoreFile& threads = *s_.file(kThreads);
  int budget = batch_;
  while (budget > 0) {
    // Choosing a new thread always starts the walk again from the start of the key. Deleted
    // threads have left the key, and threads that were kept are skipped through threadsDone_.
    if (curThread_ == 0) {
      threads.clear();
      Threads& th = threads.rec<Threads>();
      uint32_t section = 0;
      if (bySection) {
        if (sectionAt_ >= sections_.size()) return true;
        section = sections_[sectionAt_];
        th.SECSYSID = section;
        threads.setFromBuffer(Threads::SecKey);
      } else {
        th.DUMMY = kDelete;
        threads.setFromBuffer(Threads::StatusKey);
      }
      bool found = false;
      while (threads.next() == kStoreOk) {
        // The walk has gone past the current section, or past the Delete status, so there is no
        // thread left to pick here.
        if (bySection ? th.SECSYSID != section : th.DUMMY != kDelete) break;
        if (bySection && th.DUMMY == kKeep) continue;
        if (threadsDone_.count(+th.THREADNUMBER)) continue;
        found = true;
        break;
      }
      // In section mode, an exhausted section moves on to the next one. Progress counts sections
      // here; in status mode it counts threads.
      if (!found) {
        if (!bySection) return true;
        ++sectionAt_;
        advance();
        threadsDone_.clear();
        continue;
      }
      curThread_ = th.THREADNUMBER;
      std::memcpy(curAlpha_, th.ALPHA, sizeof curAlpha_);
      curThreadKeep_ = false;
      // Each thread that is picked uses one unit of budget, as well as one unit for each message
      // it loses.
      if (!bySection) advance();
      --budget;
    }
    // When the budget runs out without a failure or stop, the batch ends through the disk check
    // and curThread_ is kept for the next call.
    if (!emptyThread(curThread_, curAlpha_, budget, curThreadKeep_)) {
      if (failed() || stopRequested()) return false;
      break;
    }
    // Once a thread is finished it is never picked again in this step, including a thread that
    // survives because of a Keep message.
    threadsDone_.insert(curThread_);
    // A Keep message keeps its thread alive.
    if (!curThreadKeep_) {
      threads.clear();
      threads.rec<Threads>().THREADNUMBER = curThread_;
      if (threads.get(Threads::ThreadKey) == kStoreOk &&
          (!write(kThreads, kUppDelete) || !checkpoint()))
        return false;
    }
    // Threads of an emptied section are deleted here, but the section record stays. sectionCounts
    // later deletes any section whose thread counts add up to zero.
    curThread_ = 0;
  }
  batchDiskCheck(kThreadBatchDiskLimit);
  return false;
}

bool PurgeRun::obsoleteThreads() {
  return threadBatch(false);
}

bool PurgeRun::obsoleteSections() {
  return threadBatch(true);
}

// Deletes header records marked Delete, together with their texts, until the status key yields no
// more of them. It serves both forum messages and mails.
bool PurgeRun::obsoleteMessages() {
  const int header = headerFile();
  StoreFile& f = *s_.file(header);
  for (int n = 0; n < batch_; ++n) {
    // Deleted records leave the key, so each one starts again at the first Delete.
    f.clear();
    if (header == kMail)
      f.rec<Mail>().DUMMY = kDelete;
    else
      f.rec<MsgNmbr>().DUMMY = kDelete;
    f.setFromBuffer(header == kMail ? static_cast<int>(Mail::StatusKey)
                                    : static_cast<int>(MsgNmbr::StatusKey));
    if (f.next() != kStoreOk) return true;
    const uint8_t status = header == kMail ? f.rec<Mail>().DUMMY : f.rec<MsgNmbr>().DUMMY;
    // The first record at or after the Delete status is not itself marked Delete, so no marked
    // records are left.
    if (status != kDelete) return true;
    advance();
    if (!deleteCurrentMessage() || !checkpoint()) return false;
  }
  batchDiskCheck(kMessageBatchDiskLimit);
  return false;
}

// For each person marked Delete, deletes every mail exchanged with that person except mails marked
// Keep. The person record itself is deleted only when no Keep mail remains.
bool PurgeRun::obsoletePartners() {
  StoreFile& person = *s_.file(kPerson);
  StoreFile& mail = *s_.file(kMail);
  int budget = batch_;
  while (budget > 0) {
    person.clear();
    person.rec<Person>().PERSONID = resume_;
    // resume_ = 0 means no person has been handled yet, so the walk starts at the beginning of the
    // key.
    if (resume_ == 0)
      person.set(Person::PersonKey);
    else
      person.setFromBuffer(Person::PersonKey);
    if (person.next() != kStoreOk) return true;
    const Person& p = person.rec<Person>();
    const uint32_t id = p.PERSONID;
    // Persons are walked in ascending id order, so the next batch starts one id above this one.
    resume_ = id + 1;
    advance();
    --budget;
    // Persons that are not marked Delete still take one unit of budget each.
    if (p.DUMMY != kDelete) continue;
    char alpha[kPersonNameWidth];
    std::memcpy(alpha, p.LASTNAME, sizeof alpha);
    bool keep = false;
    mail.clear();
    Mail& m = mail.rec<Mail>();
    std::memcpy(m.PAIRALPHA, alpha, sizeof m.PAIRALPHA);
    m.PAIRID = id;
    m.DATE = INT32_MAX;
    m.TIME = INT32_MAX;
    m.MAILID = UINT32_MAX;
    // The search starts at the highest date, time and id within this person's key group, so that
    // it covers all of the person's mails.
    mail.setFromBuffer(Mail::PairKey);
    while (mail.next() == kStoreOk && m.PAIRID == id &&
           sameField(m.PAIRALPHA, alpha, sizeof m.PAIRALPHA)) {
      if (m.DUMMY == kKeep) {
        keep = true;
        continue;
      }
      // The inner loop never checks the budget, so all of one person's mails go in the same batch,
      // and the budget may fall below zero.
      --budget;
      if (!deleteCurrentMessage()) return false;
    }
    if (!keep) {
      person.clear();
      person.rec<Person>().PERSONID = id;
      if (person.get(Person::PersonKey) == kStoreOk && !write(kPerson, kUppDelete)) return false;
    }
    if (!checkpoint()) return false;
    // No higher id exists, and the next id would wrap around to 0 and restart the walk, so the
    // step ends here.
    if (id == UINT32_MAX) return true;
  }
  batchDiskCheck(kThreadBatchDiskLimit);
  return false;
}

// Walks a link file in the order of message id and deletes each link whose message header no
// longer exists. Existence is looked up once for each message, not once for each link.
bool PurgeRun::linksOfGoneMessages(int file, int key, void (*setId)(StoreFile&, uint32_t),
                                   uint32_t (*idOf)(StoreFile&)) {
  StoreFile& f = *s_.file(file);
  f.clear();
  // resume_ holds the id of the first message not yet handled, and 0 means start from the
  // beginning.
  setId(f, resume_);
  if (resume_ == 0)
    f.set(key);
  else
    f.setFromBuffer(key);
  int n = 0;
  uint32_t current = 0;
  bool exists = true, any = false;
  for (;;) {
    if (f.next() != kStoreOk) return true;
    const uint32_t id = idOf(f);
    if (!any || id != current) {
      // A message's records are handled together, so a batch ends between messages.
      if (n >= batch_) {
        // For example, with batch_ = 2, message 7 with three links is handled completely, and the
        // batch ends at message 9 with resume_ = 9. The record for message 9 is read again by the
        // next batch.
        resume_ = id;
        return false;
      }
      any = true;
      current = id;
      exists = messageExists(id);
    }
    ++n;
    advance();
    if (!exists && (!write(file, kUppDelete) || !checkpoint())) return false;
  }
}

// The receiver records of mails that were deleted are removed.
bool PurgeRun::orphanReceivers() {
  return linksOfGoneMessages(
      kCCR, CCR::IdKey, [](StoreFile& f, uint32_t id) { f.rec<CCR>().MAILID = id; },
      [](StoreFile& f) -> uint32_t { return f.rec<CCR>().MAILID; });
}

// ---- topics and name links

bool PurgeRun::topicLinks() {
  // Topic links of messages that were deleted are removed.
  return linksOfGoneMessages(
      kSIndex, SIndex::MsgKey, [](StoreFile& f, uint32_t id) { f.rec<SIndex>().MSGNUMBER = id; },
      [](StoreFile& f) -> uint32_t { return f.rec<SIndex>().MSGNUMBER; });
}

// Deletes the topic links whose topic is no longer in Codes. Only deletions count toward the
// batch, so skipping topics that exist costs nothing.
bool PurgeRun::topicOrphans() {
  StoreFile& sin = *s_.file(kSIndex);
  auto seek = [&](uint32_t topic) {
    sin.clear();
    sin.rec<SIndex>().ID = topic;
    sin.rec<SIndex>().MSGNUMBER = UINT32_MAX;
    sin.setFromBuffer(SIndex::IdKey);
  };
  seek(resume_);
  for (int n = 0; n < batch_;) {
    if (sin.next() != kStoreOk) return true;
    const uint32_t topic = sin.rec<SIndex>().ID;
    resume_ = topic;
    // The seek jumps past all the links of an existing topic at once, instead of reading them one
    // by one.
    if (topicIds_.count(topic)) {
      // A topic that exists keeps its links: on to the next topic.
      if (topic == UINT32_MAX) return true;
      seek(topic + 1);
      continue;
    }
    // resume_ holds the topic of the last link read, so the next batch seeks back to that topic.
    ++n;
    advance();
    if (!write(kSIndex, kUppDelete) || !checkpoint()) return false;
  }
  return false;
}

// Sets each topic's COUNT to its number of links in one call. It writes only the counts that
// differ.
bool PurgeRun::topicCounts() {
  StoreFile& codes = *s_.file(kCodes);
  StoreFile& sin = *s_.file(kSIndex);
  std::vector<std::pair<uint32_t, uint32_t>> counts;  // topic, links
  codes.set(Codes::ClassKey);
  while (codes.next() == kStoreOk) {
    const uint32_t topic = codes.rec<Codes>().ID;
    sin.clear();
    sin.rec<SIndex>().ID = topic;
    sin.rec<SIndex>().MSGNUMBER = UINT32_MAX;
    uint32_t links = 0;
    if (sin.setFromBuffer(SIndex::IdKey) == kStoreOk)
      while (sin.next() == kStoreOk && sin.rec<SIndex>().ID == topic) ++links;
    counts.emplace_back(topic, links);
  }
  // The topics are written after the walk: the key over them has no room for a position.
  codes.set(Codes::ClassKey);
  // The second walk uses the same key as the first, so the counts are matched to topics by their
  // position in the walk.
  size_t i = 0;
  while (codes.next() == kStoreOk && i < counts.size()) {
    advance();
    Codes& c = codes.rec<Codes>();
    const uint32_t links = counts[i++].second;
    if (c.COUNT == links) continue;
    c.COUNT = links;
    if (!write(kCodes, kUppUpdate) || !checkpoint()) return false;
  }
  return true;
}

bool PurgeRun::nameLinks() {
  StoreFile& plink = *s_.file(kPLINK);
  StoreFile& person = *s_.file(kPerson);
  plink.clear();
  plink.rec<PLINK>().PERSONID = resume_;
  if (resume_ == 0)
    plink.set(PLINK::PersonKey);
  else
    plink.setFromBuffer(PLINK::PersonKey);
  int n = 0;
  uint32_t current = 0;
  bool exists = true, any = false;
  for (;;) {
    if (plink.next() != kStoreOk) return true;
    const uint32_t id = plink.rec<PLINK>().PERSONID;
    if (!any || id != current) {
      if (n >= batch_) {
        resume_ = id;
        return false;
      }
      any = true;
      current = id;
      person.clear();
      person.rec<Person>().PERSONID = id;
      exists = person.get(Person::PersonKey) == kStoreOk;
    }
    ++n;
    advance();
    if (!exists && (!write(kPLINK, kUppDelete) || !checkpoint())) return false;
  }
}

// ---- the word index

bool PurgeRun::wordIndex() {
  // Removes the index entries of every indexed message whose header is gone, lowers the affected
  // word counts, and deletes words whose count falls to zero or below. It does all of this in one
  // call and within one index transaction.
  IndexFiles files;
  // A database with no word index, or an index that holds no messages, has nothing to clean.
  if (files.open(s_, false) != IndexFiles::kOk) return true;  // no index to clean
  if (files.messageCount() == 0) return true;
  show(t::kWordLinks);
  // Every indexed message whose header is gone loses its links, also those of an earlier run
  // that was killed before it got here.
  std::unordered_set<uint32_t> present;
  {
    StoreFile& f = *s_.file(headerFile());
    f.set(0);
    while (f.next() == kStoreOk)
      present.insert(headerFile() == kMail ? +f.rec<Mail>().MAILID : +f.rec<MsgNmbr>().MSGNUMBER);
  }
  std::map<int32_t, int32_t> removed;
  if (files.begin() != IndexFiles::kOk) return true;
  // removed receives, for each word, how many of its links were taken out.
  int code = files.deleteMessages([&](uint32_t id) { return !present.count(id); }, removed);
  if (code == IndexFiles::kOk && !removed.empty()) {
    show(t::kWordCounts);
    std::vector<int32_t> gone;
    for (const auto& [word, links] : removed) {
      IndexFiles::Word w;
      if (files.findWordById(word, w) != IndexFiles::kOk) continue;
      // For example, a word with count 5 that loses 5 links is deleted, while one that loses 2
      // keeps a count of 3.
      if (w.count - links <= 0)
        gone.push_back(word);
      else if ((code = files.setWordCount(word, w.count - links)) != IndexFiles::kOk)
        break;
    }
    if (code == IndexFiles::kOk) code = files.deleteWords(gone);
  }
  if (code == IndexFiles::kOk) {
    show(t::kFlushing);
    code = files.commit();
  }
  // Any error undoes the whole index transaction and fails the run. The completed result is still
  // returned, so that step() stops at failed().
  if (code != IndexFiles::kOk) {
    files.rollback();
    s_.message(files.errorText(), t::kPurgeDoneTitle);
    failRun();
    return true;
  }
  // The word keys are rebuilt only when something was removed. indexCleaned_ then lets endRun
  // clear the forum's word-list flag.
  if (!removed.empty()) {
    show(t::kRebuildingWordList);
    files.buildWordKeys();
    s_.dbIndexNeedsUpdate = 0;
    indexCleaned_ = true;
  }
  return true;
}

// ---- counts

bool PurgeRun::receivers() {
  // Walks the messages from the highest number down. For each message that refers to another
  // message, it sets the receiver to the sender of the referred message as found in senders_.
  StoreFile& msg = *s_.file(kMsgNmbr);
  msg.clear();
  MsgNmbr& m = msg.rec<MsgNmbr>();
  m.MSGNUMBER = resume_;
  msg.setFromBuffer(MsgNmbr::IdKey);
  for (int n = 0; n < batch_; ++n) {
    if (msg.next() != kStoreOk) return true;
    advance();
    const uint32_t number = m.MSGNUMBER;
    // Message 0 is the last one in a downward walk, and resume_ could not go below it.
    if (number == 0) return true;
    resume_ = number - 1;
    // A message that refers to nothing, or only to itself, keeps its receiver.
    if (m.REFNUMBER == 0 || m.REFNUMBER == number) continue;
    auto it = senders_.find(+m.REFNUMBER);
    // The receiver is left as it is when the referred message is missing or its sender is already
    // set as the receiver.
    if (it == senders_.end() || it->second.id == m.TOID) continue;
    m.TOID = it->second.id;
    std::memcpy(m.TOALPHA, it->second.alpha, sizeof m.TOALPHA);
    if (!write(kMsgNmbr, kUppUpdate) || !checkpoint()) return false;
  }
  return false;
}

// Counts each thread's messages through the thread key. A thread with no messages is deleted, and
// a changed count is rewritten.
bool PurgeRun::threadCounts() {
  StoreFile& threads = *s_.file(kThreads);
  StoreFile& msg = *s_.file(kMsgNmbr);
  threads.clear();
  threads.rec<Threads>().THREADNUMBER = resume_;
  if (resume_ == 0)
    threads.set(Threads::ThreadKey);
  else
    threads.setFromBuffer(Threads::ThreadKey);
  for (int n = 0; n < batch_; ++n) {
    if (threads.next() != kStoreOk) return true;
    advance();
    Threads& th = threads.rec<Threads>();
    const uint32_t number = th.THREADNUMBER;
    msg.clear();
    MsgNmbr& m = msg.rec<MsgNmbr>();
    std::memcpy(m.THREADALPHA, th.ALPHA, sizeof m.THREADALPHA);
    m.THREADNUMBER = number;
    uint32_t count = 0;
    msg.setFromBuffer(MsgNmbr::Threadkey);
    while (msg.next() == kStoreOk && m.THREADNUMBER == number &&
           sameField(m.THREADALPHA, th.ALPHA, sizeof m.THREADALPHA))
      ++count;
    if (count == 0) {
      if (!write(kThreads, kUppDelete)) return false;
    } else if (count != th.MSGCOUNT) {
      th.MSGCOUNT = count;
      if (!write(kThreads, kUppUpdate)) return false;
    }
    if (!checkpoint()) return false;
    // Checked before resume_ = number + 1, which would wrap around to 0 and restart the walk.
    if (number == UINT32_MAX) return true;
    resume_ = number + 1;
  }
  return false;
}

// Sets each section's count to the sum of its threads' MSGCOUNT. This relies on threadCounts
// running first, as every plan arranges.
bool PurgeRun::sectionCounts() {
  StoreFile& sections = *s_.file(kSections);
  StoreFile& threads = *s_.file(kThreads);
  sections.clear();
  sections.rec<Sections>().SECSYSID = resume_;
  if (resume_ == 0)
    sections.set(Sections::SysIdKey);
  else
    sections.setFromBuffer(Sections::SysIdKey);
  for (int n = 0; n < batch_; ++n) {
    if (sections.next() != kStoreOk) return true;
    advance();
    Sections& sec = sections.rec<Sections>();
    const uint32_t id = sec.SECSYSID;
    threads.clear();
    threads.rec<Threads>().SECSYSID = id;
    // A section with id 0 is not summed, so its sum stays 0 and the section is deleted below.
    uint64_t sum = 0;
    if (id != 0 && threads.setFromBuffer(Threads::SecKey) == kStoreOk)
      while (threads.next() == kStoreOk && threads.rec<Threads>().SECSYSID == id)
        sum += threads.rec<Threads>().MSGCOUNT;
    if (sum == 0) {
      if (!write(kSections, kUppDelete)) return false;
    } else if (sum != sec.MSGCOUNT) {
      sec.MSGCOUNT = static_cast<uint32_t>(sum);
      if (!write(kSections, kUppUpdate)) return false;
    }
    if (!checkpoint()) return false;
    if (id == UINT32_MAX) return true;
    resume_ = id + 1;
  }
  return false;
}

// ---- duplicate mail

bool PurgeRun::roundTimes() {
  // Rounds every mail's time to the minute, walking the ids downward from UINT32_MAX.
  // identifyDuplicates then compares times that are equal once rounded.
  StoreFile& mail = *s_.file(kMail);
  mail.clear();
  Mail& m = mail.rec<Mail>();
  m.MAILID = resumeSet_ ? resume_ : UINT32_MAX;
  mail.setFromBuffer(Mail::IdKey);
  for (int n = 0; n < batch_; ++n) {
    if (mail.next() != kStoreOk) return true;
    advance();
    const uint32_t id = m.MAILID;
    const int32_t rounded = roundToMinute(m.TIME);
    if (rounded != m.TIME) {
      m.TIME = rounded;
      if (!write(kMail, kUppUpdate) || !checkpoint()) return false;
    }
    // Id 0 is the lowest, and resume_ = id - 1 would wrap around.
    if (id == 0) return true;
    resume_ = id - 1;
    resumeSet_ = true;
  }
  return false;
}

// Returns an empty string for a mail that has no text record.
std::string PurgeRun::mailText(uint32_t id) {
  StoreFile& text = *s_.file(kMsgText);
  text.clear();
  text.rec<MsgText>().MSGNUMBER = id;
  return text.get(MsgText::IdKey) == kStoreOk ? text.text() : std::string();
}

// Feeds each mail to dup_ in subject-key order, together with a look-up of the first 30 characters
// of its text. Resuming needs the whole key of subject, date, time and id, and these are saved for
// each mail.
bool PurgeRun::identifyDuplicates() {
  StoreFile& mail = *s_.file(kMail);
  mail.clear();
  Mail& m = mail.rec<Mail>();
  if (resumeSet_) {
    std::memcpy(m.SUBJECT, resumeSubject_, sizeof m.SUBJECT);
    m.DATE = resumeDate_;
    m.TIME = resumeTime_;
    m.MAILID = resume_;
    mail.setFromBuffer(Mail::SubjectKey);
  } else {
    mail.set(Mail::SubjectKey);
  }
  // Only the start of each text is fetched during the walk; markDuplicates later compares the full
  // texts.
  auto textStart = [&](uint32_t id) { return mailText(id).substr(0, 30); };
  for (int n = 0; n < batch_; ++n) {
    if (mail.next() != kStoreOk) return true;
    advance();
    DuplicateCandidate c;
    c.id = m.MAILID;
    c.subject = upper1252(trimmed(m.SUBJECT));
    c.date = m.DATE;
    c.time = m.TIME;
    c.from = m.FROMID;
    c.to = m.TOID;
    c.status = m.DUMMY;
    // The text look-up moves no walk of Mail, but the buffer is read before it.
    std::memcpy(resumeSubject_, m.SUBJECT, sizeof resumeSubject_);
    resumeDate_ = m.DATE;
    resumeTime_ = m.TIME;
    dup_.see(c, textStart);
    // Id 0 ends the step, because resume_ would wrap around.
    if (c.id == 0) return true;
    resume_ = c.id - 1;
    resumeSet_ = true;
  }
  return false;
}

// Lets dup_ decide which candidates are duplicates, using the full texts, and marks those mails
// Delete. The whole step runs in one call and commits its own writes.
bool PurgeRun::markDuplicates() {
  if (dup_.candidates().empty()) return true;
  dup_.mark([&](uint32_t id) { return mailText(id); });
  // When no candidate is found to be a duplicate, nothing is written.
  if (dup_.marked() == 0) return true;
  show(t::kSetDeleteOnDuplicates);
  StoreFile& mail = *s_.file(kMail);
  for (const DuplicateCandidate& c : dup_.candidates()) {
    if (!c.duplicate) continue;
    mail.clear();
    mail.rec<Mail>().MAILID = c.id;
    // Only Normal mails are marked, so mails already marked Keep or Delete keep their status and
    // are not counted.
    if (mail.get(Mail::IdKey) != kStoreOk || mail.rec<Mail>().DUMMY != kNormal) continue;
    mail.rec<Mail>().DUMMY = kDelete;
    if (!write(kMail, kUppUpdate)) return false;
    ++duplicatesMarked_;
  }
  if (!commit()) return false;
  // When disk space is low after the commit, a stop is requested, and the run ends once this step
  // is complete.
  if (!diskOk(kCommitDiskLimit)) stop();
  return true;
}

}  // namespace qv
