// The import run: the state machine that reads every selected file into the temporary import
// file and posts its messages database by database, one bounded slice per timer tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/reader_api.h"

namespace qv {

class EventQueue;
class Session;

inline constexpr const char* kImportRunName = "ImportIt";
inline constexpr const char* kImportGroup = "ImportGroup";
inline constexpr const char* kImportWizardName = "ImportMeny";
// Events: to the wizard when the run ended, and to the run from a second start.
inline constexpr int kEventImportFinished = 513;
inline constexpr int kEventImportAborted = 1313;
inline constexpr int kEventImportContinue = 1420;

// Below this many free bytes the run warns before it goes on.
inline constexpr int64_t kDiskSpaceLimit = 5000000;

// The free bytes of the file system that holds `dir` (-1 when it cannot be asked).
int64_t freeDiskSpace(const std::string& dir);
// The mount point that holds `dir`: the "drive" of the free-space messages.
std::string driveOf(const std::string& dir);
// A byte count as the warnings show it: thousands grouped with commas ("4,999,999").
std::string groupedNumber(int64_t n);

class ImportRun {
 public:
  enum State : uint8_t {
    kStart = 105,
    kNextDirectory = 104,
    kNextFile = 101,
    kRead = 10,
    kNextDatabase = 102,
    kPost = 0,
    kReceivers = 22,
    kPersons = 1,
    kThreads = 6,
    kSections = 12,
    kFinish = 88,
    kEnd = 7,
    kClosed = 255,  // the window has gone
  };

  // Registers the run as "ImportIt" in "ImportGroup" until it closes. `events` (may be null)
  // receives the import-ended event for "ImportMeny" and delivers close and continue requests.
  ImportRun(Session& s, EventQueue* events, ImportSettings settings);
  ~ImportRun();
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  // One step of the state machine (one timer tick). Does nothing once closed.
  void tick();
  bool running() const { return state_ != kClosed; }
  uint8_t state() const { return state_; }

  // The Abort button. Once posting has begun the user is asked first; No goes on. Returns
  // true when the run stopped. Without `ask` (the command line's interrupt) it stops at once.
  bool cancel(bool ask = true);

  // The free-space query (statvfs by default); tests report what they need.
  std::function<int64_t(const std::string& dir)> freeSpace;

  // What the window shows.
  std::string heading() const;
  const std::string& stateText() const { return stateText_; }
  const std::string& fromLabel() const { return fromLabel_; }
  const std::string& fromText() const { return fromText_; }
  const std::string& toLabel() const { return toLabel_; }
  const std::string& toText() const { return toText_; }
  uint32_t existingMessages() const;
  uint32_t skippedMessages() const;
  uint32_t convertedMessages() const;
  uint32_t newMessages() const;
  // Found in the archive while posting: skipped as duplicates, or replaced (re-import).
  uint32_t duplicatesSkipped() const;
  uint32_t replacedMessages() const;
  // The files that gave no message at all, each with why: it could not be read, was empty,
  // or held nothing this format recognises.
  struct FileWithoutMessages {
    std::string path, reason;
  };
  const std::vector<FileWithoutMessages>& filesWithoutMessages() const { return emptyFiles_; }
  // Progress between 0 and 1.
  double progress() const;

  // The outcome: 1 when the run reached its last step, else 2; whether it was aborted or
  // cancelled; the closing text; the run time in seconds.
  int result() const { return result_; }
  bool aborted() const { return aborted_; }
  const std::string& closingText() const { return closingText_; }
  int32_t seconds() const { return seconds_; }
  // Whether the run ended for lack of free disk space (asked, or unattended).
  bool endedForDiskSpace() const;
  const ImportSettings& settings() const { return settings_; }

  std::function<void()> onChanged;  // texts, counters or progress changed
  std::function<void()> onClosed;   // the window must go

 private:
  struct Work;
  void startRun();
  // Starts Outlook and matches the chosen folders; false, after its message, when it cannot.
  bool openOutlook();
  void nextDirectory();
  void nextFile();
  void read();
  void endOfReading();
  void nextDatabase();
  void post();
  void finish();
  void end();
  void abort();
  void close(bool abortedRun);
  bool diskCheck(const std::string& dir, bool posting);
  void changed();

  Session& s_;
  EventQueue* events_;
  ImportSettings settings_;
  std::unique_ptr<Work> w_;
  uint8_t state_ = kStart;
  bool postingBegun_ = false;
  int result_ = 2;
  bool aborted_ = false;
  int32_t seconds_ = 0;
  std::string stateText_, fromLabel_, fromText_, toLabel_, toText_, closingText_;
  std::vector<FileWithoutMessages> emptyFiles_;
  uint64_t countAtFileStart_ = 0;
};

// Starts a run unless one is open; then the open run is asked to continue and nullptr is
// returned.
std::unique_ptr<ImportRun> startImportRun(Session& s, EventQueue* events,
                                          const ImportSettings& settings);

}  // namespace qv
