// The format catalogue and the per-file dispatch to the readers.
#include "import/formats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "import/import_texts.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

// One catalogue slot is 25 characters: the name padded to 22, then the number in 3 digits.
constexpr size_t kSlot = 25;
constexpr size_t kNameWidth = 22;

// The row of format `number`, or null for a number the table does not hold.
const FormatRow* row(uint8_t number) {
  // The rows start at format 1, so number n is rows[n-1]. Numbers beyond the span's end are the
  // trailing reserved ones and give null.
  std::span<const FormatRow> rows = formatRows();
  if (number < 1 || number > rows.size()) return nullptr;
  return &rows[number - 1];
}

// The catalogue as the system keeps it: 50 slots of 25 characters, the name in 22 and the
// number in 3, in number order; the numbers the table does not hold are "Reserv".
const std::string& tableText() {
  // Built once on first use and kept for the program's life, so the string_views taken from it
  // stay valid.
  static const std::string text = [] {
    std::string t;
    for (unsigned n = 1; n <= kFormatCount; ++n) {
      const FormatRow* r = row(static_cast<uint8_t>(n));
      std::string slot = r ? r->name : "Reserv";
      slot.resize(kNameWidth, ' ');
      // The number is written as three digits, e.g. 17 becomes "017"; n never exceeds kFormatCount
      // (50), so the hundreds digit is 0.
      slot += static_cast<char>('0' + n / 100);
      slot += static_cast<char>('0' + n / 10 % 10);
      slot += static_cast<char>('0' + n % 10);
      t += slot;
    }
    return t;
  }();
  return text;
}

std::string slotName(size_t slot) {
  // Gives the name part without its trailing blanks; a reserved slot gives "Reserv".
  return std::string(trimRight(std::string_view(tableText()).substr(slot * kSlot, kNameWidth)));
}

