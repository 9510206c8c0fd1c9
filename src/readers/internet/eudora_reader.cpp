// The reader of Eudora mailboxes: "From ???@???" separated messages, filtered by the table of
// contents, with Eudora's own header parse and its in/out decision by the Date header.
#include "readers/internet/eudora_reader.h"

#include <filesystem>
#include <fstream>
#include <string_view>

#include "storage/text.h"

namespace qv {
namespace {

constexpr std::string_view kSeparator = "From ???@???";

std::string upperName(const std::filesystem::path& p) {
  return upper1252(p.filename().string());
}

// Cuts 1-based, inclusive columns `from` to `to`; substr clamps at the line's end, so
// columns("abc", 2, 10) gives "bc", and a start past the end gives an empty view.
std::string_view columns(std::string_view line, size_t from, size_t to) {
  if (from > line.size()) return {};
  return line.substr(from - 1, to - from + 1);
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view withoutTrailingX(std::string_view value) {
  value = trimRight(value);
  if (value.size() >= 3 && upper1252(value.substr(value.size() - 3)) == "(X)")
    value = trimRight(value.substr(0, value.size() - 3));
  return value;
}

// The date of a separator line "From ???@??? Mon Jan  5 12:34:56 1998": month, day, time and
// year from column 18 on.
void separatorDate(std::string_view line, int32_t& date, int32_t& time) {
  // Traced on the example: columns 18-20 give "Jan", 22-23 give " 5" (trimmed to "5"), 25-32 give
  // "12:34:56" and 34-37 give "1998", so the parsed text is "5 Jan 1998 12:34:56". An empty
  // separator line yields only spaces.
  std::string_view month = columns(line, 18, 20);
  std::string_view day = trimLeft(columns(line, 22, 23));
  std::string_view clock = columns(line, 25, 32);
  std::string_view year = columns(line, 34, 37);
  std::string value = std::string(day) + " " + std::string(month) + " " + std::string(year) + " " +
                      std::string(clock);
  ParseMsgDate(value, false, date, time);
}

struct EudoraHeader {
  uint8_t contentClass = kPlainText;
  size_t firstBodyLine = 0;
};

// Eudora's variant of the mail header parse: no boundaries and no news check, and the Date
// header decides the direction: a mail with one was received, a mail without one was written
// here and carries its date only on the separator line.
EudoraHeader parseEudoraHeader(const LineList& lines, std::string_view separatorLine, NHR& nhr,
                               ImportSide& side) {
  EudoraHeader result;
  std::string sender, date, subject, receiver;
  bool haveDate = false, haveTo = false;
  size_t i = 1;
  // The header ends at the first blank line, which leaves `i` on it, so the body starts one line
  // later. Without a blank line `i` is size+1 and the body is empty. Each value is cut at column
  // 100, and a repeated header keeps its last value.
  for (; i <= lines.size(); ++i) {
    const std::string& line = lines.line(i);
    if (isBlankLine(line)) break;
    std::string u = upper1252(std::string_view(line).substr(0, 100));
    if (u.starts_with("FROM:")) {
      sender = columns(line, 6, 100);
    } else if (u.starts_with("DATE:")) {
      date = columns(line, 6, 100);
      haveDate = true;
    } else if (u.starts_with("SUBJECT:")) {
      subject = columns(line, 9, 100);
    } else if (u.starts_with("TO:")) {
      receiver = columns(line, 4, 100);
      haveTo = true;
    } else if (u.starts_with("CONTENT-TYPE: TEXT/HTML") ||
               u.starts_with("CONTENT-TYPE: MULTIPART/ALTERNATIVE")) {
      result.contentClass = kHtmlText;
    } else if (u.starts_with("CONTENT-TYPE: TEXT/ENRI")) {
      result.contentClass = kEnrichedText;
    }
  }
  result.firstBodyLine = i + 1;

  int32_t day = 0, time = 0;
  std::string ownerName = side.ownerName().substr(0, 40);
  // With a Date header the owner fills the R_ fields; without one the owner fills the S_ fields,
  // and only a To header gives the other side.
  if (haveDate) {
    ParseMsgDate(date, false, day, time);
    nhr.MAILTYPE = 1;
    SplitAddress(nhr, sender, 2);
    setField(nhr.R_CISADRESS, side.ownerAddress());
    setField(nhr.R_NAME, ownerName);
  } else {
    separatorDate(separatorLine, day, time);
    nhr.MAILTYPE = 2;
    setField(nhr.S_CISADRESS, side.ownerAddress());
    setField(nhr.S_NAME, ownerName);
    if (haveTo) SplitAddress(nhr, withoutTrailingX(receiver), 1);
  }
  nhr.DATE = day;
  nhr.TIME = time;
  setField(nhr.HEADING, StripRe(subject));
  return result;
}

bool holdsText(const LineList& lines) {
  for (size_t i = 1; i <= lines.size(); ++i)
    if (!isBlankLine(lines.line(i))) return true;
  return false;
}

// A separator counts only at the start of the file or right after a line feed; the 'F' test avoids
// the full comparison on most bytes.
bool atSeparator(const InputWindow& w) {
  return (w.previous() < 0 || w.previous() == '\n') && w.at() == 'F' && w.startsWith(kSeparator);
}

class EudoraReader : public ReaderFrame {
 public:
  EudoraReader(ReadSink& sink, const std::string& path)
      : ReaderFrame(sink, path, source_format::kEudora, false),
        path_(path),
        body_(source_format::kEudora) {}

 private:
  // Clearing first keeps the previous file's table from filtering this one. Without a table every
  // message is accepted.
  void startFile() override {
    listed_.reset();
    std::string toc = eudoraTocPath(path_);
    if (!toc.empty()) listed_ = loadEudoraToc(toc, window().fileSize());
  }

  // Table positions are 1-based, so they match filePosition() at the separator's first character.
  bool accepted(const InputWindow& w) const {
    return !listed_ || listed_->count(w.filePosition()) != 0;
  }

  bool readMessage() override {
    InputWindow& w = window();
    while (!w.atEnd() && !atSeparator(w)) w.advance();
    // A message that the table of contents does not list was deleted in the program; its text
    // belongs to no message, neither to its own nor to the one before it.
    while (!w.atEnd() && !accepted(w)) {
      // skipLine runs at least once, so the unlisted message's own separator line is passed before
      // looking for the next one.
      do {
        skipLine(rules_);
      } while (!w.atEnd() && !atSeparator(w));
    }
    if (w.atEnd()) return false;

    LineList separator;
    readLine(separator, plain_);
    LineList lines;
    LineRead read;
    // readLine stops before the next separator; a kBreak end means only an entry limit was reached
    // and the same message goes on.
    do {
      read = readLine(lines, rules_, atSeparator);
    } while (read.end == LineEnd::kBreak);
    return deliver(lines, separator.empty() ? std::string() : separator.line(1),
                   read.end == LineEnd::kEndOfFile);
  }

  // False when the write failed: the run aborts and the file is not read further.
  bool deliver(LineList& lines, const std::string& separatorLine, bool endOfData) {
    // A message is skipped when the data ended in a read failure, holds only blank lines, or has a
    // header that never ends.
    if ((endOfData && window().failed()) || !holdsText(lines) || !headerEnded(lines)) {
      sink().countSkipped();
      return true;
    }
    NHR nhr{};
    EudoraHeader header = parseEudoraHeader(lines, separatorLine, nhr, sink());
    setField(nhr.FOR_DESCRIPTION, std::string_view(sink().ownerName()).substr(0, 40));
    TargetResult target = sink().lookupTarget(nhr, 2);
    if (!target.takes(sink().settings())) {
      sink().countSkipped();
      return true;
    }
    setField(nhr.RECIPTYPE, "TO");
    // The run counter numbers each stored mail in turn, and the reference number repeats it.
    nhr.MSGNUMBER = sink().runCounter()++;
    nhr.REFNUMBER = nhr.MSGNUMBER;
    std::string text =
        body_.BuildBody(lines, header.contentClass, header.firstBodyLine, lines.size());
    return sink().writeMessage(nhr, text);
  }

  std::string path_;
  MimeBody body_;
  LineRules rules_;
  LineRules plain_{false, false, false};
  // Empty when no table was found or it was rejected.
  std::optional<std::set<uint64_t>> listed_;
};

}  // namespace

std::string eudoraTocPath(const std::string& mailboxPath) {
  namespace fs = std::filesystem;
  fs::path mailbox(mailboxPath);
  std::string name = mailbox.filename().string();
  if (name.empty()) return {};
  // A dot fourth from the end marks a three-letter extension: "IN.MBX" becomes "IN.TOC", while
  // "Inbox" becomes "Inbox.TOC".
  if (name.size() >= 4 && name[name.size() - 4] == '.')
    name.replace(name.size() - 3, 3, "TOC");
  else
    name += ".TOC";
  fs::path wanted = mailbox.parent_path() / name;
  std::error_code ec;
  // The exact name is tried first, then the directory is scanned comparing names upper-cased. A
  // directory error just ends the scan with no result.
  if (fs::is_regular_file(wanted, ec)) return wanted.string();
  std::string upper = upper1252(name);
  fs::path dir = mailbox.parent_path().empty() ? fs::path(".") : mailbox.parent_path();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (upperName(it->path()) == upper && it->is_regular_file(ec)) return it->path().string();
  }
  return {};
}

std::optional<std::set<uint64_t>> loadEudoraToc(const std::string& tocPath, uint64_t mailboxSize) {
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(tocPath, ec);
  // The size must be the header plus whole entries: 540 bytes is 104 + 2 × 218, so two entries.
  if (ec || size <= kEudoraTocHeaderSize || (size - kEudoraTocHeaderSize) % kEudoraTocEntrySize)
    return std::nullopt;
  std::ifstream in(tocPath, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(kEudoraTocHeaderSize));
  std::set<uint64_t> positions;
  char entry[kEudoraTocEntrySize];
  for (uint64_t n = (size - kEudoraTocHeaderSize) / kEudoraTocEntrySize; n > 0; --n) {
    if (!in.read(entry, sizeof entry)) return std::nullopt;
    uint64_t offset = 0;
    // Bytes 3 down to 0 are shifted in, reading the first four bytes as a little-endian 32-bit
    // offset.
    for (int b = 3; b >= 0; --b) offset = offset << 8 | static_cast<unsigned char>(entry[b]);
    // One offset outside the mailbox rejects the whole table.
    if (offset >= mailboxSize) return std::nullopt;
    // The 0-based offset plus one gives the 1-based position that accepted() compares.
    positions.insert(offset + 1);
  }
  return positions;
}

std::unique_ptr<ReaderFrame> makeEudoraReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<EudoraReader>(sink, path);
}

}  // namespace qv
