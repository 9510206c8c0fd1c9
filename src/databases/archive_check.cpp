// The damage check: every file of the archive read and examined, nothing changed.
#include "databases/archive_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "databases/databases.h"
#include "storage/catalogue.h"
#include "storage/records.h"
#include "storage/store.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// Fields that hold identifiers drawn from the counter, in whichever file has them.
constexpr const char* kIdFields[] = {
    "TXT:MSGNUMBER", "MSG:MSGNUMBER", "MAI:MAILID", "PER:PERSONID", "COD:ID", "THR:THREADNUMBER",
    "SEC:SECSYSID",  "MST:MSGNUMBER", "FOR:ID",     "TAS:ID",       "BAT:ID"};

// For example, file 7 is "IDX007.TPS", or "IDX007.DAT" when its layout is flat.
std::string fileName(int number) {
  const FileDef& def = *fileDef(number);
  char name[16];
  std::snprintf(name, sizeof name, "IDX%03d.%s", number,
                def.kind == FileKind::kFlat ? "DAT" : "TPS");
  return name;
}

std::string under(const std::string& dir, const std::string& name) {
  // Avoids a double slash when the directory is the root: under("/", "CFG") gives "/CFG".
  return (dir == "/" ? "" : dir) + "/" + name;
}

uint32_t u32At(const StoreFile& f, const FieldDef& field) {
  uint32_t v;
  // memcpy reads the four bytes at the field's offset without any alignment demand, in host byte
  // order.
  std::memcpy(&v, f.buffer() + field.offset, sizeof v);
  return v;
}

std::string firstOf(const std::vector<uint32_t>& ids) {
  std::string out;
  // Lists at most five ids: seven ids give "1, 2, 3, 4, 5, ...".
  for (size_t i = 0; i < ids.size() && i < 5; ++i) out += (i ? ", " : "") + std::to_string(ids[i]);
  return ids.size() > 5 ? out + ", ..." : out;
}

// Collects the faults of every examined file into the result and tracks the highest identifier
// seen in any file, which counter() compares with the stored counter.
class Checker {
 public:
  Checker(Session& s, ArchiveCheckResult& r) : s_(s), r_(r) {}

  // Faults are not repairable unless the caller says so.
  void fault(const std::string& file, std::string text, bool repairable = false) {
    r_.faults.push_back({file, std::move(text), repairable});
  }

  // Opens the file at `path` with the layout of file `number`, read-only, examines it and
  // walks its records. Identifiers raise the highest in use; with `idField`, that field's
  // values go into `ids`. False when the file could not be read whole.
  bool examine(int number, const std::string& path, const char* idField = nullptr,
               std::set<uint32_t>* ids = nullptr) {
    const FileDef& def = *fileDef(number);
    StoreFile f(s_.store(), def);
    f.setPath(path);
    if (def.password == 'A') f.setPassword(kPasswordA);
    if (def.password == 'B') f.setPassword(kPasswordB);
    // The file counts as checked even when it cannot be opened.
    ++r_.filesChecked;
    int code = f.open(Access::kReadOnly);
    // A file with kBadKeys is still examined and walked; any other open failure is a fault, and
    // the walk is skipped.
    if (code != kStoreOk && code != kBadKeys) {
      fault(path, "cannot be opened: " + f.errorText() + " (code " + std::to_string(code) + ")");
      return false;
    }
    std::vector<std::string> found;
    // Each problem that examine lists becomes a fault of this file.
    f.examine(found);
    for (std::string& line : found) fault(path, std::move(line));
    std::vector<const FieldDef*> idFields;
    // Every identifier field of kIdFields that this layout has feeds highestId_, whether or not
    // ids are being collected.
    for (const char* name : kIdFields)
      if (int i = def.fieldIndex(name); i >= 0) idFields.push_back(&def.fields[size_t(i)]);
    const FieldDef* collected = nullptr;
    if (idField && def.fieldIndex(idField) >= 0)
      collected = &def.fields[size_t(def.fieldIndex(idField))];
    // The cursor is set before the loop so that the walk covers every record; listedDatabases
    // below walks its file the same way.
    f.set(-1);
    int rc;
    while ((rc = f.next()) == kStoreOk) {
      for (const FieldDef* field : idFields) highestId_ = std::max(highestId_, u32At(f, *field));
      if (collected && ids) ids->insert(u32At(f, *collected));
    }
    // The walk counts as whole only when it ended on kNoRecord; any other code means it was cut
    // short.
    bool whole = rc == kNoRecord;
    // A read failure is reported only when examine found nothing, so one file is not given two
    // faults for the same damage.
    if (!whole && found.empty()) fault(path, "the records cannot all be read: " + f.errorText());
    f.close();
    // True only for a file that was read whole and showed no problems; the orphan comparison
    // relies on this.
    return whole && found.empty();
  }

