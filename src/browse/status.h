// Status codes of messages and of the records above them: setting them from a choice 1-12 or
// the status popup, each record held while it is written.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

class Session;

// The status byte (the DUMMY field of messages, mails, threads, sections, persons and the
// database list).
enum StatusCode : uint8_t { kStatusNormal = 0, kStatusKeep = 1, kStatusDelete = 2 };

// The record a status choice sets. In a mail database the thread's place is the mail partner
// (the person MAI:PAIRID) and the section's place the mailbox, which is the database itself.
enum class StatusLevel : uint8_t { kMessage = 0, kThread = 1, kSection = 2, kDatabase = 3 };
inline constexpr StatusLevel kStatusPartner = StatusLevel::kThread;
inline constexpr StatusLevel kStatusMailbox = StatusLevel::kSection;

// The status popups, forum and newsgroup databases and mail databases. Both hold an empty item
// after the second separator; choosing it sets nothing.
inline constexpr std::string_view kStatusPopup =
    "Normal Message|Keep Message|Delete Message|-|Normal Thread|Keep Thread|Delete Thread|-||"
    "Normal Section|Keep Section|Delete Section|-|Normal Database|Keep Database|Delete Database";
inline constexpr std::string_view kMailStatusPopup =
    "Normal Message|Keep Message|Delete Message|-|Normal Partner|Keep Partner|Delete Partner|-||"
    "Normal MailBox|Keep MailBox|Delete MailBox";

// The choice 1-12 that sets `level` to `code`: 1-3 the message normal, keep, delete; 4-6 the
// thread (partner); 7-9 the section (mailbox); 10-12 the database.
constexpr int statusChoice(StatusLevel level, uint8_t code) {
  return static_cast<int>(level) * 3 + code + 1;
}
// The choice of item `item` (1-based, separators not counted, as Runtime::popupMenu answers)
// of the status popup for a database of `dbType`; 0 for no item and for the empty item.
int statusChoiceOfPopupItem(uint8_t dbType, int item);

enum class StatusResult : uint8_t {
  kSet,       // the record holds the new status
  kNoChoice,  // no choice was made, or the choice is not 1-12 (nothing read or written)
  kNoRecord,  // the message is not in the database, or has no thread, section or partner
  kFailed,    // the record could not be held or saved; it is unchanged (after the message)
};

// Sets the status of choice `choice` (1-12) for message `number` of the session's current
// database: its MsgNmbr record, thread, section or database list entry (forum and newsgroup
// databases), or its Mail record, partner's Person record or database list entry (mail, where
// `number` is MAI:MAILID and 7-9 and 10-12 both set the mailbox). The message must exist for
// every choice (kNoRecord otherwise); setDatabaseStatus() needs none. The record is held, its
// status byte written and saved; setting the database also sets Session::dbStatus. The files
// are opened and closed around the change, so the caller may or may not hold them open; their
// record buffers are overwritten.
StatusResult SetStatus(Session& s, uint32_t number, int choice);
// Offers the status popup of the current database's type and sets what is chosen.
StatusResult SetStatusByPopup(Session& s, uint32_t number);

// The single records, for lists that show them (thread, section and person lookups): hold the
// record with that identifier in the current database and set its status byte. kNoRecord when
// there is none.
StatusResult setThreadStatus(Session& s, uint32_t threadNumber, uint8_t code);
StatusResult setSectionStatus(Session& s, uint32_t secSysId, uint8_t code);
StatusResult setPersonStatus(Session& s, uint32_t personId, uint8_t code);
// The current database's list entry (FOR:DUMMY) and Session::dbStatus.
StatusResult setDatabaseStatus(Session& s, uint8_t code);

}  // namespace qv
