/*
 * Converts the message texts of the forum readers: ConvertCimText turns "@b" and "@l" markers and
 * bare LF into CR LF and hands the result to StripChar, which trims leading and trailing breaks
 * and, for mail, drops a leading Internet header block. ByteCursor reads little-endian fields and
 * length-prefixed strings with a failure flag that sticks, so a reader can read a run of fields
 * and test failed() once. checkedDate and checkedTime turn impossible values into 0.
 * postByReceivers writes a mail once, or once per receiver for sent mail, filling in the owner
 * where needed.
 */
#include "readers/forum/forum_text.h"

#include "readers/internet/headers.h"
#include "readers/internet/line_list.h"
#include "readers/internet/mime.h"
#include "storage/text.h"

namespace qv::forum {
namespace {

constexpr size_t kCimTextLimit = 63998;

bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The body of a mail whose text starts with an Internet header block: the lines after the
// block and the blank lines after it.
std::string withoutHeaderBlock(const std::string& text) {
  LineList lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.addLine(std::string_view(text).substr(start, end - start));
    start = end + 2;
  }
  size_t n = 1;
  while (n <= lines.size() && (!isBlank(lines.line(n)) || lines.isSplit(n))) ++n;
  while (n <= lines.size() && isBlank(lines.line(n))) ++n;
  if (n > lines.size()) return {};
  MimeBody body;
  return body.BuildBody(lines, kPlainText, n, lines.size());
}

// Each LF that no CR precedes becomes CR LF; `from` on.
std::string lfToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// "@b" before a run of LF becomes as many CR LF; "@b" before CR LF becomes CR LF; any other
// "@b" stays. `found` says whether a marker was converted.
std::string convertBreakMarkers(std::string_view text, bool& found) {
  std::string out;
  out.reserve(text.size());
  found = false;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "@b") == 0) {
      size_t j = i + 2;
      if (j < text.size() && text[j] == '\n') {
        // "x@b\n\ny" becomes "x\r\n\r\ny"; "@b" followed by anything else is copied.
        while (j < text.size() && text[j] == '\n') {
          out += "\r\n";
          ++j;
        }
        found = true;
        i = j;
        continue;
      }
      if (text.compare(j, 2, "\r\n") == 0) {
        out += "\r\n";
        found = true;
        i = j + 2;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace

std::string StripChar(uint8_t kind, std::string text) {
  auto endMark = [&text]() -> size_t {
    if (text.empty()) return 0;
    if (text.back() == '\r' || text.back() == '\n') return 1;
    if (text.size() >= 2 && text[text.size() - 2] == '@' &&
        (text.back() == 'b' || text.back() == 'l'))
      return 2;
    return 0;
  };
  while (size_t n = endMark()) text.resize(text.size() - n);
  size_t start = 0;
  for (;;) {
    if (start < text.size() && (text[start] == '\r' || text[start] == '\n')) {
      ++start;
    } else if (text.compare(start, 2, "@b") == 0 || text.compare(start, 2, "@l") == 0) {
      start += 2;
    } else {
      break;
    }
  }
  text.erase(0, start);
  // Only a kind other than 1, which the mail callers pass, has a header block removed, judged by
  // its first 15 characters.
  if (kind != 1 && IsHeaderOfInterest(std::string_view(text).substr(0, 15)) == 1)
    return withoutHeaderBlock(text);
  return text;
}

std::string ConvertCimText(uint8_t kind, std::string_view bytes) {
  std::string_view text = bytes.substr(0, kCimTextLimit);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string out;
  bool found = false;
  // After a leading "@l", a text holding any LF only has its bare LFs turned into CR LF, and one
  // without LF only has its markers converted; other texts have markers converted, and bare LFs
  // turned into CR LF only when no marker was found.
  if (text.substr(0, 2) == "@l") {
    text.remove_prefix(2);
    if (text.find('\n') != std::string_view::npos) {
      out = lfToCrLf(text);
    } else {
      out = convertBreakMarkers(text, found);
    }
  } else {
    out = convertBreakMarkers(text, found);
    if (!found) out = lfToCrLf(out);
  }
  return StripChar(kind, std::move(out));
}

std::string withoutCisPrefix(std::string_view name) {
  if (name.size() >= 4 && upper1252(name.substr(0, 4)) == "CIS:") name.remove_prefix(4);
  return std::string(name);
}

bool ByteCursor::need(size_t n) {
  // Tests n against the size before at_ so the subtraction cannot wrap; once failed, every later
  // read returns 0 or empty.
  if (failed_ || n > bytes_.size() || at_ > bytes_.size() - n) {
    failed_ = true;
    return false;
  }
  return true;
}

void ByteCursor::skip(size_t n) {
  if (need(n)) at_ += n;
}

uint8_t ByteCursor::byte() {
  if (!need(1)) return 0;
  return static_cast<uint8_t>(bytes_[at_++]);
}

uint16_t ByteCursor::u16() {
  uint16_t lo = byte();
  uint16_t hi = byte();
  return failed_ ? 0 : static_cast<uint16_t>(lo | hi << 8);
}

uint32_t ByteCursor::u32() {
  uint32_t lo = u16();
  uint32_t hi = u16();
  return failed_ ? 0 : lo | hi << 16;
}

// The whole string is consumed but only keep characters returned: a length byte of 80 with keep 75
// moves 81 bytes and returns 75.
std::string ByteCursor::string(size_t keep) {
  size_t n = byte();
  std::string_view s = take(n);
  return std::string(s.substr(0, keep));
}

std::string_view ByteCursor::take(size_t n) {
  if (!need(n)) return {};
  std::string_view s = bytes_.substr(at_, n);
  at_ += n;
  return s;
}

std::string_view ByteCursor::rest() {
  if (failed_) return {};
  std::string_view s = bytes_.substr(at_);
  at_ = bytes_.size();
  return s;
}

}  // namespace qv::forum

#include "storage/dates.h"

namespace qv::forum {

int32_t checkedDate(int year, int month, int day) {
  // February allows 29 here; the leap rule then turns 1900-02-29 into 0 while 2000-02-29 passes.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return 0;
  return dateFromYmd(year, month, day);
}

int32_t checkedTime(int hours, int minutes, int seconds) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
    return 0;
  return timeFromHms(hours, minutes, seconds);
}

}  // namespace qv::forum

