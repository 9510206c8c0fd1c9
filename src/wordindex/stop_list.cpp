// The stop list file and the saved word rule sets.
#include "wordindex/stop_list.h"

#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/tokenizer.h"

namespace qv {

namespace {

// One use of a numbered file for the length of a scope.
class Use {
 public:
  // The file is opened shared on construction and closed on destruction, so each function holds it
  // only for its own call, even on an early return.
  Use(Session& s, int file) : s_(s), file_(file) { OP_CLOSE(s_, kOpOpenShared, {file_}); }
  ~Use() { OP_CLOSE(s_, kOpClose, {file_}); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  StoreFile& f() { return *s_.file(file_); }

 private:
  Session& s_;
  int file_;
};

std::string stopKey(const std::string& word) {
  // For example, "Word  " and "WORD" give one key; a word of blanks gives "", which add and update
  // refuse.
  return upper1252(trimRight(word).substr(0, kMaxWordLength));
}

}  // namespace

StopSet loadStopList(Session& s) {
  StopSet out;
  Use u(s, kSTO);
  StoreFile& f = u.f();
  f.set(-1);
  while (f.next() == kStoreOk) out.insert(upper1252(trimmed(f.rec<STO>().THEWORD)));
  return out;
}

bool addStopWord(Session& s, const std::string& word) {
  std::string w = stopKey(word);
  if (w.empty()) return false;
  Use u(s, kSTO);
  StoreFile& f = u.f();
  f.clear();
  setField(f.rec<STO>().THEWORD, w);
  return f.add() == kStoreOk;
}

bool removeStopWord(Session& s, const std::string& word) {
  Use u(s, kSTO);
  StoreFile& f = u.f();
  f.clear();
  setField(f.rec<STO>().THEWORD, stopKey(word));
  // False when no record has this key or when the erase fails.
  return f.get(STO::BY_THEWORD) == kStoreOk && f.erase() == kStoreOk;
}

bool updateStopWord(Session& s, const std::string& from, const std::string& to) {
  // The new word is checked before the file is opened; an empty key changes nothing.
  std::string w = stopKey(to);
  if (w.empty()) return false;
  Use u(s, kSTO);
  StoreFile& f = u.f();
  f.clear();
  setField(f.rec<STO>().THEWORD, stopKey(from));
  if (f.get(STO::BY_THEWORD) != kStoreOk) return false;
  // The found record is rewritten in place with the new key.
  setField(f.rec<STO>().THEWORD, w);
  return f.put() == kStoreOk;
}

std::vector<std::string> wordRuleSetNames(Session& s) {
  std::vector<std::string> out;
  Use u(s, kWD);
  StoreFile& f = u.f();
  f.set(WD::BY_SETNAME);
  while (f.next() == kStoreOk) {
    std::string name = trimmed(f.rec<WD>().SETNAME);
    // Records arrive in set-name order with many per set, so a name is listed only when it differs
    // from the previous one.
    if (out.empty() || out.back() != name) out.push_back(name);
  }
  return out;
}

bool loadWordRuleSet(Session& s, const std::string& name, WordRuleSet& out) {
  Use u(s, kWD);
  StoreFile& f = u.f();
  f.clear();
  setField(f.rec<WD>().SETNAME, name);
  // ID 0 with the name sets the start at that set's first record; the loop then reads while the
  // name matches without regard to case.
  f.rec<WD>().ID = 0;
  f.setFromBuffer(WD::BY_SETNAME);
  // `out` is reset first, so a missing set leaves empty tables and returns false.
  out = WordRuleSet{name, {}, {}, {}};
  bool any = false;
  while (f.next() == kStoreOk && equalsNoCase(trimmed(f.rec<WD>().SETNAME), name)) {
    const WD& r = f.rec<WD>();
    out.start[r.ID] = r.STARTWORD;
    out.inside[r.ID] = r.INWORD;
    out.end[r.ID] = r.ENDWORD;
    any = true;
  }
  return any;
}

bool saveWordRuleSet(Session& s, const WordRuleSet& set) {
  Use u(s, kWD);
  StoreFile& f = u.f();
  // Each of the 256 character codes gets its own record, updated when it exists and added
  // otherwise; the first failure stops the loop and leaves earlier records written.
  for (int c = 0; c < 256; ++c) {
    f.clear();
    setField(f.rec<WD>().SETNAME, set.name);
    f.rec<WD>().ID = static_cast<uint8_t>(c);
    bool exists = f.get(WD::BY_SETNAME) == kStoreOk;
    WD& r = f.rec<WD>();
    r.STARTWORD = set.start[c];
    r.INWORD = set.inside[c];
    r.ENDWORD = set.end[c];
    if ((exists ? f.put() : f.add()) != kStoreOk) return false;
  }
  return true;
}

}  // namespace qv
