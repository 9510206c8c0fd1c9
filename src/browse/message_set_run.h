// The logic of the message set window (" Export Messages "): export, print, classify or set
// the status of the messages related to the open browse's current message, one message per
// timer tick; and the date range checks it shares with the address export.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/address_export.h"
#include "export/copy_msg.h"
#include "runtime/report.h"

namespace qv {

class Session;

// Global requests of the browse: the window's four modes.
enum MessageSetMode : int {
  kSetModeExport = 10,
  kSetModePrint = 11,
  kSetModeClassify = 12,
  kSetModeStatus = 13
};

// Operation codes; the status written is the code minus 6.
enum MessageSetOperation : int {
  kOpExportNew = 1,
  kOpExportAppend = 2,
  kOpPrint = 3,
  kOpAttachTopic = 4,
  kOpRemoveTopic = 5,
  kOpStatusNormal = 6,
  kOpStatusKeep = 7,
  kOpStatusDelete = 8,
};

struct MessageSetModeTexts {
  const char* registryName;
  const char* title;
  const char* heading;
  const char* help;  // export: by database type, below
};
const MessageSetModeTexts& messageSetModeTexts(int mode);
// The help topic of `mode` in a database of `dbType`.
std::string messageSetHelp(int mode, uint8_t dbType);

// The lines of one body line of the print report: a line of 100 characters or more is broken
// repeatedly (at the 99th character when it is a blank, else before the last blank within the
// first 98 characters, else after 97 characters).
std::vector<std::string> printLines(const std::string& line);
// The report of messages `numbers` of the current database as the window prints it.
Report printReportOf(Session& s, const std::vector<uint32_t>& numbers,
                     const std::string& datePicture);

// What the window's set choices show and allow, from the browse's published context.
struct SetChoiceState {
  std::string label[10];  // index 1-9
  std::string value[10];
  bool visible[10] = {};
  bool enabled[10] = {};
};

class MessageSetRun {
 public:
  MessageSetRun(Session& s, int mode);
  ~MessageSetRun();

  // Reads the browse's context (and the remembered format and options); false when there is
  // no current message to relate the set to.
  bool readContext();
  const SetChoiceState& choices() const { return choices_; }

  int mode() const { return mode_; }
  uint8_t setKind() const { return set_.kind; }
  // Chooses set `kind`; a disabled choice is refused.
  bool chooseSet(uint8_t kind);

  // Export options; each change is stored in the settings at once.
  ExportOptions& exportOptions() { return options_; }
  uint8_t format() const { return options_.format; }
  // The formats offered in a database of the current type, in list order.
  std::vector<uint8_t> formatsOffered() const;
  void chooseFormat(uint8_t format);
  void setHardCrs(bool on);
  void setAnsiToAscii(bool on);
  void setWrap(int column);
  // A name with a path is refused with its message and blanked; returns the name kept.
  std::string acceptFileName(const std::string& name, bool outbox);

  int operation = kOpExportNew;
  uint32_t topicId = 0;  // classify
  bool dateFilter = false;
  int32_t fromDate = 0, toDate = 0;
  std::string datePicture = "@D17";

  // "&Start": false when a check failed or the question was answered no (nothing started);
  // `removeDatabase` is set when the user agreed to remove the whole database instead.
  bool start(bool& removeDatabase);
  // One step; false when the run has finished (or was aborted).
  bool tick();
  void abort() { abortRequested_ = true; }
  bool running() const { return running_; }
  // The status line text: progress, or the result after the run.
  const std::string& statusText() const { return statusText_; }
  int done() const { return done_; }
  int total() const { return static_cast<int>(numbers_.size()); }
  bool aborted() const { return aborted_; }
  bool failed() const { return failed_; }

 private:
  bool begin();
  bool handle(uint32_t number);
  void finish();
  bool inDateRange(uint32_t number);

  Session& s_;
  int mode_;
  SetChoiceState choices_;
  MessageSetChoice set_;
  uint8_t browseMode_ = 0;
  uint32_t thread_ = 0, section_ = 0;  // of the current message
  ExportOptions options_;
  std::unique_ptr<CopyMsg> copy_;
  std::vector<uint32_t> numbers_;
  size_t at_ = 0;
  int done_ = 0;
  bool running_ = false, started_ = false, abortRequested_ = false, aborted_ = false,
       failed_ = false, recordLevel_ = false;
  std::string statusText_;
  std::vector<uint32_t> printed_;
};

}  // namespace qv
