// Posting of forum and newsgroup messages, sections, threads and the count lists.
#include "import/posting.h"

#include <new>

#include "import/mail_posting.h"
#include "import/temp_import.h"
#include "storage/control.h"
#include "storage/encoded_word.h"
#include "storage/file_access.h"
#include "storage/storage_texts.h"
#include "storage/text.h"

namespace qv {
namespace {

// kAlphaWidth is the number of leading heading characters in a thread's sort string. kHoldSeconds
// is the wait passed when holding a renamed section. kOutOfMemory is the error code reported when
// the counts are dropped.
constexpr size_t kAlphaWidth = 10;
constexpr int kHoldSeconds = 1;
constexpr int kOutOfMemory = 8;

// Every write in this file rolls back and reports on failure, so callers only pass the failure up.
bool write(Session& s, int file, int operation) {
  return UppDat(s, file, operation, kRollBackAndReport);
}

// "Hello world" gives "Hello worl"; text shorter than 10 characters is returned whole.
std::string alphaOf(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kAlphaWidth)));
}

// A blank field is left alone. Otherwise the trimmed value is decoded and written back into the
// same width.
void decodeField(char* field, size_t width) {
  std::string v = trimmed(field, width);
  if (v.empty()) return;
  DecodeWord(v);
  setField(field, width, v);
}

// The message with `number` into the MsgNmbr buffer; false when there is none.
bool findMessage(Session& s, uint32_t number) {
  // The found record stays in the MsgNmbr buffer until the next look-up replaces it.
  StoreFile& msg = *s.file(kMsgNmbr);
  msg.clear();
  msg.rec<MsgNmbr>().MSGNUMBER = number;
  return msg.get(MsgNmbr::IdKey) == kStoreOk;
}

// The ID string record of temporary number `number`; false when there is none.
bool findIdString(Session& s, uint32_t number, std::string& idString) {
  StoreFile& tid = *s.file(kTID);
  tid.clear();
  tid.rec<TID>().MSGNUMBER = number;
  if (tid.get(TID::IDKEY) != kStoreOk) return false;
  idString = trimmed(tid.rec<TID>().IDSTRING);
  return true;
}

// The archive's number of Message-ID `idString`; false when it has none yet.
bool findMsgString(Session& s, const std::string& idString, uint32_t& number) {
  StoreFile& mst = *s.file(kMsgString);
  mst.clear();
  setField(mst.rec<MsgString>().IDSTRING, idString);
  if (mst.get(MsgString::IDStringKey) != kStoreOk) return false;
  number = mst.rec<MsgString>().MSGNUMBER;
  return true;
}

// Binds a Message-ID to a number. This is either the message's own temporary number or one
// reserved for a parent that has not arrived yet.
bool addMsgString(Session& s, const std::string& idString, uint32_t number) {
  StoreFile& mst = *s.file(kMsgString);
  mst.clear();
  setField(mst.rec<MsgString>().IDSTRING, idString);
  mst.rec<MsgString>().MSGNUMBER = number;
  return write(s, kMsgString, kUppAdd);
}

// The last names feed FROMALPHA and TOALPHA through nameAlpha.
struct Parties {
  uint32_t fromId = 0, toId = 0;
  std::string fromLast, toLast;
};

// Sender and receiver through AddPers; false when either could not be found or added.
bool addParties(Session& s, const NHR& nhr, Parties& p) {
  // `per` refers to the Person buffer, which AddPers leaves holding the person found or added; a
  // nonzero result is treated as failure. The sender's values are copied out before the second
  // call overwrites the buffer.
  const Person& per = s.file(kPerson)->rec<Person>();
  if (AddPers(s, trimmed(nhr.S_CISADRESS), trimmed(nhr.S_NAME)) != 0) return false;
  p.fromId = per.PERSONID;
  p.fromLast = trimmed(per.LASTNAME);
  if (AddPers(s, trimmed(nhr.R_CISADRESS), trimmed(nhr.R_NAME)) != 0) return false;
  p.toId = per.PERSONID;
  p.toLast = trimmed(per.LASTNAME);
  return true;
}