  void systemFiles() {
    const std::string cfg = under(s_.archiveRoot, "CFG");
    std::error_code ec;
    bool databasesExist = false;
    // A database directory is an entry named "F" followed by digits only, such as "F12"; "F" alone
    // does not count.
    for (auto it = fs::directory_iterator(s_.dbTopDir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() > 1 && name[0] == 'F' &&
          name.find_first_not_of("0123456789", 1) == std::string::npos)
        databasesExist = true;
    }
    // File numbers 1 to 47 are probed, and only those whose definition places them in the system
    // directory are checked.
    for (int n = 1; n <= 47; ++n) {
      const FileDef* def = fileDef(n);
      if (!def || def->place != Place::kSystem) continue;
      const std::string path = under(cfg, fileName(n));
      // Only two missing files are faults: the control file, which cannot be repaired, and the
      // database list when database directories exist, which can be repaired. Any other missing
      // system file is passed over.
      if (!fs::exists(path, ec)) {
        if (n == kControl)
          fault(path, "is missing: the identifier counter and the settings are lost");
        else if (n == kForums && databasesExist)
          fault(path, "is missing: the database list is lost (quorvane rebuild makes it anew)",
                true);
        continue;
      }
      examine(n, path);
    }
  }

  void counter() {
    const std::string path = under(under(s_.archiveRoot, "CFG"), fileName(kControl));
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    StoreFile f(s_.store(), *fileDef(kControl));
    f.setPath(path);
    f.setPassword(kPasswordB);
    // An open failure here returns without a fault, since systemFiles already reported it with the
    // file.
    if (f.open(Access::kReadOnly) != kStoreOk) return;  // reported with the file
    f.clear();
    // The counter is the Control record with ID 1.
    f.rec<Control>().ID = 1;
    if (f.get(Control::IdKey) != kStoreOk) {
      fault(path, "has no identifier counter");
    } else if (uint32_t next = f.rec<Control>().NEXTNUMBER; highestId_ >= next) {
      fault(path,
            "the identifier counter " + std::to_string(next) +
                " is not above the highest identifier in use, " + std::to_string(highestId_) +
                " (quorvane check-ids repairs it)",
            true);
    }
    f.close();
  }

