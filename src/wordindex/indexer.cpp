// The recommendation, the indexing run and the indexing window's logic.
#include "wordindex/indexer.h"

#include <algorithm>
#include <cstring>

#include "storage/file_access.h"
#include "storage/message_text.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/tokenizer.h"
#include "wordindex/wordindex_texts.h"

namespace qv {

namespace t = wtexts;

namespace {

// Reads setting `number` of group 3 through WSVars; a setting that cannot be read counts as 0, so
// every switch read through this helper is off by default.
int32_t wordSetting(Session& s, int number) {
  SettingValue v;
  return WSVars(s, 3, number, v) ? v.number : 0;
}

// Text records that follow position `pos` in file order.
int64_t recordsAfter(StoreFile& texts, uint32_t pos) {
  // Positions the text file at the record whose position is `pos`; -1 means that record could not
  // be found. Example: `pos` is the third of five records, the loop reads records 3, 4 and 5, and
  // the result is 2.
  if (texts.reset(-1, std::to_string(pos)) != kStoreOk) return -1;
  int64_t n = -1;  // the first record read is the one at `pos`
  while (texts.next() == kStoreOk) ++n;
  return n;
}

// An empty position string gives 0, which the bookkeeping uses as "no resume point".
uint32_t currentPosition(const StoreFile& f) {
  std::string p = f.position();
  return p.empty() ? 0 : static_cast<uint32_t>(std::stoul(p));
}

}  // namespace

// Any advice other than none or full, the purge variant included, shows the partial-indexing text.
const char* adviceText(uint8_t advice) {
  switch (advice) {
    case kAdviceNone:
      return t::kNoIndexingNeeded;
    case kAdviceFull:
      return t::kFullIndexingNeeded;
    default:
      return t::kPartialRecommended;
  }
}

// Works out which kind of indexing to recommend and repairs `book` (resume position and the record
// count behind it) to match what the index files hold. The fast path trusts the stored resume
// point. Otherwise the resume point is rebuilt from the newest indexed message whose text can
// still be read.
uint8_t WSIndexFixup(Session& s, IndexBookkeeping& book) {
  OP_CLOSE(s, kOpOpenShared, {kMsgText});
  StoreFile& texts = *s.file(kMsgText);
  // Closes the text file on every one of the early returns below.
  struct Close {
    Session& s;
    ~Close() { OP_CLOSE(s, kOpClose, {kMsgText}); }
  } closeTexts{s};
  const int64_t all = texts.records();
  // Resetting the bookkeeping makes the next run start from the first record.
  auto clear = [&](uint8_t advice) {
    book.lastMsgId = 0;
    book.recsLastTime = 0;
    return advice;
  };
  // An empty text file needs no index, whatever the index files hold.
  if (all == 0) return clear(kAdviceNone);
  IndexFiles files;
  // Opened without `create`, so a missing or foreign-layout index calls for a full run and nothing
  // is created here.
  if (files.open(s, false) != IndexFiles::kOk) return clear(kAdviceFull);
  // Runs of an indexing run that was killed are folded in before anything is counted.
  if (files.pendingRuns() > 0) {
    // Each call returns nonzero on failure, so the chain stops at the first failing step and the
    // transaction is rolled back.
    if (files.begin() || files.merge() || files.commit()) {
      files.rollback();
      return clear(kAdviceFull);
    }
  }
  // Runs have just been merged, so a zero count means the index really covers no message.
  if (files.messageCount() == 0) return clear(kAdviceFull);
  const bool purgeWaits = files.purCount() > 0;

  // The stored resume point is trusted only if its record still exists and the count behind it is
  // at least half the current total. Example: 600 counted against 1000 records passes (1200 ≥
  // 1000); 400 fails and the point is rebuilt. A failed recordsAfter (-1) also falls through to
  // the rebuild.
  if (book.lastMsgId != 0 && texts.reget(std::to_string(book.lastMsgId)) == kStoreOk &&
      static_cast<int64_t>(book.recsLastTime) * 2 >= all) {
    int64_t after = recordsAfter(texts, book.lastMsgId);
    if (after == 0) return purgeWaits ? kAdvicePartialPurge : kAdviceNone;
    if (after > 0) return kAdvicePartial;
  }
  // The resume point is rebuilt from the last indexed message whose text still exists.
  uint32_t found = 0;
  // Newest indexed message first; the first whose text readText can read becomes the resume point,
  // taken from the text file's current position.
  files.forEachMessageBackward([&](uint32_t sysid) {
    if (!readText(s, sysid)) return true;
    found = currentPosition(texts);
    return false;
  });
  if (found == 0) return clear(kAdviceFull);
  int64_t after = recordsAfter(texts, found);
  book.lastMsgId = found;
  // Records up to and including the resume point. Example: 1000 records with 30 after it gives
  // 970; a failed count (-1) is treated as 0.
  book.recsLastTime = static_cast<uint32_t>(all - std::max<int64_t>(after, 0));
  if (after > 0) return kAdvicePartial;
  return purgeWaits ? kAdvicePartialPurge : kAdviceNone;
}

// ---- the run

IndexRun::IndexRun(Session& s, bool full, int speed, IndexBookkeeping& book)
    : s_(s), full_(full), speed_(std::max(1, speed)), book_(book) {}

// Only stepSetup opens the text file, so a run that ended earlier has nothing to close.
IndexRun::~IndexRun() {
  if (textsOpen_) OP_CLOSE(s_, kOpClose, {kMsgText});
}

// The log keeps every status shown; `status_` holds only the latest.
void IndexRun::show(const std::string& text) {
  status_ = text;
  statusLog_.push_back(text);
}

// After this, tick() returns false on every call.
void IndexRun::end(Result r) {
  result_ = r;
  state_ = State::kEnded;
  files_.close();
}

// Example: 250 of 1000 records processed gives 25. Nothing to do reads as 100, and the result
// never exceeds 100.
int IndexRun::percent() const {
  return toDo_ > 0 ? static_cast<int>(std::min<int64_t>(100, processed_ * 100 / toDo_)) : 100;
}

// A foreign layout is replaced only in a full run, because recreate discards the whole index.
bool IndexRun::ensureOpen() {
  if (files_.isOpen()) return true;
  int code = files_.open(s_, true);
  if (code == IndexFiles::kBadLayout && full_) code = files_.recreate(s_);
  return code == IndexFiles::kOk;
}

// One call does one step of the run; true asks for another call. Steps go start, delete cleanup
// (only with purge records), setup, then indexing and flush in turn, merge, common cleanup (only
// after auto-stopped words), finish.
bool IndexRun::tick() {
  switch (state_) {
    case State::kStart:
      return stepStart();
    case State::kDeleteCleanup:
      return stepDeleteCleanup();
    case State::kSetup:
      return stepSetup();
    case State::kIndexing:
      return stepIndexing();
    case State::kFlush:
      return stepFlush();
    case State::kMerge:
      return stepMerge();
    case State::kCommonCleanup:
      return stepCommonCleanup();
    case State::kFinish:
      stepFinish();
      return false;
    case State::kEnded:
      return false;
  }
  return false;
}

// A null `what` skips the first message. The failing message's number is appended to the text.
// Clearing the resume point makes the next recommendation rebuild it from the index.
void IndexRun::failure(const char* what, bool rollbackFailed) {
  if (what) s_.message(std::string(what) + std::to_string(lastSysid_), t::kUnexpectedTitle);
  if (rollbackFailed) s_.message(t::kUnableToRollback, t::kCorruptTitle);
  // The next recommendation then rebuilds the resume point from what the index holds.
  book_.lastMsgId = 0;
  book_.recsLastTime = 0;
  end(kFailed);
}

// A failed open is answered by recreating the files. recreate returns 0 on success, and an empty
// index can only be filled by a full run.
bool IndexRun::stepStart() {
  if (!ensureOpen()) {
    if (!files_.recreate(s_)) {
      full_ = true;
    } else {
      s_.message(std::string(t::kFileErrorMasIdx) + "0", t::kUnexpectedTitle);
      end(kFailed);
      return false;
    }
  }
  // Asks before a full run throws away an index that already holds words or messages; any answer
  // but Yes cancels.
  if (full_ && book_.recsLastTime > 0 && (files_.wordCount() > 0 || files_.messageCount() > 0)) {
    if (s_.message(t::kDeleteWarning, t::kWarningTitle, Icon::kQuestion, kButtonYes | kButtonNo,
                   kButtonNo) != kButtonYes) {
      end(kCancelled);
      return false;
    }
  }
  // Runs left by a killed run are merged first. If that fails, the index is rebuilt from scratch.
  if (files_.pendingRuns() > 0) {
    if (files_.begin() || files_.merge() || files_.commit()) {
      files_.rollback();
      full_ = true;
    }
  }
  // Purge records are handled before setup. Otherwise a full run starts here from freshly
  // recreated files.
  if (files_.purCount() > 0) {
    state_ = State::kDeleteCleanup;
  } else {
    if (full_ && files_.recreate(s_) != IndexFiles::kOk) {
      s_.message(std::string(t::kFileErrorMasIdx) + "0", t::kUnexpectedTitle);
      end(kFailed);
      return false;
    }
    state_ = State::kSetup;
  }
  return true;
}

// Deletes the listed words and their links in one transaction; any failure rolls back and returns
// false. The links moved are compared with all links: at 0.5% or more (e.g. 10,000 of 2,000,000)
// the rebuild texts are shown. Both branches make the same calls.
bool IndexRun::purgeWords(const std::vector<int32_t>& ids, int64_t moved) {
  const int64_t pairs = files_.pairCount();
  // Few links go one by one; many make the whole master index be rebuilt without them.
  bool rebuild = moved * 1000 >= pairs * 5;
  show(rebuild ? t::kPurgingOrphaned : t::kDeletingOrphaned);
  if (files_.begin()) return false;
  if (rebuild) show(t::kRebuildingFile);
  int code = files_.deletePostings(ids);
  if (!code) {
    if (rebuild) show(t::kRebuildingKeys);
    show(rebuild ? t::kDeletingWords : t::kPurgingDeletedWords);
    code = files_.deleteWords(ids);
  }
  if (!code) code = files_.commit();
  if (code) {
    files_.rollback();
    return false;
  }
  return true;
}

// Each purge record's word, if still listed, is put on the stop list, and its count is added to
// the links to be removed. Records whose word id is no longer listed are skipped.
bool IndexRun::stepDeleteCleanup() {
  show(t::kDeleteCleanup);
  show(t::kMovingDeleted);
  int64_t total = 0;
  std::vector<int32_t> ids;
  StopSet stop = loadStopList(s_);
  for (const auto& [sysid, wordId] : files_.purRecords()) {
    IndexFiles::Word w;
    if (files_.findWordById(wordId, w) != IndexFiles::kOk) continue;
    total += w.count;
    ids.push_back(wordId);
    if (!stop.count(w.word) && addStopWord(s_, w.word)) stop.insert(w.word);
  }
  // The purge file is emptied in its own transaction; failing that forces a full rebuild so the
  // purge is not lost.
  if (files_.begin() || files_.emptyPur() || files_.commit()) {
    files_.rollback();
    full_ = true;
  }
  if (full_) {
    // The whole index is built again; the words just moved stay on the stop list.
    if (files_.recreate(s_) != IndexFiles::kOk) {
      s_.message(std::string(t::kFileErrorMasIdx) + "0", t::kUnexpectedTitle);
      end(kFailed);
      return false;
    }
  } else if (total > 0 && files_.messageCount() > 0) {
    // If removing the words fails, the index is recreated and this becomes a full run.
    if (!purgeWords(ids, total)) {
      files_.close();
      full_ = true;
      if (files_.recreate(s_) != IndexFiles::kOk) {
        end(kFailed);
        return false;
      }
    }
  }
  state_ = State::kSetup;
  return true;
}

// Reads the settings, picks the starting record and loads the caches that make stepIndexing cheap
// per message.
bool IndexRun::stepSetup() {
  show(t::kPreparing);
  OP_CLOSE(s_, kOpOpenShared, {kMsgText});
  textsOpen_ = true;
  StoreFile& texts = *s_.file(kMsgText);
  const int64_t all = texts.records();
  stop_ = loadStopList(s_);
  indexNumbers_ = wordSetting(s_, kSetIndexNumbers) != 0;
  const uint8_t type = s_.dbType;
  cutFooters_ = type != kDbMail &&
                wordSetting(s_, type == kDbForum ? kSetNoFootersForum : kSetNoFootersNews) != 0;
  autoStop_ = wordSetting(s_, type == kDbMail    ? kSetAutoStopMail
                              : type == kDbForum ? kSetAutoStopForum
                                                 : kSetAutoStopNews) != 0;
  // Starts at the first record when the run is full, has no resume point, or its resume record is
  // gone. In the last case `full_` stays false: the already-indexed set loaded below keeps
  // messages from being indexed twice.
  if (full_ || book_.lastMsgId == 0 ||
      texts.reset(-1, std::to_string(book_.lastMsgId)) != kStoreOk) {
    texts.set(-1);
    full_ = full_ || book_.lastMsgId == 0;
    counted_ = 0;
    toDo_ = all;
  } else {
    // `counted_` starts at the records already covered, so the auto-stop threshold and the stored
    // count go on from there.
    counted_ = book_.recsLastTime;
    toDo_ = std::max<int64_t>(0, all - book_.recsLastTime);
  }
  flushedPosition_ = full_ ? 0 : book_.lastMsgId;
  flushedCount_ = counted_;
  // Word ids continue after the highest listed. An empty list drops its keys; stepMerge builds
  // them once at the end.
  nextWordId_ = files_.maxWordId() + 1;
  wordListEmpty_ = nextWordId_ == 1;
  if (wordListEmpty_) files_.dropWordKeys();
  // Every word the run meets stays in the cache, so only words listed before the run started
  // need a lookup; for a long run one walk over the list beats a keyed read per new word.
  if (!wordListEmpty_ && toDo_ > 2000) {
    // Each listed word is cached with its stop status, judged under the current stop list and
    // settings.
    files_.forEachWord(false, [&](const IndexFiles::Word& w) {
      Entry e;
      e.id = w.id;
      e.count = w.count;
      e.stopped = !indexable(w.word, sessionTables(s_), indexNumbers_, &stop_);
      cache_.insert(w.word, WordCache::hash(w.word), e);
      return true;
    });
    // Every listed word is now cached, so indexMessage can skip the keyed lookup exactly as for an
    // empty list.
    wordListEmpty_ = true;
  }
  // stepIndexing skips any message already in this set.
  if (files_.messageCount() > 0)
    files_.forEachMessageBackward([&](uint32_t m) {
      indexed_.insert(m);
      return true;
    });
  // Reading every header ahead costs one walk; looking each up costs a keyed read per message.
  if (toDo_ > 2000) {
    // Mail subjects are keyed by message id. Other databases map each message to its thread and
    // each thread to its heading.
    preloaded_ = true;
    if (type == kDbMail) {
      OP_CLOSE(s_, kOpOpenShared, {kMail});
      StoreFile& m = *s_.file(kMail);
      m.set(-1);
      // Keys are copied out of the packed records: a reference to a packed field may be
      // misaligned.
      while (m.next() == kStoreOk) {
        const uint32_t id = m.rec<Mail>().MAILID;
        subjects_[id] = trimmed(m.rec<Mail>().SUBJECT);
      }
      OP_CLOSE(s_, kOpClose, {kMail});
    } else {
      OP_CLOSE(s_, kOpOpenShared, {kMsgNmbr, kThreads});
      StoreFile& m = *s_.file(kMsgNmbr);
      m.set(-1);
      while (m.next() == kStoreOk) {
        const uint32_t number = m.rec<MsgNmbr>().MSGNUMBER;
        threadOf_[number] = m.rec<MsgNmbr>().THREADNUMBER;
      }
      StoreFile& th = *s_.file(kThreads);
      th.set(-1);
      while (th.next() == kStoreOk) {
        const uint32_t thread = th.rec<Threads>().THREADNUMBER;
        threadSubjects_[thread] = trimmed(th.rec<Threads>().HEADING);
      }
      OP_CLOSE(s_, kOpClose, {kMsgNmbr, kThreads});
    }
  }
  show(t::kIndexing);
  state_ = State::kIndexing;
  return true;
}

// False when the message has no header record, and stepIndexing then skips the message. Outside
// mail a missing thread gives an empty subject, not false.
bool IndexRun::headerText(uint32_t sysid, std::string& subject) {
  if (preloaded_) {
    if (s_.dbType == kDbMail) {
      auto it = subjects_.find(sysid);
      if (it == subjects_.end()) return false;
      subject = it->second;
      return true;
    }
    auto it = threadOf_.find(sysid);
    if (it == threadOf_.end()) return false;
    auto th = threadSubjects_.find(it->second);
    subject = th == threadSubjects_.end() ? std::string() : th->second;
    return true;
  }
  if (s_.dbType == kDbMail) {
    OP_CLOSE(s_, kOpOpenShared, {kMail});
    StoreFile& m = *s_.file(kMail);
    m.clear();
    m.rec<Mail>().MAILID = sysid;
    bool ok = m.get(Mail::IdKey) == kStoreOk;
    if (ok) subject = trimmed(m.rec<Mail>().SUBJECT);
    OP_CLOSE(s_, kOpClose, {kMail});
    return ok;
  }
  OP_CLOSE(s_, kOpOpenShared, {kMsgNmbr, kThreads});
  StoreFile& m = *s_.file(kMsgNmbr);
  m.clear();
  m.rec<MsgNmbr>().MSGNUMBER = sysid;
  bool ok = m.get(MsgNmbr::IdKey) == kStoreOk;
  if (ok) {
    StoreFile& th = *s_.file(kThreads);
    th.clear();
    th.rec<Threads>().THREADNUMBER = m.rec<MsgNmbr>().THREADNUMBER;
    subject = th.get(Threads::ThreadKey) == kStoreOk ? trimmed(th.rec<Threads>().HEADING) : "";
  }
  OP_CLOSE(s_, kOpClose, {kMsgNmbr, kThreads});
  return ok;
}

namespace {

// FNV-1a, then a mix so that the low bits that pick a slot depend on every byte.
constexpr uint32_t kFnvBasis = 2166136261u, kFnvPrime = 16777619u;
// Folds the high bits into the low ones so that the slot index, taken by masking, depends on all
// 32 bits.
inline uint32_t finishHash(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  return h;
}

}  // namespace

// Must match the inline hash in indexMessage byte for byte, or cached words would never be found.
uint32_t IndexRun::WordCache::hash(std::string_view w) {
  uint32_t h = kFnvBasis;
  for (char c : w) h = (h ^ static_cast<uint8_t>(c)) * kFnvPrime;
  return finishHash(h);
}

// Linear probing over a power-of-two table (1024 doubled), so masking wraps the index. Insert
// keeps at least half the slots empty, so the scan always reaches an empty slot (`item` 0). Hash
// and length are checked first; short words compare against the inline key, longer ones against
// `words_`.
IndexRun::WordCache::Slot* IndexRun::WordCache::find(std::string_view w, uint32_t h) {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.item == 0) return nullptr;
    if (slot.hash != h || slot.length != w.size()) continue;
    if (w.size() <= sizeof slot.key ? std::memcmp(slot.key, w.data(), w.size()) == 0
                                    : words_[slot.item - 1] == w)
      return &slot;
  }
}

