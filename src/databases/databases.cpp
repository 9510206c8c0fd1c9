// The database list: current database, lookup, selection, adding databases, removal.
#include "databases/databases.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "databases/persons.h"
#include "storage/catalogue.h"
#include "storage/config.h"
#include "storage/control.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {

// Any type other than mail or forum, kDbNone included, gets the newsgroup list. The mail list has
// kMail and kCCR where the others have the message number, section and thread files, and only the
// newsgroup list has kMsgString.
const std::vector<int>& DatabaseFileNumbers(uint8_t type) {
  static const std::vector<int> mailFiles = {kMail,  kCCR, kMsgText, kPerson,
                                             kPLINK, kREF, kCodes,   kSIndex};
  static const std::vector<int> forumFiles = {kMsgNmbr, kMsgText, kPerson, kSections, kThreads,
                                              kPLINK,   kREF,     kCodes,  kSIndex};
  static const std::vector<int> newsFiles = {kMsgNmbr, kMsgText,   kPerson, kSections, kThreads,
                                             kPLINK,   kMsgString, kREF,    kCodes,    kSIndex};
  return type == kDbMail ? mailFiles : type == kDbForum ? forumFiles : newsFiles;
}

namespace {

// The general setting under which UpDateBox stores the identifier of the added or updated mail
// database, when its caller asks for it.
constexpr int kDefaultMailDatabaseSetting = 19;

// Directory number 12 gives "F12". The same text names the directory on disk, the session's
// current directory and the directory column of the selection list.
std::string dirName(uint32_t n) {
  return "F" + std::to_string(n);
}

// Opens the listed files for the length of one operation.
class Opened {
 public:
  // Opens each listed file shared on construction. The destructor closes them again on every
  // return path, so a method can leave early after a failed lookup without leaving the file open.
  Opened(Session& s, std::initializer_list<int> files) : s_(s), files_(files) {
    for (int f : files_) OP_CLOSE(s_, kOpOpenShared, {f});
  }
  ~Opened() {
    for (int f : files_) OP_CLOSE(s_, kOpClose, {f});
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

 private:
  Session& s_;
  std::vector<int> files_;
};

// Copies one list entry into the session's current database fields, the ones ClearCurrentDatabase
// resets. The status comes from the entry's DUMMY field, and the directory name is built from its
// number.
void applyEntry(Session& s, const Forums& r) {
  s.dbId = r.ID;
  s.dbType = r.TYPE;
  s.dbDirName = dirName(r.DIRNUMBER);
  s.dbDescription = trimmed(r.DESCRIPTION);
  s.dbStatus = r.DUMMY;
  s.dbPersonId = r.PERSONID;
  s.dbTargetNg = r.TARGETNG;
  s.dbIndexNeedsUpdate = r.WORDLISTINDEXNEEDSUPDATE;
  s.dbIndexType = r.INDEXTYPE;
}

// True when nothing but spaces is left after trimRight, so an empty view also counts as blank.
bool blank(std::string_view v) {
  return trimRight(v).find_first_not_of(' ') == std::string::npos;
}

}  // namespace

// Creates every file a database of `type` has, empty, in the current database directory (and
// its word index directory), so that the database is whole from the start: the structure test
// recognises a database by its files.
void createDatabaseFiles(Session& s, uint8_t type) {
  // Each file is opened shared and closed at once, relying on the open to leave an empty file
  // behind. The session's current directory name decides where the files land, so callers set
  // dbDirName first.
  for (int f : DatabaseFileNumbers(type)) {
    OP_CLOSE(s, kOpOpenShared, {f});
    OP_CLOSE(s, kOpClose, {f});
  }
  // The word list, master index and purge file are the word index's own files, of its own
  // layout: it creates them when the database is first indexed.
  OP_CLOSE(s, kOpOpenShared, {kWD});
  OP_CLOSE(s, kOpClose, {kWD});
}

const char* dbTypeName(uint8_t type) {
  switch (type) {
    case kDbForum:
      return "Forum";
    case kDbMail:
      return "Mail";
    case kDbNewsgroup:
      return "Newsgroup";
    default:
      return "";
  }
}

// Puts back the zero or empty value of every field applyEntry sets, with the type set to kDbNone.
void ClearCurrentDatabase(Session& s) {
  s.dbId = 0;
  s.dbType = kDbNone;
  s.dbDirName.clear();
  s.dbDescription.clear();
  s.dbStatus = 0;
  s.dbPersonId = 0;
  s.dbTargetNg = 0;
  s.dbIndexNeedsUpdate = 0;
  s.dbIndexType = 0;
}

// Clearing first means every false return leaves no database current. Identifier 0 is refused
// without reading the list; otherwise the entry is fetched by ForumKey after the buffer is cleared
// and the ID set.
bool SelectDatabase(Session& s, uint32_t id) {
  ClearCurrentDatabase(s);
  if (id == 0) return false;
  Opened open(s, {kForums});
  StoreFile& forums = *s.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = id;
  if (forums.get(Forums::ForumKey) != kStoreOk) return false;
  applyEntry(s, forums.rec<Forums>());
  return true;
}

// The next directory number is read before the search, so the caller gets it even when nothing is
// found. The typed text is cut to 100 characters and then trimmed at the right.
ForumLookup ForumLup(Session& s, std::string_view typedIn) {
  ForumLookup out;
  Opened open(s, {kForums});
  StoreFile& forums = *s.file(kForums);
  out.nextDirNumber = nextDirectoryNumber(forums);
  std::string typed(trimRight(typedIn.substr(0, 100)));
  forums.clear();
  setField(forums.rec<Forums>().DESCRIPTION, typed);
  // Positions the AlphaKey on the description in the buffer, so next() yields the first entry at
  // or after the typed text.
  forums.setFromBuffer(Forums::AlphaKey);
  // No entry at or after the text: found and needsSelection both stay false and the buffer is left
  // cleared.
  if (forums.next() != kStoreOk) {
    forums.clear();
    return out;
  }
  const Forums& r = forums.rec<Forums>();
  std::string description = trimmed(r.DESCRIPTION);
  // Uppercase prefix test. Typed "ali" finds "Alice Mail" ("ALI" equals "ALI"), while an entry
  // "Beta" after typed "alz" sets needsSelection instead.
  if (upper1252(std::string_view(description).substr(0, typed.size())) != upper1252(typed)) {
    out.needsSelection = true;
    return out;
  }
  out.found = true;
  out.id = r.ID;
  out.type = r.TYPE;
  out.description = description;
  out.position = forums.position();
  return out;
}

// ---- selection dialog

DatabaseSelection::DatabaseSelection(Session& s, int kind, uint8_t type)
    : s_(s), kind_(kind), type_(type) {
  // kind 1 with the newsgroup type, like any other kind, falls to the last branch.
  if (kind == 1 && type == kDbForum) {
    title_ = " Forum Database Selection ";
    header_ = "List of Forum databases";
  } else if (kind == 1 && type == kDbMail) {
    title_ = " Mail Database Selection ";
    header_ = "List of mail databases";
  } else {
    // Counts rows with the same kind and type filter rows() applies, so it is only a total when
    // kind is not 1. The count needs kind_ and type_, which the initialiser list has already set.
    title_ = " Database Selection [" + std::to_string(rows(kByName).size()) + "]";
    insertVisible_ = false;
  }
}

std::vector<SelectionRow> DatabaseSelection::rows(Tab tab) {
  std::vector<SelectionRow> out;
  Opened open(s_, {kForums});
  StoreFile& forums = *s_.file(kForums);
  // Each call reads the whole list again in the tab's key order, so a change made through popup
  // shows on the next call.
  forums.set(tab == kByDirectory ? Forums::DirKey : Forums::AlphaKey);
  while (forums.next() == kStoreOk) {
    const Forums& r = forums.rec<Forums>();
    if (kind_ == 1 && r.TYPE != type_) continue;
    // Newsgroup entries flagged NODIR are never listed, under any kind.
    if (r.NODIR == 1 && r.TYPE == kDbNewsgroup) continue;
    SelectionRow row;
    row.description = trimmed(r.DESCRIPTION);
    row.typeName = dbTypeName(r.TYPE);
    row.directory = dirName(r.DIRNUMBER);
    row.messages = r.MSGCOUNT;
    // A COUNTFLAG of 0 means counted and a NOIMPORT of 0 means import is allowed.
    row.counted = r.COUNTFLAG == 0 ? "Yes" : "No";
    row.importAllowed = r.NOIMPORT == 0 ? "Yes" : "No";
    row.id = r.ID;
    row.type = r.TYPE;
    row.noImport = r.NOIMPORT != 0;
    row.dirNumber = r.DIRNUMBER;
    row.position = forums.position();
    out.push_back(std::move(row));
  }
  return out;
}

int DatabaseSelection::locate(Tab tab, std::string_view typedIn) {
  std::vector<SelectionRow> list = rows(tab);
  std::string typed(trimRight(typedIn));
  if (tab == kByDirectory) {
    // Only one leading "F" or "f" is dropped, so "ff3" is refused.
    if (!typed.empty() && (typed[0] == 'F' || typed[0] == 'f')) typed.erase(0, 1);
    // Any character other than a digit gives -1, for example "F1a"; so does an empty text.
    if (typed.empty() || typed.find_first_not_of("0123456789") != std::string::npos) return -1;
    // At most the first ten digits are used, so std::stoull cannot overflow; "F12345678901"
    // searches for 1234567890.
    uint64_t n = std::stoull(typed.substr(0, 10));
    // The result is the first row whose number is at or above the one typed, which relies on the
    // rows coming in DirKey order.
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].dirNumber >= n) return static_cast<int>(i);
    return -1;
  }
  std::string key = upper1252(typed);
  for (size_t i = 0; i < list.size(); ++i) {
    std::string d = upper1252(list[i].description);
    // The description is padded with spaces to the key's length. With key "AB", "A" becomes "A "
    // and compares below it, so "A" is passed over; "AC" is located.
    d.resize(std::max(d.size(), key.size()), ' ');
    if (d.compare(0, key.size(), key) >= 0) return static_cast<int>(i);
  }
  return -1;
}

