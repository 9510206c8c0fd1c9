// The originals file of a database, kept in an SQLite file of its own with zlib-compressed rows.
#include "storage/originals.h"

#include <sqlite3.h>
#include <zlib.h>

#include "storage/session.h"

namespace qv {

namespace {

// How many puts and erases are gathered into one running transaction before it is committed.
constexpr int kCommitEvery = 400;

}  // namespace

// Example: bytes "Subject: a\nFrom x\n>From y" with no envelope gives fallbackEnvelope, "\n",
// "Subject: a\n", ">From x\n", ">>From y", then "\n\n" so the entry ends with an empty line.
std::string mboxEntry(const Original& o, std::string_view fallbackEnvelope) {
  const size_t firstEnd = o.bytes.find('\n');
  // The line end of the whole entry follows the message's first line; the firstEnd > 0 test keeps
  // index firstEnd - 1 inside the string when the message starts with a newline.
  const bool crlf = firstEnd != std::string::npos && firstEnd > 0 && o.bytes[firstEnd - 1] == '\r';
  const std::string eol = crlf ? "\r\n" : "\n";
  std::string out = o.envelope.empty() ? std::string(fallbackEnvelope) : o.envelope;
  out += eol;
  // A stored envelope means the message came from a mailbox, so its lines already carry that
  // mailbox's quoting and are copied unchanged.
  if (!o.envelope.empty()) {
    out += o.bytes;
  } else {
    size_t start = 0;
    while (start < o.bytes.size()) {
      size_t end = o.bytes.find('\n', start);
      // Each line keeps its own "\n"; a last line without one runs to the end of the bytes.
      end = end == std::string::npos ? o.bytes.size() : end + 1;
      std::string_view line(o.bytes.data() + start, end - start);
      // A line made only of ">" gives npos and is not quoted.
      size_t quotes = line.find_first_not_of('>');
      if (quotes != std::string_view::npos && line.substr(quotes, 5) == "From ") out += '>';
      out += line;
      start = end;
    }
  }
  auto endsWith = [&](std::string_view tail) {
    return out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
  };
  // First finish the last line, then add the empty line unless the bytes already end with one.
  if (!endsWith("\n")) out += eol;
  if (!endsWith(eol + eol)) out += eol;
  return out;
}

OriginalsStore::~OriginalsStore() { close(); }

std::string OriginalsStore::pathIn(const std::string& dbDir) {
  return dbDir + "/" + kOriginalsFileName;
}

std::string OriginalsStore::currentPath(const Session& s) {
  return pathIn(s.dbTopDir + "/" + s.dbDirName);
}

// Returns false so callers can end with "return fail(...)"; the SQLite message is read before any
// close that would discard it.
bool OriginalsStore::fail(const char* what) {
  error_ = std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no file");
  return false;
}

bool OriginalsStore::exec(const char* sql) {
  // On failure the SQL text itself becomes the "what" of error().
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(sql);
}

bool OriginalsStore::open(const std::string& path, bool create) {
  // Closing first commits the pending writes of a file opened before.
  close();
  path_ = path;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a connection even when it fails; it is closed only after
    // fail() has read its message.
    fail("open");
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  // Waits up to 5000 ms on a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  if (!exec("PRAGMA synchronous=NORMAL") ||
      !exec("CREATE TABLE IF NOT EXISTS qv_original (id INTEGER PRIMARY KEY, envelope TEXT, "
            "size INTEGER NOT NULL, data BLOB NOT NULL)")) {
    close();
    return false;
  }
  return true;
}

void OriginalsStore::close() {
  if (db_ == nullptr) return;
  // Pending writes are committed before the connection goes; a failing commit is only recorded in
  // error().
  flush();
  sqlite3_close(db_);
  db_ = nullptr;
}

bool OriginalsStore::flush() {
  if (db_ == nullptr || !inTransaction_) return true;
  // The batch count restarts, so the next put or erase opens a new transaction.
  inTransaction_ = false;
  pending_ = 0;
  return exec("COMMIT");
}