uint8_t slotNumber(size_t slot) {
  std::string_view digits = std::string_view(tableText()).substr(slot * kSlot + kNameWidth, 3);
  // Reads back the three digits written by tableText, e.g. "017" gives 17.
  return static_cast<uint8_t>((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'));
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the file can be opened for reading; `error` says why not.
bool canOpen(const std::string& path, std::string& error) {
  // The file is opened only to test it and is closed at once; nothing is read here.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

std::string_view formatTableText() {
  return tableText();
}

FormatInfo formatInfo(uint8_t number) {
  FormatInfo f;
  f.number = number;
  // Outside 1..50 the result keeps only the number, an empty name and OpenMethod::kNone, so
  // reserved() is true.
  if (number < 1 || number > kFormatCount) return f;
  // The name comes from the catalogue text. A number in 1..50 that the table does not hold gets
  // "Reserv" here and then returns before any kind is set.
  for (size_t slot = 0; slot < kFormatCount; ++slot) {
    if (slotNumber(slot) != number) continue;
    f.name = slotName(slot);
    break;
  }
  const FormatRow* r = row(number);
  if (!r) return f;  // reserved
  std::string_view kinds = r->kinds;
  // "MoF" sets namesNoForum, and because it holds both letters, mail and forum are set too.
  f.namesNoForum = kinds == "MoF";
  f.mail = kinds.find('M') != std::string_view::npos;
  f.forum = kinds.find('F') != std::string_view::npos;
  f.news = kinds.find('N') != std::string_view::npos;
  f.defaultMask = r->mask;
  f.opening = r->opening;
  f.fileSelectionOnly = r->selection == FormatRow::kFilesOnly;
  // Only kDirectoryFirst starts at the directory method; kFilesFirst and kFilesOnly both start at
  // chosen files.
  f.defaultSelMethod = r->selection == FormatRow::kDirectoryFirst ? kSelDirectory : kSelFiles;
  return f;
}

uint8_t formatNumber(std::string_view name) {
  // Trailing blanks on the wanted name are ignored, matching the trimmed slot names. An empty name
  // finds nothing rather than some blank slot.
  std::string_view wanted = trimRight(name);
  if (wanted.empty()) return 0;
  for (size_t slot = 0; slot < kFormatCount; ++slot) {
    // The "Reserv" test keeps a lookup of that word from returning a reserved slot's number.
    if (slotName(slot) == wanted && slotName(slot) != "Reserv") return slotNumber(slot);
  }
  return 0;
}

std::string formatName(uint8_t number) {
  return formatInfo(number).name;
}

std::vector<FormatEntry> formatList(uint8_t& current, std::string& name) {
  // A 0 means no format is set, and the caller's value is also replaced with kDefaultFormat (17).
  if (current == 0) current = kDefaultFormat;
  std::vector<FormatEntry> list;
  for (size_t slot = 0; slot < kFormatCount; ++slot) {
    // The name is kept padded to 22 characters, as TYPESTRING stores it; reserved slots are told
    // apart by their first six characters.
    std::string_view typeString = std::string_view(tableText()).substr(slot * kSlot, kNameWidth);
    if (typeString.substr(0, 6) == "Reserv") continue;
    list.push_back({std::string(typeString), slotNumber(slot)});
  }
  name = formatName(current);
  return list;
}

std::string defaultMask(uint8_t format, const std::string& current) {
  FormatInfo f = formatInfo(format);
  // Outlook Mail has no mask of its own because it chooses folders, so the caller's list is kept
  // rather than replaced by an empty one.
  if (f.reserved() || f.opening == OpenMethod::kOutlook) return current;
  return f.defaultMask;
}

int dbaseTableFile(uint8_t format, uint8_t targetType) {
  switch (format) {
    case source_format::kCisComm:
      // For example, CISCOMM into a mail database (type 2) opens table 21; forum type 1, or any
      // other type, opens 20.
      return targetType == 2 ? 21 : 20;
    case source_format::kNavCis16:
    case source_format::kNavCis17:
      return 11;
    case source_format::kOui:
      return 40;
    default:
      return 0;
  }
}

uint8_t runFormat(const ImportSettings& s) {
  // A name that resolves wins over the number. Only an unknown or empty name falls back to
  // `format`, and a 0 there falls back to 17.
  if (uint8_t byName = formatNumber(s.formatName)) return byName;
  return s.format == 0 ? kDefaultFormat : s.format;
}

std::string noReaderMessage(uint8_t format) {
  std::string name = formatName(format);
  // A number without a catalogue name is shown as e.g. "number 45".
  if (name.empty()) name = "number " + std::to_string(format);
  return texts::kNoReader1 + name + texts::kNoReader2;
}

FileDispatch::FileDispatch(Session& s, ReadSink& sink, const ImportSettings& settings)
    : s_(s), sink_(sink), settings_(settings) {
  // The format is fixed for the whole run when the dispatch is made.
  format_ = runFormat(settings);
  info_ = formatInfo(format_);
}

FileDispatch::~FileDispatch() = default;

uint8_t FileDispatch::callReader(uint8_t& status) {
  // A reader that fails in a way it did not grade ends its file; the run goes on.
  try {
    // The reader updates a local copy of the position, which is stored back only when step returns
    // normally.
    double pos = position_;
    uint8_t r = reader_->step(status, pos);
    position_ = pos;
    return r;
  } catch (const std::exception&) {
    // A return of 1 reports the file as ended, so FileStart and FileStep close it like a normal
    // end.
    return 1;
  }
}

void FileDispatch::endFile() {
  reader_.reset();
  // A skipped file's size counts as done too, so position() still reaches the total of the list.
  done_ += static_cast<double>(current_.size);
  position_ = 0;
}

FileDispatch::Start FileDispatch::FileStart() {
  if (files_.empty()) return Start::kNoneLeft;
  current_ = files_.front();
  files_.pop_front();
  position_ = 0;
  reader_.reset();
  wholeFileReader_ = false;
  stateText_ = texts::kStateConverting;

  bool outlook = info_.opening == OpenMethod::kOutlook;
  std::string path = current_.path;
  // Outlook folders are named under the settings' directory with a backslash separator; they are
  // not files and skip the file checks below.
  if (outlook) path = settings_.directory + "\\" + current_.path;
  s_.outsideFileName = path;
  s_.currentFileName = path;

  ReaderFactory factory = readerFor(format_);
  if (!factory || info_.reserved()) {
    s_.message(noReaderMessage(format_), texts::kImportErrorTitle);
    // Without a reader no file of the run can be read, so the rest of the list is dropped too.
    files_.clear();
    return Start::kRefused;
  }
  // Every skip shows its text (if there is one), then ends the file, so its size is counted and
  // the reader is released.
  auto skip = [this](const std::string& text, const char* title) {
    if (!text.empty()) s_.message(text, title);
    endFile();
    return Start::kSkipped;
  };
  if (!outlook) {
    if (!isRegularFile(path))
      return skip(texts::kFileMissing1 + path + texts::kFileMissing2, texts::kImportErrorTitle);
    std::string error;
    if (!canOpen(path, error))
      return skip(path + texts::kCannotBeOpened + error + "\r\n" + texts::kFileSkipped,
                  texts::kImportWarningBangTitle);
  }

  try {
    reader_ = factory(sink_, path);
  } catch (const std::exception&) {
    reader_.reset();
  }
  if (!reader_)
    return skip(path + texts::kCannotBeOpened + texts::kFileSkipped,
                texts::kImportWarningBangTitle);

  // Whole-file readers are not called at start. Their first FileStep call does the work with
  // kReaderStart, and the status is then switched to continue.
  if (format_ == source_format::kCsNav || format_ == source_format::kDosCim ||
      format_ == source_format::kWinCim) {
    // These readers take the whole file in their step; nothing is read here.
    wholeFileReader_ = true;
    status_ = kReaderStart;
    return Start::kReading;
  }
  // CompuServe 3 and 4 files are read twice: a first pass, then the conversion.
  status_ = format_ == source_format::kCompuServe34 ? kReaderFirstPass : kReaderStart;
  if (status_ == kReaderFirstPass) stateText_ = texts::kStateFirstPass;
  uint8_t first = status_;
  uint8_t ended = callReader(status_);

  // The file kind is only known after the first reader call, so the checks that skip unrelated
  // files come after it.
  if (info_.opening == OpenMethod::kTextLines && reader_->fileKind() == 0)
    return skip(texts::kNotForumOrMail, texts::kImportWarningBangTitle);
  if (first == kReaderFirstPass && reader_->fileKind() == 0)
    return skip(path + texts::kNotCompuServe34 + texts::kFileSkipped,
                texts::kImportWarningBangTitle);

  // Releasing the reader makes FileStep end the file at once on its next call.
  if (ended && first != kReaderFirstPass) {
    // Finished in its start call: the next step ends the file without calling again.
    reader_.reset();
    return Start::kReading;
  }
  // A first pass that ended moves on to the converting pass; one that did not stays in the first
  // pass for FileStep. Other readers go to continue either way.
  if (ended) {
    status_ = kReaderContinue;
    stateText_ = texts::kStateConverting;
  } else if (first != kReaderFirstPass) {
    status_ = kReaderContinue;
  }
  return Start::kReading;
}

FileDispatch::Step FileDispatch::FileStep() {
  if (!reader_) {
    endFile();
    return Step::kFileDone;
  }
  uint8_t calledWith = status_;
  uint8_t ended = callReader(status_);
  // After a start call the status becomes continue, whatever the reader set.
  if (calledWith == kReaderStart) status_ = kReaderContinue;
  if (!ended) return Step::kContinue;
  // The end of a first pass is not the end of the file: the same reader goes on with the
  // conversion pass.
  if (calledWith == kReaderFirstPass) {
    status_ = kReaderContinue;
    stateText_ = texts::kStateConverting;
    return Step::kContinue;
  }
  endFile();
  return Step::kFileDone;
}

}  // namespace qv
