// Topics and key word search strings: the codes file and the topic index kept in step.
#include "browse/topics.h"

#include <array>
#include <cstring>

#include "storage/control.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/storage_texts.h"
#include "storage/store.h"
#include "storage/text.h"

namespace qv {

namespace {

// Opens the listed files for the caller and closes them when it goes.
class Using {
 public:
  // Opens the files in list order and closes them in reverse when the object goes out of scope, so
  // each return path of the functions below closes them.
  Using(Session& s, std::initializer_list<int> files) : s_(s), files_(files) {
    for (int f : files_) OP_CLOSE(s_, kOpOpenShared, {f});
  }
  ~Using() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) OP_CLOSE(s_, kOpClose, {*it});
  }
  Using(const Using&) = delete;
  Using& operator=(const Using&) = delete;

 private:
  Session& s_;
  std::vector<int> files_;
};

CodeEntry entryOf(const Codes& c) {
  CodeEntry e;
  e.type = c.TYPE;
  e.name = trimmed(c.INDEX);
  e.id = c.ID;
  e.count = c.COUNT;
  e.date = c.DATE;
  e.time = c.TIME;
  e.matchCase = c.CHARCASE != 0;
  e.wordOnly = c.WORDONLY != 0;
  return e;
}

// Every field counts, so updateCode also takes a changed count, date or time by another user as a
// change, not only a changed name.
bool sameEntry(const CodeEntry& a, const CodeEntry& b) {
  return a.type == b.type && a.name == b.name && a.id == b.id && a.count == b.count &&
         a.date == b.date && a.time == b.time && a.matchCase == b.matchCase &&
         a.wordOnly == b.wordOnly;
}

// Positions the codes file on the entry with identifier `id`. The file has no key over the
// identifier; it holds a few hundred entries at most, so a walk in record order will do.
bool seekCode(StoreFile& f, uint32_t id) {
  // Identifier 0 is never searched for. On success the record buffer holds the entry and
  // position() names it for HoldRec.
  if (id == 0 || f.set(-1) != kStoreOk) return false;
  while (f.next() == kStoreOk)
    if (f.rec<Codes>().ID == id) return true;
  return false;
}

// Runs `change` inside one transaction over the topic index and the codes file; `change`
// returns kDone to commit. Anything else, or a failed commit, rolls back.
template <class Change>
CodeResult inTransaction(Session& s, Change change) {
  Using use(s, {kSIndex, kCodes});
  std::array<StoreFile*, 2> files{s.file(kSIndex), s.file(kCodes)};
  if (TransCheck(s, s.store().begin(files))) return CodeResult::kFailed;
  CodeResult r = change(*s.file(kSIndex), *s.file(kCodes));
  if (r == CodeResult::kDone && TransCheck(s, s.store().commit())) r = CodeResult::kFailed;
  // The transaction is still open here only when change did not answer kDone or the commit failed;
  // the rollback undoes every write of change. The Using declared first closes the files
  // afterwards.
  if (s.store().inTransaction()) s.store().rollback();
  return r;
}

// Adds `delta` to the count of topic `id` inside the running transaction.
CodeResult bumpCount(Session& s, StoreFile& cod, uint32_t id, int delta) {
  if (!seekCode(cod, id)) return CodeResult::kNotFound;
  if (!HoldRec(s, kCodes, 0, false, cod.position())) return CodeResult::kFailed;
  Codes& c = cod.rec<Codes>();
  // Adding -1 as an unsigned value subtracts one (5 becomes 4); a count already at 0 stays 0
  // instead of wrapping.
  c.COUNT = delta < 0 && c.COUNT == 0 ? 0 : c.COUNT + static_cast<uint32_t>(delta);
  return UppDat(s, kCodes, kUppUpdate, kRollBackAndReport) ? CodeResult::kDone
                                                           : CodeResult::kFailed;
}

