// The configuration stores of the Control file and their accessors.
#include "storage/config.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "storage/archive.h"
#include "storage/catalogue.h"
#include "storage/control.h"
#include "storage/dates.h"
#include "storage/dos_files.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

// getLong, putLong, encode and decode copy integers byte for byte, so the stored layout is the
// host's.
static_assert(std::endian::native == std::endian::little,
              "settings are kept little-endian and copied as they are");

namespace {

using Group = std::array<uint8_t, 257>;

constexpr const char* kInvalidXType = "Internal Error - invalid xType =";
constexpr const char* kInternalErrorTitle = "Internal Error";
// Shown when the text table lacks its entries (an archive made before they existed).
constexpr const char* kSaveFailedFallback = "The settings could not be saved.";
constexpr const char* kSaveFailedTitleFallback = "Settings Not Saved";
// The numbers of the two text-table entries that initArchive adds for a failed save.
constexpr int kSaveFailedText = 27;
constexpr int kSaveFailedTitle = 28;

// Control record kinds of the saved window places, column widths and word definition.
constexpr uint8_t kWindowDefaults = 2, kWindowCurrent = 3;
constexpr uint8_t kColumnDefaults = 5, kColumnCurrent = 6;
constexpr uint8_t kWindow2Defaults = 7, kWindow2Current = 8;
constexpr uint8_t kFirstWordRecord = 11, kLastWordRecord = 16;
// Six records of 200 bytes give 1200 bytes for the four 256-byte tables (1024 bytes). Record 16
// therefore carries only the last 24 bytes.
constexpr size_t kWordChunk = 200;  // bytes of the table stream per word record

// A value at or above this in a window place or column width is not taken.
constexpr int16_t kPlaceLimit = 2000;

static_assert(sizeof(WindowPlace) * kWindowCount <= sizeof(Group));
static_assert(sizeof(ColumnWidths) * kListCount <= sizeof(Group));
static_assert(4 * 256 <= (kLastWordRecord - kFirstWordRecord + 1) * kWordChunk);

// ---- The Control file ------------------------------------------------------------------------

// One accessor call's use of the Control file through the file access layer, which stops the
// program when the file cannot be opened or created.
class ControlUse {
 public:
  // Opens Control through the file access layer for the life of this object, and closes it in the
  // destructor. Uses may nest: saveStore holds one while loadStore takes a second, so each
  // object's open and close must pair up.
  explicit ControlUse(Session& s) : s_(s) { OP_CLOSE(s, kOpOpenShared, {kControl}); }
  ~ControlUse() { OP_CLOSE(s_, kOpClose, {kControl}); }
  ControlUse(const ControlUse&) = delete;
  ControlUse& operator=(const ControlUse&) = delete;

  StoreFile& file() { return *s_.file(kControl); }

