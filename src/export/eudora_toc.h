// The table of contents Eudora keeps beside a mailbox (.TOC) and its folder map
// ("descmap.pce"), rebuilt from the whole mailbox after a mail export.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

class Session;

inline constexpr size_t kTocHeaderSize = 104;
inline constexpr size_t kTocEntrySize = 218;
inline constexpr size_t kDeskMapSize = 500;

// Mailbox kinds.
enum TocKind : int { kTocInbox = 1, kTocOutbox = 2 };

// What one table of contents entry says of a message, read from its header lines.
struct TocEntry {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t seconds = 0;    // since 1 January 1970, the message's date and time as they stand
  std::string dateText;    // "hh:mm <short date> +0000"; empty without a date
  std::string otherParty;  // the sender (inbox) or the receiver (outbox)
  std::string subject;     // after StripRe
  bool hasSubject = false;
};

// The date, time and texts of a message from its Date value (empty when it has none) and its
// separator line, as the table of contents takes them.
void tocDate(std::string_view dateValue, std::string_view separator, TocEntry& e);
// The other party of a From or To value: the display name of "Name <address>", else the value.
std::string tocParty(std::string_view value);

// The path of the table of contents of a mailbox file name; empty when the name does not end
// in "MBX" (any case).
std::string tocName(const std::string& mailboxName);

// Builds the table of contents of one mailbox one message per step, as its progress window's
// timer drives it.
class TocBuilder {
 public:
  // `dir` holds the mailbox `name`; kind 1 inbox, 2 outbox.
  TocBuilder(Session& s, int kind, std::string dir, std::string name);
  ~TocBuilder();
  TocBuilder(const TocBuilder&) = delete;
  TocBuilder& operator=(const TocBuilder&) = delete;

  // Opens the mailbox and creates the table of contents (removing an old one). False when the
  // mailbox cannot be opened or its name does not end in "MBX": nothing is written then.
  bool open();
  // One step: the header first, then one entry per call. False after the last entry, when the
  // header has been rewritten with the counts and the files are closed.
  bool step();
  // Stops early (close request): the table stays as far as it was written.
  void stop();

  int64_t size() const { return size_; }
  int64_t passed() const { return passed_; }
  int entries() const { return count_; }
  // False when a write to the table of contents failed.
  bool ok() const { return ok_; }
  const std::string& errorText() const { return error_; }
  const std::string& tocPath() const { return tocPath_; }

 private:
  bool readLine(std::string& line, bool& afterCrlf, int64_t& at);
  bool appendEntry(const TocEntry& e);
  bool writeHeader(uint16_t count);
  void fail();

  Session& s_;
  int kind_;
  std::string dir_, name_, tocPath_, error_;
  std::FILE* mbx_ = nullptr;
  std::FILE* toc_ = nullptr;
  int64_t size_ = 0, passed_ = 0;
  int count_ = 0;
  bool headerDone_ = false, done_ = false, ok_ = true;
  // The scan: the next line read ahead, and the message it begins.
  std::string pending_;
  bool havePending_ = false;
  bool pendingAfterCrlf_ = true;
  int64_t pendingAt_ = 0;
  bool lastEndedCrlf_ = true;
  std::string buf_;
  size_t bufPos_ = 0;
  int64_t bufAt_ = 0;
};

// Builds the table of contents of mailbox `name` (in `dir`, the temporary directory when
// empty), running its progress window to the end; `progress` (may be empty) gets the bytes
// passed and the size after each step. Returns true.
bool CreateTOC(Session& s, int kind, const std::string& name, const std::string& dir = {},
               const std::function<void(int64_t, int64_t)>& progress = {});

// Writes the folder map "descmap.pce" (in `dir`, the temporary directory when empty) naming the
// inbox and the outbox. False when it cannot be written.
bool CreateDeskMap(Session& s, const std::string& outbox, const std::string& inbox,
                   const std::string& dir = {});
// The folder map's content for the two names.
std::string deskMapText(const std::string& outbox, const std::string& inbox);

}  // namespace qv
