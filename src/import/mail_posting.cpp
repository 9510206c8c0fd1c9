// Posting of mails and of their further receivers.
#include "import/mail_posting.h"

#include <cstdlib>
#include <cstring>

#include "import/temp_import.h"
#include "storage/file_access.h"
#include "storage/message_text.h"
#include "storage/text.h"

namespace qv {
namespace {

constexpr int32_t kHundredthsPerMinute = 6000;
constexpr size_t kSubjectWidth = 50;
constexpr size_t kDupLengthSlack = 20;
constexpr uint8_t kInbox = 1, kOutbox = 2;

bool write(Session& s, int file, int operation) {
  return UppDat(s, file, operation, kRollBackAndReport);
}

bool storedText(Session& s, uint32_t id, std::string& text) {
  if (!readText(s, id)) return false;
  text = s.file(kMsgText)->text();
  return true;
}

std::string_view withoutTrailingBlanks(std::string_view t) {
  size_t n = t.find_last_not_of(' ');
  return n == std::string_view::npos ? std::string_view() : t.substr(0, n + 1);
}

// Fills the owner name cache from the owner person of the database; false when the database
// has no owner person (then each mail names its owner side through AddPers).
bool ownerName(PostContext& c) {
  if (!c.owner.ownerNameCache.empty()) return true;
  if (c.owner.personId() == 0) return false;
  StoreFile& person = *c.s.file(kPerson);
  person.clear();
  person.rec<Person>().PERSONID = c.owner.personId();
  if (person.get(Person::PersonKey) != kStoreOk) return false;
  c.owner.ownerNameCache = trimmed(person.rec<Person>().LASTNAME);
  return !c.owner.ownerNameCache.empty();
}

}  // namespace

bool DupString(Session& s, int mode, uint32_t id, uint32_t second, std::string_view current) {
  std::string first, other;
  if (!storedText(s, id, first)) return false;
  if (mode == 2) {
    if (!storedText(s, second, other)) return false;
    current = other;
  } else if (mode != 1) {
    return false;
  }
  std::string_view a = withoutTrailingBlanks(first), b = withoutTrailingBlanks(current);
  a = a.substr(0, std::min<size_t>(a.size(), kMaxTextLength));
  b = b.substr(0, std::min<size_t>(b.size(), kMaxTextLength));
  const size_t n = std::min(a.size(), b.size());
  const size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  return a.substr(0, n) == b.substr(0, n) && diff < kDupLengthSlack;
}

int PostMail(PostContext& c, PostRecord& rec, uint32_t& sender, uint32_t& receiver) {
  Session& s = c.s;
  NHR& nhr = rec.nhr;
  const Person& per = s.file(kPerson)->rec<Person>();
  const std::string& cache = c.owner.ownerNameCache;

  if (trimmed(nhr.R_NAME).empty()) setField(nhr.R_NAME, kNameUnknown);
  uint32_t toId = 0, fromId = 0;
  std::string toLast, fromLast;
  // The owner's side of a mail is always the owner person, named by its own last name. The
  // names a mail gives its owner vary from mail to mail; taking the first mail's as the owner's
  // would file that mail under another person than the rest, and the duplicate test would
  // then miss copies of it.
  const bool ownerKnown = ownerName(c);
  if (nhr.MAILTYPE == kInbox && ownerKnown) {
    toId = c.owner.personId();
    toLast = cache;
  } else {
    if (AddPers(s, trimmed(nhr.R_CISADRESS), trimmed(nhr.R_NAME)) != 0) return kPostFailed;
    toId = per.PERSONID;
    toLast = trimmed(per.LASTNAME);
  }

  if (trimmed(nhr.S_NAME).empty()) setField(nhr.S_NAME, kNameUnknown);
  if (nhr.MAILTYPE == kOutbox && ownerKnown) {
    fromId = c.owner.personId();
    fromLast = cache;
  } else {
    if (AddPers(s, trimmed(nhr.S_CISADRESS), trimmed(nhr.S_NAME)) != 0) return kPostFailed;
    fromId = per.PERSONID;
    fromLast = trimmed(per.LASTNAME);
  }

  uint32_t pairId = 0;
  std::string pairAlpha;
  if (nhr.MAILTYPE == kOutbox) {
    pairId = toId;
    pairAlpha = toLast;
  } else if (nhr.MAILTYPE == kInbox) {
    pairId = fromId;
    pairAlpha = fromLast;
  }

  // Sources disagree about seconds; to the minute, the same mail from two sources compares.
  int32_t r = nhr.TIME % kHundredthsPerMinute;
  if (r < 0) r += kHundredthsPerMinute;
  if (r != 0) nhr.TIME = nhr.TIME - r + 1;

  const std::string heading = trimmed(nhr.HEADING);
  const std::string subject = heading.substr(0, std::min(heading.size(), kSubjectWidth));
  StoreFile& mail = *s.file(kMail);
  mail.clear();
  mail.rec<Mail>().DATE = nhr.DATE;
  mail.rec<Mail>().TIME = nhr.TIME;
  // The identifier runs downwards in the key: the largest one comes first.
  mail.rec<Mail>().MAILID = UINT32_MAX;
  mail.setFromBuffer(Mail::DateKey);
  const std::string subjectUpper = upper1252(std::string(trimRight(subject)));
  while (mail.next() == kStoreOk) {
    const Mail m = mail.rec<Mail>();
    if (m.DATE != nhr.DATE || m.TIME != nhr.TIME) break;
    if (upper1252(trimmed(m.SUBJECT)) == subjectUpper && m.FROMID == fromId && m.TOID == toId &&
        DupString(s, 1, m.MAILID, 0, rec.text))
      return kPostSkipped;
  }

  mail.clear();
  Mail& m = mail.rec<Mail>();
  m.MAILID = nhr.REFNUMBER;
  setField(m.SUBJECT, subject);
  m.PAIRID = pairId;
  setField(m.PAIRALPHA, pairAlpha);
  m.FROMID = fromId;
  setField(m.FROMALPHA, nameAlpha(fromLast));
  m.TOID = toId;
  setField(m.TOALPHA, nameAlpha(toLast));
  m.DATE = nhr.DATE;
  m.TIME = nhr.TIME;
  std::memcpy(m.RECIPTYPE, nhr.RECIPTYPE, sizeof m.RECIPTYPE);
  m.CCR = 0;
  m.DUMMY = 0;
  if (!write(s, kMail, kUppAdd)) return kPostFailed;

  StoreFile& txt = *s.file(kMsgText);
  txt.clear();
  txt.rec<MsgText>().MSGNUMBER = nhr.REFNUMBER;
  txt.rec<MsgText>().DATE = c.runDate;
  txt.rec<MsgText>().TIME = c.runTime;
  txt.text() = rec.text;
  if (!write(s, kMsgText, kUppAdd)) return kPostFailed;

  if (c.mailTopic != 0) {
    StoreFile& sin = *s.file(kSIndex);
    sin.clear();
    sin.rec<SIndex>().ID = c.mailTopic;
    sin.rec<SIndex>().MSGNUMBER = nhr.REFNUMBER;
    if (sin.get(SIndex::IdKey) != kStoreOk) {
      sin.clear();
      sin.rec<SIndex>().ID = c.mailTopic;
      sin.rec<SIndex>().MSGNUMBER = nhr.REFNUMBER;
      if (!write(s, kSIndex, kUppAdd)) return kPostFailed;
    }
  }
  sender = fromId;
  receiver = toId;
  return kPosted;
}

// ---- Further receivers.

bool ReceiverPass::start() {
  StoreFile& cct = *s_.file(kCCT);
  cct.flush();
  if (buildKeysDroppingDuplicates(cct) != kStoreOk) {
    s_.message(cct.errorText(), cct.path());
    return false;
  }
  cct.set(CCT::IDKEY);
  done_ = false;
  currentMail_ = 0;
  currentExists_ = false;
  return true;
}

bool ReceiverPass::step(uint32_t slice, int& written) {
  StoreFile& cct = *s_.file(kCCT);
  StoreFile& mail = *s_.file(kMail);
  StoreFile& ccr = *s_.file(kCCR);
  for (uint32_t i = 0; i < slice; ++i) {
    if (cct.next() != kStoreOk) {
      done_ = true;
      return true;
    }
    const CCT r = cct.rec<CCT>();
    if (r.MAILID != currentMail_ || currentMail_ == 0) {
      currentMail_ = r.MAILID;
      mail.clear();
      mail.rec<Mail>().MAILID = r.MAILID;
      // A mail that was a duplicate or failed has no header: its receivers go with it.
      currentExists_ = mail.get(Mail::IdKey) == kStoreOk;
      if (currentExists_) {
        mail.rec<Mail>().CCR = 1;
        if (!write(s_, kMail, kUppUpdate)) return false;
        ++written;
      }
    }
    if (!currentExists_) continue;
    if (owner_.test(trimmed(r.R_CISADRESS)) == 0) continue;
    ccr.clear();
    CCR& c = ccr.rec<CCR>();
    c.MAILID = r.MAILID;
    std::memcpy(c.R_NAME, r.R_NAME, sizeof c.R_NAME);
    std::memcpy(c.R_CISADRESS, r.R_CISADRESS, sizeof c.R_CISADRESS);
    std::memcpy(c.RECIPTYPE, r.RECIPTYPE, sizeof c.RECIPTYPE);
    if (!write(s_, kCCR, kUppAppend)) return false;
    ++written;
  }
  return true;
}

bool ReceiverPass::finish() {
  StoreFile& ccr = *s_.file(kCCR);
  if (buildKeysDroppingDuplicates(ccr) != kStoreOk) {
    s_.message(ccr.errorText(), ccr.path());
    return false;
  }
  return true;
}

}  // namespace qv
