// CopyMsg: writes the messages of a set of the current database in another program's format,
// and copies one message to the clipboard as a quote.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/export_format.h"
#include "storage/dbase_table.h"

namespace qv {

class Session;

// "Apply to all messages related to the current:" 1 message, 2 sender, 3 receiver, 4 thread
// (forum, newsgroup) or mail partner, 5 section, 6 whole database, 7 key word, 8 topic,
// 9 search result.
enum MessageSetKind : uint8_t {
  kSetMessage = 1,
  kSetSender = 2,
  kSetReceiver = 3,
  kSetThread = 4,
  kSetSection = 5,
  kSetDatabase = 6,
  kSetKeyWord = 7,
  kSetTopic = 8,
  kSetSearch = 9,
};

struct MessageSetChoice {
  uint8_t kind = kSetDatabase;
  uint32_t message = 0;   // the browse's current message (kinds 1-5)
  int32_t keyWordId = 0;  // the chosen key word (7)
  uint32_t topicId = 0;   // the chosen topic (8)
};

// The message numbers of a set of the current database, in the order the set is written.
// False, with `error` set, when the current message is gone or the set does not exist in this
// kind of database.
bool collectMessageSet(Session& s, const MessageSetChoice& choice, std::vector<uint32_t>& out,
                       std::string& error);

// Persons already read, by identifier: a set has far fewer persons than messages.
using PersonCache = std::map<uint32_t, ExportPerson>;

// Reads message `number` of the current database with everything the writers need; false
// when it is gone. A message without stored text has an empty text. `persons` (may be null)
// keeps the persons read for the next calls.
bool loadExportMessage(Session& s, uint32_t number, ExportMessage& out,
                       PersonCache* persons = nullptr);

struct ExportOptions {
  uint8_t format = kExportTapcis;
  std::string dir;         // where the files go; empty: the session's temporary directory
  std::string inboxName;   // empty: the format's default for the database type
  std::string outboxName;  // the same, for the formats with two files
  bool append = false;
  bool hardCrs = false;      // "Use hard CRs"
  int wrap = 78;             // "Text wrap" column
  bool ansiToAscii = false;  // dBase III only
  bool dateFilter = false;
  int32_t fromDate = 0, toDate = 0;
  MessageSetChoice set;
};

// The default file names of `format` for a database of `dbType` (outbox empty for the
// formats with one file; `description` names the OzWin file of forums and newsgroups).
struct ExportNames {
  std::string inbox, outbox;
};
ExportNames defaultExportNames(uint8_t format, uint8_t dbType, const std::string& description);
// The columns of the export table of file number `file`: DBF (forum messages), DBM (mails),
// DBN (newsgroup messages) or DBA (addresses); none for another number.
std::vector<DbaseColumn> exportTableColumns(int file);

// Whether mail of `format` goes to two files.
bool twoFileFormat(uint8_t format, uint8_t dbType);

class CopyMsg {
 public:
  enum Result { kMore, kEnd, kFailed };

  explicit CopyMsg(Session& s);
  ~CopyMsg();
  CopyMsg(const CopyMsg&) = delete;
  CopyMsg& operator=(const CopyMsg&) = delete;

  // Creates or opens (append) the files and collects the set. kFailed, after its message,
  // when the names are equal or bad, a file cannot be made, or the set cannot be formed;
  // kEnd when the set is empty (the files are made all the same).
  Result start(const ExportOptions& options);
  // Writes the current message of the set and moves on; kEnd after the last, kFailed when a
  // write failed (what was written stays).
  Result next();
  // Closes the files: true when everything written is complete on disk.
  bool finish();

  // Builds the quote of message `number` and puts it on the clipboard; false when the message
  // is gone.
  bool clipboard(uint32_t number, bool hardCrs = false, int wrap = 78);

  int written() const { return written_; }
  int total() const { return static_cast<int>(set_.size()); }
  // The full paths of the files of this export, inbox first.
  std::vector<std::string> files() const;
  const std::string& errorText() const { return error_; }

 private:
  struct Out;
  Result fail(const std::string& text, bool show = true);
  bool writeText(Out& out, const ExportMessage& m);
  bool writeDbase(const ExportMessage& m);
  void holdFiles(bool on);

  Session& s_;
  ExportOptions o_;
  std::vector<uint32_t> set_;
  size_t at_ = 0;
  int written_ = 0;
  std::unique_ptr<Out> in_, out_;
  std::unique_ptr<DbaseWriter> dbf_;
  PersonCache persons_;
  std::string error_;
  bool holding_ = false;
};

}  // namespace qv
