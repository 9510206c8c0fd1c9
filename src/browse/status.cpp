// Setting status codes of messages, threads, sections, partners and databases.
#include "browse/status.h"

#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"

namespace qv {

namespace {

// Holds the record of `file` whose key `key` equals what `setId` writes into the cleared
// buffer, and saves it with status `code`. The file is opened and closed around the change.
template <class R, class SetId>
StatusResult setRecord(Session& s, int file, int key, SetId setId, uint8_t code) {
  OP_CLOSE(s, kOpOpenShared, {file});
  StoreFile& f = *s.file(file);
  f.clear();
  setId(f.rec<R>());
  StatusResult result = StatusResult::kFailed;
  const int found = f.get(key);
  if (found == kRecordNotFound || found == kNoRecord) {
    result = StatusResult::kNoRecord;
  } else if (found != kStoreOk) {
    s.message(f.errorText(), f.path());
  } else if (HoldRec(s, file, 0, false, f.position())) {
    // The hold read the record again: another user may have changed it since get().
    f.rec<R>().DUMMY = code;
    if (UppDat(s, file, kUppUpdate, kReport)) result = StatusResult::kSet;
  }
  OP_CLOSE(s, kOpClose, {file});
  return result;
}

// The thread and section of a forum or newsgroup message, or the partner of a mail; false
// when the database has no such message.
bool readMessage(Session& s, uint32_t number, uint32_t& thread, uint32_t& section) {
  const bool mail = s.dbType == kDbMail;
  const int file = mail ? kMail : kMsgNmbr;
  OP_CLOSE(s, kOpOpenShared, {file});
  StoreFile& f = *s.file(file);
  f.clear();
  int code;
  if (mail) {
    f.rec<Mail>().MAILID = number;
    code = f.get(Mail::IdKey);
    thread = f.rec<Mail>().PAIRID;
    section = 0;
  } else {
    f.rec<MsgNmbr>().MSGNUMBER = number;
    code = f.get(MsgNmbr::IdKey);
    thread = f.rec<MsgNmbr>().THREADNUMBER;
    section = f.rec<MsgNmbr>().SECSYSID;
  }
  OP_CLOSE(s, kOpClose, {file});
  return code == kStoreOk;
}

}  // namespace

int statusChoiceOfPopupItem(uint8_t dbType, int item) {
  // Items 1-6 are the message and thread (partner) choices, item 7 is the empty item, then
  // come the section (mailbox) and, but for mail, the database choices.
  const int items = dbType == kDbMail ? 10 : 13;
  if (item < 1 || item > items || item == 7) return 0;
  return item < 7 ? item : item - 1;
}

StatusResult setThreadStatus(Session& s, uint32_t threadNumber, uint8_t code) {
  if (threadNumber == 0 || s.dbId == 0) return StatusResult::kNoRecord;
  return setRecord<Threads>(
      s, kThreads, Threads::ThreadKey, [&](Threads& r) { r.THREADNUMBER = threadNumber; }, code);
}

StatusResult setSectionStatus(Session& s, uint32_t secSysId, uint8_t code) {
  if (secSysId == 0 || s.dbId == 0) return StatusResult::kNoRecord;
  return setRecord<Sections>(
      s, kSections, Sections::SysIdKey, [&](Sections& r) { r.SECSYSID = secSysId; }, code);
}

StatusResult setPersonStatus(Session& s, uint32_t personId, uint8_t code) {
  if (personId == 0 || s.dbId == 0) return StatusResult::kNoRecord;
  return setRecord<Person>(
      s, kPerson, Person::PersonKey, [&](Person& r) { r.PERSONID = personId; }, code);
}

StatusResult setDatabaseStatus(Session& s, uint8_t code) {
  if (s.dbId == 0) return StatusResult::kNoRecord;
  const uint32_t id = s.dbId;
  StatusResult r = setRecord<Forums>(
      s, kForums, Forums::ForumKey, [&](Forums& f) { f.ID = id; }, code);
  if (r == StatusResult::kSet) s.dbStatus = code;
  return r;
}

StatusResult SetStatus(Session& s, uint32_t number, int choice) {
  if (choice < 1 || choice > 12) return StatusResult::kNoChoice;
  if (s.dbId == 0) return StatusResult::kNoRecord;
  const bool mail = s.dbType == kDbMail;
  const auto level = static_cast<StatusLevel>((choice - 1) / 3);
  const auto code = static_cast<uint8_t>((choice - 1) % 3);
  uint32_t thread = 0, section = 0;
  if (!readMessage(s, number, thread, section)) return StatusResult::kNoRecord;
  // A mail database is its own mailbox.
  if (level == StatusLevel::kDatabase || (mail && level == kStatusMailbox))
    return setDatabaseStatus(s, code);
  switch (level) {
    case StatusLevel::kMessage:
      if (mail)
        return setRecord<Mail>(
            s, kMail, Mail::IdKey, [&](Mail& m) { m.MAILID = number; }, code);
      return setRecord<MsgNmbr>(
          s, kMsgNmbr, MsgNmbr::IdKey, [&](MsgNmbr& m) { m.MSGNUMBER = number; }, code);
    case StatusLevel::kThread:
      return mail ? setPersonStatus(s, thread, code) : setThreadStatus(s, thread, code);
    case StatusLevel::kSection:
      return setSectionStatus(s, section, code);
    case StatusLevel::kDatabase:
      break;
  }
  return StatusResult::kNoChoice;
}

StatusResult SetStatusByPopup(Session& s, uint32_t number) {
  const bool mail = s.dbType == kDbMail;
  const int item = s.runtime().popupMenu(mail ? kMailStatusPopup : kStatusPopup);
  return SetStatus(s, number, statusChoiceOfPopupItem(s.dbType, item));
}

}  // namespace qv
