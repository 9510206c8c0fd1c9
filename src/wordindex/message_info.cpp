// Date, sender and subject of a message of any database type.
#include "wordindex/message_info.h"

#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

// Builds a display name from the first and last names joined by a space, or from the address when
// both are blank; `fallback` is kept when `id` is 0, the record is missing or all three are blank
// (first "Ann", last "" gives "Ann").
std::string personName(Session& s, uint32_t id, const std::string& fallback) {
  OP_CLOSE(s, kOpOpenShared, {kPerson});
  StoreFile& p = *s.file(kPerson);
  p.clear();
  p.rec<Person>().PERSONID = id;
  std::string name = fallback;
  if (id && p.get(Person::PersonKey) == kStoreOk) {
    const Person& r = p.rec<Person>();
    std::string full = trimmed(r.FIRSTNAME);
    std::string last = trimmed(r.LASTNAME);
    if (!last.empty()) full += (full.empty() ? "" : " ") + last;
    if (full.empty()) full = trimmed(r.ADDRESS);
    if (!full.empty()) name = full;
  }
  OP_CLOSE(s, kOpClose, {kPerson});
  return name;
}

}  // namespace

bool messageInfo(Session& s, uint32_t number, MessageInfo& out) {
  out = MessageInfo{number};
  if (s.dbType == kDbMail) {
    OP_CLOSE(s, kOpOpenShared, {kMail});
    StoreFile& m = *s.file(kMail);
    m.clear();
    m.rec<Mail>().MAILID = number;
    // The record is copied out while the file is open, and its fields are read only after the
    // close.
    bool ok = m.get(Mail::IdKey) == kStoreOk;
    Mail r{};
    if (ok) r = m.rec<Mail>();
    OP_CLOSE(s, kOpClose, {kMail});
    if (!ok) return false;
    out.date = r.DATE;
    out.time = r.TIME;
    out.subject = trimmed(r.SUBJECT);
    out.sender = personName(s, r.FROMID, trimmed(r.FROMALPHA));
    return true;
  }
  // Forum and newsgroup messages take their subject from the heading of their thread, and their
  // time stays 0.
  OP_CLOSE(s, kOpOpenShared, {kMsgNmbr, kThreads});
  StoreFile& m = *s.file(kMsgNmbr);
  m.clear();
  m.rec<MsgNmbr>().MSGNUMBER = number;
  bool ok = m.get(MsgNmbr::IdKey) == kStoreOk;
  MsgNmbr r{};
  if (ok) {
    r = m.rec<MsgNmbr>();
    StoreFile& th = *s.file(kThreads);
    th.clear();
    th.rec<Threads>().THREADNUMBER = r.THREADNUMBER;
    // A missing thread leaves the subject empty, but the message still counts as found.
    if (th.get(Threads::ThreadKey) == kStoreOk) out.subject = trimmed(th.rec<Threads>().HEADING);
  }
  OP_CLOSE(s, kOpClose, {kMsgNmbr, kThreads});
  if (!ok) return false;
  out.date = r.DATE;
  out.sender = personName(s, r.FROMID, trimmed(r.FROMALPHA));
  return true;
}

std::vector<MessageInfo> messageInfos(Session& s, const std::vector<uint32_t>& numbers) {
  // Held open here, each lookup's own open and close only counts uses.
  const bool mail = s.dbType == kDbMail;
  if (mail)
    OP_CLOSE(s, kOpOpenShared, {kMail, kPerson});
  else
    OP_CLOSE(s, kOpOpenShared, {kMsgNmbr, kThreads, kPerson});
  std::vector<MessageInfo> out;
  out.reserve(numbers.size());
  for (uint32_t m : numbers) {
    MessageInfo info;
    // The result is ignored on purpose: a message that is gone still adds an entry holding only
    // its number, so the output stays aligned with `numbers`.
    messageInfo(s, m, info);
    out.push_back(std::move(info));
  }
  if (mail)
    OP_CLOSE(s, kOpClose, {kMail, kPerson});
  else
    OP_CLOSE(s, kOpClose, {kMsgNmbr, kThreads, kPerson});
  return out;
}

}  // namespace qv