// Both parts of IdKey are filled, so only the exact link matches; on success sin stays on it for
// the hold in detachTopic.
bool findLink(StoreFile& sin, uint32_t id, uint32_t number) {
  sin.clear();
  sin.rec<SIndex>().ID = id;
  sin.rec<SIndex>().MSGNUMBER = number;
  return sin.get(SIndex::IdKey) == kStoreOk;
}

}  // namespace

std::vector<CodeEntry> listCodes(Session& s, uint8_t type) {
  std::vector<CodeEntry> out;
  Using use(s, {kCodes});
  StoreFile& f = *s.file(kCodes);
  f.clear();
  f.rec<Codes>().TYPE = type;
  // The walk starts at the first entry of this type and stops at the first entry of another type,
  // so the list comes in ClassKey order.
  if (f.setFromBuffer(Codes::ClassKey) != kStoreOk) return out;
  while (f.next() == kStoreOk && f.rec<Codes>().TYPE == type)
    out.push_back(entryOf(f.rec<Codes>()));
  return out;
}

bool findCode(Session& s, uint32_t id, CodeEntry& out) {
  Using use(s, {kCodes});
  StoreFile& f = *s.file(kCodes);
  if (!seekCode(f, id)) return false;
  out = entryOf(f.rec<Codes>());
  return true;
}

bool findCodeByName(Session& s, uint8_t type, const std::string& name, CodeEntry& out) {
  Using use(s, {kCodes});
  StoreFile& f = *s.file(kCodes);
  f.clear();
  f.rec<Codes>().TYPE = type;
  setField(f.rec<Codes>().INDEX, name);
  if (f.get(Codes::ClassKey) != kStoreOk) return false;
  out = entryOf(f.rec<Codes>());
  return true;
}

CodeResult addCode(Session& s, CodeEntry& entry) {
  const std::string name = trimmed(entry.name.data(), entry.name.size());
  if (name.empty()) {
    s.runtime().beep();
    return CodeResult::kEmptyName;
  }
  Using use(s, {kCodes});
  StoreFile& f = *s.file(kCodes);
  f.clear();
  Codes& c = f.rec<Codes>();
  c.TYPE = entry.type;
  setField(c.INDEX, name);
  // The new identifier is taken before the add; 0 means none could be had, and nothing is written.
  c.ID = NextNr(s);
  if (c.ID == 0) return CodeResult::kFailed;
  c.COUNT = 0;
  c.DATE = 0;
  c.TIME = 0;
  const bool keyWord = entry.type == kCodeKeyWord;
  // Only key words keep the match case and word only flags; any other type stores 0.
  c.CHARCASE = keyWord && entry.matchCase ? 1 : 0;
  c.WORDONLY = keyWord && entry.wordOnly ? 1 : 0;
  // A failed add whose type and name already exist in ClassKey answers kDuplicate; any other
  // failure answers kFailed.
  if (!UppDat(s, kCodes, kUppAdd, kReport))
    return f.duplicate(Codes::ClassKey) ? CodeResult::kDuplicate : CodeResult::kFailed;
  // The caller's entry gets the stored values back, among them the new identifier and the trimmed
  // name.
  entry = entryOf(c);
  return CodeResult::kDone;
}