bool DatabaseSelection::popup(const SelectionRow& row, int item) {
  // Items other than 1 and 2 change nothing and return false.
  if (item != 1 && item != 2) return false;
  return SetImportAllowed(s_, row.id, item == 1);
}

DatabaseSelection::Choice DatabaseSelection::choose(const SelectionRow& row) {
  return {true, row.id, row.type};
}

bool SetImportAllowed(Session& s, uint32_t id, bool allowed) {
  Opened open(s, {kForums});
  StoreFile& forums = *s.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = id;
  // The record is found by ForumKey on the ID placed in the cleared buffer. Only NOIMPORT changes
  // before the update is written.
  if (!HoldRec(s, kForums, Forums::ForumKey, true, {})) return false;
  forums.rec<Forums>().NOIMPORT = allowed ? 0 : 1;
  return UppDat(s, kForums, kUppUpdate, kReport);
}

// ---- adding databases

AddForumDatabase::AddForumDatabase(Session& s) : s_(s) {
  // Read once. Afterwards only save() raises nextDir_, after a successful add.
  Opened open(s_, {kForums});
  nextDir_ = nextDirectoryNumber(*s_.file(kForums));
}

bool AddForumDatabase::save(std::string_view nameIn, uint8_t type) {
  // The name is cut to 100 characters before the right trim, as in ForumLup. A blank name only
  // beeps.
  std::string name(trimRight(nameIn.substr(0, 100)));
  if (blank(name)) {
    s_.runtime().beep();
    return false;
  }
  Opened open(s_, {kForums});
  StoreFile& forums = *s_.file(kForums);
  forums.clear();
  setField(forums.rec<Forums>().DESCRIPTION, name);
  // Checked before an identifier is drawn, so that a refused name uses none up.
  if (forums.duplicate(Forums::AlphaKey)) {
    s_.message("Record add error!\r\nA record with identical key already exists!",
               s_.file(kForums)->path());
    return false;
  }
  // NextNr returning 0 is taken as failure, and nothing has been written at that point.
  uint32_t id = NextNr(s_);
  if (id == 0) return false;
  // Cleared again so the new entry starts from an empty buffer rather than what the duplicate test
  // left in it.
  forums.clear();
  Forums& r = forums.rec<Forums>();
  r.ID = id;
  setField(r.DESCRIPTION, name);
  r.DIRNUMBER = nextDir_;
  r.CREATED = s_.today();
  r.TYPE = type;
  r.WORDLISTINDEXNEEDSUPDATE = 1;
  r.INDEXTYPE = 1;
  // A failed add returns before any directory is made.
  if (!UppDat(s_, kForums, kUppAdd, kReport)) return false;
  std::string dir = s_.dbTopDir + "/" + dirName(nextDir_);
  ExistPath(s_, 3, 0, true, {}, dir);
  // Set before UpdREF and createDatabaseFiles, because both work in the session's current
  // directory. UpdREF also reads the Forums buffer, which still holds the new entry.
  s_.dbDirName = dirName(nextDir_);
  UpdREF(s_, kReport);
  createDatabaseFiles(s_, type);
  lastId_ = id;
  ++nextDir_;
  return true;
}

