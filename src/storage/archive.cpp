// The archive root's system files, and direct opening of numbered files.
#include "storage/archive.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "storage/catalogue.h"
#include "storage/control.h"
#include "storage/dos_files.h"
#include "storage/records.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// The text table: numbered texts that messages and titles read.
const std::pair<uint32_t, const char*> kTextTable[] = {
    {1, "Quorvane found a database whose oldest message is dated before any calendar:"},
    {2, "is taken for a deleted database and removed from the database list."},
    {12, "Database Removed"},
    {27, "The settings could not be saved: another user is changing them. Try again later."},
    {28, "Settings Not Saved"},
    {29, "Choose at least one kind of message to import: mail, forum or newsgroup messages."},
    {30, "No Message Kind Chosen"},
    {31, "Mail is to be imported, but no mail database is chosen. Choose one first."},
    {32, "No Mail Database"},
    {33, "This format does not name its forum: choose the forum database to import into."},
    {34, "No Forum Database"},
    {40, "The forum database this import procedure imports into no longer exists. Choose another."},
    {41, "Forum Database Missing"},
};

}  // namespace

// Returns kStoreOk, the store's own code, or kStoreFailure or kInvalidName with `error` set. Each
// success adds one to useCount for `number`, whether this call opened the file or found it already
// open. A matching close must take that count back.
int openNumbered(Session& s, int number, bool create, std::string& error) {
  StoreFile* f = s.file(number);
  if (!f) {
    error = "No file has the number " + std::to_string(number);
    return kStoreFailure;
  }
  // Counted as one user of the file, like an open by the file access layer, so that a close
  // there does not close the file under this opener.
  if (f->isOpen()) {
    ++s.useCount[static_cast<size_t>(number)];
    return kStoreOk;
  }
  std::string path = filePath(s, number);
  if (path.empty()) {
    error = "File " + std::to_string(number) + " has no name";
    return kInvalidName;
  }
  ensureWordIndexDirectory(s, number);
  f->setPath(path);
  int code = f->open(s.readOnly ? Access::kReadOnly : Access::kReadWrite);
  // Only a missing file is created, and only when the caller asked for it and the session may
  // write. A read-only session gets kNoFile back.
  if (code == kNoFile && create && !s.readOnly) {
    code = f->create();
    if (code == kStoreOk) code = f->open();
  }
  // kBadKeys from the open leads to a key rebuild. When the rebuild fails the file is closed, so a
  // failed call leaves nothing open and no use counted.
  if (code == kBadKeys) {
    code = f->buildKeys();
    if (code != kStoreOk) f->close();
  }
  if (code != kStoreOk)
    error = path + ": " + f->errorText();
  else
    ++s.useCount[static_cast<size_t>(number)];
  return code;
}

// Makes the CFG directory, makes sure Control record 1 exists, then adds each text-table entry the
// Neo file lacks. Entries already present are left as they are, so running this again changes
// nothing that is already stored. It stops at the first failing step with `error` set.
int initArchive(Session& s, std::string& error) {
  if (!createPrivateDirectory((fs::path(s.archiveRoot) / "CFG").string(), true)) {
    error = "The directory " + s.archiveRoot + "/CFG cannot be created: " + std::strerror(errno);
    return kAccessDenied;
  }
  int code = openNumbered(s, kControl, true, error);
  if (code) return code;
  StoreFile& ctl = *s.file(kControl);
  // get looks the record up by the key held in the buffer, so the buffer is cleared and only ID is
  // set before the lookup.
  ctl.clear();
  ctl.rec<Control>().ID = 1;
  if (ctl.get(Control::IdKey) == kRecordNotFound) {
    // The new record starts from a cleared buffer in which only ID and NEXTNUMBER are set.
    ctl.clear();
    ctl.rec<Control>().ID = 1;
    ctl.rec<Control>().NEXTNUMBER = 250000;
    code = ctl.add();
    if (code) {
      error = ctl.errorText();
      return code;
    }
    // Only a record 1 added here goes through raiseNewCounter; one that already exists is left as
    // found.
    raiseNewCounter(s);
  }
  code = openNumbered(s, kNeo, true, error);
  if (code) return code;
  StoreFile& neo = *s.file(kNeo);
  for (const auto& [number, text] : kTextTable) {
    neo.clear();
    neo.rec<Neo>().ID = number;
    // An entry already in the file keeps its stored text.
    if (neo.get(Neo::IDKey) == kStoreOk) continue;
    neo.clear();
    neo.rec<Neo>().ID = number;
    setField(neo.rec<Neo>().NEOGROUP, text);
    code = neo.add();
    if (code) {
      error = neo.errorText();
      return code;
    }
  }
  return kStoreOk;
}

// id 0 clears the selection without touching any file. Any other id is looked up in the database
// list, and its fields are copied into the session. For example, DIRNUMBER 12 gives the directory
// name "F12".
int selectDatabase(Session& s, uint32_t id, std::string& error) {
  if (id == 0) {
    s.dbId = 0;
    s.dbType = kDbNone;
    s.dbDirName.clear();
    s.dbDescription.clear();
    return kStoreOk;
  }
  // create is false, so a missing database list is reported as an error instead of being made
  // empty.
  int code = openNumbered(s, kForums, false, error);
  if (code) return code;
  StoreFile& forums = *s.file(kForums);
  forums.clear();
  forums.rec<Forums>().ID = id;
  if (forums.get(Forums::ForumKey) != kStoreOk) {
    error = "The database list has no database " + std::to_string(id);
    return kRecordNotFound;
  }
  const Forums& r = forums.rec<Forums>();
  s.dbId = r.ID;
  s.dbType = r.TYPE;
  s.dbDirName = "F" + std::to_string(r.DIRNUMBER);
  s.dbDescription = trimmed(r.DESCRIPTION);
  return kStoreOk;
}

// Any failure gives an empty string, which callers treat as a missing entry. reportSaveFailure,
// for one, then falls back to its built-in text.
std::string textTableEntry(Session& s, uint32_t number) {
  std::string error;
  if (openNumbered(s, kNeo, false, error) != kStoreOk) return {};
  StoreFile& neo = *s.file(kNeo);
  neo.clear();
  neo.rec<Neo>().ID = number;
  if (neo.get(Neo::IDKey) != kStoreOk) return {};
  return trimmed(neo.rec<Neo>().NEOGROUP);
}

}  // namespace qv