#include "databases/persons.h"

namespace qv::forum {

void cleanMailPerson(std::string& name, std::string& address) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    name = name.substr(1, name.size() - 2);
  // A name equal to the address in its first 40 characters is cleared: "\"a@b\"" with address
  // "a@b" loses its quotes and then the name.
  if (!name.empty() && name.substr(0, 40) == address.substr(0, 40)) name.clear();
  address = CleanMailAddress(address);
}

bool postByReceivers(ReadSink& sink, NHR nhr, const std::vector<MailReceiver>& list,
                     const std::string& text, bool receivedAsCopies) {
  const bool sent = nhr.MAILTYPE == 2;
  auto owner = [&sink](NHR& r) {
    setField(r.R_NAME, sink.ownerName().substr(0, 40));
    setField(r.R_CISADRESS, sink.ownerAddress());
  };
  auto receiver = [](NHR& r, MailReceiver entry) {
    cleanMailPerson(entry.name, entry.address);
    setField(r.R_NAME, entry.name);
    setField(r.R_CISADRESS, entry.address);
    setField(r.RECIPTYPE, entry.kind);
  };
  // A received mail with no receivers is filed with the owner as receiver and kind "NN"; a sent
  // one is counted skipped and reports success.
  if (list.empty()) {
    if (sent) {
      sink.countSkipped();
      return true;
    }
    owner(nhr);
    setField(nhr.RECIPTYPE, "NN");
    return sink.writeMessage(nhr, text);
  }
  if (list.size() == 1) {
    receiver(nhr, list[0]);
    // With one receiver, a received mail keeps the receiver's kind but takes the owner's name and
    // address.
    if (!sent) owner(nhr);
    return sink.writeMessage(nhr, text);
  }
  // Several receivers of a received mail are added under REFNUMBER, all as "CC" when
  // receivedAsCopies, and the mail is written once with the owner as receiver.
  if (!sent) {
    for (const MailReceiver& r : list)
      sink.addReceiver(nhr.REFNUMBER, r.name.substr(0, 40), r.address,
                       receivedAsCopies ? "CC" : r.kind);
    owner(nhr);
    setField(nhr.RECIPTYPE, receivedAsCopies ? "TO" : list[0].kind);
    return sink.writeMessage(nhr, text);
  }
  for (size_t i = 0; i < list.size(); ++i) {
    // A sent mail is written once per receiver; each after the first takes a new number from the
    // run counter, and a failed write stops the rest and returns false.
    if (i > 0) nhr.MSGNUMBER = nhr.REFNUMBER = sink.runCounter()++;
    receiver(nhr, list[i]);
    if (!sink.writeMessage(nhr, text)) return false;
  }
  return true;
}

}  // namespace qv::forum