bool UpdREF(Session& s, int errorMode) {
  StoreFile& forums = *s.file(kForums);
  Forums entry;
  // The entry is copied out before the REF file is opened, and the wanted record is built in a
  // cleared REF buffer. Fields a type does not use stay as clear() left them; for a non-mail
  // database these are the owner and the addresses.
  std::memcpy(&entry, forums.buffer(), sizeof entry);
  OP_CLOSE(s, kOpOpenShared, {kREF});
  StoreFile& ref = *s.file(kREF);
  ref.clear();
  REF& want = ref.rec<REF>();
  want.TYPE = entry.TYPE;
  std::memcpy(want.DESCRIPTION, entry.DESCRIPTION, sizeof want.DESCRIPTION);
  want.TARGETNG = entry.TARGETNG;
  if (entry.TYPE == kDbMail) {
    want.PERSONID = static_cast<int32_t>(entry.PERSONID);
    std::memcpy(want.MAILADDRESS, entry.MAILADDRESS, sizeof want.MAILADDRESS);
    // The alternatives up to the first blank one.
    for (size_t i = 0; i < 10; ++i) {
      if (blank(std::string_view(entry.ALTADDRESS[i], 60))) break;
      std::memcpy(want.ALTADDRESS[i], entry.ALTADDRESS[i], 60);
    }
  }
  // The wanted record is kept aside because reading the file's first record overwrites the buffer.
  std::vector<uint8_t> wanted(ref.buffer(), ref.buffer() + sizeof(REF));
  bool ok = true;
  ref.set(-1);
  // Only the first record is compared: when it differs it is overwritten, and when there is none
  // the wanted record is added. An equal record is not written again.
  if (ref.next() == kStoreOk) {
    if (std::memcmp(ref.buffer(), wanted.data(), wanted.size()) != 0) {
      std::memcpy(ref.buffer(), wanted.data(), wanted.size());
      ok = UppDat(s, kREF, kUppUpdate, errorMode);
    }
  } else {
    std::memcpy(ref.buffer(), wanted.data(), wanted.size());
    ok = UppDat(s, kREF, kUppAdd, errorMode);
  }
  OP_CLOSE(s, kOpClose, {kREF});
  return ok;
}