bool OriginalsStore::put(uint32_t id, std::string_view envelope, std::string_view bytes) {
  if (db_ == nullptr) return false;
  if (!inTransaction_) {
    if (!exec("BEGIN")) return false;
    inTransaction_ = true;
  }
  // compressBound gives the worst-case packed size; compress2 then lowers packedSize to the bytes
  // it really wrote, and only that many are bound.
  uLongf packedSize = compressBound(static_cast<uLong>(bytes.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    error_ = "compression failed";
    return false;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "INSERT OR REPLACE INTO qv_original (id, envelope, size, data) "
                         "VALUES (?, ?, ?, ?)",
                         -1, &st, nullptr) != SQLITE_OK)
    return fail("prepare");
  sqlite3_bind_int64(st, 1, id);
  // SQLITE_STATIC is used without a copy because envelope and packed outlive the step and the
  // finalize below.
  sqlite3_bind_text(st, 2, envelope.data(), static_cast<int>(envelope.size()), SQLITE_STATIC);
  // The unpacked length is stored so that get() can size its buffer before uncompressing.
  sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(bytes.size()));
  sqlite3_bind_blob(st, 4, packed.data(), static_cast<int>(packedSize), SQLITE_STATIC);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return fail("write");
  // The 400th write since the last commit commits the batch, and that commit's result becomes
  // put's result.
  if (++pending_ >= kCommitEvery) return flush();
  return true;
}

// A missing row returns false with error() left as it was; only a row that fails to unpack sets
// the damage message.
bool OriginalsStore::get(uint32_t id, Original& out) {
  if (db_ == nullptr) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT envelope, size, data FROM qv_original WHERE id = ?", -1,
                         &st, nullptr) != SQLITE_OK)
    return fail("prepare");
  sqlite3_bind_int64(st, 1, id);
  bool ok = false;
  if (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* env = sqlite3_column_text(st, 0);
    // A NULL envelope reads as empty, which mboxEntry treats as "no mailbox separator".
    out.envelope = env != nullptr ? reinterpret_cast<const char*>(env) : "";
    uLongf size = static_cast<uLongf>(sqlite3_column_int64(st, 1));
    out.bytes.assign(size, '\0');
    const void* data = sqlite3_column_blob(st, 2);
    uLong packed = static_cast<uLong>(sqlite3_column_bytes(st, 2));
    // The row counts as whole only when uncompress succeeds and fills exactly the stored size.
    ok = uncompress(reinterpret_cast<Bytef*>(out.bytes.data()), &size,
                    static_cast<const Bytef*>(data), packed) == Z_OK &&
         size == out.bytes.size();
    if (!ok) error_ = "the original of " + std::to_string(id) + " is damaged";
  }
  sqlite3_finalize(st);
  return ok;
}

// Deleting an id that has no row still finishes with SQLITE_DONE, so it succeeds and counts toward
// the batch like a put.
bool OriginalsStore::erase(uint32_t id) {
  if (db_ == nullptr) return false;
  if (!inTransaction_) {
    if (!exec("BEGIN")) return false;
    inTransaction_ = true;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "DELETE FROM qv_original WHERE id = ?", -1, &st, nullptr) !=
      SQLITE_OK)
    return fail("prepare");
  sqlite3_bind_int64(st, 1, id);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return fail("erase");
  if (++pending_ >= kCommitEvery) return flush();
  return true;
}

// Gives 0 both when the file is closed and when the query fails.
int64_t OriginalsStore::count() {
  if (db_ == nullptr) return 0;
  sqlite3_stmt* st = nullptr;
  int64_t n = 0;
  if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM qv_original", -1, &st, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

std::vector<uint32_t> OriginalsStore::ids() {
  std::vector<uint32_t> out;
  if (db_ == nullptr) return out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT id FROM qv_original ORDER BY id", -1, &st, nullptr) !=
      SQLITE_OK)
    return out;
  while (sqlite3_step(st) == SQLITE_ROW) out.push_back(static_cast<uint32_t>(sqlite3_column_int64(st, 0)));
  sqlite3_finalize(st);
  return out;
}

}  // namespace qv
