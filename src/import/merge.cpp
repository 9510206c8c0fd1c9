// Database merge.
#include "import/merge.h"

#include <cstring>

#include "databases/databases.h"
#include "import/mail_posting.h"
#include "storage/file_access.h"
#include "storage/message_text.h"
#include "storage/storage_texts.h"
#include "storage/text.h"

namespace qv {
namespace {

namespace t = texts;

// Posted records are committed once more than this many were written.
constexpr int kCommitEvery = 400;
// The MAILTYPE values that convertOne writes. A mail whose TOID differs from its PAIRID counts as
// received, and any other mail as sent.
constexpr uint8_t kReceived = 1, kSent = 2;

// The files openSource opens shared on the source. Mail reads Mail headers, while forum and
// newsgroup read MsgNmbr headers with their sections and threads. Newsgroup also reads MsgString
// for the ID strings. Any type other than mail or newsgroup gets the forum list.
const std::vector<int>& sourceFiles(uint8_t type) {
  static const std::vector<int> mail = {kMail, kMsgText, kPerson};
  static const std::vector<int> forum = {kMsgNmbr, kMsgText, kPerson, kSections, kThreads};
  static const std::vector<int> news = {kMsgNmbr,  kMsgText, kPerson,
                                        kSections, kThreads, kMsgString};
  return type == kDbMail ? mail : type == kDbNewsgroup ? news : forum;
}

// The files the target's posting writes, and the ones a posting transaction covers. The
// Control file stays out of the transaction: identifiers drawn inside it must count at once.
const std::vector<int>& targetFiles(uint8_t type) {
  // Every list holds Codes, because clearTopicDates only works on Codes while it is open. Only
  // mail adds SIndex.
  static const std::vector<int> mail = {kMail, kMsgText, kPerson, kPLINK, kSIndex, kCodes};
  static const std::vector<int> forum = {kMsgNmbr, kMsgText, kPerson, kPLINK,
                                         kSections, kThreads, kCodes};
  static const std::vector<int> news = {kMsgNmbr, kMsgText, kPerson,    kPLINK,
                                        kSections, kThreads, kMsgString, kCodes};
  return type == kDbMail ? mail : type == kDbNewsgroup ? news : forum;
}

// Unlike targetFiles, these lists leave out Codes. Forum ends with kIMP, the file the
// imported-message log writes through in postForum, and newsgroup ends with kMsgString instead.
std::vector<int> transactionFiles(uint8_t type) {
  if (type == kDbMail) return {kMail, kMsgText, kPerson, kPLINK, kSIndex};
  std::vector<int> files = {kMsgNmbr, kMsgText, kPerson, kPLINK, kSections, kThreads};
  files.push_back(type == kDbNewsgroup ? kMsgString : kIMP);
  return files;
}

// Opens Forums only for this look-up and closes it again. An id of 0 is never looked up and
// returns false. `out` is left as it was when nothing is found.
bool readForums(Session& s, uint32_t id, Forums& out) {
  OP_CLOSE(s, kOpOpenShared, {kForums});
  StoreFile& f = *s.file(kForums);
  f.clear();
  f.rec<Forums>().ID = id;
  const bool found = id != 0 && f.get(Forums::ForumKey) == kStoreOk;
  if (found) out = f.rec<Forums>();
  OP_CLOSE(s, kOpClose, {kForums});
  return found;
}

// The text fields start blank-padded rather than zeroed. The three description and heading fields
// are filled to HEADING's width, and the four address and name fields to S_NAME's width, so each
// group relies on one shared width.
NHR blankNhr() {
  NHR nhr{};
  for (auto* f : {nhr.FOR_DESCRIPTION, nhr.SEC_DESCRIPTION, nhr.HEADING})
    std::memset(f, ' ', sizeof nhr.HEADING);
  for (auto* f : {nhr.S_CISADRESS, nhr.S_NAME, nhr.R_CISADRESS, nhr.R_NAME})
    std::memset(f, ' ', sizeof nhr.S_NAME);
  std::memset(nhr.RECIPTYPE, ' ', sizeof nhr.RECIPTYPE);
  return nhr;
}

// "First Last" of a person, as the import's records name people.
std::string personName(const Person& p) {
  // With both names empty the result is empty. With one empty, the other stands alone without a
  // blank.
  const std::string first = trimmed(p.FIRSTNAME), last = trimmed(p.LASTNAME);
  if (first.empty()) return last;
  return last.empty() ? first : first + " " + last;
}

}  // namespace

// Checks run in this order: source unknown, target unknown, into itself, kinds differ. Names and
// types are filled in before the last two checks, so the caller has them even when those fail.
std::string CheckMergeRequest(Session& s, MergeRequest& r) {
  Forums src{}, dst{};
  if (!readForums(s, r.sourceId, src)) return t::kMergeSourceUnknown;
  if (!readForums(s, r.targetId, dst)) return t::kMergeTargetUnknown;
  r.sourceName = trimmed(src.DESCRIPTION);
  r.sourceType = src.TYPE;
  r.targetName = trimmed(dst.DESCRIPTION);
  r.targetType = dst.TYPE;
  if (r.sourceId == r.targetId) return t::kMergeIntoItself;
  if (src.TYPE != dst.TYPE) return t::kMergeKindsDiffer;
  return {};
}

// Nothing is opened here; every file is opened by step() in the stages that follow.
DatabaseMerge::DatabaseMerge(Session& s, const MergeRequest& request)
    : s_(s), req_(request), temp_(s) {}

// Destroying a merge midway goes through abort(), which commits an open transaction, so what was
// posted so far is kept.
DatabaseMerge::~DatabaseMerge() { abort(); }

// The rollback must come before abort(), which would otherwise commit the failed transaction. An
// empty text shows no message, because the failing call has already reported. failed_ can then be
// true with an empty error().
void DatabaseMerge::fail(const std::string& text, const std::string& title) {
  if (s_.store().inTransaction()) s_.store().rollback();
  if (!text.empty()) s_.message(text, title);
  error_ = text;
  failed_ = true;
  abort();
}

// The list is emptied, so a second call closes nothing.
void DatabaseMerge::closeDatabaseFiles() {
  for (int n : openFiles_) OP_CLOSE(s_, kOpClose, {n});
  openFiles_.clear();
}

// Safe to call repeatedly: each part is only undone while it still exists. ctx_ is dropped before
// log_ because the PostContext was built on *log_.
void DatabaseMerge::abort() {
  if (s_.store().inTransaction()) TransCheck(s_, s_.store().commit());
  ctx_.reset();
  if (log_) {
    // The log's appends would otherwise leave its key out of date.
    if (s_.file(kIMP)->isOpen()) buildKeysDroppingDuplicates(*s_.file(kIMP));
    log_.reset();
  }
  if (counter_) counter_->release();
  counter_.reset();
  closeDatabaseFiles();
  temp_.close();
  if (state_ != kStateEnd) state_ = kStateEnd;
}

// States run in this order: Start, PreMerge, Convert (repeated), Prepare, Post (repeated), Topics,
// then End. Each call does one state's work and returns true while more remains. A slice of 0 is
// treated as 1.
bool DatabaseMerge::step(uint32_t slice) {
  if (state_ == kStateEnd) return false;
  if (slice == 0) slice = 1;
  switch (state_) {
    case kStateStart:
      // Taken once, so every text posted in the run carries the same stamp through ctx_->runDate
      // and runTime.
      runDate_ = s_.today();
      runTime_ = s_.clockTime();
      if (!openSource()) return false;
      state_ = kStatePreMerge;
      return true;
    case kStatePreMerge:
      status_ = t::kPreMergeConversion;
      if (!temp_.recreate()) {
        fail({}, {});
        return false;
      }
      // The counter draws the new mail numbers in convertOne; convertSlice writes it back once
      // conversion ends.
      counter_ = std::make_unique<RunCounter>(s_);
      if (!counter_->take()) {
        fail({}, {});
        return false;
      }
      // Positions the source header file before its first record, so the first next() in
      // convertSlice reads record one.
      s_.file(req_.sourceType == kDbMail ? kMail : kMsgNmbr)->set(-1);
      state_ = kStateConvert;
      return true;
    case kStateConvert:
      return convertSlice(slice);
    case kStatePrepare:
      return prepare();
    case kStatePost:
      return postSlice(slice);
    // The final status depends only on whether anything was posted, not on how many records were
    // skipped.
    case kStateTopics:
      clearTopicDates();
      closeDatabaseFiles();
      status_ = posted_ > 0 ? t::kMergeFinished : t::kNoMessagesToMerge;
      abort();
      return false;
    default:
      return false;
  }
}

// The check runs on a copy, so req_ takes the filled-in names and types only when the request is
// valid. Only the kinds-differ error gets the Illegal selection title.
bool DatabaseMerge::openSource() {
  MergeRequest checked = req_;
  const std::string problem = CheckMergeRequest(s_, checked);
  if (!problem.empty()) {
    fail(problem, problem == t::kMergeKindsDiffer ? t::kMergeIllegalSelection
                                                  : t::kMergeInterruptedTitle);
    return false;
  }
  req_ = checked;
  if (!SelectDatabase(s_, req_.sourceId)) {
    fail(t::kMergeSourceUnknown, t::kMergeInterruptedTitle);
    return false;
  }
  openFiles_ = sourceFiles(req_.sourceType);
  for (int n : openFiles_) {
    OP_CLOSE(s_, kOpOpenShared, {n});
    if (!s_.file(n)->isOpen()) {
      fail({}, {});
      return false;
    }
  }
  // The source header count drives the progress bar during conversion; prepare() replaces it with
  // the converted count.
  total_ = static_cast<uint64_t>(s_.file(req_.sourceType == kDbMail ? kMail : kMsgNmbr)->records());
  return true;
}

void DatabaseMerge::personOf(uint32_t id, char* address, size_t addressSize, char* name,
                             size_t nameSize) {
  StoreFile& per = *s_.file(kPerson);
  per.clear();
  per.rec<Person>().PERSONID = id;
  // With id 0 or no such person, both fields keep the blanks that blankNhr put there.
  if (id == 0 || per.get(Person::PersonKey) != kStoreOk) return;  // left blank
  setField(address, addressSize, trimmed(per.rec<Person>().ADDRESS));
  setField(name, nameSize, personName(per.rec<Person>()));
}

// Builds one temporary import record from the header record that convertSlice's next() left in the
// buffer. INTERNAL = 1 is the key value prepare() later positions NHR on.
bool DatabaseMerge::convertOne() {
  NHR nhr = blankNhr();
  nhr.INTERNAL = 1;
  std::string text;
  uint32_t textNumber = 0;
  if (req_.sourceType == kDbMail) {
    const Mail m = s_.file(kMail)->rec<Mail>();
    // Mail keeps no number of its own: each gets a fresh one from the counter, used as both
    // message and reference number.
    nhr.MSGNUMBER = nhr.REFNUMBER = counter_->draw();
    setField(nhr.HEADING, trimmed(m.SUBJECT));
    // For example, TOID 5 with PAIRID 5 is a sent mail whose receiver comes from TOID. TOID 3 with
    // PAIRID 5 is received, and its sender comes from FROMID. The target's name fills the owner's
    // side, cut to 40 characters.
    if (m.TOID != m.PAIRID) {
      nhr.MAILTYPE = kReceived;
      setField(nhr.R_NAME, req_.targetName.substr(0, 40));
      personOf(m.FROMID, nhr.S_CISADRESS, sizeof nhr.S_CISADRESS, nhr.S_NAME, sizeof nhr.S_NAME);
    } else {
      nhr.MAILTYPE = kSent;
      setField(nhr.S_NAME, req_.targetName.substr(0, 40));
      personOf(m.TOID, nhr.R_CISADRESS, sizeof nhr.R_CISADRESS, nhr.R_NAME, sizeof nhr.R_NAME);
    }
    nhr.DUMMY = m.DUMMY;
    setField(nhr.RECIPTYPE, "TO");
    nhr.DATE = m.DATE;
    nhr.TIME = m.TIME;
    textNumber = m.MAILID;
  } else {
    // Forum and newsgroup messages keep their numbers. Section and heading are copied only when
    // their records are found, and otherwise stay blank.
    const MsgNmbr m = s_.file(kMsgNmbr)->rec<MsgNmbr>();
    nhr.MSGNUMBER = m.MSGNUMBER;
    nhr.REFNUMBER = m.REFNUMBER;
    StoreFile& sec = *s_.file(kSections);
    sec.clear();
    sec.rec<Sections>().SECSYSID = m.SECSYSID;
    if (sec.get(Sections::SysIdKey) == kStoreOk) {
      nhr.SECTIONNUMBER = sec.rec<Sections>().SECTIONNUMBER;
      setField(nhr.SEC_DESCRIPTION, trimmed(sec.rec<Sections>().DESCRIPTION));
    }
    StoreFile& thr = *s_.file(kThreads);
    thr.clear();
    thr.rec<Threads>().THREADNUMBER = m.THREADNUMBER;
    if (thr.get(Threads::ThreadKey) == kStoreOk)
      setField(nhr.HEADING, trimmed(thr.rec<Threads>().HEADING));
    personOf(m.FROMID, nhr.S_CISADRESS, sizeof nhr.S_CISADRESS, nhr.S_NAME, sizeof nhr.S_NAME);
    personOf(m.TOID, nhr.R_CISADRESS, sizeof nhr.R_CISADRESS, nhr.R_NAME, sizeof nhr.R_NAME);
    nhr.DUMMY = m.DUMMY;
    nhr.DATE = m.DATE;
    // The text record is keyed by MAILID for mail and by MSGNUMBER otherwise.
    textNumber = m.MSGNUMBER;
    if (req_.sourceType == kDbNewsgroup) {
      // The posting resolves numbers through the ID strings, so each one travels along.
      for (uint32_t number : {m.MSGNUMBER, m.REFNUMBER}) {
        // A zero number has no ID string, and a number without a MsgString record is passed over.
        if (number == 0) continue;
        StoreFile& mst = *s_.file(kMsgString);
        mst.clear();
        mst.rec<MsgString>().MSGNUMBER = number;
        if (mst.get(MsgString::IDKey) != kStoreOk) continue;
        if (!temp_.appendIdString(trimmed(mst.rec<MsgString>().IDSTRING), number)) return false;
      }
    }
  }
  // When no text is found, the record goes out with an empty text and zero import date and time.
  if (readText(s_, textNumber)) {
    text = s_.file(kMsgText)->text();
    nhr.IMPDATE = s_.file(kMsgText)->rec<MsgText>().DATE;
    nhr.IMPTIME = s_.file(kMsgText)->rec<MsgText>().TIME;
  }
  if (!temp_.appendMessage(nhr, text)) return false;
  ++converted_;
  return true;
}

// next() returning kNoRecord ends the conversion: the source files are closed, temp_ is flushed
// and the counter is written back before Prepare. Any other code fails with the file's error text.
// done_ counts every header read, including one whose conversion fails.
bool DatabaseMerge::convertSlice(uint32_t slice) {
  status_ = t::kPreMergeConversion;
  StoreFile& header = *s_.file(req_.sourceType == kDbMail ? kMail : kMsgNmbr);
  for (uint32_t i = 0; i < slice; ++i) {
    const int code = header.next();
    if (code != kStoreOk) {
      if (code != kNoRecord) {
        fail(header.errorText(), t::kMergeInterruptedTitle);
        return false;
      }
      closeDatabaseFiles();
      temp_.flush();
      if (!counter_->writeBack()) {
        fail({}, {});
        return false;
      }
      counter_.reset();
      state_ = kStatePrepare;
      return true;
    }
    ++done_;
    if (!convertOne()) {
      fail({}, {});
      return false;
    }
  }
  return true;
}

// Marks the target's word index for an update and, after the posting, stores its message
// count. The mark goes first, so that a merge stopped midway still leaves it set.
bool DatabaseMerge::markTarget(bool countMessages) {
  // The count is read from the target's header file before Forums is opened, so it reflects every
  // record posted.
  uint32_t count = 0;
  if (countMessages)
    count = static_cast<uint32_t>(
        s_.file(req_.targetType == kDbMail ? kMail : kMsgNmbr)->records());
  OP_CLOSE(s_, kOpOpenShared, {kForums});
  StoreFile& forums = *s_.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = req_.targetId;
  bool ok = HoldRec(s_, kForums, Forums::ForumKey, true, {});
  if (ok) {
    forums.rec<Forums>().WORDLISTINDEXNEEDSUPDATE = 1;
    if (countMessages) {
      forums.rec<Forums>().MSGCOUNT = count;
      // COUNTFLAG is reset only together with a fresh count, at the end of posting.
      forums.rec<Forums>().COUNTFLAG = 0;
    }
    ok = UppDat(s_, kForums, kUppUpdate, kReport);
  }
  OP_CLOSE(s_, kOpClose, {kForums});
  return ok;
}

// The temporary keys are built before the target is selected, because posting reads the records in
// key order. Only a forum target opens the log, and ctx_ is created after log_ because it holds a
// reference to it.
bool DatabaseMerge::prepare() {
  status_ = t::kBuildingTempIndex;
  if (!temp_.buildKeys()) {
    fail({}, {});
    return false;
  }
  if (!SelectDatabase(s_, req_.targetId)) {
    fail(t::kMergeTargetUnknown, t::kMergeInterruptedTitle);
    return false;
  }
  openFiles_ = targetFiles(req_.targetType);
  for (int n : openFiles_) {
    OP_CLOSE(s_, kOpOpenShared, {n});
    if (!s_.file(n)->isOpen()) {
      fail({}, {});
      return false;
    }
  }
  log_ = std::make_unique<ImportedLog>(s_);
  if (req_.targetType == kDbForum) log_->open();
  ctx_ = std::make_unique<PostContext>(s_, *log_);
  ctx_->runDate = runDate_;
  ctx_->runTime = runTime_;
  if (req_.targetType == kDbMail) {
    ctx_->owner.load(s_, req_.targetId);
    s_.dbPersonId = ctx_->owner.personId();
  } else {
    ctx_->sections.load(s_);
  }
  // The target's count before posting; postSlice raises it by one per new message.
  existing_ = static_cast<uint32_t>(
      s_.file(req_.targetType == kDbMail ? kMail : kMsgNmbr)->records());
  if (!markTarget(false)) {
    fail({}, {});
    return false;
  }
  // Positions NHR at the records marked INTERNAL = 1 by convertOne, so postSlice's first next()
  // reads the first converted one.
  StoreFile& nhr = *s_.file(kNHR);
  nhr.clear();
  nhr.rec<NHR>().INTERNAL = 1;
  nhr.setFromBuffer(NHR::MSGKEY);
  done_ = 0;
  // From here the progress bar counts posted records against the converted total.
  total_ = static_cast<uint64_t>(converted_);
  status_ = t::kMergingMessages;
  state_ = kStatePost;
  return true;
}

// A transaction is begun lazily at the first record that finds none open. sinceCommit_ counts only
// new posts, so the 401st new post since the last commit triggers the next commit. Skipped records
// never do.
bool DatabaseMerge::postSlice(uint32_t slice) {
  status_ = t::kMergingMessages;
  StoreFile& nhr = *s_.file(kNHR);
  const uint8_t kind = req_.targetType == kDbMail       ? kPostMail
                       : req_.targetType == kDbNewsgroup ? kPostNewsgroup
                                                         : kPostForum;
  for (uint32_t i = 0; i < slice; ++i) {
    // Running out of NHR records ends posting through finishPosting.
    if (nhr.next() != kStoreOk) return finishPosting();
    if (!s_.store().inTransaction()) {
      std::vector<StoreFile*> list;
      for (int n : transactionFiles(req_.targetType)) list.push_back(s_.file(n));
      if (TransCheck(s_, s_.store().begin(list))) {
        fail({}, {});
        return false;
      }
      sinceCommit_ = 0;
    }
    ++done_;
    PostRecord rec;
    rec.nhr = nhr.rec<NHR>();
    rec.text = nhr.text();
    rec.nhr.INTERNAL = req_.targetId;  // the imported-message log notes the target
    if (kind == kPostForum) {
      // A message number the target already holds is skipped, never overwritten.
      StoreFile& msg = *s_.file(kMsgNmbr);
      msg.clear();
      msg.rec<MsgNmbr>().MSGNUMBER = rec.nhr.MSGNUMBER;
      if (msg.get(MsgNmbr::IdKey) == kStoreOk) {
        ++skipped_;
        // This skip bypasses afterRecord and the commit check.
        continue;
      }
    }
    uint32_t section = 0;
    if (kind != kPostMail) {
      section = SectionFor(*ctx_, rec.nhr, kind);
      // A zero section means SectionFor failed and the transaction was already rolled back.
      if (section == 0) {
        fail({}, {});
        return false;
      }
    }
    bool isNew = false;
    uint32_t sender = 0, receiver = 0, thread = 0;
    const int result = PostMessage(*ctx_, kind, section, rec, isNew, sender, receiver, thread);
    if (result == kPostFailed) {
      fail({}, {});
      return false;
    }
    // An overwrite (isNew false) counts as skipped, not posted.
    if (result == kPosted && isNew) {
      ++posted_;
      ++existing_;
      ++sinceCommit_;
    } else {
      ++skipped_;
    }
    if (afterRecord) afterRecord(posted_);
    if (sinceCommit_ > kCommitEvery) {
      sinceCommit_ = 0;
      if (TransCheck(s_, s_.store().commit())) {
        fail({}, {});
        return false;
      }
    }
  }
  return true;
}

// Commits what is left, then stores the target's final message count.
bool DatabaseMerge::finishPosting() {
  if (s_.store().inTransaction() && TransCheck(s_, s_.store().commit())) {
    fail({}, {});
    return false;
  }
  status_ = t::kMergeComplete;
  if (!markTarget(true)) {
    fail({}, {});
    return false;
  }
  state_ = kStateTopics;
  return true;
}

// Every topic of the target is searched again from the start.
void DatabaseMerge::clearTopicDates() {
  StoreFile& codes = *s_.file(kCodes);
  // Codes is in every target list, so after prepare() it is open; this guard only spares a call
  // that finds it closed.
  if (!codes.isOpen()) return;
  codes.set(-1);
  while (codes.next() == kStoreOk) {
    // Records already at zero are not rewritten. A record that cannot be held is left as it is,
    // and the update's result is not checked.
    if (codes.rec<Codes>().DATE == 0 && codes.rec<Codes>().TIME == 0) continue;
    if (codes.hold() != kStoreOk) continue;
    codes.rec<Codes>().DATE = 0;
    codes.rec<Codes>().TIME = 0;
    UppDat(s_, kCodes, kUppUpdate, kReport);
  }
}

}  // namespace qv
