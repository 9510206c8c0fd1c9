// The reader of VirtualAccess message files and of Agent News and Unix News article files.
#include "readers/internet/virtual_access_reader.h"

#include <algorithm>
#include <string_view>

#include "storage/text.h"

namespace qv {
namespace {

enum class Style : uint8_t {
  kNone,           // no separator was recognised: the file holds no message
  kVirtualAccess,  // ten "=" on a line of their own
  kEquals,         // eight "=" on a line of their own
  kFromLine,       // a "From " line naming an address
};

constexpr std::string_view kTenEquals = "==========";
constexpr std::string_view kEightEquals = "========";
constexpr std::string_view kDashLine = "----------";

// The length of the line end at `offset` (LF or CR LF), 0 when there is none.
size_t lineEndOf(const InputWindow& w, size_t offset) {
  if (w.at(offset) == '\n') return 1;
  if (w.at(offset) == '\r' && w.at(offset + 1) == '\n') return 2;
  return 0;
}

// A line beginning "From " `at` characters ahead, with an "@" among its first 100 characters
// before its line end.
bool isFromLine(const InputWindow& w, size_t at = 0) {
  static constexpr std::string_view kFrom = "From ";
  for (size_t i = 0; i < kFrom.size(); ++i)
    if (w.at(at + i) != kFrom[i]) return false;
  for (size_t i = at + 5; i < at + 100; ++i) {
    int c = w.at(i);
    if (c < 0 || c == '\n' || (c == '\r' && w.at(i + 1) == '\n')) return false;
    if (c == '@') return true;
  }
  return false;
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a run of digits; more than nine digits do not fit a message number and give 0.
uint32_t numberOf(std::string_view digits) {
  if (!isDigits(digits) || digits.size() > 9) return 0;
  uint32_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<uint32_t>(c - '0');
  return n;
}

// Columns `from`..`to` (1-based, inclusive) of `s`, as far as it reaches.
std::string_view columns(std::string_view s, size_t from, size_t to) {
  if (from == 0 || from > s.size() || to < from) return {};
  return s.substr(from - 1, std::min(to, s.size()) - from + 1);
}

class VirtualAccessReader : public ReaderFrame {
 public:
  VirtualAccessReader(ReadSink& sink, const std::string& path, int format)
      : ReaderFrame(sink, path, format, false), body_(format) {}

 private:
  void startFile() override {
    calls_ = 0;
    lfKnown_ = false;
    aborted_ = false;
    rules_ = LineRules{};
    rules_.encodedBlankEnds = true;
    style_ = format() == source_format::kVirtualAccess ? Style::kVirtualAccess : detectStyle();
  }

  // The reader keeps its own count of messages per call; the frame calls it once per step.
  uint32_t messagesPerCall() const override { return 1; }

  bool readMessage() override {
    ++calls_;
    uint32_t limit = std::max<uint32_t>(std::min(calls_, sink().sliceSize()), 1);
    uint32_t posted = 0;
    while (posted < limit) {
      if (aborted_ || !findSeparator()) return false;
      LineList lines;
      bool endOfData = readOne(lines);
      if (finish(lines, endOfData)) ++posted;
      if (endOfData) return false;
    }
    return true;
  }

  // Agent News and Unix News: the first of an eight-"=" run or a "From " line with an address
  // among the first 300 characters decides the separator of the whole file.
  Style detectStyle() {
    const InputWindow& w = window();
    for (size_t i = 0; i < 300 && w.at(i) >= 0; ++i) {
      if (w.at(i) == '=') {
        bool eight = true;
        for (size_t k = 0; k < kEightEquals.size(); ++k) eight = eight && w.at(i + k) == '=';
        if (eight) return Style::kEquals;
      }
      if (isFromLine(w, i)) return Style::kFromLine;
    }
    return Style::kNone;
  }

  // The length of the separator at the current position including its line end, 0 when none
  // stands there. Only the start of a line can hold one.
  size_t separatorAt(const InputWindow& w) const {
    if (w.previous() >= 0 && w.previous() != '\n') return 0;
    switch (style_) {
      case Style::kVirtualAccess:
      case Style::kEquals: {
        std::string_view run = style_ == Style::kVirtualAccess ? kTenEquals : kEightEquals;
        if (!w.startsWith(run)) return 0;
        size_t end = lineEndOf(w, run.size());
        return end == 0 ? 0 : run.size() + end;
      }
      case Style::kFromLine:
        return isFromLine(w) ? 1 : 0;
      case Style::kNone:
        return 0;
    }
    return 0;
  }

  // Moves to the next separator; false when the file holds none (or no more than 12 characters
  // are left, too few for a message).
  bool findSeparator() {
    InputWindow& w = window();
    while (w.at(12) >= 0) {
      if (size_t n = separatorAt(w)) {
        if (!lfKnown_) {
          // The first separator's line end is the line end of the whole file.
          rules_.lfStyle = style_ == Style::kFromLine ? fromLineEndsInLf(w) : w.at(n - 2) != '\r';
          lfKnown_ = true;
        }
        return true;
      }
      w.advance();
    }
    return false;
  }

  bool fromLineEndsInLf(const InputWindow& w) const {
    for (size_t i = 0; i < InputWindow::kBlockSize; ++i) {
      int c = w.at(i);
      if (c < 0) return false;
      if (c == '\n') return i == 0 || w.at(i - 1) != '\r';
    }
    return false;
  }

  // Reads the message that starts at the separator under the window into `lines`; true when it
  // ran to the end of the readable data.
  bool readOne(LineList& lines) {
    InputWindow& w = window();
    if (style_ == Style::kFromLine) {
      LineRules plain = rules_;
      plain.quotedPrintable = false;
      if (readLine(lines, plain).end == LineEnd::kEndOfFile) return true;
    } else {
      addEntry(lines, separatorText(), false);
      w.advance(separatorAt(w));
      // A second separator line directly under the first belongs to the same message.
      if (style_ == Style::kVirtualAccess && separatorAt(w) != 0) {
        addEntry(lines, separatorText(), false);
        w.advance(separatorAt(w));
      }
    }
    while (true) {
      bool lineStart = true;
      StopTest stop = [this, &lineStart](const InputWindow& at) {
        bool first = lineStart;
        lineStart = false;
        return first && separatorAt(at) != 0;
      };
      LineRead r = readLine(lines, rules_, stop);
      if (r.end == LineEnd::kEndOfFile) return true;
      if (r.end == LineEnd::kStopped) return false;
    }
  }

  std::string separatorText() const {
    return std::string(style_ == Style::kVirtualAccess ? kTenEquals : kEightEquals);
  }

  // Decodes and writes one message; false when it was skipped.
  bool finish(LineList& lines, bool endOfData) {
    bool taken = take(lines, endOfData);
    if (!taken) sink().countSkipped();
    return taken;
  }

  bool take(LineList& lines, bool endOfData) {
    // A message cut short by a read error, or one whose header never ends, is not stored half.
    if ((endOfData && window().failed()) || !headerEnded(lines)) return false;
    size_t first = 2;
    std::string title, comment;
    if (style_ == Style::kVirtualAccess) {
      if (first <= lines.size() && lines.line(first).starts_with(kTenEquals)) ++first;
      if (first > lines.size()) return false;
      title = lines.line(first++);
      if (first > lines.size()) return false;
      if (trimRight(lines.line(first)) != kDashLine) {
        comment = lines.line(first++);
        if (first > lines.size() || trimRight(lines.line(first)) != kDashLine) return false;
      }
      ++first;
    }
    NHR nhr{};
    MessageContext msg{lines, nhr, body_, sink()};
    NewsHeaderResult header = ParseNewsHeader(msg, first, nullptr, sink().runCounter());
    const ImportSettings& settings = sink().settings();
    switch (header.kind) {
      case 1:
        if (style_ != Style::kVirtualAccess || !settings.forum) return false;
        if (!forumFields(nhr, title, comment)) return false;
        break;
      case 3: {
        if (!settings.news || trimmed(nhr.FOR_DESCRIPTION).empty()) return false;
        if (!sink().lookupTarget(nhr, 3).takes(settings)) return false;
        break;
      }
      default: {
        if (!settings.mail) return false;
        setField(nhr.FOR_DESCRIPTION, std::string_view(sink().ownerName()).substr(0, 40));
        if (!sink().lookupTarget(nhr, 2).takes(settings)) return false;
        setField(nhr.RECIPTYPE, "TO");
        nhr.MSGNUMBER = sink().runCounter()++;
        nhr.REFNUMBER = nhr.MSGNUMBER;
        break;
      }
    }
    std::string text;
    if (header.firstBodyLine >= 1 && header.firstBodyLine <= lines.size())
      text = body_.BuildBody(lines, header.contentClass, header.firstBodyLine, lines.size());
    // A failed write aborts the run: nothing more is read from this file.
    if (!sink().writeMessage(nhr, text)) aborted_ = true;
    return true;
  }

  // Forum, section, message number, date and reply reference of a forum message from its title
  // line ("FORUM/s12_Section #123456, ... chars, 05 Jan 98 ...") and its comment line; false
  // when the message is not to be written.
  bool forumFields(NHR& nhr, std::string_view title, std::string_view comment) {
    size_t slash = title.find('/', 1);
    if (slash == std::string_view::npos || slash >= 100) return false;
    setField(nhr.FOR_DESCRIPTION, upper1252(title.substr(0, slash)));

    size_t blank = title.find(' ', slash + 1);
    std::string_view section = title.substr(
        slash + 1, blank == std::string_view::npos ? std::string_view::npos : blank - slash - 1);
    size_t q = section.find('_');
    if (q != std::string_view::npos && q + 1 < 30) {
      nhr.SECTIONNUMBER = numberOf(columns(section, 2, q));
      setField(nhr.SEC_DESCRIPTION, columns(section, q + 2, 30));
    } else {
      nhr.SECTIONNUMBER = 0;
      setField(nhr.SEC_DESCRIPTION, section);
    }

    if (blank == std::string_view::npos || blank + 1 >= title.size() || title[blank + 1] != '#')
      return false;
    size_t hash = blank + 1;
    size_t comma = title.find(',', hash + 1);
    if (comma == std::string_view::npos || comma >= 50 || comma == hash + 1) return false;
    std::string_view digits = title.substr(hash + 1, comma - hash - 1);
    if (!isDigits(digits)) return false;
    nhr.MSGNUMBER = numberOf(digits);
    if (nhr.MSGNUMBER == 0) return false;

    size_t chars = title.find("chars, ", comma);
    if (chars != std::string_view::npos && chars < 82) {
      std::string date = upper1252(title.substr(chars + 7));
      // A two-digit year ends where no third digit follows it.
      bool fourDigits = date.size() >= 11 && date[9] >= '0' && date[9] <= '9' && date[10] >= '0' &&
                        date[10] <= '9';
      uint32_t day = numberOf(columns(date, 1, 2));
      uint32_t year = numberOf(columns(date, 8, fourDigits ? 11 : 9));
      nhr.DATE = MonthNameDate(columns(date, 4, 6), static_cast<int>(day), static_cast<int>(year));
      nhr.TIME = 0;
    }

    nhr.REFNUMBER = 0;
    if (comment.starts_with("Comment to ")) {
      std::string_view rest = comment.size() >= 13 ? comment.substr(11) : std::string_view{};
      size_t n = 0;
      while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
      uint32_t ref = numberOf(rest.substr(0, n));
      uint32_t low = nhr.MSGNUMBER > 30000 ? nhr.MSGNUMBER - 30000 : 0;
      if (ref != 0 && ref >= low && ref <= nhr.MSGNUMBER) nhr.REFNUMBER = ref;
    }

    TargetResult target = sink().lookupTarget(nhr, 1);
    if (!target.takes(sink().settings())) return false;
    if (!sink().settings().reimport && sink().alreadyImported(nhr.INTERNAL, nhr.MSGNUMBER))
      return false;
    return true;
  }

  MimeBody body_;
  LineRules rules_;
  Style style_ = Style::kNone;
  bool lfKnown_ = false;
  bool aborted_ = false;
  uint32_t calls_ = 0;
};

}  // namespace

std::unique_ptr<ReaderFrame> makeVirtualAccessReader(ReadSink& sink, const std::string& path,
                                                     int format) {
  return std::make_unique<VirtualAccessReader>(sink, path, format);
}

}  // namespace qv