  void database(const Forums& entry) {
    const std::string name = trimmed(entry.DESCRIPTION);
    // The database's files and its word index sit in directories of the same name, "F" plus
    // DIRNUMBER, under two different top directories.
    const std::string dirName = "F" + std::to_string(entry.DIRNUMBER);
    const std::string dir = under(s_.dbTopDir, dirName);
    const std::string wordDir = under(s_.wordIndexTopDir, dirName);
    ++r_.databasesChecked;
    std::error_code ec;
    // The check of this database ends here, after one repairable fault.
    if (!fs::is_directory(dir, ec)) {
      // Nothing is left to lose; the rebuild takes the entry off the list.
      fault(dir, "the directory of the database " + name + " is missing", true);
      return;
    }
    const uint8_t type = entry.TYPE;
    // Headers are in the Mail file for a mail database and in MsgNmbr for every other type, and
    // the identifier collected follows the same choice.
    const int headerFile = type == kDbMail ? kMail : kMsgNmbr;
    const char* headerId = type == kDbMail ? "MAI:MAILID" : "MSG:MSGNUMBER";
    std::set<uint32_t> texts, headers;
    bool textsWhole = false, headersWhole = false;
    std::vector<std::string> missing;
    for (int n : DatabaseFileNumbers(type)) {
      const std::string path = under(dir, fileName(n));
      if (!fs::exists(path, ec)) {
        // Topics, their links and name variants are made when first used.
        if (n == headerFile || n == kMsgText || n == kPerson || n == kREF) missing.push_back(path);
        continue;
      }
      // The text and header files also collect their message numbers, so the two can be compared
      // below.
      if (n == kMsgText)
        textsWhole = examine(n, path, "TXT:MSGNUMBER", &texts);
      else if (n == headerFile)
        headersWhole = examine(n, path, headerId, &headers);
      else
        examine(n, path);
    }
    // Every file is made with the database: one missing from a database that holds messages
    // lost what it held. In an empty database the rebuild deals with it.
    const bool holdsMessages = !texts.empty() || !headers.empty();
    // A missing file can be repaired only when neither the text file nor the header file holds any
    // number.
    for (const std::string& path : missing)
      fault(path, "is missing from the database " + name, !holdsMessages);
    // The word index: none yet, or its word list and links together.
    const bool words = fs::exists(under(wordDir, fileName(kWordList)), ec);
    const bool links = fs::exists(under(wordDir, fileName(kMasIdx)), ec);
    // When exactly one of the two index files exists, the fault names the one that is absent.
    if (words != links)
      fault(under(wordDir, fileName(words ? kMasIdx : kWordList)),
            "is missing from the word index of the database " + name);
    for (int n : {kWD, kWordList, kMasIdx, kPUR})
      if (const std::string path = under(wordDir, fileName(n)); fs::exists(path, ec))
        examine(n, path);
    // Compared only when both files were read whole and without problems, so partial sets never
    // produce false orphans. For example, texts {1,2,3} and headers {2,3,4} give orphan text 1 and
    // orphan header 4.
    if (textsWhole && headersWhole) {
      std::vector<uint32_t> orphanTexts, orphanHeaders;
      // std::set keeps both sets sorted, which set_difference needs.
      std::set_difference(texts.begin(), texts.end(), headers.begin(), headers.end(),
                          std::back_inserter(orphanTexts));
      std::set_difference(headers.begin(), headers.end(), texts.begin(), texts.end(),
                          std::back_inserter(orphanHeaders));
      if (!orphanTexts.empty())
        fault(under(dir, fileName(kMsgText)),
              std::to_string(orphanTexts.size()) + " text(s) without a header in " +
                  fileName(headerFile) + " (" + firstOf(orphanTexts) + ")");
      if (!orphanHeaders.empty())
        fault(under(dir, fileName(headerFile)),
              std::to_string(orphanHeaders.size()) + " header(s) without a text in " +
                  fileName(kMsgText) + " (" + firstOf(orphanHeaders) + ")");
    }
  }

  // Reads the database list straight from its file, independently of the session's own open files
  // and use counts, and returns every entry.
  std::vector<Forums> listedDatabases() {
    std::vector<Forums> out;
    const std::string path = under(under(s_.archiveRoot, "CFG"), fileName(kForums));
    std::error_code ec;
    if (!fs::exists(path, ec)) return out;
    StoreFile f(s_.store(), *fileDef(kForums));
    f.setPath(path);
    f.setPassword(kPasswordA);
    // An open failure returns an empty list without a fault; systemFiles reports it with the file.
    if (f.open(Access::kReadOnly) != kStoreOk) return out;  // reported with the file
    f.set(-1);
    while (f.next() == kStoreOk) out.push_back(f.rec<Forums>());
    f.close();
    return out;
  }

 private:
  Session& s_;
  ArchiveCheckResult& r_;
  // Raised by every examine call across the system files and the databases.
  uint32_t highestId_ = 0;
};

}  // namespace

ArchiveCheckResult CheckArchive(Session& s, uint32_t onlyDb,
                                const std::function<void(const std::string&)>& progress) {
  ArchiveCheckResult result;
  // Every session file is closed first, so the checker's own read-only opens stand alone.
  s.closeAllFiles();
  // Damage is what this looks for: it is reported here, not made a stop.
  auto report = std::move(s.store().onDamage);
  s.store().onDamage = nullptr;
  Checker check(s, result);
  check.systemFiles();
  for (const Forums& entry : check.listedDatabases()) {
    // Newsgroup entries whose NODIR is 1 are skipped.
    if (entry.NODIR == 1 && entry.TYPE == kDbNewsgroup) continue;
    // onlyDb 0 checks every listed database; any other value checks only the database with that
    // ID.
    if (onlyDb && entry.ID != onlyDb) continue;
    if (progress) progress("Checking the database " + trimmed(entry.DESCRIPTION) + " ...");
    check.database(entry);
  }
  // Every database is needed to know the highest identifier in use.
  if (!onlyDb) check.counter();
  s.store().onDamage = std::move(report);
  return result;
}

}  // namespace qv