MailSetupResult UpDateBox(Session& s, int request, uint32_t& dirNumber, MailSetupFields& f,
                          uint32_t* dbIdOut, std::string* nameOut) {
  if (blank(f.name) || blank(f.address)) {
    s.runtime().beep();
    return MailSetupResult::kBlankField;
  }
  // The control and list files stay open for the whole call, whichever request runs.
  Opened control(s, {kControl, kForums});
  StoreFile& forums = *s.file(kForums);
  // Restored on every failure, so a failed add or update leaves the session's directory as it was.
  const std::string previousDir = s.dbDirName;
  uint32_t id = 0;
  std::string name;

  if (request == 1) {
    const std::string dir = s.dbTopDir + "/" + dirName(dirNumber);
    std::error_code ec;
    // Recorded before ExistPath, so that after a failure only a directory this call made is
    // removed.
    const bool dirExisted = fs::exists(dir, ec);
    ExistPath(s, 3, 0, true, {}, dir);
    // Set before NextNr and before the person and description files are opened, so those files
    // open in the new directory.
    s.dbDirName = dirName(dirNumber);
    // The identifier is drawn before the transaction: the counter's file is not part of it.
    uint32_t newId = NextNr(s);
    OP_CLOSE(s, kOpOpenShared, {kPerson, kREF});
    std::array<StoreFile*, 3> files{&forums, s.file(kREF), s.file(kPerson)};
    // One transaction covers the list, description and person files. The identifier counter stays
    // outside it, so a rollback does not give the drawn number back.
    bool ok = newId != 0 && s.store().begin(files) == kStoreOk;
    // AddPers counts as successful only when it returns 0. The new person's PERSONID is then read
    // from the person buffer as the database owner.
    if (ok) ok = AddPers(s, f.address, f.name) == 0;
    if (ok) {
      uint32_t owner = s.file(kPerson)->rec<Person>().PERSONID;
      forums.clear();
      Forums& r = forums.rec<Forums>();
      r.ID = newId;
      setField(r.DESCRIPTION, f.name);
      setField(r.MAILADDRESS, f.address);
      for (size_t i = 0; i < 10; ++i) setField(r.ALTADDRESS[i], f.alternatives[i]);
      r.DIRNUMBER = dirNumber;
      r.CREATED = s.today();
      r.TYPE = kDbMail;
      r.PERSONID = owner;
      r.WORDLISTINDEXNEEDSUPDATE = 1;
      r.INDEXTYPE = 1;
      ok = UppDat(s, kForums, kUppAdd, kRollBackAndReport) && UpdREF(s, kRollBackAndReport);
    }
    if (ok) ok = s.store().commit() == kStoreOk;
    // Rolls back only while a transaction is still open: after a failed step or a failed commit,
    // but not when begin itself failed.
    if (!ok && s.store().inTransaction()) s.store().rollback();
    OP_CLOSE(s, kOpClose, {kPerson, kREF});
    if (!ok) {
      // The directory this attempt made goes with it: left behind, it would be taken for a
      // database by the rebuild.
      if (!dirExisted) {
        // The files are force-closed before remove_all, so they are no longer held open while
        // their directory is deleted.
        OP_CLOSE(s, kOpForceClose, {kPerson, kREF});
        fs::remove_all(dir, ec);
      }
      s.dbDirName = previousDir;
      return MailSetupResult::kFailed;
    }
    id = newId;
    name = trimmed(forums.rec<Forums>().DESCRIPTION);
    // The empty database files are made only after the commit succeeds, and dirNumber is raised
    // only then.
    createDatabaseFiles(s, kDbMail);
    ++dirNumber;
  } else {
    // Every request other than 1 edits the current database. Only the alternative addresses are
    // taken from the fields; the name and default address there are ignored.
    forums.clear();
    forums.rec<Forums>().ID = s.dbId;
    if (!HoldRec(s, kForums, Forums::ForumKey, true, {})) return MailSetupResult::kFailed;
    Forums& r = forums.rec<Forums>();
    for (size_t i = 0; i < 10; ++i) setField(r.ALTADDRESS[i], f.alternatives[i]);
    // Taken from the held entry, so the description file is written in that database's directory.
    s.dbDirName = dirName(r.DIRNUMBER);
    OP_CLOSE(s, kOpOpenShared, {kREF});
    std::array<StoreFile*, 2> files{&forums, s.file(kREF)};
    bool ok = s.store().begin(files) == kStoreOk;
    if (ok)
      ok = UppDat(s, kForums, kUppUpdate, kRollBackAndReport) && UpdREF(s, kRollBackAndReport);
    if (ok) ok = s.store().commit() == kStoreOk;
    if (!ok && s.store().inTransaction()) s.store().rollback();
    // The hold is released on success and on failure.
    forums.release();
    OP_CLOSE(s, kOpClose, {kREF});
    if (!ok) {
      s.dbDirName = previousDir;
      return MailSetupResult::kFailed;
    }
    id = r.ID;
    name = trimmed(r.DESCRIPTION);
  }
  // The setting is stored, and nameOut written, only when dbIdOut is given.
  if (dbIdOut) {
    *dbIdOut = id;
    if (nameOut) *nameOut = name;
    SettingValue v;
    v.number = static_cast<int32_t>(id);
    Konfig(s, kKonfigSet, kDefaultMailDatabaseSetting, v);
    Konfig(s, kKonfigSave);
  }
  return MailSetupResult::kSaved;
}

