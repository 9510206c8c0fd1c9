// The session: everything process-wide of one running program on one archive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "storage/config.h"
#include "storage/store.h"

namespace qv {

// What the program is doing for the task runner.
enum TaskMode : uint8_t {
  kTaskModeInteractive = 0,
  kTaskModeTaskRunning = 1,  // a scheduled task is being run: menu commands are ignored
  kTaskModeUnattended = 2,   // a task's window runs to its end; nothing is shown
  kTaskModeFinishing = 6,    // a task run ends (or failed): unattended, no next step
};

// The owner passwords of the encrypted files.
inline constexpr const char* kPasswordA = "QZT wob";
inline constexpr const char* kPasswordB = "Tulvik Mopra";

// Database types.
enum DbType : uint8_t { kDbNone = 0, kDbForum = 1, kDbMail = 2, kDbNewsgroup = 3 };

class Session {
 public:
  // A session on the archive rooted at `archiveRoot` (made absolute). The directories start at
  // their defaults: temporary root/TEMP, database and word index top directories the root.
  Session(std::string archiveRoot, Runtime& runtime);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Runtime& runtime() { return runtime_; }
  Store& store() { return *store_; }

  // The one file object of catalogue file `number` (nullptr for numbers the catalogue does
  // not name). Its path is set by whoever opens it.
  StoreFile* file(int number);
  // Closes every open file of the session (a running transaction is rolled back first).
  void closeAllFiles();

  // Shows a message unless a task runs unattended; then it goes to the task log and the
  // default button is the answer.
  int message(std::string_view text, std::string_view title, Icon icon = Icon::kExclamation,
              int buttons = kButtonOk, int defaultButton = kButtonOk);
  bool unattended() const {
    return taskMode == kTaskModeUnattended || taskMode == kTaskModeFinishing;
  }
  // Lines that unattended work logs instead of showing; the task log reads them.
  std::vector<std::string>& taskLogLines() { return taskLogLines_; }

  // Directories, held without trailing blanks or separator.
  std::string archiveRoot;
  std::string tempDir;
  std::string dbTopDir;
  std::string wordIndexTopDir;

  // The current database.
  uint32_t dbId = 0;
  uint8_t dbType = kDbNone;
  std::string dbDirName;  // "F" + directory number
  std::string dbDescription;
  uint8_t dbStatus = 0;            // FOR:DUMMY: 0 Normal, 1 Keep, 2 Delete
  uint32_t dbPersonId = 0;         // the owner's person (mail databases)
  uint8_t dbTargetNg = 0;          // 1 for a target newsgroup database
  int32_t dbIndexNeedsUpdate = 0;  // FOR:WORDLISTINDEXNEEDSUPDATE
  uint8_t dbIndexType = 0;         // FOR:INDEXTYPE
  // Set while a word indexing run of this process is active; the program may not exit then.
  bool indexingInProgress = false;
  // Identifiers this session reserved from the counter and has not handed out yet: NextNr
  // hands them out from memory and raises the stored counter only once per block.
  uint32_t reservedNextId = 0;
  uint32_t reservedEndId = 0;
  // The session's open of the lock file that marks its reserved block as in use (a lock at
  // the block's end), so that the highest-identifier check never sets the counter below it.
  int idBlockLockFd = -1;

  // The setting stores of the Control file, as loaded (see storage/config.h).
  Config config;

  // Set for programs that only read: files are opened read-only and nothing is created, so
  // that an archive the user cannot write (a backup, another user's) can still be read.
  bool readOnly = false;

  uint8_t taskMode = kTaskModeInteractive;  // a TaskMode
  std::string outsideFileName;  // full name of the outside file to open next
  std::string currentFileName;  // the path of the file being opened, for messages

  // The clock: today's day number and the time of day (hundredths of a second plus one).
  std::function<int32_t()> today;
  std::function<int32_t()> clockTime;

  // The file access layer's bookkeeping, indexed by file number: how many users have each file
  // open, and whether its fields are known by name to filter expressions.
  std::array<int32_t, 48> useCount{};
  std::array<bool, 48> fieldsRegistered{};
  // Set to 1 by a test open that finds a file of another record layout; callers clear it.
  uint8_t testFlag = 0;
  // The stopwatch: start and stop of each of 20 slots, as dates and times of the clock above.
  struct StopwatchSlot {
    int32_t startTime = 0, startDate = 0, stopTime = 0, stopDate = 0;
  };
  std::array<StopwatchSlot, 20> stopwatch{};
  // The context store: blocks that open browse windows publish for their companion windows,
  // by name ("Context", "MailContext").
  std::map<std::string, std::vector<uint8_t>, std::less<>> contexts;

  // The name of the current database when `path` is one of its files, else empty.
  std::string databaseOfPath(const std::string& path) const;

 private:
  // Ends the program with a message naming a damaged file and its database.
  void stopOnDamage(const std::string& path, const std::string& why);

  Runtime& runtime_;
  std::unique_ptr<Store> store_;
  std::map<int, std::unique_ptr<StoreFile>> files_;
  std::vector<std::string> taskLogLines_;
};

}  // namespace qv