// Grows when the table would be more than half full. Example: 1024 slots holding 512 words,
// (512+1)·2 = 1026 > 1024, so it grows to 2048. `item` is the 1-based index into `words_`, so 0
// marks an empty slot.
IndexRun::WordCache::Slot* IndexRun::WordCache::insert(std::string_view w, uint32_t h,
                                                       const Entry& e) {
  if ((words_.size() + 1) * 2 > slots_.size()) grow();
  words_.emplace_back(w);
  ids_.push_back(e.id);
  const size_t mask = slots_.size() - 1;
  size_t i = h & mask;
  while (slots_[i].item) i = (i + 1) & mask;
  Slot& slot = slots_[i];
  slot.hash = h;
  slot.item = static_cast<uint32_t>(words_.size());
  slot.e = e;
  slot.length = static_cast<uint8_t>(w.size());
  if (w.size() <= sizeof slot.key) std::memcpy(slot.key, w.data(), w.size());
  return &slot;
}

// Rehashes from the stored hash, so no word is rehashed. `words_` and `ids_` are untouched, and
// every `item` stays valid.
void IndexRun::WordCache::grow() {
  const size_t size = std::max<size_t>(1024, slots_.size() * 2);
  std::vector<Slot> old(size);
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (!slot.item) continue;
    size_t i = slot.hash & (size - 1);
    while (slots_[i].item) i = (i + 1) & (size - 1);
    slots_[i] = slot;
  }
}