// Steps shared by forum and newsgroup messages once number, parent and thread are known:
// persons, header and text.
int writeMessage(PostContext& c, uint32_t section, PostRecord& rec, bool isNew, uint32_t thread,
                 const std::string& threadAlpha, uint32_t& sender, uint32_t& receiver) {
  Session& s = c.s;
  const NHR& nhr = rec.nhr;
  Parties p;
  if (!addParties(s, nhr, p)) return kPostFailed;
  sender = p.fromId;
  receiver = p.toId;

  StoreFile& msg = *s.file(kMsgNmbr);
  // The parent look-up may have replaced the buffer: read the message again.
  if (!isNew && !findMessage(s, nhr.MSGNUMBER)) isNew = true;
  // A new message starts from a clear buffer; an existing one keeps the fields not set below.
  if (isNew) msg.clear();
  MsgNmbr& m = msg.rec<MsgNmbr>();
  m.MSGNUMBER = nhr.MSGNUMBER;
  m.SECSYSID = section;
  m.REFNUMBER = nhr.REFNUMBER;
  m.THREADNUMBER = thread;
  setField(m.THREADALPHA, threadAlpha);
  m.FROMID = p.fromId;
  setField(m.FROMALPHA, nameAlpha(p.fromLast));
  m.TOID = p.toId;
  setField(m.TOALPHA, nameAlpha(p.toLast));
  m.DATE = nhr.DATE;
  m.DUMMY = 0;  // an overwritten message returns to Normal
  if (!write(s, kMsgNmbr, isNew ? kUppAdd : kUppUpdate)) return kPostFailed;

  // An existing text record is updated and a missing one added. It is stamped with the run's date
  // and time, not the message's.
  StoreFile& txt = *s.file(kMsgText);
  bool textExists = false;
  if (!isNew) {
    txt.clear();
    txt.rec<MsgText>().MSGNUMBER = nhr.MSGNUMBER;
    textExists = txt.get(MsgText::IdKey) == kStoreOk;
  }
  if (!textExists) txt.clear();
  txt.rec<MsgText>().MSGNUMBER = nhr.MSGNUMBER;
  txt.rec<MsgText>().DATE = c.runDate;
  txt.rec<MsgText>().TIME = c.runTime;
  txt.text() = rec.text;
  if (!write(s, kMsgText, textExists ? kUppUpdate : kUppAdd)) return kPostFailed;
  return kPosted;
}

// isNew is decided before the parent look-up replaces the buffer. A reply, for example REFNUMBER
// 12 when message 12 is stored, takes 12's thread and sort string. Anything else finds or opens a
// thread by heading. The log is written only after the message and its text are.
int postForum(PostContext& c, uint32_t section, PostRecord& rec, bool& isNew, uint32_t& sender,
              uint32_t& receiver, uint32_t& thread) {
  Session& s = c.s;
  NHR& nhr = rec.nhr;
  isNew = !findMessage(s, nhr.MSGNUMBER);
  if (nhr.REFNUMBER == nhr.MSGNUMBER) nhr.REFNUMBER = 0;
  std::string alpha;
  if (nhr.REFNUMBER != 0 && findMessage(s, nhr.REFNUMBER)) {
    const MsgNmbr& parent = s.file(kMsgNmbr)->rec<MsgNmbr>();
    thread = parent.THREADNUMBER;
    alpha = trimmed(parent.THREADALPHA);
  } else if (!ThreadFor(s, section, trimmed(nhr.HEADING), thread, alpha)) {
    return kPostFailed;
  }
  int r = writeMessage(c, section, rec, isNew, thread, alpha, sender, receiver);
  if (r != kPosted) return r;
  // nhr.INTERNAL carries the target database id here, as the merge sets it.
  if (!c.log.note(nhr.INTERNAL, nhr.MSGNUMBER, c.reimport, kRollBackAndReport)) return kPostFailed;
  return kPosted;
}

