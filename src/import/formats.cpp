// The format catalogue and the per-file dispatch to the readers.
#include "import/formats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

// 50 slots of 25 characters: the name in 22, the number in 3.
constexpr std::string_view kTable =
    "AUTOSIG               001"
    "CISCOMM               002"
    "CompuServe 3 and 4    003"
    "CSNav                 004"
    "DOSCIM                005"
    "Eudora                006"
    "GoldenCompass         007"
    "IE Mail               008"
    "IE News               009"
    "NavCIS 1.6x           010"
    "NavCIS 1.7x-          011"
    "OzCIS                 012"
    "OzWin I               013"
    "OzWin II              014"
    "TAPCIS 5.x            015"
    "VirtualAccess         016"
    "WinCIM                017"
    "Agent News            018"
    "TAPCIS 6.x            019"
    "Pegasus               020"
    "Netscape News         021"
    "Netscape Mail         022"
    "Outlook Express 4 Mail023"
    "Outlook Express 4 News024"
    "NavCIS Save format    025"
    "Generic Mail Type 1   026"
    "Becky Mail            027"
    "Unix News             028"
    "Gravity               029"
    "Agent Mail            030"
    "OUI                   031"
    "Outlook Express 5 Mail032"
    "Outlook Mail          033"
    "Outlook Express 5 News034"
    "Generic Mail Type 2   035"
    "AOL                   036"
    "Winvn                 037"
    "CompuServe 2000       038"
    "Poco Mail             039"
    "TheBat                040"
    "Reserv                041"
    "Reserv                042"
    "Reserv                043"
    "Reserv                044"
    "Reserv                045"
    "Reserv                046"
    "Reserv                047"
    "Reserv                048"
    "Reserv                049"
    "Reserv                050";
constexpr size_t kSlot = 25;
constexpr size_t kNameWidth = 22;
static_assert(kTable.size() == kSlot * kFormatCount);

// Per format: kinds ("M", "F", "N"; "MoF" for mail or forum), default mask, opening.
struct Traits {
  const char* kinds;
  const char* mask;
  OpenMethod opening;
};

constexpr OpenMethod T = OpenMethod::kTextLines, B = OpenMethod::kBlocks, D = OpenMethod::kDbase,
                     O = OpenMethod::kOutlook;

constexpr Traits kTraits[41] = {
    {"", "", OpenMethod::kNone},
    {"MoF", "*.ATO", T},              // 1 AUTOSIG
    {"MoF", "*.DBF", D},              // 2 CISCOMM
    {"MF", "FCABINET.DAT", B},        // 3 CompuServe 3 and 4
    {"MF", "*.THD;*.MSG;*.PLX", B},   // 4 CSNav
    {"MF", "*.THD;*.MSG;*.PLX", B},   // 5 DOSCIM
    {"M", "*.MBX", B},                // 6 Eudora
    {"MoF", "*.MSG", B},              // 7 GoldenCompass
    {"M", "*.MBX", B},                // 8 IE Mail
    {"N", "*.NCH", B},                // 9 IE News
    {"MF", "RECV.DBF", D},            // 10 NavCIS 1.6x
    {"MF", "HRECV.DBF", D},           // 11 NavCIS 1.7x-
    {"MoF", "*.MSG;*.PRG;*.OBS", T},  // 12 OzCIS
    {"MF", "*.MSG;*.PRG;*.OBS", T},   // 13 OzWin I
    {"MF", "*.MSG;*.PRG;*.OBS", T},   // 14 OzWin II
    {"MoF", "*.MSG;*.OLD", T},        // 15 TAPCIS 5.x
    {"MFN", "*.", B},                 // 16 VirtualAccess
    {"MF", "*.THD;*.MSG;*.PLX", B},   // 17 WinCIM
    {"N", "*.*", B},                  // 18 Agent News
    {"MoF", "*.MSG;*.OLD", T},        // 19 TAPCIS 6.x
    {"M", "*.PMM", B},                // 20 Pegasus
    {"N", "*.SNM", B},                // 21 Netscape News
    {"M", "*.*", B},                  // 22 Netscape Mail
    {"M", "*.MBX", B},                // 23 Outlook Express 4 Mail
    {"N", "*.NCH", B},                // 24 Outlook Express 4 News
    {"MF", "*.SAV", T},               // 25 NavCIS Save format
    {"M", "*.*", B},                  // 26 Generic Mail Type 1
    {"M", "*.MBX", B},                // 27 Becky Mail
    {"N", "*.*", B},                  // 28 Unix News
    {"N", "*.*", B},                  // 29 Gravity
    {"M", "*.*", B},                  // 30 Agent Mail
    {"MN", "MESSAGE.DBF", D},         // 31 OUI
    {"M", "*.DBX", B},                // 32 Outlook Express 5 Mail
    {"M", "", O},                     // 33 Outlook Mail
    {"N", "*.DBX", B},                // 34 Outlook Express 5 News
    {"M", "*.*", B},                  // 35 Generic Mail Type 2
    {"M", "*.*", B},                  // 36 AOL
    {"N", "*.*", B},                  // 37 Winvn
    {"M", "*.*", B},                  // 38 CompuServe 2000
    {"M", "*.MBX", B},                // 39 Poco Mail
    {"M", "*.TBB", B},                // 40 TheBat
};