bool RemoveDatabase(Session& s, uint32_t id, std::string& error) {
  // Selecting first makes the database current, so removeDatabaseDirectory acts on its directory.
  // The list entry is deleted only after the files are gone.
  if (!SelectDatabase(s, id)) {
    error = "The database list has no database " + std::to_string(id);
    return false;
  }
  if (!removeDatabaseDirectory(s)) {
    error = "Files of the database stayed in place; its list entry is kept";
    return false;
  }
  Opened open(s, {kForums});
  StoreFile& forums = *s.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = id;
  // The entry is fetched by identifier again before it is deleted.
  if (forums.get(Forums::ForumKey) != kStoreOk || !UppDat(s, kForums, kUppDelete, kReport)) {
    error = "The list entry of database " + std::to_string(id) + " could not be removed";
    return false;
  }
  return true;
}

MailSetupFields currentMailSetup(Session& s) {
  MailSetupFields f;
  // Any current database other than a mail database gives empty fields, and so does an identifier
  // the list no longer holds.
  if (s.dbType != kDbMail) return f;
  OP_CLOSE(s, kOpOpenShared, {kForums});
  StoreFile& forums = *s.file(kForums);
  forums.rec<Forums>().ID = s.dbId;
  if (forums.get(Forums::ForumKey) == kStoreOk) {
    const Forums& r = forums.rec<Forums>();
    f.name = trimmed(r.DESCRIPTION);
    f.address = trimmed(r.MAILADDRESS);
    for (size_t i = 0; i < f.alternatives.size(); ++i) f.alternatives[i] = trimmed(r.ALTADDRESS[i]);
  }
  OP_CLOSE(s, kOpClose, {kForums});
  return f;
}

bool useChosenDatabase(Session& s, const DatabaseSelection::Choice& choice) {
  if (!choice.made || !SelectDatabase(s, choice.id)) return false;
  // The identifier stored is the one SelectDatabase made current, and it is saved only after a
  // successful selection.
  SettingValue v{static_cast<int32_t>(s.dbId), ""};
  Konfig(s, kKonfigSet, kSetDefaultDatabase, v);
  Konfig(s, kKonfigSave);
  return true;
}

}  // namespace qv