// Adds one (word, message) pair per distinct indexable word in the subject and body. Each word's
// count goes up by one per message it appears in.
void IndexRun::indexMessage(uint32_t sysid, const std::string& subject, std::string_view body) {
  const WordTables tables = sessionTables(s_);
  const auto& up = upperTable();
  // A distinct stamp per message makes "this word was seen in this message" one comparison.
  const uint32_t stamp = ++stamp_;
  char buf[kMaxWordLength];
  auto take = [&](std::string_view text) {
    forEachToken(text, tables, [&](size_t a, size_t b) {
      const size_t n = b - a + 1;
      // Tokens are inclusive byte ranges: a=4, b=6 gives n=3. Only words of 2 to kMaxWordLength
      // bytes are kept, which also bounds `buf`.
      if (n < 2 || n > kMaxWordLength) return;
      uint32_t h = kFnvBasis;
      // Uppercases and hashes in one pass, so case variants share a cache slot.
      for (size_t k = 0; k < n; ++k) {
        const uint8_t c = up[static_cast<uint8_t>(text[a + k])];
        buf[k] = static_cast<char>(c);
        h = (h ^ c) * kFnvPrime;
      }
      h = finishHash(h);
      const std::string_view w(buf, n);
      WordCache::Slot* slot = cache_.find(w, h);
      // On a word's first sighting it is either marked stopped, found in the word list, or given
      // the next new id. New ids are queued in `fresh_` for stepFlush to write.
      if (!slot) {
        Entry e;
        if (!indexable(w, tables, indexNumbers_, &stop_)) {
          e.stopped = true;
        } else {
          IndexFiles::Word listed;
          if (!wordListEmpty_ && files_.findWord(std::string(w), listed) == IndexFiles::kOk) {
            e.id = listed.id;
            e.count = listed.count;
          } else {
            e.id = nextWordId_++;
            e.unwritten = true;
          }
        }
        slot = cache_.insert(w, h, e);
        if (e.unwritten) fresh_.push_back(slot->item - 1);
      }
      Entry& e = slot->e;
      // The stamp check makes a repeated word count once per message.
      if (e.stopped || e.stamp == stamp) return;
      e.stamp = stamp;
      ++e.count;
      pairs_.emplace_back(e.id, sysid);
      // After 10,000 records, a word in more than a quarter of them moves to the stop list.
      // Example: at 12,000 records the limit is 3,000 messages. Its links already queued are still
      // flushed, then removed in stepCommonCleanup. `lastMovedCount_` holds only the latest such
      // word's count.
      if (autoStop_ && counted_ > 10000 && e.count > counted_ / 4) {
        show(t::kMovingToStop);
        addStopWord(s_, cache_.word(*slot));
        stop_.insert(cache_.word(*slot));
        e.stopped = true;
        deleteList_.push_back(e.id);
        lastMovedCount_ = e.count;
      }
    });
  };
  take(subject);
  take(body);
}