bool readSelectionOnly(uint8_t n) {
  switch (n) {
    case 1:
    case 2:
    case 3:
    case 7:
    case 10:
    case 11:
    case 12:
    case 15:
    case 19:
    case 31:
    case kFormatOutlookMail:
      return true;
    default:
      return false;
  }
}

std::string slotName(size_t slot) {
  return std::string(trimRight(kTable.substr(slot * kSlot, kNameWidth)));
}

uint8_t slotNumber(size_t slot) {
  std::string_view digits = kTable.substr(slot * kSlot + kNameWidth, 3);
  return static_cast<uint8_t>((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'));
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the file can be opened for reading; `error` says why not.
bool canOpen(const std::string& path, std::string& error) {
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
  return kTable;
}

FormatInfo formatInfo(uint8_t number) {
  FormatInfo f;
  f.number = number;
  if (number < 1 || number > kFormatCount) return f;
  for (size_t slot = 0; slot < kFormatCount; ++slot) {
    if (slotNumber(slot) != number) continue;
    f.name = slotName(slot);
    break;
  }
  if (number >= std::size(kTraits)) return f;  // reserved
  const Traits& t = kTraits[number];
  std::string_view kinds = t.kinds;
  f.namesNoForum = kinds == "MoF";
  f.mail = kinds.find('M') != std::string_view::npos;
  f.forum = kinds.find('F') != std::string_view::npos;
  f.news = kinds.find('N') != std::string_view::npos;
  f.defaultMask = t.mask;
  f.opening = t.opening;
  f.fileSelectionOnly = readSelectionOnly(number);
  f.defaultSelMethod = (number == 4 || number == 5 || number == 17) ? kSelDirectory : kSelFiles;
  return f;
}

uint8_t formatNumber(std::string_view name) {
  std::string_view wanted = trimRight(name);
  if (wanted.empty()) return 0;
  for (size_t slot = 0; slot < kFormatCount; ++slot) {
    if (slotName(slot) == wanted && slotName(slot) != "Reserv") return slotNumber(slot);
  }
  return 0;
}

std::string formatName(uint8_t number) {
  return formatInfo(number).name;
}

std::vector<FormatEntry> formatList(uint8_t& current, std::string& name) {
  if (current == 0) current = kDefaultFormat;
  std::vector<FormatEntry> list;
  for (size_t slot = 0; slot < kFormatCount; ++slot) {
    std::string_view typeString = kTable.substr(slot * kSlot, kNameWidth);
    if (typeString.substr(0, 6) == "Reserv") continue;
    list.push_back({std::string(typeString), slotNumber(slot)});
  }
  name = formatName(current);
  return list;
}

std::string defaultMask(uint8_t format, const std::string& current) {
  FormatInfo f = formatInfo(format);
  if (f.reserved() || f.opening == OpenMethod::kOutlook) return current;
  return f.defaultMask;
}

int dbaseTableFile(uint8_t format, uint8_t targetType) {
  switch (format) {
    case kFormatCisComm:
      return targetType == 2 ? 21 : 20;
    case 10:
    case 11:
      return 11;
    case 31:
      return 40;
    default:
      return 0;
  }
}

uint8_t runFormat(const ImportSettings& s) {
  if (uint8_t byName = formatNumber(s.formatName)) return byName;
  return s.format == 0 ? kDefaultFormat : s.format;
}

std::string noReaderMessage(uint8_t format) {
  std::string name = formatName(format);
  if (name.empty()) name = "number " + std::to_string(format);
  return "Files of the format " + name + " cannot be read by this version of Quorvane.\r\n" +
         "The import will not start!";
}

FileDispatch::FileDispatch(Session& s, ReadSink& sink, const ImportSettings& settings)
    : s_(s), sink_(sink), settings_(settings) {
  format_ = runFormat(settings);
  info_ = formatInfo(format_);
}

FileDispatch::~FileDispatch() = default;

uint8_t FileDispatch::callReader(uint8_t& status) {
  // A reader that fails in a way it did not grade ends its file; the run goes on.
  try {
    double pos = position_;
    uint8_t r = reader_->step(status, pos);
    position_ = pos;
    return r;
  } catch (const std::exception&) {
    return 1;
  }
}

void FileDispatch::endFile() {
  reader_.reset();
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
  stateText_ = "Pre-import message conversion";

  bool outlook = info_.opening == OpenMethod::kOutlook;
  std::string path = current_.path;
  if (outlook) path = settings_.directory + "\\" + current_.path;
  s_.outsideFileName = path;
  s_.currentFileName = path;

  ReaderFactory factory = readerFor(format_);
  if (!factory || info_.reserved()) {
    s_.message(noReaderMessage(format_), " Import Error ");
    files_.clear();
    return Start::kRefused;
  }
  auto skip = [this](const std::string& text, const char* title) {
    if (!text.empty()) s_.message(text, title);
    endFile();
    return Start::kSkipped;
  };
  if (!outlook) {
    if (!isRegularFile(path))
      return skip("The file " + path + " does not exist and will be skipped!", " Import Error ");
    std::string error;
    if (!canOpen(path, error))
      return skip(path + " cannot be opened\r\n" + error + "\r\n" + "This file will be skipped!",
                  "Warning!");
  }

  try {
    reader_ = factory(sink_, path);
  } catch (const std::exception&) {
    reader_.reset();
  }
  if (!reader_) return skip(path + " cannot be opened\r\nThis file will be skipped!", "Warning!");

  if (format_ == 4 || format_ == 5 || format_ == 17) {
    // These readers take the whole file in their step; nothing is read here.
    wholeFileReader_ = true;
    status_ = kReaderStart;
    return Start::kReading;
  }
  status_ = format_ == kFormatCompuServe34 ? kReaderFirstPass : kReaderStart;
  if (status_ == kReaderFirstPass) stateText_ = "Pre-import first pass";
  uint8_t first = status_;
  uint8_t ended = callReader(status_);

  if (info_.opening == OpenMethod::kTextLines && reader_->fileKind() == 0)
    return skip("Not a Forum message or mail file!\r\nMessages will not be imported!", "Warning!");
  if (first == kReaderFirstPass && reader_->fileKind() == 0)
    return skip(path + " is not a CompuServe 3 or 4 file!\r\n" + "This file will be skipped!",
                "Warning!");

  if (ended && first != kReaderFirstPass) {
    // Finished in its start call: the next step ends the file without calling again.
    reader_.reset();
    return Start::kReading;
  }
  if (ended) {
    status_ = kReaderContinue;
    stateText_ = "Pre-import message conversion";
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
  if (calledWith == kReaderStart) status_ = kReaderContinue;
  if (!ended) return Step::kContinue;
  if (calledWith == kReaderFirstPass) {
    status_ = kReaderContinue;
    stateText_ = "Pre-import message conversion";
    return Step::kContinue;
  }
  endFile();
  return Step::kFileDone;
}

}  // namespace qv