int postNewsgroup(PostContext& c, uint32_t section, PostRecord& rec, bool& isNew, uint32_t& sender,
                  uint32_t& receiver, uint32_t& thread) {
  Session& s = c.s;
  NHR& nhr = rec.nhr;
  std::string idString;
  // A record whose temporary number has no ID string is skipped. When the ID string is already
  // known, its archive number replaces the temporary one; otherwise the ID string is recorded
  // under the temporary number.
  if (!findIdString(s, nhr.MSGNUMBER, idString)) return kPostSkipped;
  uint32_t number = 0;
  isNew = true;
  if (findMsgString(s, idString, number)) {
    nhr.MSGNUMBER = number;
    // A number reserved by an earlier reference is new; a posted message is overwritten
    // only when re-import is allowed.
    if (findMessage(s, number)) {
      if (!c.reimport) return kPostSkipped;
      isNew = false;
    }
  } else if (!addMsgString(s, idString, nhr.MSGNUMBER)) {
    return kPostFailed;
  }
  // The self-reference is dropped only once the message's number is final.
  if (nhr.REFNUMBER == nhr.MSGNUMBER) nhr.REFNUMBER = 0;

  std::string alpha;
  bool threaded = false;
  std::string refString;
  // A reference without an ID string is dropped entirely.
  if (nhr.REFNUMBER != 0 && !findIdString(s, nhr.REFNUMBER, refString)) nhr.REFNUMBER = 0;
  if (nhr.REFNUMBER != 0) {
    uint32_t parentNumber = 0;
    if (findMsgString(s, refString, parentNumber)) {
      nhr.REFNUMBER = parentNumber;
      // Only a parent that is already posted gives its thread and makes its sender the receiver. A
      // number that is merely reserved leaves the thread to be found by heading.
      if (findMessage(s, parentNumber)) {
        const MsgNmbr parent = s.file(kMsgNmbr)->rec<MsgNmbr>();
        thread = parent.THREADNUMBER;
        alpha = trimmed(parent.THREADALPHA);
        threaded = true;
        StoreFile& person = *s.file(kPerson);
        person.clear();
        person.rec<Person>().PERSONID = parent.FROMID;
        if (person.get(Person::PersonKey) == kStoreOk) {
          const Person& p = person.rec<Person>();
          const std::string first = trimmed(p.FIRSTNAME), last = trimmed(p.LASTNAME);
          // "First Last", or the last name alone when the first is empty.
          setField(nhr.R_NAME, first.empty() ? last : first + " " + last);
          setField(nhr.R_CISADRESS, trimmed(p.ADDRESS));
        }
      }
    } else if (!addMsgString(s, refString, nhr.REFNUMBER)) {
      // The number is reserved for the parent, which takes it when it arrives.
      return kPostFailed;
    }
  }
  if (!threaded && !ThreadFor(s, section, trimmed(nhr.HEADING), thread, alpha)) return kPostFailed;
  return writeMessage(c, section, rec, isNew, thread, alpha, sender, receiver);
}

}  // namespace

// ---- Sections.

void SectionList::load(Session& s) {
  // Maps section number plus trimmed description to SECSYSID; a later record with the same pair
  // replaces an earlier one.
  byPair_.clear();
  StoreFile& sec = *s.file(kSections);
  sec.set(-1);
  while (sec.next() == kStoreOk) {
    const Sections& r = sec.rec<Sections>();
    byPair_[{+r.SECTIONNUMBER, trimmed(r.DESCRIPTION)}] = r.SECSYSID;
  }
}

// 0 means not cached, so a SECSYSID of 0 cannot be told from a miss.
uint32_t SectionList::find(uint32_t sectionNumber, std::string_view description) const {
  auto it = byPair_.find({sectionNumber, std::string(trimRight(description))});
  return it == byPair_.end() ? 0 : it->second;
}

void SectionList::add(uint32_t sectionNumber, std::string_view description, uint32_t secSysId) {
  byPair_[{sectionNumber, std::string(trimRight(description))}] = secSysId;
}

// Cache first. A newsgroup section's SECSYSID is its section number, so a cache miss on an
// existing record means a new description, and the whole cache is reloaded after the rename. Forum
// sections draw a new id. Returns 0 on any failure, with the transaction rolled back.
uint32_t SectionFor(PostContext& c, const NHR& nhr, uint8_t kind) {
  Session& s = c.s;
  const std::string description = trimmed(nhr.SEC_DESCRIPTION);
  if (uint32_t id = c.sections.find(nhr.SECTIONNUMBER, description)) return id;
  StoreFile& sec = *s.file(kSections);
  uint32_t id = 0;
  if (kind == kPostNewsgroup) {
    id = nhr.SECTIONNUMBER;
    sec.clear();
    sec.rec<Sections>().SECSYSID = id;
    if (sec.get(Sections::SysIdKey) == kStoreOk) {
      // The newsgroup was renamed: its section follows the new name.
      if (sec.hold(kHoldSeconds) != kStoreOk) {
        QError(s, kRollBackAndReport, sec.lastError(), sec.errorText());
        return 0;
      }
      setField(sec.rec<Sections>().DESCRIPTION, description);
      if (!write(s, kSections, kUppUpdate)) return 0;
      c.sections.load(s);
      return id;
    }
  } else {
    id = NextNr(s);
    // No number could be drawn, so nothing further can be written in this transaction.
    if (id == 0) {
      if (s.store().inTransaction()) s.store().rollback();
      return 0;
    }
  }
  sec.clear();
  Sections& r = sec.rec<Sections>();
  r.SECSYSID = id;
  r.SECTIONNUMBER = nhr.SECTIONNUMBER;
  setField(r.DESCRIPTION, description);
  r.MSGCOUNT = 0;
  if (!write(s, kSections, kUppAdd)) return 0;
  c.sections.add(nhr.SECTIONNUMBER, description, id);
  return id;
}