// Reads at most `speed_` records per tick, so the window stays responsive.
bool IndexRun::stepIndexing() {
  StoreFile& texts = *s_.file(kMsgText);
  for (int i = 0; i < speed_ && !atEnd_ && !cancelRequested_; ++i) {
    if (texts.next() != kStoreOk) {
      atEnd_ = true;
      break;
    }
    uint32_t pos = currentPosition(texts);
    // When resuming, the text file is positioned on the last indexed record itself. That first
    // read is dropped, and `--i` keeps it from using up one of this tick's reads.
    if (firstRead_ && !full_ && pos == book_.lastMsgId) {
      firstRead_ = false;
      --i;
      continue;  // the resume point itself was indexed last time
    }
    firstRead_ = false;
    position_ = pos;
    // Records are counted even when skipped (already indexed, or no header), so the stored count
    // matches the file position.
    ++counted_;
    ++processed_;
    const uint32_t sysid = texts.rec<MsgText>().MSGNUMBER;
    lastSysid_ = sysid;
    if (indexed_.count(sysid)) continue;
    std::string subject;
    if (!headerText(sysid, subject)) continue;
    std::string_view text(texts.text());
    std::string_view body = s_.dbType == kDbMail ? mailBody(text)
                            : cutFooters_        ? cutFooter(text, sessionTables(s_))
                                                 : text;
    indexMessage(sysid, subject, body);
    messages_.push_back(sysid);
    indexed_.insert(sysid);
  }
  // A full buffer flushes unless at most 50 records remain, which then go into the final flush.
  if ((pairs_.size() >= kFlushPairs && toDo_ - processed_ > 50) || atEnd_ || cancelRequested_)
    state_ = State::kFlush;
  return true;
}

