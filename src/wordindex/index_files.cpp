// The word index files on SQLite: word list, posting runs and chunks, purge file.
#include "wordindex/index_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "storage/catalogue.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/store.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// Number of message numbers stored in each post row of a word's merged list; seg counts these rows
// from 0. Example: 10000 numbers give segs 0, 1 and 2 holding 4096, 4096 and 1808 numbers.
constexpr size_t kChunk = 4096;  // message numbers per stored chunk of a word
// These texts are written into each file's qv_layout table when the file is created and compared
// when it is opened. A different text makes the open fail with kBadLayout.
constexpr const char* kMarkMas = "quorvane word index: master index 1";
constexpr const char* kMarkWor = "quorvane word index: word list 1";
constexpr const char* kMarkPur = "quorvane word index: purge file 1";

// Writes seven bits per byte, lowest bits first, with the high bit set on every byte but the last.
// Example: 300 gives 0xAC and then 0x02.
void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Reads one number starting at p and advances p past it. Returns false when the input ends in the
// middle of a number or the number runs past ten bytes.
bool getVarint(const std::string& in, size_t& p, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p >= in.size()) return false;
    uint8_t b = static_cast<uint8_t>(in[p++]);
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

// One statement, finalized when it goes out of scope.
class Stmt {
 public:
  // A failed prepare leaves st_ null. ok() reports this, and step() then returns SQLITE_ERROR
  // without calling SQLite, so a caller may check only what step() returns.
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return st_ != nullptr; }
  Stmt& bind(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // Binds text unless blob is set. SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound
  // string may be a temporary.
  Stmt& bind(int i, const std::string& v, bool blob = false) {
    if (blob)
      sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  // Clearing the bindings along with the reset means a reused statement never carries an old value
  // into a parameter the next use leaves unbound.
  void reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  int64_t i64(int c) { return sqlite3_column_int64(st_, c); }
  // Reads any column as raw bytes, text included; a NULL column gives an empty string.
  std::string str(int c) {
    const void* p = sqlite3_column_blob(st_, c);
    return p ? std::string(static_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(st_, c)))
             : std::string();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

bool fileExists(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Decodes a run blob into (word, message numbers) entries, calling `f` for each.
bool forEachRunEntry(const std::string& blob,
                     const std::function<void(int32_t, std::vector<uint32_t>&)>& f) {
  // A run blob holds a word count, then for each word: the difference from the previous word id,
  // the count of numbers, the byte length of the encoded numbers, and those bytes. On a length
  // that runs past the blob or a list that fails to decode, the function returns false, possibly
  // after f has already been called for earlier entries.
  size_t p = 0;
  uint64_t words = 0, word = 0;
  if (!getVarint(blob, p, words)) return false;
  std::vector<uint32_t> ids;
  for (uint64_t i = 0; i < words; ++i) {
    uint64_t delta, n, bytes;
    if (!getVarint(blob, p, delta) || !getVarint(blob, p, n) || !getVarint(blob, p, bytes) ||
        p + bytes > blob.size())
      return false;
    word += delta;
    if (!decodeAscending(blob.substr(p, bytes), n, ids)) return false;
    p += bytes;
    // ids is reused for every entry, so f must copy any numbers it keeps.
    f(static_cast<int32_t>(word), ids);
  }
  return true;
}

}  // namespace

// Appends the differences between neighbouring numbers, the first measured from 0; the input must
// be ascending. Example: 5, 7, 20 are written as 5, 2, 13.
void encodeAscending(const uint32_t* ids, size_t n, std::string& out) {
  uint32_t prev = 0;
  for (size_t i = 0; i < n; ++i) {
    putVarint(out, ids[i] - prev);
    prev = ids[i];
  }
}

// Reads exactly n numbers and returns false when the bytes run out, a sum exceeds 32 bits, or
// bytes are left over after the n numbers.
bool decodeAscending(const std::string& in, size_t n, std::vector<uint32_t>& out) {
  out.clear();
  out.reserve(n);
  size_t p = 0;
  uint64_t v = 0, prev = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!getVarint(in, p, v)) return false;
    prev += v;
    if (prev > UINT32_MAX) return false;
    out.push_back(static_cast<uint32_t>(prev));
  }
  return p == in.size();
}

IndexFiles::~IndexFiles() {
  close();
}

