// The posting phase of an import run.
#include "import/posting_pass.h"

#include "import/temp_import.h"
#include "storage/file_access.h"
#include "storage/originals.h"
#include "storage/storage_texts.h"
#include "storage/text.h"

namespace qv {
namespace {

namespace t = texts;

// Bulk writes are committed once more than this many records were written.
constexpr int kCommitEvery = 400;

// Returns the files opened shared for a database of the given type; any type other than mail or
// newsgroup gets the forum list. The mail list includes kCCR for the receiver state, and none of
// the lists includes kIMP, although the forum posting transaction covers it.
const std::vector<int>& filesOfKind(uint8_t type) {
  static const std::vector<int> mail = {kMail, kMsgText, kPerson, kPLINK, kSIndex, kCCR};
  static const std::vector<int> forum = {kMsgNmbr, kMsgText, kPerson, kPLINK, kThreads, kSections};
  static const std::vector<int> news = {kMsgNmbr, kMsgText,  kPerson,   kPLINK,
                                        kThreads, kSections, kMsgString};
  return type == kDbMail ? mail : type == kDbNewsgroup ? news : forum;
}

}  // namespace

// `receivers_` is bound to `ctx_.owner`, which `nextDatabase()` loads for each mail database. This
// works because `ctx_` is declared, and so built, before `receivers_`.
PostingPass::PostingPass(Session& s, ReadPhase& reading, int32_t runStartDate, int32_t runStartTime)
    : s_(s), reading_(reading), ctx_(s, reading.importedLog()), receivers_(s, ctx_.owner) {
  ctx_.reimport = reading.settings().reimport;
  ctx_.mailTopic = reading.settings().mailTopic;
  ctx_.runDate = runStartDate;
  ctx_.runTime = runStartTime;
}

// Any pending transaction is committed rather than rolled back, so an interrupted run keeps what
// it posted, and the open database's files are closed. After `finish()` the state is
// `kStateFinish`, and this key rebuild is skipped.
PostingPass::~PostingPass() {
  cancel();
  closeDatabase();
  // An aborted run still leaves the log usable: its appends would otherwise make the next
  // open report damaged keys.
  if (state_ != kStateFinish && !reading_.settings().reimport && s_.file(kIMP)->isOpen())
    buildKeysDroppingDuplicates(*s_.file(kIMP));
}

// Maps the catalogue's database type to the `PostMessage` kind; any type that is neither mail nor
// newsgroup posts as forum.
uint8_t PostingPass::kind() const {
  return dbType_ == kDbMail ? kPostMail : dbType_ == kDbNewsgroup ? kPostNewsgroup : kPostForum;
}

// The files a posting transaction covers. The Control file stays out: identifiers drawn inside
// the transaction must be counted at once, not only when it commits.
std::vector<int> PostingPass::postingFiles() const {
  if (dbType_ == kDbMail) return {kMail, kMsgText, kPerson, kPLINK, kSIndex};
  std::vector<int> files = {kMsgNmbr, kMsgText, kPerson, kPLINK, kSections, kThreads};
  // Forum transactions take kIMP in the slot where newsgroup transactions take kMsgString.
  files.push_back(dbType_ == kDbNewsgroup ? kMsgString : kIMP);
  return files;
}

// When a transaction is already running, it is joined as it is: the listed files are not added,
// and `sinceCommit_` keeps counting.
bool PostingPass::beginTransaction(std::initializer_list<int> numbers) {
  if (s_.store().inTransaction()) return true;
  std::vector<StoreFile*> files;
  for (int n : numbers) files.push_back(s_.file(n));
  int code = s_.store().begin(files);
  if (TransCheck(s_, code)) return false;
  sinceCommit_ = 0;
  return true;
}

// A commit happens only when forced, or once more than `kCommitEvery` writes have gathered. With
// 400, the 401st write triggers it. Without a running transaction there is nothing to commit, and
// the result is true.
bool PostingPass::commitIfDue(bool force) {
  if (!s_.store().inTransaction()) return true;
  if (!force && sinceCommit_ <= kCommitEvery) return true;
  sinceCommit_ = 0;
  return !TransCheck(s_, s_.store().commit());
}

// Rolls back whatever is still running and sets `failed_`, so every later `step()` and
// `nextDatabase()` returns at once.
PostingPass::StepResult PostingPass::fail(StepResult r) {
  if (s_.store().inTransaction()) s_.store().rollback();
  failed_ = true;
  r.failed = true;
  return r;
}

void PostingPass::closeDatabase() {
  if (!open_) return;
  for (int n : openFiles_) OP_CLOSE(s_, kOpClose, {n});
  openFiles_.clear();
  open_ = false;
}

// The header file's record count becomes the Forums `MSGCOUNT` of `dbId_`, and `COUNTFLAG` is
// reset. When the Forums record cannot be held, the stored count stays unchanged.
void PostingPass::storeMessageCount() {
  StoreFile& header = *s_.file(dbType_ == kDbMail ? kMail : kMsgNmbr);
  const int64_t count = header.records();
  OP_CLOSE(s_, kOpOpenShared, {kForums});
  StoreFile& forums = *s_.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = dbId_;
  if (HoldRec(s_, kForums, Forums::ForumKey, true, {})) {
    forums.rec<Forums>().MSGCOUNT = static_cast<uint32_t>(count);
    forums.rec<Forums>().COUNTFLAG = 0;
    UppDat(s_, kForums, kUppUpdate, kReport);
  }
  OP_CLOSE(s_, kOpClose, {kForums});
}

// The previous database is committed, has its count stored, and is closed before the next one is
// taken, so its writes never mix with the next database's transaction.
bool PostingPass::nextDatabase() {
  if (failed_) return false;
  if (open_) {
    cancel();
    storeMessageCount();
    closeDatabase();
  }
  DatabaseCatalogue& cat = reading_.catalogue();
  if (!cat.takeNext()) return false;
  const CatalogueEntry entry = *cat.selected();
  if (!cat.registerEntry(entry.description)) {
    failed_ = true;
    return false;
  }
  dbId_ = entry.id;
  dbType_ = entry.forumType;
  openFiles_ = filesOfKind(dbType_);
  for (int n : openFiles_) OP_CLOSE(s_, kOpOpenShared, {n});
  open_ = true;

  ctx_.counts.clear();
  // Mail databases load their owner's addresses for posting and receivers; forum and newsgroup
  // databases load their section list for `SectionFor()`.
  if (dbType_ == kDbMail) {
    ctx_.owner.load(s_, dbId_);
    s_.dbPersonId = ctx_.owner.personId();
  } else {
    ctx_.sections.load(s_);
  }
  StoreFile& header = *s_.file(dbType_ == kDbMail ? kMail : kMsgNmbr);
  // Starts from the messages already stored in this database and grows by one for each new
  // message, so it is reset for each database.
  existing_ = static_cast<uint32_t>(header.records());

  StoreFile& nhr = *s_.file(kNHR);
  nhr.clear();
  nhr.rec<NHR>().INTERNAL = dbId_;
  // Positions the temporary file at the first key with this database's `INTERNAL`. `postSlice()`
  // then reads on with `next()` until `INTERNAL` differs.
  nhr.setFromBuffer(NHR::MSGKEY);
  state_ = kStatePost;
  stepStarted_ = false;
  return true;
}

void PostingPass::afterDatabase(StepResult& r) {
  r.databaseDone = true;
  state_ = kStateNextDatabase;
}

// A slice of 0 is handled as 1. A state without a slice, `kStateNextDatabase` or `kStateFinish`,
// just reports the database as done. Any failing slice ends in `fail()`.
PostingPass::StepResult PostingPass::step(uint32_t slice) {
  StepResult r;
  if (failed_ || !open_) {
    r.failed = failed_;
    return r;
  }
  if (slice == 0) slice = 1;
  switch (state_) {
    case kStatePost:
      r.stateText = t::kImportingMessages;
      postSlice(slice, r);
      break;
    case kStateReceivers:
      r.stateText = t::kAddingCarbonCopies;
      receiverSlice(slice, r);
      break;
    case kStatePersons:
      r.stateText = t::kCountingPersons;
      personSlice(slice, r);
      break;
    case kStateThreads:
      r.stateText = t::kCountingThreads;
      threadSlice(slice, r);
      break;
    case kStateSections:
      r.stateText = t::kCountingSections;
      sectionSlice(slice, r);
      break;
    default:
      afterDatabase(r);
      break;
  }
  if (r.failed) return fail(r);
  return r;
}

// Each record is copied out of the temporary file, given its section when it is not mail, and
// posted. The transaction is begun lazily on the first record that needs it and is committed every
// `kCommitEvery` writes.
void PostingPass::postSlice(uint32_t slice, StepResult& r) {
  const std::vector<int> files = postingFiles();
  StoreFile& nhr = *s_.file(kNHR);
  const uint8_t k = kind();
  bool end = false;
  for (uint32_t i = 0; i < slice; ++i) {
    // The database's records end when the file ends, or when the next record belongs to another
    // database.
    if (nhr.next() != kStoreOk || nhr.rec<NHR>().INTERNAL != dbId_) {
      end = true;
      break;
    }
    if (!s_.store().inTransaction()) {
      std::vector<StoreFile*> list;
      for (int n : files) list.push_back(s_.file(n));
      if (TransCheck(s_, s_.store().begin(list))) {
        r.failed = true;
        return;
      }
      sinceCommit_ = 0;
    }
    ++read_;
    PostRecord rec;
    rec.nhr = nhr.rec<NHR>();
    rec.text = nhr.text();
    uint32_t section = 0;
    if (k != kPostMail) {
      // A zero section means the store already reported a failed write, so the slice fails without
      // a message of its own.
      section = SectionFor(ctx_, rec.nhr, k);
      if (section == 0) {
        r.failed = true;
        return;
      }
    }
    bool isNew = false;
    uint32_t sender = 0, receiver = 0, thread = 0;
    const int result = PostMessage(ctx_, k, section, rec, isNew, sender, receiver, thread);
    if (result == kPostFailed) {
      r.failed = true;
      return;
    }
    // Only skipped mails are remembered, because their originals must be erased once the database
    // ends.
    if (result == kPostSkipped && k == kPostMail) unpostedMail_.push_back(rec.nhr.REFNUMBER);
    // A message found stored already overwrites the stored one only with re-import allowed.
    if (result == kPostSkipped || (result == kPosted && !isNew && !reading_.settings().reimport))
      ++duplicates_;
    if (result == kPosted) {
      if (isNew) {
        ++new_;
        ++existing_;
      } else if (reading_.settings().reimport) {
        ++replaced_;
      }
      // Mail counts every posted message, replaced ones included, and passes no thread or section.
      // Forum and newsgroup messages are counted only when new.
      if (k == kPostMail)
        ctx_.counts.count(s_, sender, receiver, 0, 0);
      else if (isNew)
        ctx_.counts.count(s_, sender, receiver, thread, section);
    }
    ++sinceCommit_;
    if (!commitIfDue(false)) {
      r.failed = true;
      return;
    }
  }
  // Also after the slice that ends the database: a small database is one slice.
  if (diskSpaceCheck && !diskSpaceCheck()) {
    // The forced commit's result is not checked here; `stopped` tells the caller to end the run.
    commitIfDue(true);
    r.stopped = true;
    return;
  }
  if (end) {
    if (!commitIfDue(true)) {
      r.failed = true;
      return;
    }
    if (!unpostedMail_.empty()) {
      // A mail that was not posted has no message its original could belong to.
      OriginalsStore originals;
      if (originals.open(OriginalsStore::currentPath(s_), false))
        for (uint32_t id : unpostedMail_) originals.erase(id);
      unpostedMail_.clear();
    }
    // Mail goes through the receiver state only when the temporary receivers file holds records.
    if (k == kPostMail)
      state_ = s_.file(kCCT)->records() > 0 ? kStateReceivers : kStatePersons;
    else
      state_ = kStatePersons;
    stepStarted_ = false;
    // Once the count lists were dropped, the counting states are skipped and the database is done
    // at once. A mail database still stores its receivers first.
    if (ctx_.counts.dropped() && state_ == kStatePersons) afterDatabase(r);
  }
}

// `receivers_.start()` runs once per database. Each slice runs inside a transaction on Mail and
// kCCR, and the commit is forced once the receivers are done.
void PostingPass::receiverSlice(uint32_t slice, StepResult& r) {
  if (!stepStarted_) {
    if (!receivers_.start()) {
      r.failed = true;
      return;
    }
    stepStarted_ = true;
  }
  if (!beginTransaction({kMail, kCCR})) {
    r.failed = true;
    return;
  }
  if (!receivers_.step(slice, sinceCommit_) || !commitIfDue(receivers_.done())) {
    r.failed = true;
    return;
  }
  if (!receivers_.done()) return;
  if (!receivers_.finish()) {
    r.failed = true;
    return;
  }
  stepStarted_ = false;
  state_ = kStatePersons;
  if (ctx_.counts.dropped()) afterDatabase(r);
}

// `personAt_` keeps the position in the count list between slices. It is reset only when the state
// is entered, which `stepStarted_` marks.
void PostingPass::personSlice(uint32_t slice, StepResult& r) {
  if (!stepStarted_) {
    personAt_ = ctx_.counts.persons.begin();
    stepStarted_ = true;
  }
  if (!beginTransaction({kPerson})) {
    r.failed = true;
    return;
  }
  StoreFile& person = *s_.file(kPerson);
  for (uint32_t i = 0; i < slice && personAt_ != ctx_.counts.persons.end(); ++i, ++personAt_) {
    person.clear();
    person.rec<Person>().PERSONID = personAt_->first;
    // A person missing from the Person file is skipped without a write and is not counted toward
    // the next commit.
    if (person.get(Person::PersonKey) != kStoreOk) continue;
    person.rec<Person>().FROMCOUNT += personAt_->second.from;
    person.rec<Person>().TOCOUNT += personAt_->second.to;
    // Counts are added to the stored values, so each count list must be applied only once per
    // database.
    if (!UppDat(s_, kPerson, kUppUpdate, kRollBackAndReport)) {
      r.failed = true;
      return;
    }
    ++sinceCommit_;
  }
  const bool done = personAt_ == ctx_.counts.persons.end();
  if (!commitIfDue(done)) {
    r.failed = true;
    return;
  }
  if (!done) return;
  stepStarted_ = false;
  // Mail databases have no threads or sections to count.
  if (dbType_ == kDbMail)
    afterDatabase(r);
  else
    state_ = kStateThreads;
}

// `countAt_` is shared with `sectionSlice()`. It is safe to share because `stepStarted_` is
// cleared between the two states and the iterator is set again on entry.
void PostingPass::threadSlice(uint32_t slice, StepResult& r) {
  if (!stepStarted_) {
    countAt_ = ctx_.counts.threads.begin();
    stepStarted_ = true;
  }
  if (!beginTransaction({kThreads})) {
    r.failed = true;
    return;
  }
  StoreFile& thr = *s_.file(kThreads);
  for (uint32_t i = 0; i < slice && countAt_ != ctx_.counts.threads.end(); ++i, ++countAt_) {
    thr.clear();
    thr.rec<Threads>().THREADNUMBER = countAt_->first;
    if (thr.get(Threads::ThreadKey) != kStoreOk) continue;
    thr.rec<Threads>().MSGCOUNT += countAt_->second;
    if (!UppDat(s_, kThreads, kUppUpdate, kRollBackAndReport)) {
      r.failed = true;
      return;
    }
    ++sinceCommit_;
  }
  const bool done = countAt_ == ctx_.counts.threads.end();
  if (!commitIfDue(done)) {
    r.failed = true;
    return;
  }
  if (!done) return;
  stepStarted_ = false;
  // Newsgroup sections are counted by message counting only.
  if (dbType_ == kDbForum)
    state_ = kStateSections;
  else
    afterDatabase(r);
}

// Sections are looked up by their system identifier, the key the counts were gathered under.
void PostingPass::sectionSlice(uint32_t slice, StepResult& r) {
  if (!stepStarted_) {
    countAt_ = ctx_.counts.sections.begin();
    stepStarted_ = true;
  }
  if (!beginTransaction({kSections})) {
    r.failed = true;
    return;
  }
  StoreFile& sec = *s_.file(kSections);
  for (uint32_t i = 0; i < slice && countAt_ != ctx_.counts.sections.end(); ++i, ++countAt_) {
    sec.clear();
    sec.rec<Sections>().SECSYSID = countAt_->first;
    if (sec.get(Sections::SysIdKey) != kStoreOk) continue;
    sec.rec<Sections>().MSGCOUNT += countAt_->second;
    if (!UppDat(s_, kSections, kUppUpdate, kRollBackAndReport)) {
      r.failed = true;
      return;
    }
    ++sinceCommit_;
  }
  const bool done = countAt_ == ctx_.counts.sections.end();
  if (!commitIfDue(done)) {
    r.failed = true;
    return;
  }
  if (!done) return;
  stepStarted_ = false;
  afterDatabase(r);
}

// Setting `kStateFinish` keeps the destructor from building the log's keys a second time. With
// re-import on, the log key is left unrebuilt.
bool PostingPass::finish() {
  cancel();
  if (open_) {
    storeMessageCount();
    closeDatabase();
  }
  state_ = kStateFinish;
  if (reading_.settings().reimport) return true;
  return reading_.importedLog().rebuildKey();
}

// Commits rather than rolls back, so a cancelled run keeps the records already posted.
void PostingPass::cancel() {
  if (s_.store().inTransaction()) TransCheck(s_, s_.store().commit());
}

}  // namespace qv