// Writes the new words (count 0, set later by merge) and one run in a single transaction. The
// commit does not wait for the disk; stepMerge ends with a durable one. Any failure rolls back and
// ends the run.
bool IndexRun::stepFlush() {
  show(t::kFlushing);
  if (!pairs_.empty() || !messages_.empty()) {
    if (files_.begin(false)) {
      failure(t::kFileErrorMasIdx, false);
      return false;
    }
    int code = 0;
    for (uint32_t k : fresh_) {
      code = files_.insertWord({cache_.id(k), cache_.word(k), 0});
      if (code) break;
    }
    if (code) {
      bool rolledBack = files_.rollback() == IndexFiles::kOk;
      failure(t::kFileErrorWordlist, !rolledBack);
      return false;
    }
    code = files_.appendRun(pairs_, messages_);
    if (!code) code = files_.commit();
    if (code) {
      bool rolledBack = files_.rollback() == IndexFiles::kOk;
      failure(t::kFileErrorMasIdx, !rolledBack);
      return false;
    }
    // Cleared only after the commit, because the words are written with this run.
    fresh_.clear();
  }
  pairs_.clear();
  // Frees the buffer between flushes; it refills up to kFlushPairs.
  pairs_.shrink_to_fit();
  messages_.clear();
  // The resume point advances only with committed runs, so bookkeeping never claims unflushed
  // messages.
  if (position_) flushedPosition_ = position_;
  flushedCount_ = counted_;
  book_.lastMsgId = flushedPosition_;
  book_.recsLastTime = static_cast<uint32_t>(flushedCount_);
  if (atEnd_ || cancelRequested_) {
    state_ = State::kMerge;
  } else {
    show(t::kIndexing);
    state_ = State::kIndexing;
  }
  return true;
}

