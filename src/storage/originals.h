// The originals file of a database: the bytes of every imported Internet message as they came,
// compressed, addressed by the message's identifier. It sits in the database directory beside
// the text file, under a name the removal masks of a database directory cover.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace qv {

class Session;

inline constexpr const char* kOriginalsFileName = "IDXORG.DAT";

struct Original {
  std::string envelope;  // the mailbox separator line, without its line end; empty when none
  std::string bytes;     // the message as it came
};

// One message of an mbox file written from its original: the separator line it came under
// (`fallbackEnvelope` when it came from a file of its own), then its bytes. A message that
// came from a mailbox is written as it stood there, its "From " quoting untouched; any other
// gets the mboxrd quoting (a ">" before every line that is "From " after any ">"). Each
// message ends with an empty line.
std::string mboxEntry(const Original& o, std::string_view fallbackEnvelope);

class OriginalsStore {
 public:
  OriginalsStore() = default;
  ~OriginalsStore();
  OriginalsStore(const OriginalsStore&) = delete;
  OriginalsStore& operator=(const OriginalsStore&) = delete;

  // The path of the originals file in database directory `dbDir`.
  static std::string pathIn(const std::string& dbDir);
  // The originals file of the session's current database.
  static std::string currentPath(const Session& s);

  // Opens the file at `path`; `create` makes it when missing. False when it cannot be opened
  // (or is missing and `create` is false); error() then says why.
  bool open(const std::string& path, bool create);
  // Writes what is pending and closes the file.
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Keeps the original of message `id`, replacing one kept before. Writes go into one running
  // transaction that is committed every 400 writes and at close(). False on a write failure.
  bool put(uint32_t id, std::string_view envelope, std::string_view bytes);
  // Reads the original of message `id`; false when there is none (or it cannot be read).
  bool get(uint32_t id, Original& out);
  // Drops the original of message `id` (none is no error), in the running transaction.
  bool erase(uint32_t id);
  // Commits the running transaction.
  bool flush();

  // How many originals the file holds.
  int64_t count();
  // The identifiers of every original kept, in ascending order.
  std::vector<uint32_t> ids();
  const std::string& error() const { return error_; }

 private:
  bool exec(const char* sql);
  bool fail(const char* what);

  sqlite3* db_ = nullptr;
  std::string path_;
  std::string error_;
  bool inTransaction_ = false;
  int pending_ = 0;
};

}  // namespace qv
