// Cutting capture text files into messages and reading their header lines into the temporary
// import record.
#include "readers/capture/capture_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <memory>

#include "databases/persons.h"
#include "readers/internet/headers.h"
#include "readers/internet/mime.h"
#include "storage/dates.h"
#include "storage/text.h"

namespace qv::capture {

using namespace source_format;

namespace {

// Code page 850 characters 128-255 in code page 1252.
constexpr std::array<uint8_t, 128> kCp850 = {
    199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,  //
    201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 248, 163, 216, 215, 131,  //
    225, 237, 243, 250, 241, 209, 170, 186, 191, 174, 172, 189, 188, 161, 171, 187,  //
    32,  32,  32,  32,  32,  193, 194, 192, 169, 32,  32,  32,  32,  162, 165, 32,   //
    32,  32,  32,  32,  32,  32,  227, 195, 32,  32,  32,  32,  32,  32,  32,  164,  //
    240, 208, 202, 203, 200, 32,  205, 206, 207, 32,  32,  32,  32,  166, 204, 32,   //
    211, 223, 212, 210, 245, 213, 181, 254, 222, 218, 219, 217, 253, 221, 175, 180,  //
    173, 177, 61,  190, 182, 167, 247, 32,  32,  168, 183, 185, 179, 178, 32,  32,   //
};

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Characters `from`..`to` (1-based, inclusive) of `s`, as far as it reaches.
std::string_view columns(std::string_view s, size_t from, size_t to = std::string_view::npos) {
  if (from < 1 || from > s.size()) return {};
  size_t count = to == std::string_view::npos || to < from ? std::string_view::npos : to - from + 1;
  return s.substr(from - 1, count);
}

// Character at 1-based position `p`; a blank beyond the end, as in a fixed-width field.
char at(std::string_view s, size_t p) {
  return p >= 1 && p <= s.size() ? s[p - 1] : ' ';
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a string of at most nine digits; -1 when it is not one.
long digitsValue(std::string_view s) {
  if (!allDigits(s) || s.size() > 9) return -1;
  long v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The number that `s` begins with after blanks (at most nine digits); -1 when there is none.
long leadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t j = i;
  while (j < s.size() && j - i < 9 && s[j] >= '0' && s[j] <= '9') ++j;
  return j > i ? digitsValue(s.substr(i, j - i)) : -1;
}

std::string withoutTrailing(std::string_view s, std::string_view suffix) {
  std::string_view t = trimRight(s);
  if (t.size() >= suffix.size() && t.substr(t.size() - suffix.size()) == suffix)
    t.remove_suffix(suffix.size());
  return std::string(trimRight(t));
}

std::string trimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

// A trailing "(X)" (the capture programs' mark of a message to the sysop) is no part of a name.
std::string withoutX(std::string_view s) {
  return withoutTrailing(s, "(X)");
}

// Reads "DD-MON-YY" (upper-cased) into a day number; 0 when it is not a date.
int32_t dayMonthYear(std::string_view text) {
  std::string s = upper1252(text);
  long day = digitsValue(trimRight(columns(s, 1, 2)));
  long year = digitsValue(trimRight(columns(s, 8, 9)));
  if (day < 0 || year < 0) return 0;
  return MonthNameDate(columns(s, 4, 6), static_cast<int>(day), static_cast<int>(year));
}

// The date of a header line starting at position `p`. `strict` reads positions p..p+8 as they
// are; otherwise a blank before the day or a one-digit day is accepted. `end` receives the
// position of the date's last character.
int32_t headerDate(std::string_view line, size_t p, bool strict, size_t* end = nullptr) {
  std::string field;
  size_t last = p + 8;
  if (strict) {
    field = columns(line, p, p + 8);
  } else if (at(line, p) == ' ' && at(line, p + 2) == '-') {
    field = "0" + std::string(columns(line, p + 1, p + 8));
  } else if (at(line, p) == ' ') {
    field = columns(line, p + 1, p + 9);
    last = p + 9;
  } else if (at(line, p + 1) == '-') {
    field = "0" + std::string(columns(line, p, p + 7));
    last = p + 7;
  } else {
    field = columns(line, p, p + 8);
  }
  if (end) *end = last;
  return dayMonthYear(field);
}

// "HH:MM" or "HH:MM:SS" (hours may have one digit) into the time encoding; 0 when unreadable.
int32_t clockTime(std::string_view text) {
  std::string_view t = trimRight(text);
  size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2) return 0;
  long h = digitsValue(t.substr(0, colon));
  long m = digitsValue(t.substr(colon + 1, 2));
  long s = 0;
  if (t.size() > colon + 3) {
    if (t[colon + 3] != ':') return 0;
    s = digitsValue(t.substr(colon + 4, 2));
  }
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return 0;
  return timeFromHms(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s));
}

// The time that follows a date ending at position `end`, after at most five blanks: "H:MM",
// "HH:MM" or, when `seconds`, also "HH:MM:SS". Read where it stands rather than at a fixed
// position, so that a date with a one-digit day does not shift it. 0 when there is none.
int32_t timeAfter(std::string_view line, size_t end, bool seconds) {
  size_t p = end + 1;
  while (p <= end + 5 && at(line, p) == ' ') ++p;
  std::string_view clock = columns(line, p);
  clock = clock.substr(0, std::min(clock.find(' '), size_t{8}));
  if (!seconds) {
    size_t colon = clock.find(':');
    if (colon != std::string_view::npos) clock = clock.substr(0, colon + 3);
  }
  return clockTime(clock);
}

// The name and address of a mail's sender or receiver value.
NameAddress splitMailValue(std::string_view value) {
  NameAddress r = SplitInternetForm(value, 2);
  if (trimRight(r.name).empty() && upper1252(r.address).find("INTERNET") != std::string::npos)
    r = SplitInternetForm(r.address, 2);
  return r;
}

void setSender(NHR& nhr, const NameAddress& p) {
  setField(nhr.S_NAME, p.name);
  setField(nhr.S_CISADRESS, p.address);
}

void setReceiver(NHR& nhr, const NameAddress& p) {
  setField(nhr.R_NAME, p.name);
  setField(nhr.R_CISADRESS, p.address);
}

}  // namespace

