// The structure test: the database list checked against the database directories, and
// rebuilt from them.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "databases/archive_check.h"
#include "databases/databases.h"
#include "storage/catalogue.h"
#include "storage/config.h"
#include "storage/control.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// Separator line written above and below each section heading of the log; lines end in CR LF
// because the log is opened in binary mode.
const char* const kDashes = "------------------------------------------------------------\r\n";

// True when `dir` holds the file IDX followed by the three-digit padded number and the extension,
// e.g. 7 gives "IDX007.TPS". A file-system error counts as absent, since the error_code overload
// does not throw.
bool has(const std::string& dir, int number, const char* ext = "TPS") {
  char name[16];
  std::snprintf(name, sizeof name, "IDX%03d.%s", number, ext);
  std::error_code ec;
  return fs::exists(dir + "/" + name, ec);
}

// Counts the records of a Person file without keeping it open.
int64_t personRecords(Session& s, const std::string& path) {
  // A store file built from the Person definition but pointed at `path`, opened read-only. Returns
  // -1 when it cannot be opened, otherwise its record count, and closes it before returning.
  StoreFile f(s.store(), *fileDef(kPerson));
  f.setPath(path);
  if (f.open(Access::kReadOnly) != kStoreOk) return -1;
  int64_t n = f.records();
  f.close();
  return n;
}

// The type of database whose files `dir` holds, or 0 when they make none.
uint8_t recognise(Session& s, const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  // The type follows from which of files 3, 7, 13 and 25 exist: 13 without 3 is mail; 3, 7 and 25
  // without 13 is a newsgroup; 3 and 7 without 13 or 25 is a forum. Any other mix, e.g. 3 together
  // with 13, falls through to the lone-Person-file test.
  bool m3 = has(dir, 3), m7 = has(dir, 7), m13 = has(dir, 13), m25 = has(dir, 25);
  if (m13 && !m3) return kDbMail;
  if (m3 && m7 && m25 && !m13) return kDbNewsgroup;
  if (m3 && m7 && !m13 && !m25) return kDbForum;
  // A directory holding nothing but a Person file is a mail database with only its owner.
  int files = 0;
  // Only regular files are counted; an iteration error ends the loop with the count reached so
  // far.
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) ++files;
  // Exactly one regular file, named IDX005.TPS, holding exactly one record.
  if (files == 1 && has(dir, 5) && personRecords(s, dir + "/IDX005.TPS") == 1) return kDbMail;
  return 0;
}

// The description file of `dir`, when it has one that can be read.
bool readRef(Session& s, const std::string& dir, REF& out) {
  StoreFile f(s.store(), *fileDef(kREF));
  f.setPath(dir + "/IDX022.DAT");
  if (f.open(Access::kReadOnly) != kStoreOk) return false;
  // Positions before the first record, so next() reads the first one; its bytes are copied raw
  // into `out`. A file with no record gives false.
  f.set(-1);
  bool ok = f.next() == kStoreOk;
  if (ok) std::memcpy(&out, f.buffer(), sizeof out);
  f.close();
  return ok;
}

// Fixed-width first column of every log line; 0 or any unknown type gives the invalid label.
std::string typeColumn(uint8_t type) {
  switch (type) {
    case kDbForum:
      return "Forum      F ";
    case kDbMail:
      return "Mail       F ";
    case kDbNewsgroup:
      return "Newsgroup  F ";
    default:
      return "Invalid DB F ";
  }
}

}  // namespace

