// The temporary files of an import run (messages read, their further receivers and ID strings),
// the imported-message log and the run counter held during reading.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "storage/records.h"
#include "storage/session.h"

namespace qv {

namespace texts {
inline constexpr const char* kNoControlAccess =
    "No access to Control File!\r\nImport will not proceed!\r\n";
inline constexpr const char* kImportWarningTitle = "Warning!";
inline constexpr const char* kMessagesNotImported = "Messages will not be imported!";
inline constexpr const char* kNewHrKeyBuildTitle = "NewHR Key Build Error!";
inline constexpr const char* kTempIdKeyBuildTitle = "TempID Key Build Error!";
inline constexpr const char* kBuildingSaveFileIndex = "Building SaveFile Index!\r\n";
inline constexpr const char* kSaveFileNotBuilt = "Message SaveFile can not be built!";
inline constexpr const char* kKeyBuildErrorTitle = "Key Build Error!";
}  // namespace texts

// Builds every key of an open file whose records were appended without key upkeep. Records
// that would duplicate a unique key are removed first (the record read first stays), so a
// source that repeats a message cannot keep the keys from being built. Returns the store code
// of the build.
int buildKeysDroppingDuplicates(StoreFile& f);

// The temporary files 10 (NHR, with the texts), 19 (CCT) and 24 (TID). They live in the
// temporary directory, are recreated empty at the start of every run and stay on disk after
// it. While reading they are appended to without key upkeep and written in stream mode;
// their keys are built once after reading.
class TempImportFiles {
 public:
  explicit TempImportFiles(Session& s) : s_(s) {}
  ~TempImportFiles() { close(); }
  TempImportFiles(const TempImportFiles&) = delete;
  TempImportFiles& operator=(const TempImportFiles&) = delete;

  // Removes the three files, creates them empty and opens them in stream mode. False, after
  // the store's message, when one of them could not be made empty (another program has it
  // open): the run must not read on top of another run's records.
  bool recreate();
  // Closes the files (one use each); they stay on disk.
  void close();
  // Closes the files and removes them: once the run has posted them (or given up) they hold
  // nothing the next run needs, and it makes them anew.
  void discard();
  bool isOpen() const { return open_; }

  // Appends one record with its text to file 10; every 400 appends the temporary files are
  // flushed. False when the write failed.
  bool appendMessage(const NHR& nhr, std::string_view text);
  bool appendReceiver(uint32_t mailId, std::string_view name, std::string_view address,
                      std::string_view recipType);
  bool appendIdString(std::string_view idString, uint32_t number);
  // Writes what is pending through to the disk (the files stay in stream mode's end state).
  void flush();

  // Builds the keys of file 10 and file 24 after reading. On failure shows the store's text
  // + "Messages will not be imported!" under the file's title and returns false: the run
  // stops without posting.
  bool buildKeys();

  int64_t messagesAppended() const { return appended_; }

 private:
  Session& s_;
  bool open_ = false;
  int64_t appended_ = 0;
  int sinceFlush_ = 0;
};

// The imported-message log (file 18, IMP): one record per forum message ever posted, kept
// across runs. The caller keeps the file open through open()/close().
class ImportedLog {
 public:
  explicit ImportedLog(Session& s) : s_(s) {}
  ~ImportedLog() { close(); }
  ImportedLog(const ImportedLog&) = delete;
  ImportedLog& operator=(const ImportedLog&) = delete;

  void open();
  void close();

  // "Already imported": whether the log holds (database, message number).
  bool contains(uint32_t database, uint32_t msgNumber);

  // Notes a posted message. Without re-import the record is appended without key upkeep (the
  // reader already skipped messages the log holds); with re-import it is added only when it is
  // not there yet. `mode` goes to UppDat on failure. False when the write failed.
  bool note(uint32_t database, uint32_t msgNumber, bool reimport, int mode);

  // Rebuilds the log's key after the appends of a run, showing "Building SaveFile Index!\r\n"
  // through `progress` first. On failure shows the store's text + "Message SaveFile can not be
  // built!" titled "Key Build Error!" and returns false.
  bool rebuildKey(const std::function<void(const std::string&)>& progress = {});

 private:
  Session& s_;
  bool open_ = false;
};

// The run counter: Control record 1's counter, held by the run for its reading phase so that
// readers draw mail identifiers and temporary numbers from memory. The Control file is locked
// and the counter's record held meanwhile, so that no other program draws the same numbers.
class RunCounter {
 public:
  explicit RunCounter(Session& s) : s_(s) {}
  ~RunCounter() { release(); }
  RunCounter(const RunCounter&) = delete;
  RunCounter& operator=(const RunCounter&) = delete;

  // Locks the Control file, holds record 1 and takes its counter. On failure shows "No access
  // to Control File!..." (nothing when unattended) and returns false with nothing held.
  bool take();
  // Writes the counter back (never lower than the stored one) and ends lock and hold. False,
  // after the store's message, when it could not be written.
  bool writeBack();
  // Ends the lock and hold without writing (a cancelled run: what readers drew is thrown away
  // with the temporary files).
  void release();

  bool active() const { return active_; }
  uint32_t& value() { return value_; }
  // The next identifier, for callers that draw while the counter is held.
  uint32_t draw() { return value_++; }

 private:
  Session& s_;
  bool active_ = false;
  uint32_t value_ = 0;
};

}  // namespace qv