CodeResult updateCode(Session& s, const CodeEntry& original, const CodeEntry& changed) {
  const std::string name = trimmed(changed.name.data(), changed.name.size());
  if (name.empty()) {
    s.runtime().beep();
    return CodeResult::kEmptyName;
  }
  Using use(s, {kCodes});
  StoreFile& f = *s.file(kCodes);
  if (!seekCode(f, original.id)) {
    s.message(texts::kChangedByAnother, texts::kWarningTitle);
    return CodeResult::kChanged;
  }
  if (!HoldRec(s, kCodes, 0, false, f.position())) return CodeResult::kFailed;
  // An entry that has vanished, or whose fields differ from original after the hold, counts as
  // changed by another user; the held record is released first.
  if (!sameEntry(entryOf(f.rec<Codes>()), original)) {
    f.release();
    s.message(texts::kChangedByAnother, texts::kWarningTitle);
    return CodeResult::kChanged;
  }
  Codes& c = f.rec<Codes>();
  setField(c.INDEX, name);
  // Type, identifier and count are kept; the flags change only for key words, and the date and
  // time are set to now.
  if (c.TYPE == kCodeKeyWord) {
    c.CHARCASE = changed.matchCase ? 1 : 0;
    c.WORDONLY = changed.wordOnly ? 1 : 0;
  }
  c.DATE = s.today();
  c.TIME = s.clockTime();
  if (f.duplicate(Codes::ClassKey)) {
    UppDat(s, kCodes, kUppUpdate, kReport);  // shows the store's duplicate message
    return CodeResult::kDuplicate;
  }
  return UppDat(s, kCodes, kUppUpdate, kReport) ? CodeResult::kDone : CodeResult::kFailed;
}

CodeResult deleteCode(Session& s, uint32_t id) {
  return inTransaction(s, [&](StoreFile& sin, StoreFile& cod) {
    if (!seekCode(cod, id)) return CodeResult::kNotFound;
    // The hold at the end reads the codes record again from this saved position.
    const std::string codePos = cod.position();
    // Keys change under a walk that erases, so take the first record of the range each time.
    for (;;) {
      sin.clear();
      sin.rec<SIndex>().ID = id;
      // The key keeps the newest message first, so UINT32_MAX opens the range and next() reaches
      // the first remaining link of this topic; the loop ends when none is left.
      sin.rec<SIndex>().MSGNUMBER = UINT32_MAX;
      if (sin.setFromBuffer(SIndex::IdKey) != kStoreOk || sin.next() != kStoreOk ||
          sin.rec<SIndex>().ID != id)
        break;
      // A failed delete answers kFailed, and inTransaction then rolls back every link already
      // removed.
      if (!UppDat(s, kSIndex, kUppDelete, kRollBackAndReport)) return CodeResult::kFailed;
    }
    if (!HoldRec(s, kCodes, 0, false, codePos)) return CodeResult::kFailed;
    return UppDat(s, kCodes, kUppDelete, kRollBackAndReport) ? CodeResult::kDone
                                                             : CodeResult::kFailed;
  });
}

CodeResult attachTopic(Session& s, uint32_t id, uint32_t number) {
  return inTransaction(s, [&](StoreFile& sin, StoreFile& cod) {
    if (!seekCode(cod, id)) return CodeResult::kNotFound;
    // An existing link is a success with no change, so the count never counts the same message
    // twice.
    if (findLink(sin, id, number)) return CodeResult::kDone;
    sin.clear();
    sin.rec<SIndex>().ID = id;
    sin.rec<SIndex>().MSGNUMBER = number;
    if (!UppDat(s, kSIndex, kUppAdd, kRollBackAndReport)) return CodeResult::kFailed;
    // The count rises in the same transaction; if that fails, the new link is rolled back too.
    return bumpCount(s, cod, id, +1);
  });
}

CodeResult detachTopic(Session& s, uint32_t id, uint32_t number) {
  return inTransaction(s, [&](StoreFile& sin, StoreFile& cod) {
    if (!seekCode(cod, id)) return CodeResult::kNotFound;
    if (!findLink(sin, id, number)) return CodeResult::kNotFound;
    if (!HoldRec(s, kSIndex, 0, false, sin.position())) return CodeResult::kFailed;
    if (!UppDat(s, kSIndex, kUppDelete, kRollBackAndReport)) return CodeResult::kFailed;
    return bumpCount(s, cod, id, -1);
  });
}

CodeResult toggleTopic(Session& s, uint32_t id, uint32_t number, bool& attached) {
  // The state is read before and outside the transaction; attached reports the state afterwards,
  // flipped only on kDone.
  const bool was = attachedTopics(s, number).count(id) != 0;
  const CodeResult r = was ? detachTopic(s, id, number) : attachTopic(s, id, number);
  attached = r == CodeResult::kDone ? !was : was;
  return r;
}

