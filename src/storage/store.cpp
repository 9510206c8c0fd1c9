// The keyed record store on SQLite: files, keys, walks, holds, transactions.
#include "storage/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "storage/crypt_vfs.h"
#include "storage/dos_files.h"
#include "storage/text.h"

namespace fs = std::filesystem;

namespace qv {

// Holds one SQLite connection and every StoreFile that works through it; a transaction over
// several files needs them all on one connection.
struct Store::Conn {
  sqlite3* db = nullptr;
  std::vector<StoreFile*> members;  // members[0] is the main database
  // Counter for the schema names of attached files, "a1", "a2" and so on; it only grows, so a name
  // is never used twice on the same connection.
  int nextAlias = 1;
};

namespace {

// How many writes a streaming batch takes before it is committed, so that a long load does not
// grow one transaction without end.
constexpr int kBatchCommitWrites = 2000;
// Upper bound of the rows one fetch reads; fetch doubles the batch from 8 up to this value, so 8,
// 16, 32, 64, 128, 256.
constexpr size_t kMaxBatch = 256;
constexpr int64_t kRecordSlots = 16;  // lock offsets below this are the open and lock slots

// Column k<i> of qv_rec holds the key image of key i; the image is NULL when an optional key is
// blank.
std::string keyColumn(size_t i) {
  return "k" + std::to_string(i);
}
// The index that walks use and that indexedBy names; it exists for every key.
std::string indexName(size_t i) {
  return "qv_k" + std::to_string(i);
}
// The extra index that makes key i unique; it exists only for unique keys.
std::string uniqueName(size_t i) {
  return "qv_u" + std::to_string(i);
}

// The indexes of key `i`: one that holds the record bytes beside the key image and position,
// so that a walk reads the index alone and never jumps into the table, and for a unique key a
// narrow one that keeps its values unique. `schema` is "" or a quoted schema name and a dot.
std::string createIndexSql(const KeyDef& key, size_t i, const std::string& schema) {
  std::string sql;
  // For a unique key the narrow index also makes SQLite refuse a duplicate image; sqliteCode turns
  // that refusal into kDuplicateKey.
  if (key.unique)
    sql += "CREATE UNIQUE INDEX IF NOT EXISTS " + schema + uniqueName(i) + " ON qv_rec(" + "k" +
           std::to_string(i) + ");";
  // The covering index lets fetch and get read pos and data without a lookup in the table.
  sql += "CREATE INDEX IF NOT EXISTS " + schema + indexName(i) + " ON qv_rec(k" +
         std::to_string(i) + ", pos, data);";
  return sql;
}

// Indexes a complete file has: one per key plus one more per unique key; e.g. three keys, one of
// them unique, make 4. checkMeta and buildKey compare this count with the qv_ indexes that
// sqlite_schema lists.
size_t indexCount(const FileDef& def) {
  size_t n = def.keys.size();
  for (const KeyDef& k : def.keys) n += k.unique ? 1 : 0;
  return n;
}

// Wraps a schema name in double quotes so that it can be used as an identifier; the names used
// here are "main" and the aliases "a1", "a2" and so on.
std::string sqlName(const std::string& s) {
  return "\"" + s + "\"";
}

// FNV-1a, 31 bits: which band of the lock file belongs to a path.
int64_t pathHash(const std::string& s) {
  // Hashes the canonical path, so two spellings of the same file share one band; the result is
  // kept below 2^31 so that the shift by 32 in open and openElsewhere stays a positive 64-bit
  // offset.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return static_cast<int64_t>((h ^ (h >> 31)) & 0x7FFFFFFF);
}

bool blankField(const FieldDef& f, const uint8_t* p) {
  // Bytes of the whole field, all dimensions included: size times dim.
  size_t n = static_cast<size_t>(f.size) * f.dim;
  for (size_t i = 0; i < n; ++i) {
    // A text field counts as blank when it holds only blanks or NULs; any other field only when
    // every byte is zero, which is what clear() leaves.
    if (f.type == FieldType::kString) {
      if (p[i] != ' ' && p[i] != 0) return false;
    } else if (p[i] != 0) {
      return false;
    }
  }
  return true;
}

bool blankKey(const FileDef& def, const KeyDef& key, const uint8_t* rec) {
  // A key is blank only when every component field is blank; one filled component is enough to put
  // the record into an optional key.
  for (const KeyComp& c : key.comps) {
    const FieldDef& f = def.fields[c.field];
    if (!blankField(f, rec + f.offset)) return false;
  }
  return true;
}

std::string uriEscape(const std::string& path) {
  // Builds a SQLite URI, so '%', '?', '#', blanks, control bytes and non-ASCII bytes are written
  // as %XX; e.g. "/a b" becomes "file:/a%20b". Without this a '?' in a path would start URI
  // parameters.
  std::string out = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c == ' ' || c < 0x20 || c >= 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int execSql(sqlite3* db, const std::string& sql) {
  // Returns the SQLite code only; callers read the message from sqlite3_errmsg before issuing
  // another statement.
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

bool parsePosition(std::string_view s, int64_t& pos) {
  // A position is the record's rowid written in decimal. At most 18 digits keeps v below 10^18,
  // which fits in int64, and only digits are taken, so "-5" fails. "42" gives 42 and true; "0"
  // sets pos to 0 but returns false, as no record has position 0.
  if (s.empty() || s.size() > 18) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos = v;
  return v > 0;
}

}  // namespace

const char* storeCodeText(int code) {
  // kStoreFailure and every code not listed fall to the last, general text.
  switch (code) {
    case kStoreOk:
      return "No error";
    case kNoFile:
      return "The file does not exist";
    case kNoPath:
      return "The directory of the file does not exist";
    case kAccessDenied:
      return "Access to the file is denied";
    case kNoRecord:
      return "No record is available there";
    case kRecordNotFound:
      return "The record was not found";
    case kDuplicateKey:
      return "A record with this key value already exists";
    case kInvalidName:
      return "The name is not a valid file name";
    case kHeld:
      return "The record or file is held by another user";
    case kBadKeys:
      return "The keys of the file are damaged and must be rebuilt";
    case kBadLayout:
      return "The file does not have the record layout the program expects";
    case kAlreadyOpen:
      return "The file is open";
    default:
      return "The file system reported an error";
  }
}

bool makeKeyImage(const FileDef& def, const KeyDef& key, const uint8_t* rec, std::string& out) {
  out.clear();
  // An optional key whose fields are all blank yields no image; the caller then stores or binds
  // NULL, so that record stays out of walks on that key.
  if (key.opt && blankKey(def, key, rec)) return false;
  for (const KeyComp& c : key.comps) {
    const FieldDef& f = def.fields[c.field];
    const uint8_t* p = rec + f.offset;
    size_t start = out.size();
    switch (f.type) {
      // Each field is written most significant byte first, so memcmp of two images orders as the
      // numbers do; the record holds numbers little-endian.
      case FieldType::kByte:
        out += static_cast<char>(p[0]);
        break;
      case FieldType::kUShort:
        out += static_cast<char>(p[1]);
        out += static_cast<char>(p[0]);
        break;
      case FieldType::kLong:
        // Flipping the sign bit makes negative numbers sort before positive ones: -1 (FF FF FF FF)
        // gives 7F FF FF FF and 0 gives 80 00 00 00.
        out += static_cast<char>(p[3] ^ 0x80);
        out += static_cast<char>(p[2]);
        out += static_cast<char>(p[1]);
        out += static_cast<char>(p[0]);
        break;
      case FieldType::kULong:
        out += static_cast<char>(p[3]);
        out += static_cast<char>(p[2]);
        out += static_cast<char>(p[1]);
        out += static_cast<char>(p[0]);
        break;
      case FieldType::kString:
      case FieldType::kGroup: {
        // Full width, so that memcmp orders as blank-padded strings compare; a NUL pads
        // like a blank.
        size_t n = static_cast<size_t>(f.size) * f.dim;
        for (size_t i = 0; i < n; ++i) {
          uint8_t ch = p[i] == 0 ? ' ' : p[i];
          // With nocase both the stored and the searched images are uppercased, so "abc" and "ABC"
          // give the same image and match.
          out += static_cast<char>(key.nocase ? upper1252(ch) : ch);
        }
        break;
      }
    }
    // Complementing the component's bytes reverses its memcmp order, so an ascending index walks
    // this component from high to low.
    if (c.descending)
      for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Store

Store::Store(std::string lockFile) : lockFile_(std::move(lockFile)) {}

Store::~Store() {
  // Rolled back first, because close() refuses a file whose connection is in a running
  // transaction.
  if (txn_) rollback();
  // Iterates over a copy, because each close() removes its file from files_.
  for (StoreFile* f : std::vector<StoreFile*>(files_)) f->close();
  // Connections whose members all closed are already gone; this closes any that remain.
  for (auto& c : conns_)
    if (c->db) sqlite3_close_v2(c->db);
}

int Store::fail(int code, std::string text) {
  // Store-level errors keep only their text here; the code goes back to the caller.
  errorText_ = std::move(text);
  return code;
}

bool Store::isOpenHere(const std::string& canonicalPath) const {
  // Compares canonical paths, so a relative path and an absolute one of the same file count as
  // one.
  for (const StoreFile* f : files_)
    if (f->canonical_ == canonicalPath) return true;
  return false;
}

Store::Conn* Store::openConn(StoreFile& main, int& code) {
  sqlite3* db = nullptr;
  // NOMUTEX: the connection is not shared between threads. A read-only open cannot write, so a hot
  // journal must be rolled back earlier, by recoverHotJournal.
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              (main.access_ == Access::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  int rc = sqlite3_open_v2(main.uri().c_str(), &db, flags, crypt::vfsName());
  if (rc != SQLITE_OK) {
    errorText_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    // CANTOPEN is reported as kAccessDenied; any other failure as kStoreFailure.
    code = rc == SQLITE_CANTOPEN ? kAccessDenied : kStoreFailure;
    return nullptr;
  }
  // Statements wait up to five seconds for another writer's lock before they report busy.
  sqlite3_busy_timeout(db, 5000);
  // Extended codes let sqliteCode tell SQLITE_IOERR_DATA apart from other I/O errors.
  sqlite3_extended_result_codes(db, 1);
  // Reading through a memory map saves a system call per page on plain files; the crypt VFS
  // declines to map encrypted ones, which read through a larger cache instead. The map is
  // bounded so that the pages it touches do not grow the process with the archive.
  execSql(db, "PRAGMA mmap_size=67108864");
  // A negative cache_size is in kibibytes: 4 MiB for plain files, 16 MiB for encrypted ones.
  execSql(db, main.password_.empty() ? "PRAGMA cache_size=-4096" : "PRAGMA cache_size=-16384");
  // The rollback journal is kept between transactions and truncated at commit: creating,
  // syncing and unlinking it anew for every commit costs more than the writes themselves.
  // Atomic commits over several attached files work the same as with deleted journals.
  execSql(db, "PRAGMA journal_mode=TRUNCATE");
  // Sorts and statement journals of plain files spill to temporary files, which the library
  // unlinks as it opens them; an encrypted file keeps them in memory, as a temporary file
  // would hold its pages in clear.
  execSql(db, main.password_.empty() ? "PRAGMA temp_store=DEFAULT" : "PRAGMA temp_store=MEMORY");
  // The Store owns the connection through conns_; the file keeps only a pointer to it and is its
  // main member.
  auto c = std::make_unique<Conn>();
  c->db = db;
  c->members.push_back(&main);
  main.conn_ = c.get();
  main.schema_ = "main";
  conns_.push_back(std::move(c));
  code = kStoreOk;
  return conns_.back().get();
}

void Store::closeConnIfUnused(Conn* c) {
  if (!c->members.empty()) return;
  // Clears a transaction pointer that would otherwise name the freed connection.
  if (txn_ == c) txn_ = nullptr;
  sqlite3_close_v2(c->db);
  conns_.erase(std::remove_if(conns_.begin(), conns_.end(),
                              [c](const std::unique_ptr<Conn>& p) { return p.get() == c; }),
               conns_.end());
}

// Takes `f` off its connection. When it is the connection's main database the others move to
// connections of their own.
void Store::detach(StoreFile& f) {
  Conn* c = f.conn_;
  if (!c) return;
  // Cached statements are finalized before the connection changes, as their SQL names this file's
  // schema.
  f.finalizeAll();
  if (c->members.front() == &f) {
    // When the main database leaves, the whole connection goes, and every other member needs a
    // connection of its own.
    std::vector<StoreFile*> others(c->members.begin() + 1, c->members.end());
    for (StoreFile* o : others) o->finalizeAll();
    c->members.clear();
    f.conn_ = nullptr;
    closeConnIfUnused(c);
    for (StoreFile* o : others) {
      int code;
      o->conn_ = nullptr;
      // Each of the others is reopened as the main database of a new connection; when that fails
      // the file stays without a connection.
      if (!openConn(*o, code)) o->conn_ = nullptr;
    }
    return;
  }
  // A file attached under an alias is detached by that alias alone; the connection and its other
  // members stay.
  execSql(c->db, "DETACH " + sqlName(f.schema_));
  c->members.erase(std::find(c->members.begin(), c->members.end(), &f));
  f.conn_ = nullptr;
  // The file's table is named with its schema, so it returns to "main" for its next connection.
  f.schema_ = "main";
  closeConnIfUnused(c);
}

int Store::attachAll(Conn* c, std::span<StoreFile* const> files) {
  // files[0] is already the connection's main database; the rest are attached behind it in order.
  for (StoreFile* f : files.subspan(1)) {
    std::string alias = "a" + std::to_string(c->nextAlias++);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c->db, ("ATTACH ?1 AS " + sqlName(alias)).c_str(), -1, &st, nullptr);
    std::string u = f->uri();
    sqlite3_bind_text(st, 1, u.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    // An attach that fails stops the loop; files attached before it remain members.
    if (rc != SQLITE_DONE) return fail(kStoreFailure, sqlite3_errmsg(c->db));
    f->conn_ = c;
    f->schema_ = alias;
    c->members.push_back(f);
    // synchronous is set per schema, so a streaming file keeps its OFF setting after it is
    // attached.
    execSql(c->db, "PRAGMA " + sqlName(alias) + ".synchronous=" + (f->streaming_ ? "OFF" : "FULL"));
    execSql(c->db, "PRAGMA " + sqlName(alias) + ".journal_mode=TRUNCATE");
    // temp_store applies to the whole connection, so one encrypted member keeps the temporary data
    // of every member in memory.
    if (!f->password_.empty()) execSql(c->db, "PRAGMA temp_store=MEMORY");
  }
  return kStoreOk;
}

int Store::begin(std::span<StoreFile* const> files, int waitSeconds) {
  // Only one transaction runs per Store at a time.
  if (txn_) return fail(kStoreFailure, "A transaction is already running");
  // One main database plus at most ten attached ones, SQLite's default limit on attached
  // databases.
  if (files.empty() || files.size() > 11)
    return fail(kStoreFailure, "A transaction takes from 1 to 11 files");
  for (StoreFile* f : files) {
    if (!f->isOpen()) return fail(kStoreFailure, "The file " + f->path() + " is not open");
    // A file's open streaming batch is committed first, as BEGIN IMMEDIATE cannot start inside
    // another transaction.
    int code = f->endBatch();
    if (code) return fail(code, f->errorText());
  }
  Conn* c = files[0]->conn_;
  // The connection is reused only when it holds exactly these files; otherwise every file is
  // detached and a new connection is built with files[0] as its main database.
  bool together =
      c->members.size() == files.size() &&
      std::all_of(files.begin(), files.end(), [c](StoreFile* f) { return f->conn_ == c; });
  if (!together) {
    for (StoreFile* f : files) detach(*f);
    int code;
    c = openConn(*files[0], code);
    if (!c) return code;
    execSql(c->db,
            std::string("PRAGMA main.synchronous=") + (files[0]->streaming_ ? "OFF" : "FULL"));
    code = attachAll(c, files);
    if (code) return code;
  }
  // The wait for the write lock is waitSeconds for this statement only, then back to five seconds;
  // e.g. waitSeconds 0 fails at once while another writer holds it.
  sqlite3_busy_timeout(c->db, waitSeconds * 1000);
  int rc = execSql(c->db, "BEGIN IMMEDIATE");
  sqlite3_busy_timeout(c->db, 5000);
  if (rc != SQLITE_OK) {
    // Extended codes are masked to their base code; busy or locked means another user holds the
    // files.
    int code = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED ? kHeld : kStoreFailure;
    return fail(code, sqlite3_errmsg(c->db));
  }
  txn_ = c;
  // Rows fetched before the lock may since have been changed by others, so each file drops its
  // read-ahead batch.
  for (StoreFile* f : files) f->invalidate();
  return kStoreOk;
}

int Store::commit() {
  if (!txn_) return fail(kStoreFailure, "No transaction is running");
  Conn* c = txn_;
  int rc = execSql(c->db, "COMMIT");
  if (rc != SQLITE_OK) {
    // The message is taken before the ROLLBACK, which replaces it.
    std::string text = sqlite3_errmsg(c->db);
    execSql(c->db, "ROLLBACK");
    txn_ = nullptr;
    // After the rollback the files' read-ahead may show rows that were never committed, so it is
    // dropped.
    for (StoreFile* f : c->members) f->invalidate();
    return fail((rc & 0xFF) == SQLITE_BUSY ? kHeld : kStoreFailure, text);
  }
  txn_ = nullptr;
  return kStoreOk;
}

int Store::rollback() {
  if (!txn_) return fail(kStoreFailure, "No transaction is running");
  Conn* c = txn_;
  int rc = execSql(c->db, "ROLLBACK");
  // The transaction counts as ended even when ROLLBACK reports an error.
  txn_ = nullptr;
  for (StoreFile* f : c->members) f->invalidate();
  return rc == SQLITE_OK ? kStoreOk : fail(kStoreFailure, sqlite3_errmsg(c->db));
}

namespace {

// Whether another open file description holds the open slot of `path` in `lockFile`.
bool openElsewhere(const std::string& lockFile, const std::string& canonical) {
  if (lockFile.empty()) return false;
  // Opened anew each time: a lock test through a fresh open file description also sees the locks
  // of this process's own open files. Without a lock file nothing counts as open elsewhere.
  int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = pathHash(canonical) << 32;
  fl.l_len = 1;
  // F_OFD_GETLK reports any lock that would block a write lock on the path's open slot, from
  // shared and exclusive opens alike.
  bool busy = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return busy;
}

int checkClosed(Store& s, const std::string& path, const std::string& lockFile,
                std::string& canonical, bool (Store::*openHere)(const std::string&) const) {
  std::error_code ec;
  // A missing file is kNoFile when its directory exists or the path names no directory; otherwise
  // kNoPath.
  if (!fs::exists(path, ec))
    return fs::is_directory(fs::path(path).parent_path(), ec) ||
                   fs::path(path).parent_path().empty()
               ? kNoFile
               : kNoPath;
  canonical = fs::canonical(path, ec).string();
  // Open here or in any other process that uses the same lock file.
  if ((s.*openHere)(canonical) || openElsewhere(lockFile, canonical)) return kAlreadyOpen;
  return kStoreOk;
}

}  // namespace

int Store::remove(const std::string& path) {
  std::string canonical;
  int code = checkClosed(*this, path, lockFile_, canonical, &Store::isOpenHere);
  if (code) return fail(code, storeCodeText(code));
  std::error_code ec;
  // The journal goes first, so that it cannot be played back into a later file of the same name.
  fs::remove(path + "-journal", ec);
  if (!fs::remove(path, ec) || ec) return fail(kAccessDenied, ec.message());
  return kStoreOk;
}

// Whether `from` can be moved or copied to `to`: no one has it open and the target directory
// exists.
int Store::checkMove(const std::string& from, const std::string& to) {
  std::string canonical;
  int code = checkClosed(*this, from, lockFile_, canonical, &Store::isOpenHere);
  if (code) return fail(code, storeCodeText(code));
  std::error_code ec;
  // Only the target's directory must exist; an existing target file is replaced.
  if (!fs::is_directory(fs::absolute(to).parent_path(), ec)) return fail(kNoPath, to);
  return kStoreOk;
}

int Store::rename(const std::string& from, const std::string& to) {
  if (int code = checkMove(from, to)) return code;
  std::error_code ec;
  // A stale journal at the target would otherwise be played back into the moved file.
  fs::remove(to + "-journal", ec);
  if (fs::exists(from + "-journal", ec)) fs::rename(from + "-journal", to + "-journal", ec);
  fs::rename(from, to, ec);
  if (ec) return fail(kAccessDenied, ec.message());
  return kStoreOk;
}

int Store::copy(const std::string& from, const std::string& to) {
  if (int code = checkMove(from, to)) return code;
  std::error_code ec;
  // A journal left by a killed writer goes along, so that the copy recovers as the original
  // would.
  fs::remove(to + "-journal", ec);
  // Copied under a temporary name, so the target appears only once it is complete.
  fs::copy_file(from, to + ".copying", fs::copy_options::overwrite_existing, ec);
  if (!ec && fs::exists(from + "-journal"))
    fs::copy_file(from + "-journal", to + "-journal", fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(to + ".copying", to, ec);
  if (ec) {
    fs::remove(to + ".copying", ec);
    return fail(kAccessDenied, ec.message());
  }
  return kStoreOk;
}

// ---------------------------------------------------------------------------------------------
// StoreFile

StoreFile::StoreFile(Store& store, const FileDef& def)
    : store_(store), def_(def), record_(def.recordSize) {
  clear();
}

StoreFile::~StoreFile() {
  close();
}

// A read-only connection cannot roll back the journal that a killed writer left, and SQLite
// refuses to read the file then. Rolled back by a short read-write connection where this user
// may write the file; else in a private copy of the file and its journal, which this open
// then reads.
int StoreFile::recoverHotJournal(const std::string& path) {
  std::error_code ec;
  const std::string journal = path + "-journal";
  // A missing or empty journal has nothing to roll back, so the open goes on at once.
  if (!fs::exists(journal, ec) || fs::file_size(journal, ec) == 0 || ec) return kStoreOk;
  const std::string dir = fs::path(path).parent_path().string();
  // Rolling back writes the file and removes or truncates its journal, so both the file and its
  // directory must be writable.
  if (::access(path.c_str(), W_OK) == 0 && ::access(dir.c_str(), W_OK) == 0) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(uri().c_str(), &db, SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE,
                             crypt::vfsName());
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      // Reading the schema makes SQLite play the hot journal back before it answers.
      rc = execSql(db, "SELECT count(*) FROM sqlite_schema");
    }
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    return rc == SQLITE_OK ? kStoreOk : result(kStoreFailure, text);
  }
  // mkdtemp makes a directory only this user can enter; once recoveryDir_ is set, uri() points at
  // the copy inside it.
  std::string tmpl = (fs::temp_directory_path(ec) / "quorvane-recovery-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return result(kAccessDenied, "No private directory to recover in");
  recoveryDir_ = tmpl;
  const std::string copy = recoveryDir_ + "/" + fs::path(path).filename().string();
  fs::copy_file(path, copy, ec);
  if (!ec) fs::copy_file(journal, copy + "-journal", ec);
  if (ec) return result(kAccessDenied, "The file cannot be copied to recover it: " + ec.message());
  // The copies are made owner-only, as the originals may be readable by others.
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, ec);
  fs::permissions(copy + "-journal", fs::perms::owner_read | fs::perms::owner_write, ec);
  sqlite3* db = nullptr;
  // uri() now names the copy, so this rollback changes only the private copy and its journal.
  int rc = sqlite3_open_v2(uri().c_str(), &db, SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE,
                           crypt::vfsName());
  if (rc == SQLITE_OK) rc = execSql(db, "SELECT count(*) FROM sqlite_schema");
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (db) sqlite3_close_v2(db);
  return rc == SQLITE_OK ? kStoreOk : result(kStoreFailure, text);
}

std::string StoreFile::uri() const {
  // While a recovery copy exists, every connection of this file reads that copy instead of the
  // original.
  std::string abs = recoveryDir_.empty() ? fs::absolute(path_).string()
                                         : recoveryDir_ + "/" + fs::path(path_).filename().string();
  return password_.empty() ? uriEscape(abs) : crypt::uriFor(abs, password_);
}

std::string StoreFile::table() const {
  return sqlName(schema_) + ".qv_rec";
}

sqlite3* StoreFile::db() const {
  return conn_->db;
}

std::string StoreFile::indexedBy(int key) const {
  // Named, because for a unique key the planner could as well take the narrow index and then
  // look every record up in the table.
  return keysValid_ ? " INDEXED BY " + indexName(static_cast<size_t>(key)) : std::string();
}

int StoreFile::result(int code, std::string text) {
  lastError_ = code;
  // A success clears the text; a failure without text gets the standard one from storeCodeText.
  if (code == kStoreOk)
    errorText_.clear();
  else
    errorText_ = text.empty() ? storeCodeText(code) : std::move(text);
  return code;
}

int StoreFile::damaged(int code, std::string text) {
  result(code, text);
  // The callback sees the final text, including the standard one when none was given.
  if (store_.onDamage) store_.onDamage(path_, errorText_);
  return code;
}

int StoreFile::sqliteCode(int rc) {
  // Without a connection only the code is known, so its general text is used.
  std::string msg = conn_ ? sqlite3_errmsg(db()) : sqlite3_errstr(rc);
  // Tested before masking, since its base code is the plain I/O error.
  if (rc == SQLITE_IOERR_DATA) return damaged(kStoreFailure, "A page of the file fails its check");
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
      return damaged(kStoreFailure, msg);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return result(kHeld, msg);
    case SQLITE_CONSTRAINT:
      return result(kDuplicateKey);
    case SQLITE_NOTADB:
      // Past the open, which tells another layout or password apart, it is damage.
      return conn_ ? damaged(kBadLayout, msg) : result(kBadLayout, msg);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return result(kAccessDenied, msg);
    default:
      return result(kStoreFailure, msg);
  }
}

sqlite3_stmt* StoreFile::prepare(const std::string& sql) {
  // Statements are cached by their SQL text, and the text includes the schema name, so a file
  // moved to another alias prepares new ones.
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) {
    sqlite3_reset(it->second);
    // Cleared bindings make every unbound parameter NULL; writeRow relies on this for keys that
    // yield no image.
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* st = nullptr;
  // PERSISTENT, because these statements stay in the cache for the life of the connection.
  if (sqlite3_prepare_v3(db(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
      SQLITE_OK) {
    // The failure code is read back by the caller through sqlite3_errcode.
    return nullptr;
  }
  stmts_.emplace(sql, st);
  return st;
}

void StoreFile::finalizeAll() {
  // Must run before a schema change (drop or create index, VACUUM) or a detach, and before the
  // connection closes.
  for (auto& [sql, st] : stmts_) sqlite3_finalize(st);
  stmts_.clear();
}

// Passing 1 to sqlite3_stmt_status resets each counter, so the statistics count each run of a
// cached statement once.
void StoreFile::noteQuery(sqlite3_stmt* st) {
  StoreStats& s = store_.stats_;
  ++s.queries;
  s.fullScanSteps +=
      static_cast<uint64_t>(sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1));
  s.sorts += static_cast<uint64_t>(sqlite3_stmt_status(st, SQLITE_STMTSTATUS_SORT, 1));
}

void StoreFile::clear() {
  std::fill(record_.begin(), record_.end(), 0);
  // Text fields start blank and every other field zero, which is exactly what blankField takes as
  // blank.
  for (const FieldDef& f : def_.fields)
    if (f.type == FieldType::kString)
      std::memset(record_.data() + f.offset, ' ', static_cast<size_t>(f.size) * f.dim);
  text_.clear();
}

bool StoreFile::keyImage(int key, const uint8_t* rec, std::string& out) const {
  return makeKeyImage(def_, def_.keys[static_cast<size_t>(key)], rec, out);
}

// ----- create, open, close

int StoreFile::create() {
  // Refuses while this file object is open.
  if (isOpen()) return result(kAlreadyOpen);
  if (path_.empty()) return result(kInvalidName);
  std::error_code ec;
  fs::path p = fs::absolute(path_, ec);
  if (ec || !fs::is_directory(p.parent_path(), ec)) return result(kNoPath);
  // A file in use, here or by anyone sharing the lock file, is not replaced.
  if (fs::exists(p, ec)) {
    std::string canonical = fs::canonical(p, ec).string();
    if (store_.isOpenHere(canonical) || openElsewhere(store_.lockFile(), canonical))
      return result(kAccessDenied);
  }
  // Built under a temporary name and renamed into place, so that a killed program leaves the
  // old file or the whole new one. The temporary name matches the "*.K*" removal mask.
  fs::path tmp = p;
  // The temporary file sits beside the target, so the final rename stays in one directory.
  tmp.replace_extension(".K$$");
  // A leftover temporary file and its journal from an earlier attempt are removed first.
  fs::remove(tmp, ec);
  fs::remove(tmp.string() + "-journal", ec);

  // No journal and no syncs while building: the file is not in place until the rename, which
  // follows one sync of the whole file.
  std::string sql =
      "PRAGMA journal_mode=OFF;"
      "PRAGMA synchronous=OFF;"
      "BEGIN;"
      "CREATE TABLE qv_meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;"
      "CREATE TABLE qv_rec(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL, txt BLOB";
  // One BLOB column per key holds its image; AUTOINCREMENT keeps positions from being reused even
  // after the last row is deleted.
  for (size_t i = 0; i < def_.keys.size(); ++i) sql += ", " + keyColumn(i) + " BLOB";
  sql += ");";
  for (size_t i = 0; i < def_.keys.size(); ++i) sql += createIndexSql(def_.keys[i], i, "");
  sql +=
      "INSERT INTO qv_meta VALUES('file', ?1), ('recordsize', ?2), ('signature', ?3),"
      " ('keysvalid', 1), ('format', 1);";

  sqlite3* db = nullptr;
  // Files under a password are made of sealed pages (see crypt_vfs.h).
  std::string tmpUri =
      password_.empty() ? uriEscape(tmp.string())
                        : crypt::uriFor(tmp.string(), password_) + "&" + crypt::kPagesParam + "=1";
  int rc = sqlite3_open_v2(tmpUri.c_str(), &db,
                           SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           crypt::vfsName());
  std::string err;
  if (rc == SQLITE_OK) {
    execSql(db, "PRAGMA temp_store=MEMORY");
    if (!password_.empty()) {
      // Page size and reserved bytes are set before the first table exists, as the crypt VFS seals
      // each page within that reserve.
      int reserve = crypt::kPageReserve;
      execSql(db, "PRAGMA page_size=4096");
      rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    }
    const char* tail = sql.c_str();
    while (rc == SQLITE_OK && *tail) {
      sqlite3_stmt* st = nullptr;
      rc = sqlite3_prepare_v2(db, tail, -1, &st, &tail);
      if (rc != SQLITE_OK || !st) break;
      // Only the qv_meta insert has three parameters: the file name, record size and layout
      // signature.
      if (sqlite3_bind_parameter_count(st) == 3) {
        std::string sig = def_.signature();
        sqlite3_bind_text(st, 1, def_.name, -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, def_.recordSize);
        sqlite3_bind_text(st, 3, sig.c_str(), -1, SQLITE_TRANSIENT);
      }
      int s = sqlite3_step(st);
      sqlite3_finalize(st);
      rc = (s == SQLITE_DONE || s == SQLITE_ROW) ? SQLITE_OK : s;
    }
    if (rc == SQLITE_OK) rc = execSql(db, "COMMIT");
    if (rc != SQLITE_OK) err = sqlite3_errmsg(db);
  } else {
    err = sqlite3_errstr(rc);
  }
  if (db) sqlite3_close_v2(db);
  if (rc != SQLITE_OK) {
    fs::remove(tmp, ec);
    fs::remove(tmp.string() + "-journal", ec);
    return result((rc & 0xFF) == SQLITE_CANTOPEN ? kAccessDenied : kStoreFailure, err);
  }
  // The new file reaches the disk before the rename, so the rename never exposes an unwritten
  // file.
  int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
  // Its journals take their mode from it.
  if (fd >= 0) fchmod(fd, kPrivateFileMode);
  if (fd < 0 || fsync(fd) != 0) {
    if (fd >= 0) ::close(fd);
    fs::remove(tmp, ec);
    return result(kStoreFailure, "The new file cannot be written to the disk");
  }
  ::close(fd);
  // A journal of the file being replaced must not be played back into the new one.
  fs::remove(p.string() + "-journal", ec);
  fs::rename(tmp, p, ec);
  if (ec) {
    std::string why = ec.message();
    fs::remove(tmp, ec);
    return result(kAccessDenied, why);
  }
  // Syncing the directory makes the rename itself durable.
  int dirFd = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    ::close(dirFd);
  }
  return result(kStoreOk);
}

int StoreFile::checkMeta() {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db(), "SELECT name, value FROM main.qv_meta", -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    int base = rc & 0xFF;
    std::string msg = sqlite3_errmsg(db());
    // Not a database at all (or another password), or a database without our tables.
    if (base == SQLITE_NOTADB || base == SQLITE_ERROR) return result(kBadLayout, msg);
    return sqliteCode(rc);
  }
  std::string file, sig;
  int64_t size = -1, keysValid = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (name == "file") file = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (name == "signature") sig = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (name == "recordsize") size = sqlite3_column_int64(st, 1);
    if (name == "keysvalid") keysValid = sqlite3_column_int64(st, 1);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return sqliteCode(rc);
  // The name, record size and signature must all match. When name and size match, only the fields
  // or keys changed; e.g. a file of 120-byte records opened with a 128-byte definition is
  // described by both sizes.
  if (file != def_.name || size != def_.recordSize || sig != def_.signature())
    return result(kBadLayout,
                  file == def_.name && size == def_.recordSize
                      ? "The file's " + file + " records have another layout of fields or keys"
                      : "The file holds " + (file.empty() ? "no" : file) + " records of " +
                            std::to_string(size) + " bytes, not " + def_.name + " records of " +
                            std::to_string(def_.recordSize) + " bytes");
  // Every key's index must be there; a missing one is damage that a rebuild repairs.
  size_t indexes = 0;
  rc = sqlite3_prepare_v2(db(),
                          "SELECT count(*) FROM main.sqlite_schema WHERE type='index' AND "
                          "tbl_name='qv_rec' AND name LIKE 'qv_%'",
                          -1, &st, nullptr);
  if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    indexes = static_cast<size_t>(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  // Keys are valid only when the stored flag says so and every index is there; a file that
  // append() left mid-load fails both.
  keysValid_ = keysValid == 1 && indexes == indexCount(def_);
  // kBadKeys leaves the file open, so that the keys can be rebuilt.
  return result(keysValid_ ? kStoreOk : kBadKeys);
}

int StoreFile::open(Access access, Share share) {
  if (isOpen()) return result(kAlreadyOpen);
  if (path_.empty()) return result(kInvalidName);
  std::error_code ec;
  fs::path p = fs::absolute(path_, ec);
  if (ec) return result(kInvalidName);
  if (!fs::is_directory(p.parent_path(), ec)) return result(kNoPath);
  auto status = fs::status(p, ec);
  if (!fs::exists(status)) return result(kNoFile);
  if (!fs::is_regular_file(status)) return result(kAccessDenied);
  // Checked before the lock file and SQLite, so that a lack of rights reports kAccessDenied.
  if (::access(p.c_str(), access == Access::kReadOnly ? R_OK : R_OK | W_OK) != 0)
    return result(kAccessDenied);
  canonical_ = fs::canonical(p, ec).string();
  access_ = access;
  share_ = share;

  if (!store_.lockFile().empty()) {
    lockFd_ = ::open(store_.lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    // An archive this user may only read: taking part in the locks still keeps writers'
    // exclusive opens apart; without the lock file there is no writer to keep apart (and a
    // file this user can open for writing then is a private work file).
    if (lockFd_ < 0 && (errno == EACCES || errno == EROFS))
      lockFd_ = ::open(store_.lockFile().c_str(), O_RDONLY | O_CLOEXEC);
    // With ENOENT, EACCES or EROFS the open goes on without locks; lockFd_ stays -1 and each lock
    // call then succeeds at once.
    if (lockFd_ < 0 && errno != ENOENT && errno != EACCES && errno != EROFS) {
      canonical_.clear();
      return result(kStoreFailure, "The lock file " + store_.lockFile() + " cannot be opened");
    }
    // Each file owns the band of 2^32 lock offsets from its hash shifted left 32 bits: the open
    // slot at the base, the file lock at base+1, record holds from base+17 on.
    slotBase_ = pathHash(canonical_) << 32;
    // A shared open takes a read lock and an exclusive one a write lock on the open slot, without
    // waiting: shared opens can sit together, and an exclusive one cannot sit beside any other
    // open.
    if (lockRange(slotBase_, share == Share::kDenyAll, 0) != kStoreOk) {
      ::close(lockFd_);
      lockFd_ = -1;
      canonical_.clear();
      return result(kAccessDenied, "Another user has the file open");
    }
  }
  // Only read-only opens need this; a read-write connection rolls back a hot journal itself.
  int code = access == Access::kReadOnly ? recoverHotJournal(p.string()) : kStoreOk;
  if (code != kStoreOk || !store_.openConn(*this, code)) {
    // A recovery failure left its text here; a connection failure left it in the Store.
    std::string text = code == kStoreOk ? store_.errorText() : errorText_;
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    canonical_.clear();
    if (!recoveryDir_.empty()) fs::remove_all(recoveryDir_, ec);
    recoveryDir_.clear();
    return result(code, text);
  }
  execSql(db(), "PRAGMA main.synchronous=FULL");
  // Registered before checkMeta, so that close() on a bad layout finds and removes it.
  store_.files_.push_back(this);
  code = checkMeta();
  // Bad keys keep the file open for a rebuild; any other failure closes it again.
  if (code != kStoreOk && code != kBadKeys) {
    std::string text = errorText_;
    close();
    return result(code, text);
  }
  anchor_ = Anchor::kNone;
  current_ = 0;
  batch_.clear();
  return code;
}

int StoreFile::close() {
  if (!isOpen()) return result(kStoreOk);
  // Closing would detach a file that the running transaction covers.
  if (store_.txn_ == conn_) return result(kStoreFailure, "The file is in a running transaction");
  // A streaming file commits its batch and is synced before it goes.
  if (streaming_) flush();
  // Hold and file lock are given up while the lock file is still open.
  release();
  unlock();
  store_.detach(*this);
  store_.files_.erase(std::remove(store_.files_.begin(), store_.files_.end(), this),
                      store_.files_.end());
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  canonical_.clear();
  if (!recoveryDir_.empty()) {
    std::error_code ec;
    fs::remove_all(recoveryDir_, ec);
    recoveryDir_.clear();
  }
  batch_.clear();
  anchor_ = Anchor::kNone;
  current_ = 0;
  streaming_ = batchOpen_ = false;
  return result(kStoreOk);
}

// ----- reading

int StoreFile::loadRow(const Row& r) {
  // Every record must be exactly recordSize bytes; anything else is reported as damage.
  if (r.data.size() != record_.size())
    return damaged(kStoreFailure, "A record of the file has a wrong length");
  std::memcpy(record_.data(), r.data.data(), record_.size());
  text_ = r.text;
  current_ = r.pos;
  return result(kStoreOk);
}

int StoreFile::readRowAt(int64_t pos) {
  // Reads the table by position, with no key involved.
  sqlite3_stmt* st = prepare("SELECT data, txt FROM " + table() + " WHERE pos=?1");
  if (!st) return sqliteCode(sqlite3_errcode(db()));
  sqlite3_bind_int64(st, 1, pos);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return result(kRecordNotFound);
  if (rc != SQLITE_ROW) return sqliteCode(rc);
  Row r;
  r.pos = pos;
  r.data.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  if (sqlite3_column_type(st, 1) != SQLITE_NULL)
    r.text.assign(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                  static_cast<size_t>(sqlite3_column_bytes(st, 1)));
  // Reset after the blobs are copied into the Row, as the column pointers are invalid after a
  // reset.
  sqlite3_reset(st);
  return loadRow(r);
}

void StoreFile::invalidate() {
  batch_.clear();
  // A zero direction makes the next fetch start again with a batch of 8.
  batchDir_ = 0;
}

// Reads the next batch of rows in direction `dir` (+1 forward, -1 backward) from the anchor.
int StoreFile::fetch(int dir) {
  // Walking on in the same direction doubles the batch up to kMaxBatch; a new direction starts at
  // 8.
  if (batchDir_ == dir)
    batchSize_ = std::min(batchSize_ * 2, kMaxBatch);
  else
    batchSize_ = 8;
  batch_.clear();
  batchDir_ = dir;
  const bool fwd = dir > 0;
  // Text is read only when the file has text; the key column is read so that move() can keep the
  // last record's image as the anchor.
  const std::string cols =
      std::string("SELECT pos, data, ") + (def_.maxText ? "txt" : "NULL") + ", " +
      (walkKey_ >= 0 ? keyColumn(static_cast<size_t>(walkKey_)) : std::string("NULL")) + " FROM " +
      table() + (walkKey_ >= 0 ? indexedBy(walkKey_) : std::string()) + " WHERE ";
  const std::string k = walkKey_ >= 0 ? keyColumn(static_cast<size_t>(walkKey_)) : "";
  const char* asc = fwd ? "" : " DESC";

  auto run = [&](sqlite3_stmt* st, int limitParam) -> int {
    // The limit is what the batch still lacks, so the second query of a key walk only fills the
    // rest.
    sqlite3_bind_int64(st, limitParam, static_cast<int64_t>(batchSize_ - batch_.size()));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      Row r;
      r.pos = sqlite3_column_int64(st, 0);
      r.data.assign(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                    static_cast<size_t>(sqlite3_column_bytes(st, 1)));
      if (sqlite3_column_type(st, 2) != SQLITE_NULL)
        r.text.assign(static_cast<const char*>(sqlite3_column_blob(st, 2)),
                      static_cast<size_t>(sqlite3_column_bytes(st, 2)));
      r.imageNull = sqlite3_column_type(st, 3) == SQLITE_NULL;
      if (!r.imageNull)
        r.image.assign(static_cast<const char*>(sqlite3_column_blob(st, 3)),
                       static_cast<size_t>(sqlite3_column_bytes(st, 3)));
      batch_.push_back(std::move(r));
    }
    noteQuery(st);
    sqlite3_reset(st);
    store_.stats_.rowsReturned += batch_.size();
    // SQLITE_DONE is the normal end; any other code stops the batch with an error.
    return rc == SQLITE_DONE ? kStoreOk : sqliteCode(rc);
  };
  auto prep = [&](const std::string& sql) -> sqlite3_stmt* { return prepare(sql); };

  // A walk starts from an end after set(), after passing the end and turning back, or after
  // passing the start and going forward.
  bool fromEnd = anchor_ == Anchor::kEnds || (anchor_ == Anchor::kPastEnd && !fwd) ||
                 (anchor_ == Anchor::kBeforeStart && fwd);
  // Beyond the end in the walk's own direction, or with no anchor at all, there is nothing to read
  // and the batch stays empty.
  if ((anchor_ == Anchor::kPastEnd && fwd) || (anchor_ == Anchor::kBeforeStart && !fwd) ||
      anchor_ == Anchor::kNone)
    return kStoreOk;

  if (walkKey_ < 0) {
    sqlite3_stmt* st;
    if (fromEnd) {
      // With no key the walk is in position order; "1" matches every row.
      st = prep(cols + "1 ORDER BY pos" + asc + " LIMIT ?1");
      if (!st) return sqliteCode(sqlite3_errcode(db()));
      return run(st, 1);
    }
    // kAt includes the anchor's own record, as reset() asks; kAfter, set by move(), skips it.
    bool incl = anchor_ == Anchor::kAt;
    st = prep(cols + "pos " + (fwd ? ">" : "<") + (incl ? "=" : "") + " ?2 ORDER BY pos" + asc +
              " LIMIT ?1");
    if (!st) return sqliteCode(sqlite3_errcode(db()));
    sqlite3_bind_int64(st, 2, anchorPos_);
    return run(st, 1);
  }

  if (fromEnd) {
    // Every image is at least the empty blob, while NULLs are not, so this leaves out records an
    // optional key excludes.
    sqlite3_stmt* st = prep(cols + k + " >= x'' ORDER BY " + k + asc + ", pos" + asc + " LIMIT ?1");
    if (!st) return sqliteCode(sqlite3_errcode(db()));
    return run(st, 1);
  }
  // Records with the anchor's key value beyond the anchor's position, then the records with
  // the following key values.
  int64_t pos = anchorPos_;
  // kValue starts at the first record of that image: the position bound is INT64_MIN going
  // forward, INT64_MAX going backward.
  bool incl = anchor_ == Anchor::kAt || anchor_ == Anchor::kValue;
  if (anchor_ == Anchor::kValue) pos = fwd ? INT64_MIN : INT64_MAX;
  // E.g. forward after image "AB" at position 10: first "AB" records at positions above 10, then
  // the second query gives images above "AB".
  sqlite3_stmt* st = prep(cols + k + " = ?2 AND pos " + (fwd ? ">" : "<") + (incl ? "=" : "") +
                          " ?3 ORDER BY pos" + asc + " LIMIT ?1");
  if (!st) return sqliteCode(sqlite3_errcode(db()));
  sqlite3_bind_blob(st, 2, anchorImage_.data(), static_cast<int>(anchorImage_.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 3, pos);
  int code = run(st, 1);
  // A full batch skips the second query; the next fetch continues from the new anchor.
  if (code || batch_.size() >= batchSize_) return code;
  st = prep(cols + k + (fwd ? " > ?2" : " < ?2") + " ORDER BY " + k + asc + ", pos" + asc +
            " LIMIT ?1");
  if (!st) return sqliteCode(sqlite3_errcode(db()));
  sqlite3_bind_blob(st, 2, anchorImage_.data(), static_cast<int>(anchorImage_.size()),
                    SQLITE_TRANSIENT);
  return run(st, 1);
}

int StoreFile::set(int key) {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  // -1 is allowed and means the walk in position order.
  if (key < -1 || key >= static_cast<int>(def_.keys.size()))
    return result(kStoreFailure, "No such key");
  walkKey_ = key;
  // Each set() puts the walk at the ends: next() starts at the first record, previous() at the
  // last.
  anchor_ = Anchor::kEnds;
  invalidate();
  return result(kStoreOk);
}

int StoreFile::setFromBuffer(int key) {
  int code = set(key);
  if (code || key < 0) return code;
  const KeyDef& kd = def_.keys[static_cast<size_t>(key)];
  // A blank key in the buffer leaves the walk at the ends, as set() left it.
  if (blankKey(def_, kd, record_.data())) return code;
  keyImage(key, record_.data(), anchorImage_);
  anchor_ = Anchor::kValue;
  return result(kStoreOk);
}

int StoreFile::reset(int key, std::string_view position) {
  int code = set(key);
  if (code) return code;
  int64_t pos;
  // Text that is no position is reported as not found.
  if (!parsePosition(position, pos)) return result(kRecordNotFound);
  sqlite3_stmt* st = prepare("SELECT data FROM " + table() + " WHERE pos=?1");
  if (!st) return sqliteCode(sqlite3_errcode(db()));
  sqlite3_bind_int64(st, 1, pos);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return result(kRecordNotFound);
  if (rc != SQLITE_ROW) return sqliteCode(rc);
  std::string data(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                   static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  sqlite3_reset(st);
  if (data.size() != record_.size())
    return damaged(kStoreFailure, "A record of the file has a wrong length");
  // The anchor image is taken from the stored record, so that the key walk goes on from its place
  // in that key's order.
  if (key >= 0 && !keyImage(key, reinterpret_cast<const uint8_t*>(data.data()), anchorImage_))
    return result(kRecordNotFound);  // the record stays out of this optional key
  anchor_ = Anchor::kAt;
  anchorPos_ = pos;
  return result(kStoreOk);
}

int StoreFile::next() {
  return move(1);
}

int StoreFile::previous() {
  return move(-1);
}

// One record on in direction `dir` (+1 forward, -1 backward) from the anchor.
int StoreFile::move(int dir) {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  // Direction changed, or read-ahead used up: a new batch is read.
  if (batchDir_ != dir || batch_.empty()) {
    int code = fetch(dir);
    if (code) return code;
  }
  if (batch_.empty()) {
    // The anchor moves past the end, so the next step in the same direction reads nothing, while a
    // step back reads from that end: previous() after next() ran out gives the last record.
    if (anchor_ != Anchor::kNone) anchor_ = dir > 0 ? Anchor::kPastEnd : Anchor::kBeforeStart;
    return result(kNoRecord);
  }
  Row r = std::move(batch_.front());
  batch_.pop_front();
  int code = loadRow(r);
  // The anchor becomes the record just returned, by position and key image, so the next fetch
  // continues after it.
  anchor_ = Anchor::kAfter;
  anchorPos_ = r.pos;
  anchorImage_ = std::move(r.image);
  return code;
}

int StoreFile::get(int key) {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  if (key < 0 || key >= static_cast<int>(def_.keys.size()))
    return result(kStoreFailure, "No such key");
  std::string image;
  // A blank optional key matches nothing, since its records hold NULL in that column.
  if (!keyImage(key, record_.data(), image)) return result(kRecordNotFound);
  const std::string k = keyColumn(static_cast<size_t>(key));
  sqlite3_stmt* st =
      prepare(std::string("SELECT pos, data, ") + (def_.maxText ? "txt" : "NULL") + " FROM " +
              table() + indexedBy(key) + " WHERE " + k + " = ?1 ORDER BY " + k + ", pos LIMIT 1");
  if (!st) return sqliteCode(sqlite3_errcode(db()));
  sqlite3_bind_blob(st, 1, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  noteQuery(st);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(st);
    return result(kRecordNotFound);
  }
  if (rc != SQLITE_ROW) return sqliteCode(rc);
  Row r;
  r.pos = sqlite3_column_int64(st, 0);
  r.data.assign(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                static_cast<size_t>(sqlite3_column_bytes(st, 1)));
  if (sqlite3_column_type(st, 2) != SQLITE_NULL)
    r.text.assign(static_cast<const char*>(sqlite3_column_blob(st, 2)),
                  static_cast<size_t>(sqlite3_column_bytes(st, 2)));
  sqlite3_reset(st);
  return loadRow(r);
}

int StoreFile::reget(std::string_view position) {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  int64_t pos;
  if (!parsePosition(position, pos)) return result(kRecordNotFound);
  return readRowAt(pos);
}

std::string StoreFile::position() const {
  // Empty when no record is current, which parsePosition then refuses.
  return current_ ? std::to_string(current_) : "";
}

int StoreFile::examine(std::vector<std::string>& faults) {
  const size_t before = faults.size();
  if (!isOpen()) {
    faults.push_back("The file is not open");
    return 1;
  }
  // The damage callback is set aside so that faults found here are only listed; it is put back at
  // the end.
  auto report = std::move(store_.onDamage);
  store_.onDamage = nullptr;
  auto failed = [&](const char* what) {
    faults.push_back(std::string(what) + ": " + sqlite3_errmsg(db()));
  };
  sqlite3_stmt* st = nullptr;
  // SQLite's own check: pages, free list, every index against the table.
  if (sqlite3_prepare_v2(db(), ("PRAGMA " + sqlName(schema_) + ".integrity_check(20)").c_str(), -1,
                         &st, nullptr) == SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const char* line = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (line && std::string_view(line) != "ok") faults.push_back(std::string("SQLite: ") + line);
    }
    if (rc != SQLITE_DONE) failed("The integrity check stopped");
  } else {
    failed("The integrity check cannot run");
  }
  sqlite3_finalize(st);
  st = nullptr;

  // Every record: its length, and each key column against the key the record's bytes give.
  std::string sql = "SELECT pos, data";
  for (size_t i = 0; i < def_.keys.size(); ++i) sql += ", " + keyColumn(i);
  // NOT INDEXED reads the table itself, so it works while the indexes are missing.
  sql += " FROM " + table() + " NOT INDEXED";
  int64_t wrongLength = 0, firstWrong = 0;
  std::vector<int64_t> wrongKey(def_.keys.size(), 0);
  if (sqlite3_prepare_v2(db(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    int rc;
    std::string image;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
      if (static_cast<size_t>(sqlite3_column_bytes(st, 1)) != record_.size()) {
        // Only the first record of the wrong length is named; the rest are counted.
        if (wrongLength++ == 0) firstWrong = sqlite3_column_int64(st, 0);
        continue;
      }
      for (size_t i = 0; i < def_.keys.size(); ++i) {
        const int col = static_cast<int>(i) + 2;
        const bool inKey = makeKeyImage(def_, def_.keys[i], data, image);
        const bool stored = sqlite3_column_type(st, col) != SQLITE_NULL;
        // A key is wrong when the stored image is NULL where the record gives one, or the reverse,
        // or when the bytes differ.
        if (inKey != stored ||
            (stored && (static_cast<size_t>(sqlite3_column_bytes(st, col)) != image.size() ||
                        std::memcmp(sqlite3_column_blob(st, col), image.data(), image.size()))))
          ++wrongKey[i];
      }
    }
    if (rc != SQLITE_DONE) failed("The records cannot all be read");
  } else {
    failed("The records cannot be read");
  }
  sqlite3_finalize(st);
  if (wrongLength)
    faults.push_back(std::to_string(wrongLength) + " record(s) of the wrong length (the first at " +
                     std::to_string(firstWrong) + ")");
  // After an append the keys are built later; that is not damage.
  if (keysValid_)
    for (size_t i = 0; i < def_.keys.size(); ++i)
      if (wrongKey[i])
        faults.push_back("The key " + std::string(def_.keys[i].name) + " does not match " +
                         std::to_string(wrongKey[i]) + " record(s)");
  store_.onDamage = std::move(report);
  // The check's reads do not disturb the walk, but its read-ahead is dropped all the same.
  invalidate();
  // The number of faults this call added.
  return static_cast<int>(faults.size() - before);
}

int64_t StoreFile::records() {
  if (!isOpen()) {
    // 0 also stands for failure; the last error code tells it apart from an empty file.
    result(kStoreFailure, "The file is not open");
    return 0;
  }
  sqlite3_stmt* st = prepare("SELECT count(*) FROM " + table());
  if (!st) {
    sqliteCode(sqlite3_errcode(db()));
    return 0;
  }
  int64_t n = 0;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
  sqlite3_reset(st);
  if (rc != SQLITE_ROW) {
    sqliteCode(rc);
    return 0;
  }
  result(kStoreOk);
  return n;
}

// ----- writing

int StoreFile::endBatch() {
  if (!batchOpen_) return kStoreOk;
  // Cleared before the COMMIT, so that a failed commit does not leave a batch marked open.
  batchOpen_ = false;
  batchWrites_ = 0;
  int rc = execSql(db(), "COMMIT");
  if (rc != SQLITE_OK) {
    // The code is taken before ROLLBACK, which would replace the message.
    int code = sqliteCode(rc);
    execSql(db(), "ROLLBACK");
    return code;
  }
  return kStoreOk;
}

void StoreFile::wrote() {
  invalidate();
  // Every kBatchCommitWrites writes the batch is committed, and the next streaming write begins a
  // new one.
  if (batchOpen_ && ++batchWrites_ >= kBatchCommitWrites) endBatch();
}

int StoreFile::writeRow(bool insert, bool keys) {
  (void)keys;
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  if (access_ == Access::kReadOnly) return result(kAccessDenied);
  if (store_.writeFault) {
    if (int code = store_.writeFault(*this)) return result(code, "Write failure by a test hook");
  }
  // A batch is begun only for a streaming file alone on its connection and outside a Store
  // transaction, so that it never covers other attached files.
  if (streaming_ && !batchOpen_ && store_.txn_ != conn_ && conn_->members.size() == 1) {
    if (execSql(db(), "BEGIN") == SQLITE_OK) batchOpen_ = true;
  }
  std::string sql;
  const size_t nk = def_.keys.size();
  if (insert) {
    sql = "INSERT INTO " + table() + "(data, txt";
    for (size_t i = 0; i < nk; ++i) sql += ", " + keyColumn(i);
    sql += ") VALUES(?1, ?2";
    // The key images take parameters 3 on; e.g. with two keys an insert binds ?1 to ?4, and an
    // update adds pos as ?5.
    for (size_t i = 0; i < nk; ++i) sql += ", ?" + std::to_string(i + 3);
    sql += ")";
  } else {
    sql = "UPDATE " + table() + " SET data=?1, txt=?2";
    for (size_t i = 0; i < nk; ++i) sql += ", " + keyColumn(i) + "=?" + std::to_string(i + 3);
    sql += " WHERE pos=?" + std::to_string(nk + 3);
  }
  sqlite3_stmt* st = prepare(sql);
  if (!st) return sqliteCode(sqlite3_errcode(db()));
  // SQLITE_STATIC is enough, as record_, text_ and images live until the step below has run.
  sqlite3_bind_blob(st, 1, record_.data(), static_cast<int>(record_.size()), SQLITE_STATIC);
  if (def_.maxText) {
    // Text beyond maxText is cut off; empty text is stored as a zero-length blob, not NULL. In a
    // file without text ?2 stays unbound and stores NULL.
    size_t n = std::min<size_t>(text_.size(), def_.maxText);
    if (n == 0)
      sqlite3_bind_zeroblob(st, 2, 0);
    else
      sqlite3_bind_blob(st, 2, text_.data(), static_cast<int>(n), SQLITE_STATIC);
  }
  std::vector<std::string> images(nk);
  for (size_t i = 0; i < nk; ++i) {
    // A key without an image leaves its parameter unbound, which prepare() cleared to NULL.
    if (keyImage(static_cast<int>(i), record_.data(), images[i]))
      sqlite3_bind_blob(st, static_cast<int>(i + 3), images[i].data(),
                        static_cast<int>(images[i].size()), SQLITE_STATIC);
  }
  if (!insert) sqlite3_bind_int64(st, static_cast<int>(nk + 3), current_);
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) return sqliteCode(rc);
  if (insert) {
    // The new record becomes current at the position SQLite gave it.
    current_ = sqlite3_last_insert_rowid(db());
  } else if (sqlite3_changes(db()) == 0) {
    return result(kRecordNotFound);
  }
  wrote();
  return result(kStoreOk);
}

int StoreFile::add() {
  return writeRow(true, true);
}

int StoreFile::append() {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  // Dropping every index and clearing the flag in one call leaves qv_meta saying the keys are
  // invalid whenever an index is missing.
  if (keysValid_ && !def_.keys.empty()) {
    // The keys go until buildKeys(): appending without them is what makes bulk loads fast,
    // and a file left so by a killed program opens with 46 and is rebuilt.
    std::string sql = "UPDATE " + sqlName(schema_) + ".qv_meta SET value=0 WHERE name='keysvalid';";
    for (size_t i = 0; i < def_.keys.size(); ++i)
      sql += "DROP INDEX IF EXISTS " + sqlName(schema_) + "." + indexName(i) + ";" +
             "DROP INDEX IF EXISTS " + sqlName(schema_) + "." + uniqueName(i) + ";";
    // Cached statements may name the dropped indexes, so they go first.
    finalizeAll();
    int rc = execSql(db(), sql);
    if (rc != SQLITE_OK) return sqliteCode(rc);
    keysValid_ = false;
  }
  return writeRow(true, false);
}

int StoreFile::put() {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  if (!current_) return result(kNoRecord);
  // Writing is refused only while another user holds the record; this file need not hold it
  // itself, and a successful put gives up its own hold.
  if (heldElsewhere(slotBase_ + kRecordSlots + current_)) return result(kHeld);
  int code = writeRow(false, true);
  if (code == kStoreOk) release();
  return code;
}

int StoreFile::erase() {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  if (!current_) return result(kNoRecord);
  if (access_ == Access::kReadOnly) return result(kAccessDenied);
  if (heldElsewhere(slotBase_ + kRecordSlots + current_)) return result(kHeld);
  sqlite3_stmt* st = prepare("DELETE FROM " + table() + " WHERE pos=?1");
  if (!st) return sqliteCode(sqlite3_errcode(db()));
  sqlite3_bind_int64(st, 1, current_);
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) return sqliteCode(rc);
  // No row deleted: the record was already gone.
  if (sqlite3_changes(db()) == 0) return result(kRecordNotFound);
  release();
  current_ = 0;
  wrote();
  return result(kStoreOk);
}

bool StoreFile::duplicate(int key) {
  if (!isOpen()) return false;
  for (size_t i = 0; i < def_.keys.size(); ++i) {
    // With a key number only that key is tested; with -1 every key is.
    if (key >= 0 && static_cast<size_t>(key) != i) continue;
    if (!def_.keys[i].unique) continue;
    std::string image;
    if (!keyImage(static_cast<int>(i), record_.data(), image)) continue;
    // The record's own position is excluded, so an update that keeps its key does not count; a new
    // record has position 0, which no stored record has.
    sqlite3_stmt* st = prepare("SELECT 1 FROM " + table() + " WHERE " + keyColumn(i) +
                               " = ?1 AND pos <> ?2 LIMIT 1");
    if (!st) continue;
    sqlite3_bind_blob(st, 1, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, current_);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_reset(st);
    if (found) return true;
  }
  return false;
}

// ----- holds and locks

int StoreFile::lockRange(int64_t offset, bool write, int seconds) {
  // Without a lock file every lock succeeds, as nothing else can take part in them.
  if (lockFd_ < 0) return kStoreOk;
  struct flock fl {};
  fl.l_type = static_cast<short>(write ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  // seconds 0 makes one attempt; otherwise the lock is retried every 10 ms until the deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // OFD locks belong to the open file description, so two files open in this process conflict as
    // two processes would.
    if (fcntl(lockFd_, F_OFD_SETLK, &fl) == 0) return kStoreOk;
    // Through the lock file of an archive this user may only read: such a user writes only
    // private work files, which no one else can reach.
    if (errno == EBADF && write) return kStoreOk;
    // EAGAIN and EACCES mean another holder; any other error is reported as a failure.
    if (errno != EAGAIN && errno != EACCES) return kStoreFailure;
    if (std::chrono::steady_clock::now() >= deadline) return kHeld;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void StoreFile::unlockRange(int64_t offset) {
  if (lockFd_ < 0) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  fcntl(lockFd_, F_OFD_SETLK, &fl);
}

bool StoreFile::heldElsewhere(int64_t offset) {
  if (lockFd_ < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  // Locks taken through this same descriptor never conflict with it, so only other holders count.
  return fcntl(lockFd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

int StoreFile::hold(int seconds) {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  if (!current_) return result(kNoRecord);
  int64_t pos = current_;
  // A file holds one record at a time: holding another gives up the last.
  if (held_ && held_ != pos) release();
  if (held_ != pos) {
    int code = lockRange(slotBase_ + kRecordSlots + pos, true, seconds);
    if (code == kHeld) return result(kHeld, "The record is held by another user");
    if (code) return result(code, "The record cannot be held");
    held_ = pos;
  }
  // Re-read after the hold, so that the buffer shows the record as it now is and not as read
  // before.
  int code = readRowAt(pos);
  // A record that has gone is not kept held.
  if (code) release();
  return code;
}

void StoreFile::release() {
  if (!held_) return;
  unlockRange(slotBase_ + kRecordSlots + held_);
  held_ = 0;
}

int StoreFile::lock(int seconds) {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  if (locked_) return result(kStoreOk);
  // The file lock is the slot after the open slot, clear of record holds, which start at slotBase_
  // + 17 since positions begin at 1.
  int code = lockRange(slotBase_ + 1, true, seconds);
  if (code) return result(code, "The file is locked by another user");
  locked_ = true;
  return result(kStoreOk);
}

void StoreFile::unlock() {
  if (!locked_) return;
  unlockRange(slotBase_ + 1);
  locked_ = false;
}

// ----- bulk work and maintenance

int StoreFile::stream() {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  // Without waiting for the disk a killed program still loses nothing that was committed
  // (the operating system has it); only a power failure can, until flush().
  execSql(db(), "PRAGMA " + sqlName(schema_) + ".synchronous=OFF");
  streaming_ = true;
  return result(kStoreOk);
}

int StoreFile::flush() {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  // The open batch is committed before the file is synced.
  int code = endBatch();
  if (code) return code;
  if (streaming_) {
    execSql(db(), "PRAGMA " + sqlName(schema_) + ".synchronous=FULL");
    streaming_ = false;
  }
  sqlite3_file* file = nullptr;
  // The file of this schema is synced through the VFS method, so the crypt VFS also takes part.
  if (sqlite3_file_control(db(), schema_.c_str(), SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
      file && file->pMethods) {
    if (file->pMethods->xSync(file, SQLITE_SYNC_NORMAL) != SQLITE_OK)
      return result(kStoreFailure, "The file cannot be written to the disk");
  }
  return result(kStoreOk);
}

int StoreFile::buildKey(int key) {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  if (key < 0 || key >= static_cast<int>(def_.keys.size()))
    return result(kStoreFailure, "No such key");
  int code = endBatch();
  if (code) return code;
  size_t i = static_cast<size_t>(key);
  // Cached statements are finalized before the schema changes.
  finalizeAll();
  // Inside a savepoint, so that a failed index build, e.g. a duplicate in a unique key, leaves
  // nothing half made.
  int rc = execSql(db(), "SAVEPOINT qv_build;" +
                             createIndexSql(def_.keys[i], i, sqlName(schema_) + ".") +
                             "RELEASE qv_build;");
  if (rc != SQLITE_OK) {
    int code = sqliteCode(rc);
    execSql(db(), "ROLLBACK TO qv_build; RELEASE qv_build;");
    return code;
  }
  // The file's keys are whole again once every index is there.
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db(),
                     ("SELECT count(*) FROM " + sqlName(schema_) +
                      ".sqlite_schema WHERE type='index' AND tbl_name='qv_rec' AND name LIKE "
                      "'qv_%'")
                         .c_str(),
                     -1, &st, nullptr);
  size_t n = 0;
  if (st && sqlite3_step(st) == SQLITE_ROW) n = static_cast<size_t>(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  // The flag is set again only when every index is back, so building one key of several leaves the
  // keys invalid.
  if (n == indexCount(def_)) {
    rc =
        execSql(db(), "UPDATE " + sqlName(schema_) + ".qv_meta SET value=1 WHERE name='keysvalid'");
    if (rc != SQLITE_OK) return sqliteCode(rc);
    keysValid_ = true;
  }
  invalidate();
  return result(kStoreOk);
}

int StoreFile::buildKeys() {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  for (size_t i = 0; i < def_.keys.size(); ++i) {
    int code = buildKey(static_cast<int>(i));
    if (code) return code;
  }
  // A file without keys has nothing to build and counts as valid.
  if (def_.keys.empty()) keysValid_ = true;
  return result(kStoreOk);
}

int StoreFile::empty() {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  // Only an exclusive open may empty the file, so no other user is reading it.
  if (share_ != Share::kDenyAll) return result(kAccessDenied, "The file is not open exclusively");
  int code = endBatch();
  if (code) return code;
  // The position counter is kept, so that no position of a removed record names a new one.
  int rc = execSql(db(), "DELETE FROM " + table());
  if (rc != SQLITE_OK) return sqliteCode(rc);
  release();
  current_ = 0;
  invalidate();
  return result(kStoreOk);
}

int StoreFile::pack() {
  if (!isOpen()) return result(kStoreFailure, "The file is not open");
  if (share_ != Share::kDenyAll) return result(kAccessDenied, "The file is not open exclusively");
  // VACUUM cannot run inside a transaction.
  if (store_.txn_ == conn_) return result(kStoreFailure, "The file is in a running transaction");
  int code = endBatch();
  if (code) return code;
  finalizeAll();
  // VACUUM rewrites the file without its free pages; the statement caches were cleared first.
  int rc = execSql(db(), "VACUUM " + sqlName(schema_));
  if (rc != SQLITE_OK) return sqliteCode(rc);
  invalidate();
  return result(kStoreOk);
}

int StoreFile::sendOption(std::string_view option) {
  // Both options tune other engines' sequential reads and key builds; this one reads and
  // builds the same way whatever they say.
  std::string o = upper1252(option);
  // Compared after uppercasing, so "quickscan=on" is accepted too.
  if (o == "QUICKSCAN=ON" || o == "QUICKSCAN=OFF" || o == "FULLBUILD=ON" || o == "FULLBUILD=OFF")
    return result(kStoreOk);
  return result(kStoreFailure, "Unknown driver option " + std::string(option));
}

}  // namespace qv