// ---- Threads.

bool ThreadFor(Session& s, uint32_t section, std::string_view headingIn, uint32_t& thread,
               std::string& alpha) {
  // The heading is cut to 100 characters and stripped of trailing blanks before it is compared and
  // stored.
  const std::string heading(
      trimRight(headingIn.substr(0, std::min<size_t>(headingIn.size(), 100))));
  // The sort string is compared as it is stored: blank-padded, so without trailing blanks. A
  // heading whose tenth character is a blank must still find its thread.
  alpha = std::string(trimRight(alphaOf(heading)));
  // Walks the threads of `section` from its sort string onward, stopping at the first whose
  // section or sort string (ignoring case) differs. The heading itself must match exactly, case
  // included.
  StoreFile& thr = *s.file(kThreads);
  thr.clear();
  thr.rec<Threads>().SECSYSID = section;
  setField(thr.rec<Threads>().ALPHA, alpha);
  thr.setFromBuffer(Threads::SecKey);
  while (thr.next() == kStoreOk) {
    const Threads& t = thr.rec<Threads>();
    if (t.SECSYSID != section || !equalsNoCase(trimmed(t.ALPHA), alpha)) break;
    if (trimmed(t.HEADING) == heading) {
      thread = t.THREADNUMBER;
      return true;
    }
  }
  // No matching thread was found, so a new one is opened with a freshly drawn number. Failure is
  // reported here and the transaction rolled back.
  const uint32_t id = NextNr(s);
  if (id == 0) {
    s.message(std::string("Transaction Frame Error!"), texts::kWarningTitle);
    if (s.store().inTransaction()) s.store().rollback();
    return false;
  }
  thr.clear();
  Threads& t = thr.rec<Threads>();
  t.THREADNUMBER = id;
  t.SECSYSID = section;
  setField(t.HEADING, heading);
  t.MSGCOUNT = 0;
  if (!write(s, kThreads, kUppAdd)) return false;
  thread = id;
  return true;
}

// ---- Messages.

void DecodeHeaderWords(NHR& nhr) {
  decodeField(nhr.S_NAME, sizeof nhr.S_NAME);
  decodeField(nhr.R_NAME, sizeof nhr.R_NAME);
  decodeField(nhr.HEADING, sizeof nhr.HEADING);
}

// The outputs are reset first, so a skipped or failed record returns zeros. For mail, isNew simply
// means posted. An unknown kind is skipped.
int PostMessage(PostContext& c, uint8_t kind, uint32_t section, PostRecord& rec, bool& isNew,
                uint32_t& sender, uint32_t& receiver, uint32_t& thread) {
  isNew = false;
  sender = receiver = thread = 0;
  DecodeHeaderWords(rec.nhr);
  switch (kind) {
    case kPostForum:
      return postForum(c, section, rec, isNew, sender, receiver, thread);
    case kPostNewsgroup:
      return postNewsgroup(c, section, rec, isNew, sender, receiver, thread);
    case kPostMail: {
      int r = PostMail(c, rec, sender, receiver);
      isNew = r == kPosted;
      return r;
    }
    default:
      return kPostSkipped;
  }
}

// ---- Counts.

void CountLists::count(Session& s, uint32_t sender, uint32_t receiver, uint32_t thread,
                       uint32_t section) {
  // Once dropped, counting stays off until clear() is called.
  if (dropped_) return;
  try {
    // operator[] creates missing entries at zero. Sender and receiver are counted even when 0;
    // thread and section only when nonzero.
    ++persons[sender].from;
    ++persons[receiver].to;
    if (thread) ++threads[thread];
    if (section) ++sections[section];
  } catch (const std::bad_alloc&) {
    // Counts that are partly applied would be worse than none: message counting repairs them.
    clear();
    // Set after clear(), which itself resets the flag.
    dropped_ = true;
    QError(s, kReport, kOutOfMemory);
  }
}

// Also resets dropped_, so this is the only way counting starts again after an out-of-memory drop.
void CountLists::clear() {
  persons.clear();
  threads.clear();
  sections.clear();
  dropped_ = false;
}

}  // namespace qv