// Merges the runs and builds the word keys in one durable transaction. On failure the runs stay
// pending, and the next start or recommendation merges them.
bool IndexRun::stepMerge() {
  show(t::kRebuildingKeys);
  int code = files_.begin();
  if (!code) code = files_.merge();
  if (!code) code = files_.buildWordKeys();
  if (!code) code = files_.commit();
  if (code) {
    s_.message(std::string(t::kFileErrorMasIdxBuild) + std::to_string(lastSysid_),
               t::kUnexpectedTitle);
    s_.message(t::kWillRollback, t::kRollbackTitle);
    // The runs stay as they were, so the index keeps every flushed message.
    bool rolledBack = files_.rollback() == IndexFiles::kOk;
    failure(rolledBack ? nullptr : t::kFileErrorMasIdx, !rolledBack);
    return false;
  }
  state_ = deleteList_.empty() ? State::kFinish : State::kCommonCleanup;
  return true;
}

// A failed purge is reported but does not fail the run.
bool IndexRun::stepCommonCleanup() {
  if (!purgeWords(deleteList_, lastMovedCount_)) {
    // The common words stay indexed; a full run removes them, as they are on the stop list.
    s_.message(std::string(t::kFileErrorMasIdxBuild) + std::to_string(lastSysid_),
               t::kUnexpectedTitle);
  }
  deleteList_.clear();
  state_ = State::kFinish;
  return true;
}