// An open transaction is rolled back before the statements are finalized. The cached statements
// are set to null so that the next open prepares them again on its own connection.
void IndexFiles::close() {
  if (!db_) return;
  if (inTxn_) rollback();
  sqlite3_finalize(findStmt_);
  sqlite3_finalize(insertStmt_);
  sqlite3_finalize(postStmt_);
  sqlite3_finalize(anyRunStmt_);
  findStmt_ = insertStmt_ = postStmt_ = anyRunStmt_ = nullptr;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

int IndexFiles::fail(const std::string& what) {
  error_ = what + (db_ ? std::string(": ") + sqlite3_errmsg(db_) : std::string());
  return kFailure;
}

// Runs one or more statements separated by semicolons. SQLITE_NOTADB and SQLITE_CORRUPT become
// kBadLayout, so a foreign or damaged file is reported as a layout mismatch; every other failure
// becomes kFailure.
int IndexFiles::exec(const std::string& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    error_ = msg ? msg : "SQLite error";
    sqlite3_free(msg);
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT ? kBadLayout : kFailure;
  }
  return kOk;
}

// Removal errors are ignored; open() with create then makes the schema for any file that is
// absent.
int IndexFiles::recreate(Session& s) {
  close();
  ensureWordIndexDirectory(s, kMasIdx);
  for (int n : {kWordList, kMasIdx, kPUR}) {
    std::error_code ec;
    std::string p = filePath(s, n);
    fs::remove(p, ec);
    fs::remove(p + "-journal", ec);
  }
  return open(s, true);
}

int IndexFiles::open(Session& s, bool create) {
  close();
  error_.clear();
  ensureWordIndexDirectory(s, kMasIdx);
  const std::string mas = filePath(s, kMasIdx), wor = filePath(s, kWordList),
                    pur = filePath(s, kPUR);
  if (mas.empty()) return fail("no current database");
  return openFiles(mas, wor, pur, create);
}

// The file name is IDX, the three-digit number, and DAT for a flat file or TPS otherwise. Example:
// number 7 of a flat file gives IDX007.DAT.
std::string IndexFiles::pathIn(const std::string& dir, int number) {
  char name[16];
  std::snprintf(name, sizeof name, "IDX%03d.%s", number,
                fileDef(number)->kind == FileKind::kFlat ? "DAT" : "TPS");
  return (fs::path(dir) / name).string();
}

int IndexFiles::openDirectory(const std::string& dir) {
  close();
  error_.clear();
  return openFiles(pathIn(dir, kMasIdx), pathIn(dir, kWordList), pathIn(dir, kPUR), false);
}

// Removes each file through the Store, so a file that is open is refused. Missing files are
// skipped. A failure on one file does not stop the others from being tried, and the result is then
// kFailure.
int IndexFiles::removeDirectory(Store& store, const std::string& dir) {
  int code = kOk;
  for (int n : {kWordList, kMasIdx, kPUR}) {
    std::error_code ec;
    std::string p = pathIn(dir, n);
    if (!fs::exists(p, ec)) continue;
    if (store.remove(p) != kStoreOk) code = kFailure;
  }
  return code;
}