 private:
  Session& s_;
};

Control& ctl(StoreFile& f) {
  return f.rec<Control>();
}

// kCreated also stands for a read-only archive where the defaults are used without being stored.
enum class Read { kFound, kCreated, kFailed };

// Reads record `kind` and copies its group into `group`. A missing record is added with
// `group` as it is (record 1 with the counter at its floor); an add that loses the race to
// another program reads that program's record instead.
Read readOrCreate(StoreFile& f, uint8_t kind, Group& group) {
  // The second pass exists only for a duplicate-key add. After that, get finds the record the
  // other program wrote.
  for (int attempt = 0; attempt < 2; ++attempt) {
    f.clear();
    ctl(f).ID = kind;
    int code = f.get(Control::IdKey);
    if (code == kStoreOk) {
      std::memcpy(group.data(), ctl(f).CTLGROUP, group.size());
      return Read::kFound;
    }
    if (code != kRecordNotFound) return Read::kFailed;
    f.clear();
    ctl(f).ID = kind;
    // A new record 1 starts with its counter at kCounterFloor.
    if (kind == 1) ctl(f).NEXTNUMBER = kCounterFloor;
    std::memcpy(ctl(f).CTLGROUP, group.data(), group.size());
    code = f.add();
    if (code == kStoreOk) return Read::kCreated;
    // An archive this user may only read: the defaults serve without being stored.
    if (code == kAccessDenied && !f.exclusive()) return Read::kCreated;
    // Any other failure of the add ends the call. A second duplicate in a row falls through to
    // kFailed.
    if (code != kDuplicateKey) return Read::kFailed;
  }
  return Read::kFailed;
}

// Holds record `kind` (one second) and writes `group` into it; adds the record when it is
// missing. Record 1's counter is raised to its floor on the way.
bool writeRecord(StoreFile& f, uint8_t kind, const Group& group) {
  f.clear();
  ctl(f).ID = kind;
  int code = f.get(Control::IdKey);
  if (code == kRecordNotFound) {
    f.clear();
    ctl(f).ID = kind;
    if (kind == 1) ctl(f).NEXTNUMBER = kCounterFloor;
    std::memcpy(ctl(f).CTLGROUP, group.data(), group.size());
    return f.add() == kStoreOk;
  }
  if (code != kStoreOk) return false;
  if (f.hold(1) != kStoreOk) return false;
  std::memcpy(ctl(f).CTLGROUP, group.data(), group.size());
  if (kind == 1 && ctl(f).NEXTNUMBER < kCounterFloor) ctl(f).NEXTNUMBER = kCounterFloor;
  if (f.put() != kStoreOk) {
    f.release();
    return false;
  }
  return true;
}

// An empty text means the entry is missing, and each part falls back on its own.
void reportSaveFailure(Session& s) {
  std::string text = textTableEntry(s, kSaveFailedText);
  std::string title = textTableEntry(s, kSaveFailedTitle);
  s.message(text.empty() ? kSaveFailedFallback : text,
            title.empty() ? kSaveFailedTitleFallback : title);
}

// ---- Settings inside a group -----------------------------------------------------------------

int32_t getLong(const Group& g, size_t offset) {
  // The offsets inside a group need not be aligned, so values are copied instead of read through a
  // pointer.
  int32_t v;
  std::memcpy(&v, g.data() + offset, 4);
  return v;
}
void putLong(Group& g, size_t offset, int32_t v) {
  std::memcpy(g.data() + offset, &v, 4);
}

char* chars(Group& g, size_t offset) {
  return reinterpret_cast<char*>(g.data() + offset);
}
const char* chars(const Group& g, size_t offset) {
  return reinterpret_cast<const char*>(g.data() + offset);
}

// Both spaces and zero bytes count, so a never-written zeroed field and a space-padded field are
// both unset.
bool blank(const Group& g, size_t offset, size_t width) {
  return std::all_of(g.begin() + offset, g.begin() + offset + width,
                     [](uint8_t c) { return c == ' ' || c == 0; });
}

std::string withoutTrailingSeparator(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool isDirectory(const SettingDef& d) {
  // Any defaultFrom from kTempDir on counts as a directory setting.
  return d.defaultFrom >= DefaultFrom::kTempDir;
}

// Directories are stored relative to the archive root when they lie inside it ("." for the
// root itself), so that a copied or moved archive works on its own files; only a directory
// outside the root is stored whole. Blank stands for the default.
std::string storedDirectory(const Session& s, std::string dir) {
  // With the root at "/arc": "/arc/" gives ".", "/arc/db" gives "db", and "/arcx" is kept whole,
  // because the prefix ends in "/". Empty and relative input comes back unchanged.
  dir = withoutTrailingSeparator(std::move(dir));
  if (dir.empty() || dir[0] != '/') return dir;
  if (dir == s.archiveRoot) return ".";
  const std::string prefix = s.archiveRoot == "/" ? "/" : s.archiveRoot + "/";
  return dir.starts_with(prefix) ? dir.substr(prefix.size()) : dir;
}

// The reverse of storedDirectory. With the root at "/arc", "db" becomes "/arc/db"; with the root
// at "/", it becomes "/db". Blank stays blank, and the caller supplies the default.
std::string directoryInUse(const Session& s, const std::string& stored) {
  if (stored.empty() || stored[0] == '/') return stored;
  if (stored == ".") return s.archiveRoot;
  return s.archiveRoot == "/" ? "/" + stored : s.archiveRoot + "/" + stored;
}

bool isArchiveRoot(const std::string& dir) {
  std::error_code ec;
  // The file is the one fileName(8, false) names under CFG. A failed check counts as absent.
  return std::filesystem::exists(std::filesystem::path(dir) / "CFG" / "IDX008.TPS", ec);
}

// Archives written before directories were kept relative hold them whole. The root they were
// written at is recognised by the database top directory: when the temporary directory is its
// TEMP (as every new archive had it) or it is itself an archive root, it is the old root, and
// every directory inside it is re-pointed into this root. Returns the old root, or empty.
std::string formerRoot(const Session& s, const std::string& dbTop, const std::string& temp) {
  // For example, with this root at "/new", a stored top directory "/old" and a temporary directory
  // "/old/TEMP", the old root is "/old".
  if (!dbTop.empty() && dbTop[0] == '/' &&
      (dbTop == s.archiveRoot || temp == dbTop + "/TEMP" || isArchiveRoot(dbTop)))
    return dbTop;
  // A database top directory set elsewhere by the user: the temporary directory may still be
  // the old root's.
  if (temp.ends_with("/TEMP")) {
    // 5 is the length of "/TEMP", so a temporary directory of "/TEMP" gives an empty parent, which
    // stands for "/".
    std::string parent = temp.substr(0, temp.size() - 5);
    if (parent.empty()) parent = "/";
    if (parent == s.archiveRoot || isArchiveRoot(parent)) return parent;
  }
  return {};
}

// Rewrites the whole directories of `store` that lie inside `oldRoot` relative to the root.
bool repointDirectories(ConfigStore store, Group& g, const std::string& oldRoot) {
  if (oldRoot.empty()) return false;
  bool changed = false;
  for (const SettingDef& d : settingsTable()) {
    if (d.store != store || !isDirectory(d)) continue;
    const std::string dir = withoutTrailingSeparator(trimmed(chars(g, d.offset), d.width));
    if (dir.empty() || dir[0] != '/') continue;
    std::string rest;
    // With oldRoot "/old": "/old" becomes ".", "/old/F1" becomes "F1", and "/older" is left whole.
    if (dir == oldRoot)
      rest = ".";
    else if (dir.starts_with(oldRoot + "/"))
      rest = dir.substr(oldRoot.size() + 1);
    else
      continue;
    setField(chars(g, d.offset), d.width, rest);
    changed = true;
  }
  return changed;
}

std::string defaultTemp(const Session& s) {
  // Avoids "//TEMP" when the archive sits at the file-system root.
  return s.archiveRoot == "/" ? "/TEMP" : s.archiveRoot + "/TEMP";
}

int32_t defaultNumber(Session& s, const SettingDef& d) {
  // A kToday default takes the session's day at the time the default is applied, and that value is
  // then stored.
  return d.defaultFrom == DefaultFrom::kToday ? s.today() : d.defaultValue;
}

std::string defaultText(const Session& s, const SettingDef& d) {
  switch (d.defaultFrom) {
    case DefaultFrom::kTempDir:
      return defaultTemp(s);
    case DefaultFrom::kArchiveRoot:
      return s.archiveRoot;
    case DefaultFrom::kDbTopDir:
      return s.dbTopDir;
    default:
      return d.defaultText;
  }
}

// Puts the default of every unset setting of `store` in place. With `all`, settings where zero
// is a choice get their default too (a new record). A text default that does not fit its field
// stays out of it: a blank field means the default, which get and the session receive whole.
bool applyDefaults(Session& s, ConfigStore store, Group& g, bool all) {
  // Only zero or blank fields are filled, and the result tells the caller whether to write the
  // record back. For example, a long field holding 0 with a default of 30 becomes 30. A field
  // whose default is 0 stays 0 and does not count as a change.
  bool changed = false;
  for (const SettingDef& d : settingsTable()) {
    if (d.store != store || !(all || d.zeroIsUnset)) continue;
    switch (d.kind) {
      case SettingKind::kLong:
        if (getLong(g, d.offset) == 0 && defaultNumber(s, d) != 0) {
          putLong(g, d.offset, defaultNumber(s, d));
          changed = true;
        }
        break;
      case SettingKind::kByte:
        if (g[d.offset] == 0 && d.defaultValue != 0) {
          g[d.offset] = static_cast<uint8_t>(d.defaultValue);
          changed = true;
        }
        break;
      case SettingKind::kText: {
        // A directory default stays blank: it follows the root wherever the archive goes.
        if (isDirectory(d)) break;
        std::string text = defaultText(s, d);
        if (blank(g, d.offset, d.width) && !text.empty() && text.size() <= d.width) {
          setField(chars(g, d.offset), d.width, text);
          changed = true;
        }
        break;
      }
      // A font is its name field followed by a 4-byte size at offset + width, and each part is
      // defaulted on its own.
      case SettingKind::kFont:
        if (blank(g, d.offset, d.width)) {
          setField(chars(g, d.offset), d.width, d.defaultText);
          changed = true;
        }
        if (getLong(g, d.offset + d.width) == 0) {
          putLong(g, d.offset + d.width, d.defaultValue);
          changed = true;
        }
        break;
    }
  }
  return changed;
}

// Directory settings come back absolute, through directoryInUse. A blank text that may be unset
// comes back as its default. For example, a blank temporary directory reads as the root plus
// "/TEMP".
SettingValue readSetting(const Session& s, const Group& g, const SettingDef& d) {
  SettingValue v;
  switch (d.kind) {
    case SettingKind::kLong:
      v.number = getLong(g, d.offset);
      break;
    case SettingKind::kByte:
      v.number = g[d.offset];
      break;
    case SettingKind::kText:
      v.text = trimmed(chars(g, d.offset), d.width);
      if (isDirectory(d)) v.text = directoryInUse(s, v.text);
      if (v.text.empty() && d.zeroIsUnset) v.text = defaultText(s, d);
      break;
    case SettingKind::kFont:
      v.text = trimmed(chars(g, d.offset), d.width);
      v.number = getLong(g, d.offset + d.width);
      break;
  }
  return v;
}

// Values are not checked here; setSetting checks them before it gets this far. Only the in-memory
// group changes.
void writeSetting(const Session& s, Group& g, const SettingDef& d, const SettingValue& v) {
  switch (d.kind) {
    case SettingKind::kLong:
      putLong(g, d.offset, v.number);
      break;
    case SettingKind::kByte:
      g[d.offset] = static_cast<uint8_t>(v.number);
      break;
    case SettingKind::kText:
      setField(chars(g, d.offset), d.width, isDirectory(d) ? storedDirectory(s, v.text) : v.text);
      break;
    case SettingKind::kFont:
      setField(chars(g, d.offset), d.width, v.text);
      putLong(g, d.offset + d.width, v.number);
      break;
  }
}

// ---- Stores of numbered settings -------------------------------------------------------------

Config::Store& storeCopy(Config& c, ConfigStore store) {
  // kWordSearch leaves the switch and takes the last return.
  switch (store) {
    case ConfigStore::kGeneral:
      return c.general;
    case ConfigStore::kDisplay:
      return c.display;
    case ConfigStore::kImportPath:
      return c.importPath;
    case ConfigStore::kPaths:
      return c.paths;
    case ConfigStore::kWordSearch:
      break;
  }
  return c.wordSearch;
}

// The byte at `i` of the word definition as records 11-16 hold it: the junk, start, inside and
// end tables one after the other.
uint8_t& wordStreamByte(Config& c, size_t i) {
  // Bytes 0 to 1023 run through the four tables in turn. For example, byte 300 is index 44 of
  // startWordHash.
  CharTable* tables[] = {&c.isJunkHash, &c.startWordHash, &c.inWordHash, &c.endWordHash};
  return (*tables[i / 256])[i % 256];
}

// Each record's group is built from the tables in memory, so a missing record is created from the
// program's tables. For example, record 16 covers bytes 1000 to 1023, a count of 24.
bool loadWordTables(Session& s, StoreFile& f) {
  Config& c = s.config;
  for (uint8_t kind = kFirstWordRecord; kind <= kLastWordRecord; ++kind) {
    const size_t first = (kind - kFirstWordRecord) * kWordChunk;
    const size_t count = std::min(kWordChunk, 4 * 256 - first);
    Group g{};
    for (size_t i = 0; i < count; ++i) g[i] = wordStreamByte(c, first + i);
    Read r = readOrCreate(f, kind, g);
    if (r == Read::kFailed) return false;
    // A record just created already holds what memory holds.
    if (r == Read::kCreated) continue;
    // The number characters are the program's, never the stored definition's.
    for (size_t i = 0; i < count; ++i)
      if (first + i >= 256) wordStreamByte(c, first + i) = g[i];
  }
  return true;
}

// All six records are written, changed or not. The first failure stops the loop, and the records
// before it stay written.
bool saveWordTables(Session& s, StoreFile& f) {
  for (uint8_t kind = kFirstWordRecord; kind <= kLastWordRecord; ++kind) {
    const size_t first = (kind - kFirstWordRecord) * kWordChunk;
    const size_t count = std::min(kWordChunk, 4 * 256 - first);
    Group g{};
    for (size_t i = 0; i < count; ++i) g[i] = wordStreamByte(s.config, first + i);
    if (!writeRecord(f, kind, g)) return false;
  }
  return true;
}

void applyPaths(Session& s) {
  // Read through readSetting, so a blank setting gives its default and a relative one becomes
  // absolute before the trailing separator is dropped.
  SettingValue v = readSetting(s, s.config.paths.group, *findSetting(kSetTempDir));
  s.tempDir = withoutTrailingSeparator(v.text);
  v = readSetting(s, s.config.paths.group, *findSetting(kSetDbTopDir));
  s.dbTopDir = withoutTrailingSeparator(v.text);
  // A directory that cannot be made shows up when the first temporary file is opened.
  if (!s.readOnly) createPrivateDirectory(s.tempDir, true);
}

// The record id is the store's enum value. Steps run in order: all defaults go into the group, the
// stored record replaces the group when found, unset fields are defaulted again, directories are
// re-pointed, the record is written back when anything changed, and then the copy and the
// session's directories are set.
bool loadStore(Session& s, ConfigStore store) {
  const uint8_t kind = static_cast<uint8_t>(store);
  std::error_code ec;
  if (s.readOnly && !std::filesystem::exists(filePath(s, kControl), ec)) {
    // Nothing may be created: the defaults serve.
    Group g{};
    applyDefaults(s, store, g, true);
    Config::Store& copy = storeCopy(s.config, store);
    copy.group = g;
    copy.loaded = true;
    if (store == ConfigStore::kPaths) applyPaths(s);
    if (store == ConfigStore::kWordSearch)
      s.wordIndexTopDir =
          withoutTrailingSeparator(readSetting(s, g, *findSetting(kSetWordIndexDir)).text);
    return true;
  }
  ControlUse use(s);
  StoreFile& f = use.file();
  Group g{};
  // A record created by readOrCreate therefore holds every default, while a found record replaces
  // the whole group.
  applyDefaults(s, store, g, true);
  Read r = readOrCreate(f, kind, g);
  if (r == Read::kFailed) {
    s.message("The settings cannot be read:\r\n" + f.errorText(), "File Open Error");
    return false;
  }
  // This second pass fills only fields where zero means unset, such as fields an older record left
  // empty.
  bool changed = applyDefaults(s, store, g, false);
  if (store == ConfigStore::kPaths) {
    const SettingDef& temp = *findSetting(kSetTempDir);
    const SettingDef& top = *findSetting(kSetDbTopDir);
    // Kept in config so the word search load can reuse it. kPaths must therefore load before
    // kWordSearch, which Preferences::open does.
    s.config.formerRoot =
        formerRoot(s, withoutTrailingSeparator(trimmed(chars(g, top.offset), top.width)),
                   withoutTrailingSeparator(trimmed(chars(g, temp.offset), temp.width)));
    changed = repointDirectories(store, g, s.config.formerRoot) || changed;
  }
  if (store == ConfigStore::kWordSearch) {
    // The word index top directory defaulted to the database top directory, so a whole one
    // that is an archive root other than this one is the old root too.
    const SettingDef& top = *findSetting(kSetWordIndexDir);
    std::string old = s.config.formerRoot;
    const std::string dir = withoutTrailingSeparator(trimmed(chars(g, top.offset), top.width));
    if (old.empty() && !dir.empty() && dir[0] == '/' && dir != s.archiveRoot && isArchiveRoot(dir))
      old = dir;
    // A whole directory equal to this root is still made relative: "/arc" becomes "." and "/arc/x"
    // becomes "x".
    if (old.empty() && dir == s.archiveRoot) old = dir;
    changed = repointDirectories(store, g, old) || changed;
  }
  // A counter under the floor marks the record for writing, so writeRecord's raise of record 1's
  // counter can take effect.
  if (store == ConfigStore::kGeneral && ctl(f).NEXTNUMBER < kCounterFloor) changed = true;
  // The copy is right whether or not it can be written back; the next load repeats this.
  if (changed) writeRecord(f, kind, g);
  Config::Store& copy = storeCopy(s.config, store);
  copy.group = g;
  copy.loaded = true;
  // Only a general record created by this load goes through raiseNewCounter.
  if (store == ConfigStore::kGeneral && r == Read::kCreated) raiseNewCounter(s);
  if (store == ConfigStore::kPaths) applyPaths(s);
  if (store == ConfigStore::kWordSearch) {
    s.wordIndexTopDir =
        withoutTrailingSeparator(readSetting(s, g, *findSetting(kSetWordIndexDir)).text);
    if (!loadWordTables(s, f)) {
      s.message("The word definition cannot be read:\r\n" + f.errorText(), "File Open Error");
      return false;
    }
    s.file(kMasIdx)->sendOption("FULLBUILD=OFF");
  }
  return true;
}

// The whole in-memory copy is written. A copy never loaded is loaded first, and then written
// unchanged. A failed load, write or word-table save brings one save-failure message. The word
// tables are written after the group.
bool saveStore(Session& s, ConfigStore store) {
  ControlUse use(s);
  Config::Store& copy = storeCopy(s.config, store);
  // Saving a store never loaded would overwrite the user's settings with zeros.
  bool ok = copy.loaded || loadStore(s, store);
  ok = ok && writeRecord(use.file(), static_cast<uint8_t>(store), copy.group);
  if (ok && store == ConfigStore::kWordSearch) ok = saveWordTables(s, use.file());
  if (!ok) reportSaveFailure(s);
  return ok;
}

[[noreturn]] void invalidSetting(Session& s, int setting) {
  s.runtime().fatalStop(kInvalidXType + std::to_string(setting), kInternalErrorTitle);
  std::abort();  // the runtime's stop does not come back; the compiler cannot see through it
}

const SettingDef& settingOf(Session& s, ConfigStore store, int setting) {
  const SettingDef* d = findSetting(setting);
  // A setting of another store is as fatal as an unknown number, for example a general setting
  // asked of the display store.
  if (!d || d->store != store) invalidSetting(s, setting);
  return *d;
}

// Actions of the operation codes, relative to the store's load code.
enum Action : int { kLoad = 0, kSet = 1, kGet = 2, kSave = 3 };

// action is the operation number minus the store's first code. Set and get load the store on first
// use, and a set changes only the copy, so nothing reaches the file until kSave. Any other action
// returns false.
bool storeOp(Session& s, ConfigStore store, int action, int setting, SettingValue& v) {
  switch (action) {
    case kLoad:
      return loadStore(s, store);
    case kSave:
      return saveStore(s, store);
    case kSet:
    case kGet: {
      const SettingDef& d = settingOf(s, store, setting);
      Config::Store& copy = storeCopy(s.config, store);
      if (!copy.loaded && !loadStore(s, store)) return false;
      if (action == kSet)
        writeSetting(s, copy.group, d, v);
      else
        v = readSetting(s, copy.group, d);
      return true;
    }
    default:
      return false;
  }
}

// ---- Window places and column widths ---------------------------------------------------------

WindowPlace builtInPlace(int window) {
  // Cascaded from the top left, so that no two windows open exactly over each other.
  const auto step = static_cast<int16_t>(8 + 24 * (window % 10));
  return {step, step, 640, 440};
}

ColumnWidths builtInWidths(int) {
  return {80, 160, 160, 240, 80};
}

template <class Entry, size_t N>
void encode(const std::array<Entry, N>& entries, Group& g) {
  // The group is zeroed, then every 16-bit value is packed back to back, entry by entry. Bytes
  // after the last entry stay zero.
  g.fill(0);
  size_t off = 0;
  for (const Entry& e : entries)
    for (int16_t v : e) {
      std::memcpy(g.data() + off, &v, 2);
      off += 2;
    }
}

template <class Entry, size_t N>
void decode(const Group& g, std::array<Entry, N>& entries) {
  size_t off = 0;
  for (Entry& e : entries)
    for (int16_t& v : e) {
      std::memcpy(&v, g.data() + off, 2);
      off += 2;
    }
}

// A missing defaults record is created from the built-in values. A missing current record is
// created from the stored defaults, so on a new archive the current layout equals the defaults.
template <class Entry, size_t N>
bool loadSaved(Session& s, Config::Saved<Entry, N>& set, uint8_t defaultsKind, uint8_t currentKind,
               Entry (*builtIn)(int)) {
  ControlUse use(s);
  std::array<Entry, N> defaults;
  for (size_t i = 0; i < N; ++i) defaults[i] = builtIn(static_cast<int>(i));
  Group g;
  encode(defaults, g);
  if (readOrCreate(use.file(), defaultsKind, g) == Read::kFailed) return false;
  decode(g, set.defaults);
  encode(set.defaults, g);
  if (readOrCreate(use.file(), currentKind, g) == Read::kFailed) return false;
  decode(g, set.current);
  set.loaded = true;
  return true;
}

template <class Entry, size_t N>
bool saveSaved(Session& s, const Config::Saved<Entry, N>& set, uint8_t currentKind) {
  ControlUse use(s);
  Group g;
  encode(set.current, g);
  // A set never loaded is not written, so zeroed entries cannot replace stored ones, and the
  // failure is reported.
  bool ok = set.loaded && writeRecord(use.file(), currentKind, g);
  if (!ok) reportSaveFailure(s);
  return ok;
}

template <class Entry, size_t N>
bool savedOp(Session& s, int operation, int index, Entry& entry, Config::Saved<Entry, N>& set,
             uint8_t defaultsKind, uint8_t currentKind, Entry (*builtIn)(int), bool canReset) {
  switch (operation) {
    case 1:
      return loadSaved(s, set, defaultsKind, currentKind, builtIn);
    case 2:
    case 3:
      if (index < 0 || index >= static_cast<int>(N)) return false;
      if (!set.loaded && !loadSaved(s, set, defaultsKind, currentKind, builtIn)) return false;
      if (operation == 3) {
        entry = set.current[index];
      } else {
        for (size_t i = 0; i < entry.size(); ++i)
          if (entry[i] < kPlaceLimit) set.current[index][i] = entry[i];
      }
      return true;
    case 4:
      return saveSaved(s, set, currentKind);
    case 5:
      if (!canReset) return false;
      if (!set.loaded && !loadSaved(s, set, defaultsKind, currentKind, builtIn)) return false;
      set.current = set.defaults;
      return saveSaved(s, set, currentKind);
    default:
      return false;
  }
}

// ---- Display formats -------------------------------------------------------------------------

const DisplayFormat* findFormat(std::span<const DisplayFormat> table, int code) {
  for (const DisplayFormat& f : table)
    if (f.code == code) return &f;
  return nullptr;
}

// Returns the stored code, or 0 when it cannot be read. A code missing from the table is still
// returned, with text and picture left empty.
int formatOf(Session& s, int setting, std::span<const DisplayFormat> table, std::string& text,
             std::string& picture) {
  SettingValue v;
  text.clear();
  picture.clear();
  if (!Konfig(s, kKonfigGet, setting, v)) return 0;
  if (const DisplayFormat* f = findFormat(table, v.number)) {
    text = f->shownAs;
    picture = f->picture;
  }
  return v.number;
}

std::string localeName() {
  // The first non-empty variable wins, in the usual POSIX order of precedence. None set gives an
  // empty name, which LocaleFormats::named turns into the ISO forms.
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return {};
}

std::string strftimeIn(const LocaleFormats& locale, const std::string& pattern, const std::tm& tm) {
  char buf[128];
  size_t n = locale.handle ? strftime_l(buf, sizeof buf, pattern.c_str(), &tm,
                                        static_cast<locale_t>(locale.handle.get()))
                           : std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
  // strftime returns 0 when the result would not fit the 128 bytes, which gives an empty string.
  std::string out(buf, n);
  // Locales pad some fields with a blank ("%e"); the display has no use for it.
  const size_t start = out.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : out.substr(start);
}

std::string twoDigits(int v) {
  // Meant for 0 to 99; for example, 7 gives "07".
  return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}

}  // namespace

// ---- Config ----------------------------------------------------------------------------------

namespace {

CharTable tableOf(std::initializer_list<std::pair<int, int>> ranges, uint8_t value = 1) {
  // Every code inside each inclusive range gets `value`, and every other code stays 0.
  CharTable t{};
  for (auto [from, to] : ranges)
    for (int c = from; c <= to; ++c) t[c] = value;
  return t;
}

}  // namespace

CharTable defaultStartWordTable() {
  return tableOf({{0, 47},
                  {58, 64},
                  {91, 91},
                  {93, 93},
                  {95, 96},
                  {123, 126},
                  {133, 135},
                  {145, 148},
                  {160, 160},
                  {180, 180}});
}

CharTable defaultInWordTable() {
  return tableOf({{0, 45},
                  {47, 47},
                  {59, 64},
                  {91, 91},
                  {93, 93},
                  {96, 96},
                  {123, 125},
                  {133, 135},
                  {160, 160},
                  {180, 180}});
}

CharTable defaultEndWordTable() {
  return defaultStartWordTable();
}

CharTable defaultJunkTable() {
  CharTable t = tableOf({{43, 43}, {45, 46}, {48, 57}}, 1);
  for (int c : {58, 77, 80, 88, 91, 93, 135, 160, 163, 180}) t[c] = 2;
  for (int c : {65, 66, 67, 68, 69, 70, 72}) t[c] = 3;
  return t;
}

Config::Config()
    : speed{},
      isJunkHash(defaultJunkTable()),
      startWordHash(defaultStartWordTable()),
      inWordHash(defaultInWordTable()),
      endWordHash(defaultEndWordTable()) {
  // Each row starts at its unset size when it has one (0 or more), otherwise at its fourth size,
  // bySpeed[3]. Rows are indexed from kSetSpeedDuplicates.
  for (const SpeedRow& row : speedTable())
    speed[row.row - kSetSpeedDuplicates] = row.unset >= 0 ? row.unset : row.bySpeed[3];
}

// ---- Accessors -------------------------------------------------------------------------------

bool Konfig(Session& s, int operation, int setting, SettingValue& value) {
  // The operation ranges are 1 to 4 for the general store, 6 to 9 for display and 23 to 26 for
  // import paths. Within each range the order is load, set, get, save, so 8 is a display get.
  // Other numbers return false.
  if (operation >= 1 && operation <= 4)
    return storeOp(s, ConfigStore::kGeneral, operation - 1, setting, value);
  if (operation >= 6 && operation <= 9)
    return storeOp(s, ConfigStore::kDisplay, operation - 6, setting, value);
  if (operation >= 23 && operation <= 26)
    return storeOp(s, ConfigStore::kImportPath, operation - 23, setting, value);
  return false;
}

bool Konfig(Session& s, int operation) {
  SettingValue unused;
  // Load and save look up no setting, so setting 0 is never checked.
  return Konfig(s, operation, 0, unused);
}

bool AutoPath(Session& s, int operation, int setting, std::string& text) {
  if (operation < 1 || operation > 4) return false;
  SettingValue v;
  v.text = text;
  bool ok = storeOp(s, ConfigStore::kPaths, operation - 1, setting, v);
  // Set (2) reads `text`, and only get (3) overwrites it.
  if (ok && operation == 3) text = v.text;
  return ok;
}

bool AutoPath(Session& s, int operation) {
  std::string unused;
  return AutoPath(s, operation, 0, unused);
}

bool WSVars(Session& s, int operation, int setting, SettingValue& value) {
  if (operation < 1 || operation > 4) return false;
  return storeOp(s, ConfigStore::kWordSearch, operation - 1, setting, value);
}

bool WSVars(Session& s, int operation) {
  SettingValue unused;
  return WSVars(s, operation, 0, unused);
}

bool WindowPos(Session& s, int operation, int window, WindowPlace& place) {
  return savedOp(s, operation, window, place, s.config.windows, kWindowDefaults, kWindowCurrent,
                 builtInPlace, true);
}

bool WindowPos(Session& s, int operation) {
  WindowPlace unused{};
  return WindowPos(s, operation, 0, unused);
}

bool WindowPos2(Session& s, int operation, int window, WindowPlace& place) {
  return savedOp(s, operation, window, place, s.config.windows2, kWindow2Defaults, kWindow2Current,
                 builtInPlace, true);
}

bool WindowPos2(Session& s, int operation) {
  WindowPlace unused{};
  return WindowPos2(s, operation, 0, unused);
}

bool ListCol(Session& s, int operation, int list, ColumnWidths& widths) {
  // canReset is false, so operation 5 fails for column widths.
  return savedOp(s, operation, list, widths, s.config.columns, kColumnDefaults, kColumnCurrent,
                 builtInWidths, false);
}

bool ListCol(Session& s, int operation) {
  ColumnWidths unused{};
  return ListCol(s, operation, 0, unused);
}

// Operation 3 returns the cached size without reading any setting, and 0 for a row out of range.
// Operation 2 recomputes every row from the display settings and returns 1 even when some cannot
// be read. For example, speed 3 gives bySpeed[2].
int32_t SpeedVal(Session& s, int operation, int row) {
  if (operation == 3) {
    if (row < kSetSpeedDuplicates || row > kSetSpeedImport2) return 0;
    return s.config.speed[row - kSetSpeedDuplicates];
  }
  if (operation != 2) return 0;
  for (const SpeedRow& r : speedTable()) {
    // The second import size follows the import speed.
    const int setting = r.row == kSetSpeedImport2 ? kSetSpeedImport : r.row;
    SettingValue v;
    const bool readable =
        Konfig(s, kKonfigDisplayGet, setting, v) && v.number >= 1 && v.number <= 7;
    int32_t& size = s.config.speed[r.row - kSetSpeedDuplicates];
    // A row whose speed is unreadable or outside 1 to 7 takes its unset size, or keeps its current
    // size when it has none.
    if (readable)
      size = r.bySpeed[v.number - 1];
    else if (r.unset >= 0)
      size = r.unset;
  }
  return 1;
}

int SetDate(Session& s, std::string& text, std::string& picture) {
  return formatOf(s, kSetDateFormat, dateFormats(), text, picture);
}

int SetTime(Session& s, std::string& text, std::string& picture) {
  return formatOf(s, kSetTimeFormat, timeFormats(), text, picture);
}

// ---- Display formats -------------------------------------------------------------------------

LocaleFormats LocaleFormats::iso() {
  // No name and no handle, so strftimeIn uses the C library's current locale.
  return {"", "%Y-%m-%d", "%Y-%m-%d", "%H:%M", "%H:%M:%S", nullptr};
}

// An empty name, "C", "POSIX" or a locale newlocale rejects all give the ISO forms. The handle is
// freed when the last copy of these formats goes. Only the first seconds form found is shortened.
// For example, "%I:%M:%S %p" becomes "%I:%M %p", while the long time keeps the locale's form.
LocaleFormats LocaleFormats::named(const std::string& name) {
  if (name.empty() || name == "C" || name == "POSIX") return iso();
  locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (!loc) return iso();
  LocaleFormats f;
  f.name = name;
  f.handle = std::shared_ptr<void>(loc, [](void* p) { freelocale(static_cast<locale_t>(p)); });
  f.shortDate = nl_langinfo_l(D_FMT, loc);
  f.shortTime = nl_langinfo_l(T_FMT, loc);
  f.longTime = f.shortTime;
  // The short time form drops the seconds where the locale's form has them.
  for (const char* withSeconds : {"%H:%M:%S", "%T", "%I:%M:%S"}) {
    size_t at = f.shortTime.find(withSeconds);
    if (at == std::string::npos) continue;
    std::string shortForm = withSeconds[1] == 'I' ? "%I:%M" : "%H:%M";
    f.shortTime.replace(at, std::strlen(withSeconds), shortForm);
    break;
  }
  // The long date is the same in every locale. The blank that %e puts before a one-digit day is
  // removed by strftimeIn.
  f.longDate = "%e %B %Y";
  // An empty nl_langinfo result falls back on the fixed forms.
  if (f.shortDate.empty()) f.shortDate = "%Y-%m-%d";
  if (f.shortTime.empty()) f.shortTime = "%H:%M";
  if (f.longTime.empty()) f.longTime = "%H:%M:%S";
  return f;
}

const LocaleFormats& userLocale() {
  // Built once, on the first call; later changes to the environment are not seen.
  static const LocaleFormats formats = LocaleFormats::named(localeName());
  return formats;
}

// A date of 0 or below, or an unknown picture, gives an empty string. @D2 is month-day-year, @D6
// day-month-year and @D10 year-month-day, all built by hand. Only @D17 and @D18 follow the locale.
std::string formatDate(int32_t date, std::string_view picture, const LocaleFormats& locale) {
  if (date <= 0) return {};
  int y, m, d;
  ymdFromDate(date, y, m, d);
  const std::string yyyy = std::to_string(y);
  if (picture == "@D2") return twoDigits(m) + "-" + twoDigits(d) + "-" + yyyy;
  if (picture == "@D6") return twoDigits(d) + "-" + twoDigits(m) + "-" + yyyy;
  if (picture == "@D10") return yyyy + "-" + twoDigits(m) + "-" + twoDigits(d);
  if (picture != "@D17" && picture != "@D18") return {};
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_wday = date % 7;  // day 4, 1 January 1801, was a Thursday
  // tm_yday counts from 0 at 1 January of the same year.
  tm.tm_yday = date - dateFromYmd(y, 1, 1);
  return strftimeIn(locale, picture == "@D17" ? locale.shortDate : locale.longDate, tm);
}

std::string formatTime(int32_t time, std::string_view picture, const LocaleFormats& locale) {
  if (time <= 0) return {};
  // For example, a time of 360001 gives 3600 whole seconds, which is 01:00 under @T1. Hours wrap
  // at 24.
  const int32_t seconds = (time - 1) / 100;
  const int h = seconds / 3600 % 24, m = seconds / 60 % 60, sec = seconds % 60;
  if (picture == "@T1") return twoDigits(h) + ":" + twoDigits(m);
  if (picture == "@T3")
    return twoDigits(h % 12 == 0 ? 12 : h % 12) + ":" + twoDigits(m) + (h < 12 ? "AM" : "PM");
  if (picture == "@T4") return twoDigits(h) + ":" + twoDigits(m) + ":" + twoDigits(sec);
  if (picture != "@T7" && picture != "@T8") return {};
  std::tm tm{};
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  return strftimeIn(locale, picture == "@T7" ? locale.shortTime : locale.longTime, tm);
}

// ---- Settings by number ----------------------------------------------------------------------

namespace {

// The values a setting can hold without breaking what reads it; `error` names the valid ones.
bool validValue(const SettingDef& d, const SettingValue& v, std::string& error) {
  const std::string n = "Setting " + std::to_string(d.number);
  if (d.defaultFrom >= DefaultFrom::kTempDir) return true;  // the caller knows whether it exists
  auto codes = [&](std::span<const DisplayFormat> table) {
    for (const DisplayFormat& f : table)
      if (f.code == v.number) return true;
    error = n + " takes one of the codes";
    for (const DisplayFormat& f : table) error += " " + std::to_string(f.code);
    return false;
  };
  if (d.number == kSetDateFormat) return codes(dateFormats());
  if (d.number == kSetTimeFormat) return codes(timeFormats());
  struct Range {
    int first, last;  // settings
    int32_t low, high;
  };
  static constexpr Range kRanges[] = {
      {2, 2, 1, 2},   {3, 3, 0, 100000},      {16, 16, 1, 5},       {22, 25, -1, 0xFFFFFF},
      {26, 30, 1, 7}, {32, 32, 0, 1},         {37, 37, 0, 1},       {38, 39, 1, 2},
      {40, 40, 0, 1}, {42, 42, 0, 1},         {46, 47, 0, 8640001}, {48, 48, 0, 1},
      {49, 55, 0, 1}, {56, 56, 1, 100000000},
  };
  for (const Range& r : kRanges) {
    if (d.number < r.first || d.number > r.last) continue;
    if (v.number >= r.low && v.number <= r.high) return true;
    error = n + " takes a number from " + std::to_string(r.low) + " to " + std::to_string(r.high);
    return false;
  }
  return true;
}

// Gets or sets (and then saves) setting `d` through the accessor of its store.
bool callAccessor(Session& s, const SettingDef& d, bool set, SettingValue& v) {
  switch (d.store) {
    case ConfigStore::kGeneral:
      return Konfig(s, set ? kKonfigSet : kKonfigGet, d.number, v) &&
             (!set || Konfig(s, kKonfigSave));
    case ConfigStore::kDisplay:
      return Konfig(s, set ? kKonfigDisplaySet : kKonfigDisplayGet, d.number, v) &&
             (!set || Konfig(s, kKonfigDisplaySave));
    case ConfigStore::kImportPath:
      return Konfig(s, set ? kKonfigImportPathSet : kKonfigImportPathGet, d.number, v) &&
             (!set || Konfig(s, kKonfigImportPathSave));
    case ConfigStore::kPaths: {
      std::string text = v.text;
      // AutoPath takes a string, so the text goes through a local copy in both directions.
      bool ok = AutoPath(s, set ? 2 : 3, d.number, text) && (!set || AutoPath(s, 4));
      v.text = text;
      return ok;
    }
    case ConfigStore::kWordSearch:
      return WSVars(s, set ? 2 : 3, d.number, v) && (!set || WSVars(s, 4));
  }
  return false;
}

}  // namespace

// The error tells an unknown number apart from a store that cannot be read.
bool getSetting(Session& s, int number, SettingValue& value, std::string& error) {
  const SettingDef* d = findSetting(number);
  if (!d) {
    error = "No setting has the number " + std::to_string(number);
    return false;
  }
  if (!callAccessor(s, *d, false, value)) {
    error = "Setting " + std::to_string(number) + " cannot be read";
    return false;
  }
  return true;
}

// Checks run in order, and the first failure sets `error`. The store changes only after every
// check passes, and is saved at once. For example, a text longer than its field is refused before
// any range check.
bool setSetting(Session& s, int number, const SettingValue& value, std::string& error) {
  const SettingDef* d = findSetting(number);
  if (!d) {
    error = "No setting has the number " + std::to_string(number);
    return false;
  }
  const std::string n = std::to_string(number);
  if ((d->kind == SettingKind::kText || d->kind == SettingKind::kFont) &&
      value.text.size() > d->width) {
    error = "Setting " + n + " takes at most " + std::to_string(d->width) + " characters";
    return false;
  }
  if (d->kind == SettingKind::kByte && (value.number < 0 || value.number > 255)) {
    error = "Setting " + n + " takes a number from 0 to 255";
    return false;
  }
  // A blank directory stands for its default; any other must be absolute.
  if (d->defaultFrom >= DefaultFrom::kTempDir && !value.text.empty() && value.text[0] != '/') {
    error = "Setting " + n + " takes an absolute directory (starting with /)";
    return false;
  }
  if (d->kind == SettingKind::kFont && (value.text.empty() || value.number <= 0)) {
    error = "Setting " + n + " takes a font name and a size above 0";
    return false;
  }
  if (!validValue(*d, value, error)) return false;
  SettingValue v = value;
  if (!callAccessor(s, *d, true, v)) {
    error = "Setting " + n + " cannot be saved";
    return false;
  }
  return true;
}

// ---- Preferences -----------------------------------------------------------------------------

bool Preferences::open() {
  // Pending changes are dropped. The five stores load in this order, with paths before word
  // search, and loading stops at the first failure.
  changes_.clear();
  return Konfig(s_, kKonfigLoad) && Konfig(s_, kKonfigDisplayLoad) &&
         Konfig(s_, kKonfigImportPathLoad) && AutoPath(s_, 1) && WSVars(s_, 1);
}

SettingValue Preferences::value(int setting) const {
  auto it = changes_.find(setting);
  if (it != changes_.end()) return it->second;
  SettingValue v;
  std::string error;
  // A failed read leaves a default-constructed value; the error is not passed on.
  getSetting(s_, setting, v, error);
  return v;
}

void Preferences::change(int setting, const SettingValue& v) {
  // An unknown setting number stops the program even here.
  if (!findSetting(setting)) invalidSetting(s_, setting);
  changes_[setting] = v;
}

std::string Preferences::locatorDelaySeconds() const {
  const int32_t tenths = value(kSetLocatorDelay).number;
  // The value is held in tenths of a second. For example, 25 gives "2.50" and 7 gives "0.70".
  return std::to_string(tenths / 10) + "." + twoDigits(tenths % 10 * 10);
}

void Preferences::setLocatorDelaySeconds(std::string_view seconds) {
  const std::string text(trimRight(seconds));
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Empty text, trailing characters, negative values and values above 1e6 are ignored without a
  // message. Otherwise the value is rounded to tenths; for example, "2.36" becomes 24.
  if (text.empty() || *end != '\0' || v < 0 || v > 1e6) return;
  change(kSetLocatorDelay, {static_cast<int32_t>(v * 10 + 0.5), ""});
}

int32_t Preferences::defaultFileType() const {
  const int32_t type = value(kSetDefaultFileType).number;
  // A stored 0 reads as 17.
  return type == 0 ? 17 : type;
}

bool Preferences::resetWindowPositions() {
  return WindowPos(s_, 5) && WindowPos2(s_, 5);
}

// Each pending change is written into its store's copy, and the result of each set is not checked.
// Then the five stores are saved, stopping at the first failed save. On failure changes_ is kept,
// so a later call applies the changes again.
bool Preferences::ok() {
  for (auto& [number, v] : changes_) {
    const SettingDef& d = *findSetting(number);
    SettingValue value = v;
    if (d.defaultFrom >= DefaultFrom::kTempDir) {
      // Blanks are trimmed at both ends, so a directory of blanks only becomes "", which stands
      // for its default.
      const size_t start = value.text.find_first_not_of(' ');
      value.text =
          start == std::string::npos ? "" : std::string(trimRight(value.text.substr(start)));
    }
    switch (d.store) {
      case ConfigStore::kGeneral:
        Konfig(s_, kKonfigSet, number, value);
        break;
      case ConfigStore::kDisplay:
        Konfig(s_, kKonfigDisplaySet, number, value);
        break;
      case ConfigStore::kImportPath:
        Konfig(s_, kKonfigImportPathSet, number, value);
        break;
      case ConfigStore::kPaths:
        AutoPath(s_, 2, number, value.text);
        break;
      case ConfigStore::kWordSearch:
        WSVars(s_, 2, number, value);
        break;
    }
  }
  if (!(Konfig(s_, kKonfigSave) && Konfig(s_, kKonfigDisplaySave) &&
        Konfig(s_, kKonfigImportPathSave) && AutoPath(s_, 4) && WSVars(s_, 4)))
    return false;
  // Recomputed only after the display store is saved, since the speeds read display settings.
  SpeedVal(s_, 2);
  // The directories in use follow the stores; the temporary one is made when missing.
  if (changes_.count(kSetTempDir) || changes_.count(kSetDbTopDir)) applyPaths(s_);
  if (changes_.count(kSetWordIndexDir)) {
    s_.wordIndexTopDir = withoutTrailingSeparator(
        readSetting(s_, s_.config.wordSearch.group, *findSetting(kSetWordIndexDir)).text);
  }
  changes_.clear();
  return true;
}

}  // namespace qv