std::set<uint32_t> attachedTopics(Session& s, uint32_t number) {
  std::set<uint32_t> out;
  Using use(s, {kSIndex});
  StoreFile& f = *s.file(kSIndex);
  f.clear();
  f.rec<SIndex>().MSGNUMBER = number;
  if (f.setFromBuffer(SIndex::MsgKey) != kStoreOk) return out;
  while (f.next() == kStoreOk && f.rec<SIndex>().MSGNUMBER == number)
    out.insert(+f.rec<SIndex>().ID);
  return out;
}

std::vector<uint32_t> topicMessages(Session& s, uint32_t id) {
  std::vector<uint32_t> out;
  Using use(s, {kSIndex});
  StoreFile& f = *s.file(kSIndex);
  f.clear();
  f.rec<SIndex>().ID = id;
  f.rec<SIndex>().MSGNUMBER = UINT32_MAX;
  // The range comes newest first and the result is reversed, so key order 9, 5, 2 returns 2, 5, 9.
  if (f.setFromBuffer(SIndex::IdKey) != kStoreOk) return out;
  while (f.next() == kStoreOk && f.rec<SIndex>().ID == id) out.push_back(+f.rec<SIndex>().MSGNUMBER);
  // The key keeps the newest message first.
  return {out.rbegin(), out.rend()};
}

// Counts each topic's links and writes only the counts that differ; an entry that cannot be found
// or held is skipped, and a failed save ends the pass with -1, keeping the counts already written.
int recountTopics(Session& s) {
  const std::vector<CodeEntry> topics = listCodes(s, kCodeTopic);
  int corrected = 0;
  Using use(s, {kCodes});
  StoreFile& cod = *s.file(kCodes);
  for (const CodeEntry& t : topics) {
    const auto count = static_cast<uint32_t>(topicMessages(s, t.id).size());
    if (count == t.count) continue;
    if (!seekCode(cod, t.id) || !HoldRec(s, kCodes, 0, false, cod.position())) continue;
    cod.rec<Codes>().COUNT = count;
    if (!UppDat(s, kCodes, kUppUpdate, kReport)) return -1;
    ++corrected;
  }
  return corrected;
}

LookupResult lookupCode(Session& s, uint8_t type, const std::string& typed, CodeEntry& out) {
  // The typed text is trimmed and upper-cased, and the names are upper-cased before the comparison
  // below, so the match ignores case.
  const std::string prefix = upper1252(trimmed(typed.data(), typed.size()));
  Using use(s, {kCodes});
  StoreFile& f = *s.file(kCodes);
  f.clear();
  f.rec<Codes>().TYPE = type;
  setField(f.rec<Codes>().INDEX, prefix);
  if (f.setFromBuffer(Codes::ClassKey) != kStoreOk || f.next() != kStoreOk ||
      f.rec<Codes>().TYPE != type) {
    // Nothing at or after the typed text: the list opens on its last entry.
    out = CodeEntry{};
    out.type = type;
    const std::vector<CodeEntry> all = listCodes(s, type);
    if (!all.empty()) out = all.back();
    return LookupResult::kNone;
  }
  out = entryOf(f.rec<Codes>());
  auto matches = [&](const CodeEntry& e) {
    return upper1252(e.name).compare(0, prefix.size(), prefix) == 0;
  };
  // When the first entry at or after the prefix does not start with it, that nearest entry is
  // still returned, with kNone.
  if (!matches(out)) return LookupResult::kNone;
  // A second match right after the first makes the answer ambiguous: typing ab with ABC and ABD
  // gives kSeveral and ABC, while ABC followed by ACE gives kUnique.
  if (f.next() == kStoreOk && f.rec<Codes>().TYPE == type && matches(entryOf(f.rec<Codes>())))
    return LookupResult::kSeveral;
  return LookupResult::kUnique;
}

}  // namespace qv