// Only a finished or cancelled run clears `needsUpdate`; a failed run leaves it as open() set it.
void IndexRun::stepFinish() {
  show(t::kFinished);
  book_.lastMsgId = flushedPosition_;
  book_.recsLastTime = static_cast<uint32_t>(flushedCount_);
  book_.needsUpdate = 0;
  end(cancelRequested_ ? kCancelled : kDone);
}

// ---- the window

IndexingWindow::~IndexingWindow() {
  // Clears the flag only if start() set it.
  if (run_) s_.indexingInProgress = false;
}

std::string IndexingWindow::title() const {
  const char* head = s_.dbType == kDbMail    ? t::kTitleMail
                     : s_.dbType == kDbForum ? t::kTitleForum
                                             : t::kTitleNews;
  return head + s_.dbDescription + "]";
}

// Loads the bookkeeping from this database's forum record; a zero id or a missing record fails.
// `needsUpdate` is stored as 1 until a run finishes. The recommendation's repairs are written back
// at once.
bool IndexingWindow::open(bool showAdvice) {
  OP_CLOSE(s_, kOpOpenShared, {kForums});
  StoreFile& f = *s_.file(kForums);
  f.clear();
  f.rec<Forums>().ID = s_.dbId;
  bool ok = s_.dbId != 0 && f.get(Forums::ForumKey) == kStoreOk;
  if (ok) {
    book_.lastMsgId = f.rec<Forums>().LASTMSGID;
    book_.recsLastTime = f.rec<Forums>().RECSLASTTIME;
    book_.needsUpdate = f.rec<Forums>().WORDLISTINDEXNEEDSUPDATE;
  }
  OP_CLOSE(s_, kOpClose, {kForums});
  if (!ok) {
    s_.message(t::kUnableToRead, t::kDiskErrorTitle);
    return false;
  }
  book_.needsUpdate = 1;
  advice_ = WSIndexFixup(s_, book_);
  writeBack();
  if (showAdvice) s_.message(adviceText(advice_), t::kRecommendedTitle, Icon::kInformation);
  return true;
}