std::string cp850To1252(std::string_view line) {
  std::string out(line);
  for (char& c : out) {
    uint8_t u = static_cast<uint8_t>(c);
    if (u >= 128) c = static_cast<char>(kCp850[u - 128]);
  }
  return out;
}

void addSourceLine(LineList& lines, std::string_view line, size_t maxEntries) {
  line = line.substr(0, kLineWidth * maxEntries);
  if (line.empty()) {
    lines.addEntry({}, false);
    return;
  }
  for (size_t at = 0; at < line.size(); at += kLineWidth)
    lines.addEntry(line.substr(at, kLineWidth), at + kLineWidth < line.size());
}

bool SourceLines::open(const std::string& path) {
  in_.close();
  in_.clear();
  in_.open(path, std::ios::binary);
  position_ = 0;
  failed_ = !in_.is_open();
  return !failed_;
}

bool SourceLines::next(std::string& line) {
  line.clear();
  if (failed_) return false;
  std::streambuf* buf = in_.rdbuf();
  bool any = false;
  for (;;) {
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    ++position_;
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // The rest of an overlong line is no line of its own: it could pass for a header line.
    if (line.size() < kSourceLineWidth) line.push_back(static_cast<char>(c));
  }
  if (!any) {
    failed_ = true;
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A DOS end-of-file mark on the last line is no text.
  if (line == "\x1A") return next(line);
  return true;
}

uint8_t captureFileKind(uint8_t format, const std::string& path, bool mailRun) {
  SourceLines src;
  if (!src.open(path)) return 0;
  std::string l;
  switch (format) {
    case kOzCis:
    case kOzWin1:
    case kOzWin2: {
      // The first "Date:  " or "#:" line decides; the lines after it must match its kind.
      while (src.next(l)) {
        if (startsWith(l, "Date:  ")) {
          std::string second;
          if (!src.next(second)) return 0;
          return startsWith(second, "MgTo:") || startsWith(second, "From:") ? 2 : 0;
        }
        if (startsWith(l, "#:")) {
          std::string second, third;
          if (!src.next(second) || !src.next(third)) return 0;
          return startsWith(third, "Sb:") ? 1 : 0;
        }
      }
      return 0;
    }
    case kTapcis5:
    case kTapcis6:
    case kAutosig:
      while (src.next(l))
        if (startsWith(l, "#:")) return mailRun ? 2 : 1;
      return 0;
    case kNavCisSave: {
      static constexpr std::string_view kLabels[] = {"Subject:  ", "   From:  ", "     To:  "};
      std::vector<std::string> run;
      while (src.next(l)) {
        run.push_back(l);
        if (run.size() > 4) run.erase(run.begin());
        if (run.size() < 4) continue;
        if (!startsWith(run[0], kLabels[0]) || !startsWith(run[1], kLabels[1]) ||
            !startsWith(run[2], kLabels[2]))
          continue;
        if (startsWith(run[3], "   Date:  ")) return 2;
        if (startsWith(run[3], "  Forum:  ")) return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

CaptureReader::CaptureReader(ReadSink& sink, uint8_t format, std::string path)
    : sink_(sink), format_(format), path_(std::move(path)), message_(sink, format) {}

bool CaptureReader::converts() const {
  return format_ == kOzCis || format_ == kTapcis5 || format_ == kTapcis6 || format_ == kAutosig;
}

uint8_t CaptureReader::fileKind() {
  if (!kindKnown_) {
    kind_ = captureFileKind(format_, path_, sink_.settings().mail);
    kindKnown_ = true;
  }
  return kind_;
}

bool CaptureReader::isStartLine(std::string_view l) const {
  if (format_ == kNavCisSave) return startsWith(l, "Subject:  ");
  if (kind_ == 2 && (format_ == kOzCis || format_ == kOzWin1 || format_ == kOzWin2))
    return startsWith(l, "Date:  ");
  return startsWith(l, "#:");
}

void CaptureMessage::clear() {
  lines_.clear();
  lineStarts_.clear();
}

void CaptureMessage::addLine(std::string_view l, bool unlimited) {
  if (lines_.size() >= kMessageEntries) return;
  size_t room = kMessageEntries - lines_.size();
  lineStarts_.push_back(lines_.size() + 1);
  addSourceLine(lines_, l, unlimited ? room : std::min(room, kEntriesPerLine));
}

std::string_view CaptureMessage::line(size_t n) const {
  if (n < 1 || n > lineStarts_.size()) return {};
  return lines_.line(lineStarts_[n - 1]);
}

std::string CaptureMessage::fullLine(size_t n) const {
  if (n < 1 || n > lineStarts_.size()) return {};
  size_t end = n < lineStarts_.size() ? lineStarts_[n] : lines_.size() + 1;
  std::string out;
  for (size_t e = lineStarts_[n - 1]; e < end; ++e) out += lines_.line(e);
  return out;
}

int32_t CaptureMessage::headerLineDate(std::string_view l, size_t* end) const {
  if (format_ == kTapcis5) return headerDate(l, 5, true, end);
  if (format_ == kGoldenCompass && at(l, 5) == ' ' && at(l, 6) == ' ') {
    if (end) *end = 4;
    return 0;
  }
  return headerDate(l, 5, false, end);
}

bool CaptureMessage::read(uint8_t kind, NHR& nhr, size_t& firstText) {
  if (format_ == kNavCisSave)
    return kind == 1 ? navForumMessage(nhr, firstText) : navMailMessage(nhr, firstText);
  return kind == 1 ? forumMessage(nhr, firstText) : mailMessage(nhr, firstText);
}

CaptureReader::Next CaptureReader::nextMessage() {
  message_.clear();
  auto read = [&](std::string& l) {
    if (haveLookahead_) {
      l = std::move(lookahead_);
      haveLookahead_ = false;
      return true;
    }
    if (!source_.next(l)) return false;
    if (converts()) l = cp850To1252(l);
    return true;
  };
  // A NavCIS message starts at a "Subject:" line followed directly by a "From:" line.
  auto startsMessage = [&](const std::string& l) {
    if (!isStartLine(l)) return false;
    if (format_ != kNavCisSave) return true;
    if (!haveLookahead_) {
      if (!source_.next(lookahead_)) return false;
      haveLookahead_ = true;
    }
    return startsWith(lookahead_, "   From:  ");
  };
  auto add = [&](const std::string& l) { message_.addLine(l); };

  std::string l;
  if (havePending_) {
    l = std::move(pending_);
    havePending_ = false;
  } else {
    // Lines before the first message belong to none; they count in the call's window.
    for (;; ++callEntries_) {
      if (callEntries_ >= kWindowEntries) return Next::kWindowFull;
      if (!read(l)) {
        exhausted_ = true;
        return Next::kNone;
      }
      if (startsMessage(l)) break;
    }
  }
  add(l);
  while (read(l)) {
    if (startsMessage(l)) {
      pending_ = std::move(l);
      havePending_ = true;
      return Next::kMessage;
    }
    add(l);
  }
  exhausted_ = true;
  return Next::kMessage;
}

uint8_t CaptureReader::step(uint8_t& status, double& position) {
  if (status == kReaderStart) {
    status = kReaderContinue;
    message_.clear();
    havePending_ = haveLookahead_ = exhausted_ = false;
    message_.forumName = sink_.databaseName(sink_.settings().forumDatabase);
    position = 0;
    return source_.open(path_) ? 0 : 1;
  }
  if (fileKind() == 0) return 1;
  // A call works through one window of line entries; NavCIS Save files also through at most
  // the speed setting's number of messages.
  const uint32_t slice = format_ == kNavCisSave ? std::max<uint32_t>(1, sink_.sliceSize())
                                                : std::numeric_limits<uint32_t>::max();
  callEntries_ = 0;
  for (uint32_t n = 0; n < slice && callEntries_ < kWindowEntries; ++n) {
    if (exhausted_ && !havePending_) break;
    Next next = nextMessage();
    if (next != Next::kMessage) break;
    callEntries_ += message_.entryCount();
    handleMessage();
    if (failed_) return 1;
  }
  position = static_cast<double>(source_.position());
  return exhausted_ && !havePending_ ? 1 : 0;
}

void CaptureReader::handleMessage() {
  NHR nhr{};
  size_t firstText = 0;
  if (!message_.read(kind_, nhr, firstText)) {
    sink_.countSkipped();
    return;
  }
  if (!sink_.writeMessage(nhr, message_.text(firstText, kind_ == 2))) failed_ = true;
}

void CaptureMessage::setOwnerAsSender(NHR& nhr) {
  nhr.MAILTYPE = 2;
  setField(nhr.S_NAME, sink_.ownerName().substr(0, 40));
  setField(nhr.S_CISADRESS, sink_.ownerAddress());
}

void CaptureMessage::setOwnerAsReceiver(NHR& nhr) {
  nhr.MAILTYPE = 1;
  setField(nhr.R_NAME, sink_.ownerName().substr(0, 40));
  setField(nhr.R_CISADRESS, sink_.ownerAddress());
}

// Offers a forum message to its database: the lookup must succeed, the database take imports,
// and without re-import the message must not be in the imported-message log. A message without
// a database name (no forum named, none chosen) is not taken: the lookup would make a database
// without a name.
static bool offerForum(ReadSink& sink, NHR& nhr) {
  if (trimmed(nhr.FOR_DESCRIPTION).empty()) return false;
  if (!sink.lookupTarget(nhr, 1).takes(sink.settings())) return false;
  return sink.settings().reimport || !sink.alreadyImported(nhr.INTERNAL, nhr.MSGNUMBER);
}

static bool offerMail(ReadSink& sink, NHR& nhr) {
  setField(nhr.FOR_DESCRIPTION, sink.ownerName().substr(0, 40));
  setField(nhr.RECIPTYPE, "TO");
  if (trimmed(nhr.FOR_DESCRIPTION).empty()) return false;
  if (!sink.lookupTarget(nhr, 2).takes(sink.settings())) return false;
  nhr.MSGNUMBER = nhr.REFNUMBER = sink.runCounter()++;
  return true;
}

bool CaptureMessage::forumMessage(NHR& nhr, size_t& firstText) {
  if (!sink_.settings().forum) return false;
  const bool tapcis5 = atMarkers();
  const bool ozWin = format_ == kOzWin1 || format_ == kOzWin2;
  std::string first = tapcis5 ? withoutTrailing(line(1), "@b") : std::string(line(1));
  if (!startsWith(first, "#:") || !startsWith(line(3), "Sb:") || !startsWith(line(4), "Fm:") ||
      !startsWith(line(5), "To:"))
    return false;

  // The number runs from position 4 to the first blank within positions 4-15.
  if (first.size() <= 3) return false;
  size_t blank = first.find(' ', 3);
  size_t numberEnd =
      blank != std::string::npos && blank < 15 ? blank : std::min<size_t>(15, first.size());
  std::string_view numberText = std::string_view(first).substr(3, numberEnd - 3);
  long number = digitsValue(numberText);
  if (number <= 0 || number >= 9000000) return false;
  nhr.MSGNUMBER = static_cast<uint32_t>(number);

  std::string rest = first.substr(numberEnd);
  std::string forum = forumName;
  if (ozWin) {
    size_t open = rest.rfind('(');
    size_t close = open == std::string::npos ? std::string::npos : rest.find(')', open);
    // "(c) " right after the number is the capture program's marker, not a forum name.
    bool marker = open != std::string::npos && trimLeft(rest).size() + open == rest.size() &&
                  close == open + 2;
    if (close != std::string::npos && !marker) {
      std::string name(
          trimRight(trimLeft(std::string_view(rest).substr(open + 1, close - open - 1))));
      if (upper1252(name.substr(0, 4)) == "CIS:") name = trimLeft(name.substr(4));
      if (!name.empty()) forum = name;
      rest.erase(open);
    }
  }
  rest = trimLeft(rest);
  if (rest.size() >= 4 && rest[0] == '(' && rest[2] == ')' && rest[3] == ' ')
    rest = trimLeft(rest.substr(4));
  rest = std::string(trimRight(std::string_view(rest).substr(0, 30)));
  size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    long n = digitsValue(trimRight(columns(rest, 2)));
    nhr.SECTIONNUMBER = n > 0 ? static_cast<uint32_t>(n) : 0;
  } else {
    long n = slash < 2 ? 0 : digitsValue(trimRight(std::string_view(rest).substr(1, slash - 1)));
    nhr.SECTIONNUMBER = n > 0 ? static_cast<uint32_t>(n) : 0;
    setField(nhr.SEC_DESCRIPTION, std::string_view(rest).substr(slash + 1));
  }
  setField(nhr.FOR_DESCRIPTION, forum);

  nhr.DATE = headerLineDate(line(2));
  nhr.TIME = 0;

  // "Sb: #12345-Subject" names the message replied to, when the number is plausible.
  std::string sb = tapcis5 ? withoutTrailing(line(3), "@b") : std::string(line(3));
  std::string subject;
  size_t refStart =
      at(sb, 5) == '#' ? 6 : (std::isdigit(static_cast<unsigned char>(at(sb, 5))) ? 5 : 0);
  if (refStart != 0) {
    size_t window = std::to_string(number).size() + 6;
    for (size_t p = refStart; p < refStart + window && p <= sb.size(); ++p) {
      if (sb[p - 1] != ' ' && sb[p - 1] != '-') continue;
      long ref = digitsValue(columns(sb, refStart, p - 1));
      if (ref > 0 && ref <= number && number - ref <= 30000) {
        nhr.REFNUMBER = static_cast<uint32_t>(ref);
        subject = columns(sb, p + 1);
      }
      break;
    }
  }
  if (nhr.REFNUMBER == 0) subject = columns(sb, 5);
  if (!subject.empty() && subject[0] == '#') subject.erase(0, 1);
  if (format_ == kOzWin2) {
    std::string_view sixth = line(6);
    size_t par = sixth.substr(0, 40).find("Par:");
    if (par != std::string_view::npos) {
      long ref = leadingNumber(sixth.substr(par + 4, 8));
      nhr.REFNUMBER = ref > 0 ? static_cast<uint32_t>(ref) : 0;
      subject = columns(sb, 5);
    }
  }
  setField(nhr.HEADING, subject);

  auto value = [&](size_t n) {
    std::string v(columns(line(n), 5));
    if (tapcis5) v = withoutTrailing(v, "@b");
    return withoutX(v);
  };
  setSender(nhr, FindCISAdress(1, value(4)));
  setReceiver(nhr, FindCISAdress(1, value(5)));
  firstText = 7;
  return offerForum(sink_, nhr);
}

bool CaptureMessage::mailMessage(NHR& nhr, size_t& firstText) {
  if (!sink_.settings().mail) return false;
  if (format_ == kOzCis || format_ == kOzWin1 || format_ == kOzWin2) {
    std::string_view first = line(1), second = line(2);
    if (!startsWith(line(3), "Subj:")) return false;
    size_t dateEnd = 0;
    nhr.DATE = headerDate(first, 8, false, &dateEnd);
    nhr.TIME = timeAfter(first, dateEnd, false);
    NameAddress party = splitMailValue(columns(second, 8));
    if (startsWith(second, "MgTo:")) {
      setReceiver(nhr, party);
      setOwnerAsSender(nhr);
      firstText = 5;
    } else if (startsWith(second, "From:")) {
      setSender(nhr, party);
      setOwnerAsReceiver(nhr);
      firstText = format_ == kOzWin2 ? 6 : 5;
    } else {
      return false;
    }
    setField(nhr.HEADING, columns(line(3), 8));
    return offerMail(sink_, nhr);
  }

  if (!startsWith(line(3), "Sb:")) return false;
  const bool tapcis5 = atMarkers();
  auto value = [&](size_t n) {
    std::string v(columns(line(n), 5));
    return tapcis5 ? withoutTrailing(v, "@b") : v;
  };
  size_t dateEnd = 0;
  nhr.DATE = headerLineDate(line(2), &dateEnd);
  nhr.TIME = timeAfter(line(2), dateEnd, true);
  setField(nhr.HEADING, value(3));

  if (tapcis5) {
    if (std::string_view(line(1)).find("/Outbox") != std::string_view::npos) {
      if (!startsWith(line(5), "To:")) return false;
      setOwnerAsSender(nhr);
      setReceiver(nhr, splitMailValue(value(5)));
      firstText = 7;
    } else {
      if (!startsWith(line(4), "Fm:")) return false;
      setOwnerAsReceiver(nhr);
      setSender(nhr, splitMailValue(value(4)));
      firstText = 6;
    }
    return offerMail(sink_, nhr);
  }

  // TAPCIS 6.x and AUTOSIG: the sender's address decides in or out.
  if (!startsWith(line(4), "Fm:") || !startsWith(line(5), "To:")) return false;
  NameAddress sender = splitMailValue(value(4));
  NameAddress receiver = splitMailValue(value(5));
  nhr.MAILTYPE = sink_.classifyMail(sender.address, receiver.address);
  if (nhr.MAILTYPE == 2) {
    sender.name = sink_.ownerName().substr(0, 40);
  } else {
    receiver.name = sink_.ownerName().substr(0, 40);
    receiver.address = sink_.ownerAddress();
  }
  setSender(nhr, sender);
  setReceiver(nhr, receiver);
  firstText = 7;
  return offerMail(sink_, nhr);
}

bool CaptureMessage::navForumMessage(NHR& nhr, size_t& firstText) {
  if (!sink_.settings().forum || lineStarts_.size() < 6) return false;
  std::string_view first = line(1);
  std::string_view rest = columns(first, 11);
  long ref = 0;
  if (at(first, 11) == '#') {
    size_t p = 12;
    while (p <= 18 && std::isdigit(static_cast<unsigned char>(at(first, p)))) ++p;
    ref = digitsValue(columns(first, 12, p - 1));
    size_t skip = at(first, p) == '#' ? 2 : 1;
    rest = columns(first, p + skip);
  }
  size_t label = rest.find("Msg Number: ");
  long number = -1;
  std::string subject;
  if (label != std::string_view::npos) {
    subject = rest.substr(0, label >= 2 ? label - 2 : 0);
    number = leadingNumber(rest.substr(label + 12));
  } else {
    subject = rest;
  }
  if (number <= 0 || number >= 9000000) return false;
  nhr.MSGNUMBER = static_cast<uint32_t>(number);
  nhr.REFNUMBER =
      ref > 0 && ref <= number && number - ref <= 30000 ? static_cast<uint32_t>(ref) : 0;
  setField(nhr.HEADING, subject);

  if (!startsWith(line(2), "   From:  ") || !startsWith(line(3), "     To:  ")) return false;
  setSender(nhr, FindCISAdress(1, withoutX(columns(line(2), 11))));
  setReceiver(nhr, FindCISAdress(1, withoutX(columns(line(3), 11))));

  std::string_view forumLine = line(4);
  std::string_view afterLabel = columns(forumLine, 10);
  size_t sec = afterLabel.find("Sec: ");
  std::string forum = trimLeft(afterLabel.substr(0, sec));
  forum = std::string(trimRight(forum));
  if (upper1252(forum.substr(0, 4)) == "CIS:")
    forum = std::string(trimRight(trimLeft(forum.substr(4))));
  if (!forum.empty() && sec != std::string_view::npos) {
    std::string_view section = afterLabel.substr(sec + 5);
    size_t dash = section.find('-');
    long n = digitsValue(trimRight(trimLeft(section.substr(0, dash))));
    nhr.SECTIONNUMBER = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (dash != std::string_view::npos) setField(nhr.SEC_DESCRIPTION, section.substr(dash + 1));
  }
  // A message without a forum name goes to the chosen forum database rather than to a
  // database without a name.
  if (forum.empty()) forum = forumName;
  if (forum.empty()) return false;
  setField(nhr.FOR_DESCRIPTION, forum);

  if (startsWith(line(5), "   Date:  ")) nhr.DATE = dayMonthYear(columns(line(5), 11, 19));
  firstText = 7;
  return offerForum(sink_, nhr);
}

bool CaptureMessage::navMailMessage(NHR& nhr, size_t& firstText) {
  if (!sink_.settings().mail || lineStarts_.size() < 5) return false;
  if (!startsWith(line(2), "   From:  ") || !startsWith(line(3), "     To:  ")) return false;
  setField(nhr.HEADING, columns(line(1), 11));
  NameAddress from = splitMailValue(columns(line(2), 11));
  // Any of the owner's addresses makes the mail a sent one, the alternative ones too.
  std::string sender = from.address, receiver;
  if (sink_.classifyMail(sender, receiver) == 1) {
    setSender(nhr, from);
    setOwnerAsReceiver(nhr);
  } else {
    setOwnerAsSender(nhr);
    setReceiver(nhr, splitMailValue(columns(line(3), 11)));
  }
  std::string_view dateLine = line(4);
  if (startsWith(dateLine, "   Date:  ")) {
    nhr.DATE = dayMonthYear(columns(dateLine, 11, 19));
    if (at(dateLine, 23) == ':') nhr.TIME = clockTime(columns(dateLine, 21, 25));
  }
  firstText = 6;
  return offerMail(sink_, nhr);
}

bool CaptureMessage::blankLine(size_t k) const {
  size_t end = k < lineStarts_.size() ? lineStarts_[k] : lines_.size() + 1;
  for (size_t e = lineStarts_[k - 1]; e < end; ++e)
    if (!isBlankLine(lines_.line(e))) return false;
  return true;
}

std::string CaptureMessage::text(size_t first, bool mail) const {
  if (first < 1 || first > lineStarts_.size()) return {};
  size_t n = first;
  while (n <= lineStarts_.size() && blankLine(n)) ++n;
  if (n > lineStarts_.size()) return {};
  // A mail that carries its Internet header block at the start loses it.
  if (mail && IsHeaderOfInterest(line(n)) == 1) {
    while (n <= lineStarts_.size() && !blankLine(n)) ++n;
    while (n <= lineStarts_.size() && blankLine(n)) ++n;
    if (n > lineStarts_.size()) return {};
  }
  MimeBody body(format_);
  return body.BuildBody(lines_, kPlainText, lineStarts_[n - 1], lines_.size());
}

}  // namespace qv::capture
