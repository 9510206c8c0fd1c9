// The catalogue of source formats (names, numbers, kinds, default masks, how files are opened),
// read from the table of formats, and the dispatch that opens, checks and reads one file of a
// run through its format's reader.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/format_numbers.h"
#include "import/reader_api.h"

namespace qv {

class Session;

// How a source file of a format is opened.
enum class OpenMethod : uint8_t {
  kNone,       // a reserved slot
  kTextLines,  // a line file, lines of up to 64000 characters
  kBlocks,     // consecutive 10000-byte records
  kDbase,      // a dBase table read record by record
  kOutlook,    // no file: Outlook folders through the automation client
};

// Selection methods (BAT:SELMETHOD).
enum SelectionMethod : uint8_t { kSelTree = 0, kSelDirectory = 1, kSelFiles = 2 };

inline constexpr uint8_t kFormatCount = 50;
inline constexpr uint8_t kDefaultFormat = source_format::kWinCim;  // when no format is set

// One row of the table of formats.
struct FormatRow {
  enum Selection : uint8_t {
    kFilesFirst,      // the wizard offers the selection methods, chosen files first
    kDirectoryFirst,  // ... a directory first
    kFilesOnly,       // the wizard skips its selection-method page
  };
  source_format::Number number;
  const char* name;   // at most 22 characters
  const char* kinds;  // "M" mail, "F" forum, "N" newsgroup; "MoF" mail or forum, never both
  const char* mask;   // the default file masks; empty for Outlook folders
  OpenMethod opening;
  Selection selection;
  // Makes the reader of one file; null while the program has no reader for the format.
  std::unique_ptr<Reader> (*reader)(ReadSink& sink, const std::string& path);
};

// The table of formats, in number order from 1, without the reserved numbers after the last.
// It is kept with the readers (readers/format_table.cpp), the one place a format is added.
std::span<const FormatRow> formatRows();

// The format table as the system keeps it: 50 slots of a 22-character name and a 3-digit
// number, in slot order.
std::string_view formatTableText();

struct FormatInfo {
  uint8_t number = 0;
  std::string name;  // without trailing blanks; empty for a number outside the table
  bool mail = false, forum = false, news = false;  // the kinds the wizard enables and checks
  bool namesNoForum = false;  // "M or F": mail or forum, into a chosen database, never both
  std::string defaultMask;    // empty for Outlook folders and reserved slots
  OpenMethod opening = OpenMethod::kNone;
  uint8_t defaultSelMethod = kSelFiles;
  bool fileSelectionOnly = false;  // the wizard skips its selection-method page
  bool reserved() const { return opening == OpenMethod::kNone; }
};

// The catalogue entry of format `number` (a reserved entry with an empty name when the table
// has no such slot).
FormatInfo formatInfo(uint8_t number);
// The number of the format named `name` (compared whole, trailing blanks ignored); 0 when none.
uint8_t formatNumber(std::string_view name);
// The name of format `number` without trailing blanks; empty when none.
std::string formatName(uint8_t number);

// One entry of the format drop-downs.
struct FormatEntry {
  std::string TYPESTRING;  // 22 characters, blank padded
  uint8_t TYPENUMBER = 0;
};

// The formats offered to the user, in slot order, without the reserved slots. `current` 0
// becomes 17; `name` receives the current format's name.
std::vector<FormatEntry> formatList(uint8_t& current, std::string& name);

// The default mask list of a format; Outlook Mail (and a reserved slot) keeps `current`.
std::string defaultMask(uint8_t format, const std::string& current = {});

// The dBase table file a format's reader opens for a run into a database of `targetType`
// (1 forum, 2 mail): CISCOMM's forum table 20 or mail table 21, NavCIS 11, OUI 40; 0 for the
// formats that are no tables. The table readers ask it with targetTypeOf(settings).
int dbaseTableFile(uint8_t format, uint8_t targetType);
// The target database type of a run: 2 when mail is imported, else 1.
inline uint8_t targetTypeOf(const ImportSettings& s) {
  return s.mail ? 2 : 1;
}

// The format a run reads: the one named in the settings (the dispatch goes by name), else
// the number, else 17.
uint8_t runFormat(const ImportSettings& s);

// The message shown when a format has no reader in this program.
std::string noReaderMessage(uint8_t format);

// One file of a run's file list.
struct RunFile {
  std::string path;  // full path (or, for Outlook Mail, the folder path below the base folder)
  int64_t size = 0;
};

// The dispatch of one run's files: file start and file step of each format family. The run
// keeps the file list of the current directory in files(); FileStart takes the next one.
class FileDispatch {
 public:
  FileDispatch(Session& s, ReadSink& sink, const ImportSettings& settings);
  ~FileDispatch();

  std::deque<RunFile>& files() { return files_; }

  enum class Start : uint8_t {
    kReading,   // the reader started: step with FileStep until kFileDone
    kSkipped,   // the file was skipped (missing, unreadable, not of its kind)
    kRefused,   // the format has no reader; nothing can be read
    kNoneLeft,  // the file list is empty
  };
  Start FileStart();

  enum class Step : uint8_t { kContinue, kFileDone };
  // One reader call. At the end of the file the reader is released.
  Step FileStep();

  // The state text of the reading ("Pre-import message conversion" or, in the first pass of
  // CompuServe 3 and 4, "Pre-import first pass").
  const std::string& stateText() const { return stateText_; }
  const std::string& currentFile() const { return current_.path; }
  // Progress: the bytes of the files finished plus the position in the current one.
  double position() const { return done_ + position_; }
  uint8_t format() const { return format_; }

 private:
  void endFile();
  uint8_t callReader(uint8_t& status);

  Session& s_;
  ReadSink& sink_;
  const ImportSettings& settings_;
  uint8_t format_;
  FormatInfo info_;
  std::deque<RunFile> files_;
  RunFile current_;
  double done_ = 0;
  double position_ = 0;
  std::unique_ptr<Reader> reader_;
  uint8_t status_ = kReaderStart;
  bool wholeFileReader_ = false;
  std::string stateText_;
};

}  // namespace qv