RebuildResult RebuildDatabaseList(Session& s,
                                  const std::function<void(const std::string&)>& progress) {
  RebuildResult result;
  // `progress` may be empty; messages are then dropped.
  auto say = [&](const std::string& line) {
    if (progress) progress(line);
  };
  std::string logPath = s.archiveRoot + "/CFG/TestDB.Txt";
  // Truncated on every run.
  std::ofstream log(logPath, std::ios::binary | std::ios::trunc);
  if (!log) {
    result.error = "The log file " + logPath + " cannot be written";
    return result;
  }
  std::error_code permissionsError;
  fs::permissions(logPath, fs::perms::owner_read | fs::perms::owner_write, permissionsError);
  // Remembered so that every return path can reselect this database, or clear the current one when
  // that fails.
  const uint32_t previousDb = s.dbId;
  s.closeAllFiles();

  // A list that matches the directories says nothing of the files in them: each is read
  // first, and a damaged archive is left as it is for the user to restore.
  say("Checking the Quorvane directory structure ...");
  ArchiveCheckResult damage = CheckArchive(s, 0);
  // The rebuild itself makes a lost list anew and sets the counter right.
  std::erase_if(damage.faults, [](const ArchiveFault& f) { return f.repairable; });
  if (!damage.faults.empty()) {
    log << kDashes << " Damaged files\r\n" << kDashes;
    for (const ArchiveFault& f : damage.faults) {
      result.damage.push_back(f.file + ": " + f.text);
      log << f.file << ": " << f.text << "\r\n";
    }
    say("Checking the Quorvane directory structure ... " + std::to_string(damage.faults.size()) +
        " damaged file(s)");
    result.error = std::to_string(damage.faults.size()) +
                   " fault(s) found in the archive's files; nothing was changed. See " + logPath;
    if (!SelectDatabase(s, previousDb)) ClearCurrentDatabase(s);
    return result;
  }

  // Forums and Control stay open for both passes and the rewrite, until they are closed below.
  OP_CLOSE(s, kOpOpenShared, {kForums, kControl});
  StoreFile& forums = *s.file(kForums);
  say("Checking the Quorvane directory structure ...OK!");

  say("Checking the existing Quorvane database list ...");
  log << kDashes << " Databases recorded in the IDX002.TPS file\r\n" << kDashes;
  std::set<uint32_t> listedDirs;
  std::vector<std::pair<uint32_t, std::string>> invalid;  // id, message
  forums.set(-1);
  while (forums.next() == kStoreOk) {
    Forums r;
    std::memcpy(&r, forums.buffer(), sizeof r);
    // Newsgroups without a directory (NODIR 1) are not counted, checked or added to `listedDirs`.
    if (r.NODIR == 1 && r.TYPE == kDbNewsgroup) continue;
    ++result.checked;
    std::string dirName = "F" + std::to_string(r.DIRNUMBER);
    std::string dir = s.dbTopDir + "/" + dirName;
    std::string name = trimmed(r.DESCRIPTION);
    uint8_t type = recognise(s, dir);
    REF ref{};
    bool hasRef = readRef(s, dir, ref);
    std::string note;
    // Unrecognised entries are only queued here and deleted after the walk, so the sequential read
    // of the list is not changed under it.
    if (type == 0) {
      std::error_code ec;
      note = fs::is_directory(dir, ec) ? "not a recognizable database" : "directory missing";
      invalid.push_back(
          {r.ID, "Database " + name + " in directory " + dirName +
                     " is not a recognizable current version Quorvane database.\r\n" +
                     "The database definition will be removed from the database list but the "
                     "database will be left as is.\r\nPlease check the log file testdb.txt in "
                     "directory cfg for details."});
    } else {
      // Recognised directories are remembered so the attaching pass skips them.
      listedDirs.insert(uint32_t{r.DIRNUMBER});
      if (type != r.TYPE)
        note = std::string("listed as ") + dbTypeName(r.TYPE) + ", corrected";
      else if (!hasRef)
        note = "description file missing, rewritten";
      else if (trimmed(ref.DESCRIPTION) != name || ref.TYPE != r.TYPE)
        note = "description file differs, rewritten";
      else
        note = "OK";
      // The buffer still holds this entry, so only its TYPE changes. A missing or differing
      // description file is handled later by the rewrite of every description file.
      if (type != r.TYPE) {
        forums.rec<Forums>().TYPE = type;
        UppDat(s, kForums, kUppUpdate, kReport);
      }
    }
    log << typeColumn(type) << r.DIRNUMBER << "  " << name << "  " << note << "\r\n";
  }
  for (const auto& [id, message] : invalid) {
    s.message(message, "Rebuild Utility");
    forums.clear();
    forums.rec<Forums>().ID = id;
    // Each queued entry is fetched again by its ID; `removed` counts only deletions that succeed.
    if (forums.get(Forums::ForumKey) == kStoreOk && UppDat(s, kForums, kUppDelete, kReport))
      ++result.removed;
  }
  say("Checking the existing Quorvane database list ...OK!");

  say("Attaching new database directories");
  log << kDashes << " Databases not recorded in the IDX002.TPS file\r\n" << kDashes;
  std::vector<uint32_t> unlisted;
  std::error_code ec;
  for (auto it = fs::directory_iterator(s.dbTopDir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string n = it->path().filename().string();
    // Accepts only directories named F followed by one to nine digits, e.g. "F12" gives 12 while
    // "F" or "F1a" are skipped; nine digits always fit the 32-bit number.
    if (n.size() < 2 || n[0] != 'F' || n.find_first_not_of("0123456789", 1) != std::string::npos ||
        n.size() > 10 || !it->is_directory(ec))
      continue;
    uint32_t number = static_cast<uint32_t>(std::stoul(n.substr(1)));
    if (!listedDirs.count(number)) unlisted.push_back(number);
  }
  // Directories are attached and logged in ascending number order.
  std::sort(unlisted.begin(), unlisted.end());
  for (uint32_t number : unlisted) {
    std::string dirName = "F" + std::to_string(number);
    std::string dir = s.dbTopDir + "/" + dirName;
    uint8_t type = recognise(s, dir);
    if (type == 0) {
      log << typeColumn(0) << number << "  not attached\r\n";
      continue;
    }
    REF ref{};
    bool hasRef = readRef(s, dir, ref);
    // A new number that no entry uses yet.
    uint32_t id = 0;
    // Draws up to 1000 numbers until one is not already used by an entry; a 0 from NextNr stops
    // the drawing at once.
    for (int tries = 0; tries < 1000 && id == 0; ++tries) {
      uint32_t candidate = NextNr(s);
      if (candidate == 0) break;
      forums.clear();
      forums.rec<Forums>().ID = candidate;
      if (forums.get(Forums::ForumKey) != kStoreOk) id = candidate;
    }
    if (id == 0) {
      result.error = "No new database number could be drawn";
      // Directories after this one stay unattached, but the rewrite and the ID check below still
      // run.
      break;
    }
    std::string name = hasRef ? trimmed(ref.DESCRIPTION) : std::string();
    forums.clear();
    setField(forums.rec<Forums>().DESCRIPTION, name);
    // An empty description, or one that another entry already has under AlphaKey, gives e.g.
    // "Unknown:F42" for directory 42.
    if (name.empty() || forums.duplicate(Forums::AlphaKey))
      name = "Unknown:F" + std::to_string(number);
    forums.clear();
    Forums& r = forums.rec<Forums>();
    r.ID = id;
    setField(r.DESCRIPTION, name);
    r.DIRNUMBER = number;
    r.TYPE = type;
    r.CREATED = s.today();
    r.WORDLISTINDEXNEEDSUPDATE = 1;
    r.INDEXTYPE = 1;
    // TARGETNG is taken from the description file for every type; the owner person and addresses
    // are taken only for mail databases.
    if (hasRef) {
      r.TARGETNG = ref.TARGETNG;
      if (type == kDbMail) {
        r.PERSONID = static_cast<uint32_t>(ref.PERSONID);
        std::memcpy(r.MAILADDRESS, ref.MAILADDRESS, sizeof r.MAILADDRESS);
        std::memcpy(r.ALTADDRESS, ref.ALTADDRESS, sizeof r.ALTADDRESS);
      }
    }
    // The entry is counted and logged only when the add succeeds.
    if (UppDat(s, kForums, kUppAdd, kReport)) {
      ++result.attached;
      log << typeColumn(type) << number << "  " << name << "  attached\r\n";
    }
  }
  say("Attaching new database directories ...OK!");

  // Every description file again from the list.
  std::vector<Forums> entries;
  // Entries are collected first, because the buffer is overwritten with each entry in turn during
  // the rewrite.
  forums.set(-1);
  while (forums.next() == kStoreOk) {
    Forums r;
    std::memcpy(&r, forums.buffer(), sizeof r);
    if (!(r.NODIR == 1 && r.TYPE == kDbNewsgroup)) entries.push_back(r);
  }
  for (const Forums& r : entries) {
    // Each entry goes back into the Forums buffer and its directory name into the session before
    // UpdREF. REF is force-closed afterwards, so the next directory's file is opened afresh.
    std::memcpy(forums.buffer(), &r, sizeof r);
    s.dbDirName = "F" + std::to_string(r.DIRNUMBER);
    UpdREF(s, kReport);
    OP_CLOSE(s, kOpForceClose, {kREF});
  }
  OP_CLOSE(s, kOpClose, {kForums, kControl});

  log.close();

  // The callback stores the oldest date it receives as the install date, and saves the settings
  // only when that set succeeds.
  IdCheckResult check = CheckHighestId(s, progress, [&](int32_t oldest) {
    SettingValue v;
    v.number = oldest;
    if (Konfig(s, kKonfigSet, kSetInstallDate, v)) Konfig(s, kKonfigSave);
  });
  // An earlier error takes precedence over the check's error; `done` is true only when no error
  // was recorded.
  if (!check.done && result.error.empty()) result.error = check.error;
  if (!SelectDatabase(s, previousDb)) ClearCurrentDatabase(s);
  result.done = result.error.empty();
  return result;
}

}  // namespace qv
