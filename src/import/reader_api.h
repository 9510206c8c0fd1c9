// The contract between the import run and the readers of source files: what the header parse
// and a reader may ask of the run (ImportSide, ReadSink), the reader itself (Reader), and the
// look-up of a format's reader in the table of formats.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records.h"

namespace qv {

class Session;

// The settings of one import as the wizard, a stored definition or the command line filled
// them in; the run and its readers only read them.
struct ImportSettings {
  uint8_t format = 17;             // format number (BAT:FILETYPE)
  std::string formatName;          // the format's name, as the dispatch compares it
  uint8_t selMethod = 2;           // BAT:SELMETHOD: 0 directory tree, 1 directory, 2 chosen files
  std::string directory;           // the directory of the files (or the top of the tree)
  std::vector<std::string> masks;  // file masks of the directory and tree methods
  std::vector<std::string> files;  // chosen files of the file method (names or full paths)
  bool mail = false;               // BAT:MAILMSG
  bool forum = false;              // BAT:FORUMMSG
  bool news = false;               // BAT:NEWSGROUPMSG
  uint32_t mailDatabase = 0;       // BAT:MAILBOX: the mail database (FOR:ID) mails go to
  uint32_t forumDatabase = 0;      // BAT:DATABASE: the forum database of the formats without names
  uint8_t msgFilter = 0;           // BAT:MSGFILTER; 2 creates the databases only, without messages
  bool reimport = false;           // BAT:ALLOWREIMP
  uint32_t mailTopic = 0;          // BAT:MAILTOPIC, 0 none
  bool unattended = false;         // run by a task: no message boxes
};

// The answer of the database catalogue's target lookup.
struct TargetResult {
  bool found = false;  // an entry was found or made
  uint32_t id = 0;     // FOR:ID of the target (also put into NHR:INTERNAL)
  bool allowImport = false;
  uint8_t forumType = 0;  // 1 forum, 2 mail, 3 newsgroup

  // Whether a reader may write the message: the lookup succeeded, the database takes imports
  // and the run is not one that only creates databases.
  bool takes(const ImportSettings& s) const { return found && allowImport && s.msgFilter != 2; }
};

// The side of an import that the header parse needs: the temporary files, the database
// catalogue and the owner of the target database. The import run implements it.
class ImportSide {
 public:
  virtual ~ImportSide() = default;

  // Adds the ID string record (file TID) that ties a temporary number to a Message-ID or a
  // reference, so that posting can resolve it.
  virtual void addIdString(std::string_view idString, uint32_t number) = 0;

  // Whether the run's database catalogue already holds a database of that name (find only).
  virtual bool knowsDatabase(std::string_view name) = 0;

  // The in/out decision of a mail: 1 when the owner received it (the receiver address becomes
  // the owner's default address), 2 when the owner sent it (the sender address becomes the
  // owner's default address). The other address is lower-cased.
  virtual uint8_t classifyMail(std::string& senderAddress, std::string& receiverAddress) = 0;

  // The owner of the target database: its name (the database's name, at most 40 characters)
  // and its default address.
  virtual std::string ownerName() = 0;
  virtual std::string ownerAddress() = 0;

  // Splits a sender or receiver value of the CompuServe-style formats: a name followed by an
  // address in angle brackets, an address marked INTERNET, or a numeric CompuServe user ID.
  virtual void splitCompuServeAddress(std::string_view value, std::string& address,
                                      std::string& name) = 0;
};

// What a reader may ask of the run it reads for. It extends the header parse's side (ID string
// records, catalogue look-ups, the in/out decision) by the temporary import file, the catalogue's
// target lookup, the imported-message log and the run's counters.
class ReadSink : public ImportSide {
 public:
  virtual Session& session() = 0;
  virtual const ImportSettings& settings() const = 0;

  // The run counter: mail identifiers and newsgroup temporary numbers are taken from it (take,
  // then add one).
  virtual uint32_t& runCounter() = 0;

  // The target lookup of the database catalogue for the record's FOR_DESCRIPTION. `kind` is 1
  // forum, 2 mail, 3 newsgroup. Fills NHR:INTERNAL, and for a newsgroup NHR:SECTIONNUMBER and
  // NHR:SEC_DESCRIPTION.
  virtual TargetResult lookupTarget(NHR& nhr, uint8_t kind) = 0;