// The master file is opened as main and checked or created first; the word list and the purge file
// are then attached as wl and pur. A missing master without create gives kMissing. Every failure
// path closes the connection, so db_ is null after a failed open.
int IndexFiles::openFiles(const std::string& mas, const std::string& wor, const std::string& pur,
                          bool create) {
  if (!fileExists(mas) && !create) return kMissing;
  bool newMas = !fileExists(mas);
  if (sqlite3_open_v2(mas.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    int code = fail("cannot open " + mas);
    close();
    return code;
  }
  sqlite3_busy_timeout(db_, 5000);
  // Pages of a whole flush stay in memory until its commit. Sorts of the key builds spill to
  // temporary files past the cache, so that memory stays flat however large the index grows.
  exec("PRAGMA cache_size=-65536");
  // schema() creates qv_layout, the given tables and the mark row in one exec; checkMark()
  // compares the first mark row with the expected text.
  auto schema = [&](const std::string& db, const char* mark, const std::string& tables) {
    return exec("CREATE TABLE " + db + ".qv_layout(mark TEXT);" + tables + "INSERT INTO " + db +
                ".qv_layout VALUES('" + mark + "');");
  };
  auto checkMark = [&](const std::string& db, const char* mark) -> int {
    Stmt st(db_, ("SELECT mark FROM " + db + ".qv_layout").c_str());
    if (!st.ok()) {
      error_ = sqlite3_errmsg(db_);
      return kBadLayout;
    }
    if (st.step() != SQLITE_ROW || st.str(0) != mark) {
      error_ = "the file has another layout";
      return kBadLayout;
    }
    return kOk;
  };
  int code = kOk;
  if (newMas) {
    code = schema("main", kMarkMas,
                  "CREATE TABLE main.doc(ord INTEGER PRIMARY KEY, sysid INTEGER NOT NULL UNIQUE);"
                  "CREATE TABLE main.post(word INTEGER, seg INTEGER, n INTEGER, ids BLOB,"
                  " PRIMARY KEY(word, seg)) WITHOUT ROWID;"
                  "CREATE TABLE main.run(id INTEGER PRIMARY KEY, npairs INTEGER, data BLOB);");
  } else {
    code = checkMark("main", kMarkMas);
  }
  if (code) {
    close();
    return code;
  }
  bool newWor = !fileExists(wor);
  // A master that already lists messages cannot get a fresh, empty word list, because its post
  // rows refer to word ids. An empty master may start a new one.
  if (newWor && !newMas && messageCount() > 0) {
    error_ = "the word list is missing";
    close();
    return kBadLayout;
  }
  struct Att {
    const std::string& path;
    const char* alias;
    const char* mark;
    const char* tables;
  } atts[] = {
      {wor, "wl", kMarkWor,
       "CREATE TABLE wl.words(id INTEGER PRIMARY KEY, word TEXT NOT NULL, cnt INTEGER NOT NULL);"},
      {pur, "pur", kMarkPur, "CREATE TABLE pur.pur(sysid INTEGER, wordid INTEGER);"},
  };
  // Each attached file is created with its schema when it is absent; otherwise its mark must
  // match. The path is bound as a parameter, and the alias is written into the SQL text.
  for (const Att& a : atts) {
    bool isNew = !fileExists(a.path);
    Stmt st(db_, (std::string("ATTACH DATABASE ?1 AS ") + a.alias).c_str());
    st.bind(1, a.path);
    if (st.step() != SQLITE_DONE) {
      code = fail("cannot open " + a.path);
      break;
    }
    code = isNew ? schema(a.alias, a.mark, a.tables) : checkMark(a.alias, a.mark);
    if (code) break;
  }
  // Journals are kept and truncated at commit rather than made and unlinked per flush.
  if (!code) exec("PRAGMA journal_mode=TRUNCATE");
  // A run killed while the word list's keys were down left them missing.
  if (!code) code = buildWordKeys();
  if (code) close();
  return code;
}

// While these indexes are dropped, lookups by word scan the whole table and words_word no longer
// rejects a duplicate word.
int IndexFiles::dropWordKeys() {
  return exec("DROP INDEX IF EXISTS wl.words_word; DROP INDEX IF EXISTS wl.words_cnt");
}

int IndexFiles::buildWordKeys() {
  return exec(
      "CREATE UNIQUE INDEX IF NOT EXISTS wl.words_word ON words(word);"
      "CREATE INDEX IF NOT EXISTS wl.words_cnt ON words(cnt)");
}

// synchronous is set on all three schemas, FULL for a durable transaction and OFF otherwise, and
// the result of that exec is ignored. BEGIN IMMEDIATE takes the write lock at once, so a second
// writer waits out the busy timeout here rather than failing at its first write.
int IndexFiles::begin(bool durable) {
  exec(std::string("PRAGMA main.synchronous=") + (durable ? "FULL" : "OFF") +
       "; PRAGMA wl.synchronous=" + (durable ? "FULL" : "OFF") +
       "; PRAGMA pur.synchronous=" + (durable ? "FULL" : "OFF"));
  int code = exec("BEGIN IMMEDIATE");
  if (code == kOk) inTxn_ = true;
  return code;
}

int IndexFiles::commit() {
  int code = exec("COMMIT");
  if (code == kOk) inTxn_ = false;
  return code;
}

// inTxn_ is cleared even if ROLLBACK fails, so close() does not try the rollback again.
int IndexFiles::rollback() {
  inTxn_ = false;
  return exec("ROLLBACK");
}

// ---- word list

int IndexFiles::findWord(const std::string& word, Word& out) {
  // Prepared once per open and reused. The result 35 means no such word, matching the store's
  // kRecordNotFound code.
  if (!findStmt_ && sqlite3_prepare_v2(db_, "SELECT id, word, cnt FROM wl.words WHERE word=?1", -1,
                                       &findStmt_, nullptr) != SQLITE_OK)
    return fail("word list");
  sqlite3_reset(findStmt_);
  sqlite3_bind_text(findStmt_, 1, word.data(), static_cast<int>(word.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(findStmt_);
  if (rc == SQLITE_DONE) return 35;
  if (rc != SQLITE_ROW) return fail("word list");
  out.id = sqlite3_column_int(findStmt_, 0);
  out.word.assign(reinterpret_cast<const char*>(sqlite3_column_text(findStmt_, 1)),
                  static_cast<size_t>(sqlite3_column_bytes(findStmt_, 1)));
  out.count = sqlite3_column_int(findStmt_, 2);
  // The column text is copied before this reset because the reset invalidates it. Resetting also
  // keeps the statement from holding a read between calls.
  sqlite3_reset(findStmt_);
  return kOk;
}

int IndexFiles::findWordById(int32_t id, Word& out) {
  Stmt st(db_, "SELECT id, word, cnt FROM wl.words WHERE id=?1");
  st.bind(1, id);
  int rc = st.step();
  if (rc == SQLITE_DONE) return 35;
  if (rc != SQLITE_ROW) return fail("word list");
  out = {static_cast<int32_t>(st.i64(0)), st.str(1), static_cast<int32_t>(st.i64(2))};
  return kOk;
}

// coalesce turns the NULL max of an empty word list into 0.
int32_t IndexFiles::maxWordId() {
  Stmt st(db_, "SELECT coalesce(max(id), 0) FROM wl.words");
  return st.step() == SQLITE_ROW ? static_cast<int32_t>(st.i64(0)) : 0;
}

int64_t IndexFiles::wordCount() {
  Stmt st(db_, "SELECT count(*) FROM wl.words");
  return st.step() == SQLITE_ROW ? st.i64(0) : 0;
}

// One hook is shared by every IndexFiles object. A nonzero answer fails the write before SQLite is
// reached.
std::function<int(IndexFiles::Write)> IndexFiles::writeFault;

// The caller supplies the id. A repeated id, or a repeated word while words_word exists, makes the
// step fail.
int IndexFiles::insertWord(const Word& w) {
  if (writeFault && writeFault(Write::kWord)) return fail("adding a word");
  if (!insertStmt_ &&
      sqlite3_prepare_v2(db_, "INSERT INTO wl.words(id, word, cnt) VALUES(?1, ?2, ?3)", -1,
                         &insertStmt_, nullptr) != SQLITE_OK)
    return fail("adding a word");
  sqlite3_reset(insertStmt_);
  sqlite3_bind_int(insertStmt_, 1, w.id);
  sqlite3_bind_text(insertStmt_, 2, w.word.data(), static_cast<int>(w.word.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int(insertStmt_, 3, w.count);
  int rc = sqlite3_step(insertStmt_);
  sqlite3_reset(insertStmt_);
  return rc == SQLITE_DONE ? kOk : fail("adding a word");
}

// An id with no row is not an error, because a DELETE that matches nothing still returns
// SQLITE_DONE.
int IndexFiles::deleteWords(const std::vector<int32_t>& ids) {
  Stmt st(db_, "DELETE FROM wl.words WHERE id=?1");
  for (int32_t id : ids) {
    st.bind(1, id);
    if (st.step() != SQLITE_DONE) return fail("deleting a word");
    st.reset();
  }
  return kOk;
}

// f returns false to stop early. byCount lists the most frequent words first, with ties broken by
// id.
void IndexFiles::forEachWord(bool byCount, const std::function<bool(const Word&)>& f) {
  Stmt st(db_, byCount ? "SELECT id, word, cnt FROM wl.words ORDER BY cnt DESC, id"
                       : "SELECT id, word, cnt FROM wl.words ORDER BY id");
  while (st.step() == SQLITE_ROW)
    if (!f({static_cast<int32_t>(st.i64(0)), st.str(1), static_cast<int32_t>(st.i64(2))})) break;
}

void IndexFiles::forEachWordWithPrefix(const std::string& prefix,
                                       const std::function<bool(const Word&)>& f) {
  // The words from the prefix up to the prefix with its last byte raised (no end for a prefix
  // of 0xFF bytes or none at all).
  std::string upper = prefix;
  while (!upper.empty() && static_cast<uint8_t>(upper.back()) == 0xFF) upper.pop_back();
  // Examples: "ab" gives the range from "ab" up to "ac". "a" followed by 0xFF gives the range up
  // to "b". The comparison is SQLite's bytewise text order.
  if (!upper.empty()) upper.back() = static_cast<char>(static_cast<uint8_t>(upper.back()) + 1);
  Stmt st(db_, upper.empty() ? "SELECT id, word, cnt FROM wl.words WHERE word >= ?1 ORDER BY word"
                             : "SELECT id, word, cnt FROM wl.words WHERE word >= ?1 AND word < ?2 "
                               "ORDER BY word");
  st.bind(1, prefix);
  if (!upper.empty()) st.bind(2, upper);
  while (st.step() == SQLITE_ROW)
    if (!f({static_cast<int32_t>(st.i64(0)), st.str(1), static_cast<int32_t>(st.i64(2))})) break;
}

// ---- master index

int64_t IndexFiles::pairCount() {
  // Pairs stored in chunks plus pairs in pending runs. A run's npairs is the size of the vector
  // passed to appendRun, repeats included.
  Stmt st(db_,
          "SELECT (SELECT coalesce(sum(n), 0) FROM main.post) +"
          " (SELECT coalesce(sum(npairs), 0) FROM main.run)");
  return st.step() == SQLITE_ROW ? st.i64(0) : 0;
}

int64_t IndexFiles::messageCount() {
  Stmt st(db_, "SELECT count(*) FROM main.doc");
  return st.step() == SQLITE_ROW ? st.i64(0) : 0;
}

bool IndexFiles::hasMessage(uint32_t sysid) {
  Stmt st(db_, "SELECT 1 FROM main.doc WHERE sysid=?1");
  st.bind(1, sysid);
  return st.step() == SQLITE_ROW;
}

// ord is assigned on insert, so this visits messages in reverse order of their first appearance.
void IndexFiles::forEachMessageBackward(const std::function<bool(uint32_t)>& f) {
  Stmt st(db_, "SELECT sysid FROM main.doc ORDER BY ord DESC");
  while (st.step() == SQLITE_ROW)
    if (!f(static_cast<uint32_t>(st.i64(0)))) break;
}

// The word's chunks are read in seg order, giving an ascending list. Only when some run is pending
// are all runs decoded as well, and then the combined list is sorted and made unique, since run
// numbers may interleave with or repeat chunk numbers. A failed prepare gives an empty list, and a
// chunk that fails to decode is skipped.
std::vector<uint32_t> IndexFiles::postings(int32_t wordId) {
  std::vector<uint32_t> out, part;
  // A search reads many words' lists: the statements are prepared once per open.
  if (!postStmt_ &&
      sqlite3_prepare_v2(db_, "SELECT n, ids FROM main.post WHERE word=?1 ORDER BY seg", -1,
                         &postStmt_, nullptr) != SQLITE_OK)
    return out;
  if (!anyRunStmt_ && sqlite3_prepare_v2(db_, "SELECT 1 FROM main.run LIMIT 1", -1, &anyRunStmt_,
                                         nullptr) != SQLITE_OK)
    return out;
  sqlite3_bind_int(postStmt_, 1, wordId);
  while (sqlite3_step(postStmt_) == SQLITE_ROW) {
    const void* blob = sqlite3_column_blob(postStmt_, 1);
    std::string ids(blob ? static_cast<const char*>(blob) : "",
                    static_cast<size_t>(sqlite3_column_bytes(postStmt_, 1)));
    if (!decodeAscending(ids, static_cast<size_t>(sqlite3_column_int64(postStmt_, 0)), part))
      continue;
    out.insert(out.end(), part.begin(), part.end());
  }
  sqlite3_reset(postStmt_);
  // A cheap existence check spares the scan of every run in the common case where nothing is
  // pending.
  bool pending = sqlite3_step(anyRunStmt_) == SQLITE_ROW;
  sqlite3_reset(anyRunStmt_);
  if (!pending) return out;
  Stmt runs(db_, "SELECT data FROM main.run ORDER BY id");
  bool more = false;
  while (runs.step() == SQLITE_ROW) {
    forEachRunEntry(runs.str(0), [&](int32_t w, std::vector<uint32_t>& ids) {
      if (w != wordId) return;
      out.insert(out.end(), ids.begin(), ids.end());
      more = true;
    });
  }
  if (more) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

// Sorts the caller's pairs in place, encodes them as one run blob, and records the messages in
// doc. Each pair is packed into a 64-bit key with the word id in the high half and the message
// number in the low half. Example: (3, 10) becomes 3 shifted left by 32, OR 10.
int IndexFiles::appendRun(std::vector<std::pair<int32_t, uint32_t>>& pairs,
                          const std::vector<uint32_t>& messages) {
  if (writeFault && writeFault(Write::kRun)) return fail("appending to the master index");
  {
    // Sorting one 64-bit number per pair is much quicker than sorting the pairs themselves.
    std::vector<uint64_t> keys(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
      keys[i] =
          static_cast<uint64_t>(static_cast<uint32_t>(pairs[i].first)) << 32 | pairs[i].second;
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < keys.size(); ++i)
      pairs[i] = {static_cast<int32_t>(keys[i] >> 32), static_cast<uint32_t>(keys[i])};
  }
  std::string blob, ids;
  std::vector<uint32_t> group;
  size_t words = 0;
  // The first pass only counts distinct words, because the count is written ahead of the entries.
  for (size_t i = 0; i < pairs.size();) {
    size_t j = i;
    while (j < pairs.size() && pairs[j].first == pairs[i].first) ++j;
    ++words;
    i = j;
  }
  putVarint(blob, words);
  int32_t prevWord = 0;
  for (size_t i = 0; i < pairs.size();) {
    size_t j = i;
    group.clear();
    while (j < pairs.size() && pairs[j].first == pairs[i].first) {
      // Sorting made repeated pairs adjacent, so comparing with the last kept number removes every
      // repeat.
      if (group.empty() || group.back() != pairs[j].second) group.push_back(pairs[j].second);
      ++j;
    }
    ids.clear();
    encodeAscending(group.data(), group.size(), ids);
    // The word id is stored as the difference from the previous word, the first one measured from
    // 0. Example: words 4 and 9 are stored as 4 and 5.
    putVarint(blob, static_cast<uint64_t>(pairs[i].first - prevWord));
    putVarint(blob, group.size());
    putVarint(blob, ids.size());
    blob += ids;
    prevWord = pairs[i].first;
    i = j;
  }
  Stmt run(db_, "INSERT INTO main.run(npairs, data) VALUES(?1, ?2)");
  run.bind(1, static_cast<int64_t>(pairs.size())).bind(2, blob, true);
  if (run.step() != SQLITE_DONE) return fail("appending to the master index");
  // OR IGNORE keeps a message that is already listed at its old ord.
  Stmt doc(db_, "INSERT OR IGNORE INTO main.doc(sysid) VALUES(?1)");
  for (uint32_t m : messages) {
    doc.bind(1, m);
    if (doc.step() != SQLITE_DONE) return fail("appending to the master index");
    doc.reset();
  }
  return kOk;
}

int64_t IndexFiles::pendingRuns() {
  Stmt st(db_, "SELECT count(*) FROM main.run");
  return st.step() == SQLITE_ROW ? st.i64(0) : 0;
}

// The statements of a merge, prepared once for all the words it touches.
struct IndexFiles::MergeStmts {
  Stmt read, del, ins, cnt;
  explicit MergeStmts(sqlite3* db)
      : read(db, "SELECT n, ids FROM main.post WHERE word=?1 ORDER BY seg"),
        del(db, "DELETE FROM main.post WHERE word=?1"),
        ins(db, "INSERT INTO main.post(word, seg, n, ids) VALUES(?1, ?2, ?3, ?4)"),
        cnt(db, "UPDATE wl.words SET cnt=?2 WHERE id=?1") {}
  bool ok() const { return read.ok() && del.ok() && ins.ok() && cnt.ok(); }
};

// Writes a word's complete sorted list as kChunk-sized rows. With replace, the old rows are
// deleted first; otherwise segs left over from a longer old list would remain under the (word,
// seg) key. With setCount, the word's cnt becomes the list length. An empty list with replace only
// deletes.
int IndexFiles::putChunks(MergeStmts& m, int32_t wordId, const std::vector<uint32_t>& ids,
                          bool replace, bool setCount) {
  if (replace) {
    m.del.bind(1, wordId);
    int rc = m.del.step();
    m.del.reset();
    if (rc != SQLITE_DONE) return fail("rebuilding the master index");
  }
  std::string blob;
  for (size_t at = 0, seg = 0; at < ids.size(); at += kChunk, ++seg) {
    size_t n = std::min(kChunk, ids.size() - at);
    blob.clear();
    encodeAscending(ids.data() + at, n, blob);
    m.ins.bind(1, wordId).bind(2, static_cast<int64_t>(seg)).bind(3, static_cast<int64_t>(n));
    m.ins.bind(4, blob, true);
    int rc = m.ins.step();
    m.ins.reset();
    if (rc != SQLITE_DONE) return fail("rebuilding the master index");
  }
  if (!setCount) return kOk;
  m.cnt.bind(1, wordId).bind(2, static_cast<int64_t>(ids.size()));
  int rc = m.cnt.step();
  m.cnt.reset();
  return rc == SQLITE_DONE ? kOk : fail("rebuilding the word list");
}

// Gathers every pending run's numbers per word in memory. Then, word by word in ascending id, it
// adds any existing chunks, sorts, removes repeats and rewrites the word with its count. A damaged
// run returns kBadLayout before anything is written.
int IndexFiles::merge() {
  if (writeFault && writeFault(Write::kMerge)) return fail("rebuilding the master index");
  std::unordered_map<int32_t, std::vector<uint32_t>> added;
  {
    Stmt runs(db_, "SELECT data FROM main.run ORDER BY id");
    int rc;
    while ((rc = runs.step()) == SQLITE_ROW) {
      bool ok = forEachRunEntry(runs.str(0), [&](int32_t w, std::vector<uint32_t>& ids) {
        auto& v = added[w];
        v.insert(v.end(), ids.begin(), ids.end());
      });
      if (!ok) {
        error_ = "a run of the master index is damaged";
        return kBadLayout;
      }
    }
    if (rc != SQLITE_DONE) return fail("reading the master index");
  }
  if (added.empty()) return kOk;
  std::vector<int32_t> order;
  order.reserve(added.size());
  for (auto& [w, v] : added) order.push_back(w);
  std::sort(order.begin(), order.end());
  Stmt any(db_, "SELECT 1 FROM main.post LIMIT 1");
  // On the first merge into an empty post table, the per-word chunk reads are skipped.
  bool hasChunks = any.step() == SQLITE_ROW;
  MergeStmts m(db_);
  if (!m.ok()) return fail("rebuilding the master index");
  std::vector<uint32_t> part;
  for (int32_t w : order) {
    std::vector<uint32_t>& v = added[w];
    bool had = false;
    if (hasChunks) {
      m.read.bind(1, w);
      while (m.read.step() == SQLITE_ROW) {
        had = true;
        if (decodeAscending(m.read.str(1), static_cast<size_t>(m.read.i64(0)), part))
          v.insert(v.end(), part.begin(), part.end());
      }
      m.read.reset();
    }
    // Runs are appended in file order, so a word's numbers are mostly ascending already.
    if (!std::is_sorted(v.begin(), v.end())) std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    if (int code = putChunks(m, w, v, had)) return code;
    // Swapping frees each word's numbers as soon as they are written, so memory falls as the loop
    // goes on.
    std::vector<uint32_t>().swap(v);
  }
  // The runs are deleted only after every word has been written.
  return exec("DELETE FROM main.run");
}

int IndexFiles::deletePostings(const std::vector<int32_t>& ids) {
  // Merging first leaves the numbers only in chunks. Otherwise postings() would still find the
  // deleted word's numbers in pending runs.
  if (int code = merge()) return code;
  Stmt del(db_, "DELETE FROM main.post WHERE word=?1");
  for (int32_t id : ids) {
    del.bind(1, id);
    if (del.step() != SQLITE_DONE) return fail("deleting links");
    del.reset();
  }
  return kOk;
}

int IndexFiles::deleteMessages(const std::function<bool(uint32_t)>& gone,
                               std::map<int32_t, int32_t>& removed) {
  // After merging, every chunk is scanned in word and seg order. Numbers that gone() accepts are
  // counted per word in removed, and the others are kept. Words that lost numbers are rewritten
  // afterwards, or deleted when nothing is left. Word counts are not touched here, and finally the
  // gone messages leave doc.
  if (int code = merge()) return code;
  if (writeFault && writeFault(Write::kMerge)) return fail("deleting links");
  // Words whose lists lose numbers are rewritten after the walk, so that no statement writes
  // into the table it is reading.
  std::vector<std::pair<int32_t, std::vector<uint32_t>>> changed;
  {
    Stmt read(db_, "SELECT word, n, ids FROM main.post ORDER BY word, seg");
    std::vector<uint32_t> part, kept;
    int32_t word = 0;
    bool any = false, lost = false;
    // Closes one word's group; only a word that lost at least one number is queued for rewriting.
    auto finish = [&] {
      if (any && lost) changed.emplace_back(word, kept);
      kept.clear();
      lost = false;
    };
    int rc;
    while ((rc = read.step()) == SQLITE_ROW) {
      const auto w = static_cast<int32_t>(read.i64(0));
      if (!any || w != word) {
        finish();
        word = w;
        any = true;
      }
      // A chunk that fails to decode is skipped, so its numbers are neither kept nor counted.
      if (!decodeAscending(read.str(2), static_cast<size_t>(read.i64(1)), part)) continue;
      for (uint32_t id : part) {
        if (gone(id)) {
          lost = true;
          ++removed[w];
        } else {
          kept.push_back(id);
        }
      }
    }
    finish();
    if (rc != SQLITE_DONE) return fail("reading the master index");
  }
  MergeStmts m(db_);
  if (!m.ok()) return fail("deleting links");
  for (auto& [w, ids] : changed) {
    if (ids.empty()) {
      m.del.bind(1, w);
      int rc = m.del.step();
      m.del.reset();
      if (rc != SQLITE_DONE) return fail("deleting links");
      continue;
    }
    if (int code = putChunks(m, w, ids, true, false)) return code;
  }
  std::vector<uint32_t> docs;
  {
    // Gone messages are collected first and deleted afterwards, so no delete runs while this table
    // is being read.
    Stmt all(db_, "SELECT sysid FROM main.doc");
    while (all.step() == SQLITE_ROW) {
      const auto id = static_cast<uint32_t>(all.i64(0));
      if (gone(id)) docs.push_back(id);
    }
  }
  Stmt del(db_, "DELETE FROM main.doc WHERE sysid=?1");
  for (uint32_t id : docs) {
    del.bind(1, id);
    if (del.step() != SQLITE_DONE) return fail("deleting links");
    del.reset();
  }
  return kOk;
}

int IndexFiles::setWordCount(int32_t wordId, int32_t count) {
  if (writeFault && writeFault(Write::kWord)) return fail("writing the word list");
  Stmt st(db_, "UPDATE wl.words SET cnt=?2 WHERE id=?1");
  st.bind(1, wordId).bind(2, count);
  return st.step() == SQLITE_DONE ? kOk : fail("writing the word list");
}

// ---- purge file

int64_t IndexFiles::purCount() {
  Stmt st(db_, "SELECT count(*) FROM pur.pur");
  return st.step() == SQLITE_ROW ? st.i64(0) : 0;
}

// Appends one row; the same pair may be added more than once.
int IndexFiles::addPur(uint32_t sysid, int32_t wordId) {
  Stmt st(db_, "INSERT INTO pur.pur(sysid, wordid) VALUES(?1, ?2)");
  st.bind(1, sysid).bind(2, wordId);
  return st.step() == SQLITE_DONE ? kOk : fail("writing the purge file");
}

std::vector<std::pair<uint32_t, int32_t>> IndexFiles::purRecords() {
  std::vector<std::pair<uint32_t, int32_t>> out;
  // Rows come back in rowid order, which follows the order in which they were added.
  Stmt st(db_, "SELECT sysid, wordid FROM pur.pur ORDER BY rowid");
  while (st.step() == SQLITE_ROW)
    out.emplace_back(static_cast<uint32_t>(st.i64(0)), static_cast<int32_t>(st.i64(1)));
  return out;
}

int IndexFiles::emptyPur() {
  return exec("DELETE FROM pur.pur");
}

}  // namespace qv
