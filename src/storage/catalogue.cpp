// Paths of numbered files, directory numbers of new databases, removal of databases.
#include "storage/catalogue.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "storage/dos_files.h"
#include "storage/records.h"
#include "storage/storage_texts.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

namespace t = texts;

// The directory is trimmed on the right first. For example, "/data " with "CFG" gives "/data/CFG",
// "/" with "CFG" gives "/CFG", and an empty directory gives "/CFG".
std::string join(std::string_view dir, std::string_view name) {
  std::string d(trimRight(dir));
  // A root directory is never given a second separator.
  if (d.empty() || d.back() != '/') d += '/';
  return d + std::string(name);
}

// The number is zero-padded to three digits. For example, 8 gives IDX008.TPS, and 123 with `flat`
// gives IDX123.DAT.
std::string fileName(int number, bool flat) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "IDX%03d.%s", number, flat ? "DAT" : "TPS");
  return buf;
}

// True while any window is registered in one of the three groups. The const_cast lets a const
// Session reach runtime().
bool windowsOpen(const Session& s) {
  const Runtime& r = const_cast<Session&>(s).runtime();
  for (const char* group : {"FindGroup", "NotToolsGroup", "ImportGroup"})
    if (!r.windowsInGroup(group).empty()) return true;
  return false;
}

}  // namespace

// An unknown number gives an empty path, which openNumbered reports as kInvalidName. System and
// temporary files always take the TPS name. Only word-index and database files of the flat kind
// take DAT.
std::string filePath(const Session& s, int number) {
  const FileDef* def = fileDef(number);
  if (!def) return {};
  const bool flat = def->kind == FileKind::kFlat;
  switch (def->place) {
    case Place::kSystem:
      return join(join(s.archiveRoot, "CFG"), fileName(number, false));
    case Place::kTemporary:
      return join(s.tempDir, fileName(number, false));
    case Place::kOutside:
      return std::string(trimRight(s.outsideFileName));
    case Place::kWordIndex:
      return join(join(s.wordIndexTopDir, trimRight(s.dbDirName)), fileName(number, flat));
    case Place::kDatabase:
      return join(join(s.dbTopDir, trimRight(s.dbDirName)), fileName(number, flat));
  }
  return {};
}

// Acts only for the three word-index files, only when the word index top directory differs from
// the database top directory (compared trimmed and upper-cased in code page 1252), and only in a
// writable session.
void ensureWordIndexDirectory(const Session& s, int number) {
  if (number != kWordList && number != kMasIdx && number != kPUR) return;
  if (upper1252(trimRight(s.wordIndexTopDir)) == upper1252(trimRight(s.dbTopDir))) return;
  if (s.readOnly) return;
  createPrivateDirectory(join(s.wordIndexTopDir, trimRight(s.dbDirName)));
}

// Returns one more than the DIRNUMBER of the record that previous() reaches after set() on the
// directory key. For example, a DIRNUMBER of 7 gives 8. Returns 1 when either step fails, as on an
// empty list.
uint32_t nextDirectoryNumber(StoreFile& forums) {
  if (forums.set(Forums::DirKey) != kStoreOk) return 1;
  if (forums.previous() != kStoreOk) return 1;
  return forums.rec<Forums>().DIRNUMBER + 1;
}

// Every matching file is tried, even after a failure, and each failure gets its own message. A
// file that is already gone counts as removed. One summary message follows when any file stayed.
bool removeMatching(Session& s, const std::string& dir, const std::string& mask) {
  bool ok = true;
  for (const std::string& name : listMatching(dir, mask)) {
    std::string path = join(dir, name);
    int code = s.store().remove(path);
    if (code == kStoreOk || code == kNoFile) continue;
    ok = false;
    if (code == kAlreadyOpen)
      s.message(std::string(t::kTheFile) + path + t::kIsOpenCannotRemove, t::kDeletionTitle);
    else
      s.message(std::string(t::kNoAccessRights) + path + t::kCannotBeRemoved, t::kDeletionTitle);
  }
  if (!ok) s.message(std::string(t::kNotAllRemoved) + dir, t::kDeletionTitle);
  return ok;
}

// Refuses while any window of the three groups is open. All files are closed before removal. The
// database selection is cleared even when removal fails.
bool removeDatabaseDirectory(Session& s) {
  if (windowsOpen(s)) return false;
  s.closeAllFiles();
  auto removeDir = [&](const std::string& dir) {
    // The masks are tried in order, and the first directory with a file that stays stops the
    // removal.
    for (const char* mask : {"*.TPS", "*.DAT", "*.K*", "*.I*"})
      if (!removeMatching(s, dir, mask)) return false;
    // A file of another kind keeps the directory, without a message.
    std::error_code ec;
    fs::remove(dir, ec);
    return true;
  };
  std::string dbDir = join(s.dbTopDir, trimRight(s.dbDirName));
  bool ok = removeDir(dbDir);
  // The separate word-index directory is removed only when the database directory went cleanly and
  // the two top directories differ.
  if (ok && upper1252(trimRight(s.wordIndexTopDir)) != upper1252(trimRight(s.dbTopDir)))
    ok = removeDir(join(s.wordIndexTopDir, trimRight(s.dbDirName)));
  s.dbId = 0;
  s.dbType = kDbNone;
  s.dbDirName.clear();
  s.dbDescription.clear();
  return ok;
}

}  // namespace qv