  // Whether the imported-message log holds the forum message (database, source number).
  virtual bool alreadyImported(uint32_t database, uint32_t msgNumber) = 0;

  // Appends the record with its text to the temporary import file and counts it as converted.
  // False when the write failed (the run then aborts).
  virtual bool writeMessage(const NHR& nhr, std::string_view text) = 0;

  // Adds a further receiver of the mail `mailId` to the temporary receiver list.
  virtual bool addReceiver(uint32_t mailId, std::string_view name, std::string_view address,
                           std::string_view recipType) = 0;

  // Counts a message the reader did not take ("Messages skipped:").
  virtual void countSkipped() = 0;

  // The number of messages or records a reader handles per call (the speed setting's slice).
  virtual uint32_t sliceSize() const = 0;

  // Keeps the original bytes of mail `mailId` (the identifier the reader drew for it) for
  // database `database`, so that nothing the reader's decoding drops is lost. `envelope` is the
  // mailbox separator line the message came under (empty when it came from a file of its own).
  // The run keeps them; the default keeps nothing.
  virtual void keepOriginal(uint32_t database, uint32_t mailId, std::string_view envelope,
                            std::string_view bytes);

  // A directory for the scratch files of a reader (an uncompressed mailbox): the run's
  // temporary directory.
  virtual std::string scratchDirectory();

  // The name (FOR:DESCRIPTION, trimmed) of database `id` of the list; empty when it has none.
  // The formats whose files do not name the forum file their messages under the chosen one.
  virtual std::string databaseName(uint32_t id);
};

// The status a reader is called with.
enum ReaderStatus : uint8_t {
  kReaderStart = 199,      // open the file and start from its beginning
  kReaderContinue = 99,    // read on
  kReaderFirstPass = 171,  // CompuServe 3 and 4: a first pass that only checks and counts
};

// The reader of one source file. The run calls step() with status 199 once (open the file and
// reset), then with 99 until the result is nonzero (end of file, or the file cannot be read
// further). `position` receives the file position reached, for the progress bar.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual uint8_t step(uint8_t& status, double& position) = 0;

  // The message kind of the file for the text-line formats, asked by the file start after the
  // reader was started: 1 forum, 2 mail, 0 not recognised (the file is skipped). Readers of
  // the other formats do not decide a kind.
  static constexpr uint8_t kKindNotApplicable = 255;
  virtual uint8_t fileKind() { return kKindNotApplicable; }
};

using ReaderFactory =
    std::function<std::unique_ptr<Reader>(ReadSink& sink, const std::string& path)>;

// The reader of a format as the table of formats names it, or an empty function while the
// format has none.
ReaderFactory readerFor(uint8_t format);

// Puts a reader of a test's own over a format's (an empty function: the format has no reader)
// while the object lives.
class ReaderOverride {
 public:
  ReaderOverride(uint8_t format, ReaderFactory factory);
  ~ReaderOverride();
  ReaderOverride(const ReaderOverride&) = delete;
  ReaderOverride& operator=(const ReaderOverride&) = delete;

 private:
  uint8_t format_;
};

// Outlook Mail reads Outlook's folders, not files: the import run and the wizard reach them
// through the Outlook reader.
enum class OutlookStatus : uint8_t {
  kOk,
  kNotInstalled,  // the registry names no Outlook
  kCannotRun,     // Outlook could not be started
  kFoldersGone,   // none of the chosen folders exists any more
};

// A mail folder that holds items; chosen folders are kept as "parent::folder".
struct OutlookFolder {
  std::string parent, name;
  uint32_t count = 0;
  std::string key() const { return parent.empty() ? name : parent + "::" + name; }
};

struct OutlookAccess {
  // Starts Outlook and keeps those of the chosen folders that it still has for the run's
  // readers; Outlook stays open until `hold` is released.
  std::function<OutlookStatus(const std::vector<std::string>& chosen, std::shared_ptr<void>& hold)>
      open;
  // Outlook's mail folders that hold items, for the wizard's folder list.
  std::function<OutlookStatus(std::vector<OutlookFolder>& folders)> list;
};

// How Outlook is reached, as the table of formats gives it.
const OutlookAccess& outlookAccess();

}  // namespace qv