// The speed setting is passed as read; IndexRun raises it to at least 1.
void IndexingWindow::start(bool full) {
  s_.indexingInProgress = true;
  run_ = std::make_unique<IndexRun>(s_, full, SpeedVal(s_, 3, kSetSpeedIndexing), book_);
}

// When the run ends, for any reason, the bookkeeping is written back and the flag cleared.
bool IndexingWindow::tick() {
  if (!run_) return false;
  if (run_->tick()) return true;
  writeBack();
  s_.indexingInProgress = false;
  return false;
}

// Re-reads the forum record and writes back only the three fields. The session's flag follows
// `needsUpdate` even when the write fails.
bool IndexingWindow::writeBack() {
  OP_CLOSE(s_, kOpOpenShared, {kForums});
  StoreFile& f = *s_.file(kForums);
  f.clear();
  f.rec<Forums>().ID = s_.dbId;
  bool ok = f.get(Forums::ForumKey) == kStoreOk;
  if (ok) {
    Forums& r = f.rec<Forums>();
    r.LASTMSGID = book_.lastMsgId;
    r.RECSLASTTIME = book_.recsLastTime;
    r.WORDLISTINDEXNEEDSUPDATE = book_.needsUpdate;
    ok = f.put() == kStoreOk;
  }
  OP_CLOSE(s_, kOpClose, {kForums});
  s_.dbIndexNeedsUpdate = book_.needsUpdate;
  return ok;
}

}  // namespace qv
