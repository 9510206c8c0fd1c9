// The reader of AOL and CompuServe 2000 mail containers.
#include "readers/internet/aol_reader.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "storage/records.h"
#include "storage/text.h"

namespace qv {
namespace {

// A body record begins with this mark, which holds "AOLH" at offset 4; readMessage steps over the
// whole mark so that inner copy is never tested as a header record.
constexpr std::string_view kBodyMark = "AOLFAOLH";
constexpr std::string_view kHeaderMark = "AOLH";
// A header record is 16 bytes; a field begins with a 7-byte head whose byte 0 is its type and byte
// 3 its length; a body record's 16-byte head carries the chunk length at offset 12.
constexpr size_t kHeaderRecordSize = 16;
constexpr size_t kFieldHeadSize = 7;
constexpr size_t kBodyHeadSize = 16;  // the mark and the two lengths

// The mark alone is not enough: bytes 1, 2, 2 and 2 must also stand at offsets 8, 10, 13 and 15.
bool atHeaderRecord(const InputWindow& w) {
  return w.startsWith(kHeaderMark) && w.at(8) == 1 && w.at(10) == 2 && w.at(13) == 2 &&
         w.at(15) == 2;
}

// Bytes the window cannot give (a negative at()) count as 0; bytes 10 27 00 00 give 10000.
uint32_t le32(const InputWindow& w, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(std::max(w.at(offset + i), 0)) << (8 * i);
  return v;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Blanks are trimmed from both ends and at most four digits are taken: " 12 " gives 12, while "",
// "1a" and "12345" give -1.
int numberOf(std::string_view s) {
  s = trimRight(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.empty() || s.size() > 4) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// What a header record gives.
struct HeaderFields {
  std::string date, sender, receiver, subject;
};

// Scans a container for header records, and turns each header record and its body records into a
// mail: Date, From, To and Subject lines, then the body lines, handed to deliverMail.
class AolReader : public ReaderFrame {
 public:
  AolReader(ReadSink& sink, const std::string& path, int format, const LocaleFormats& locale)
      : ReaderFrame(sink, path, format, false), shortDate_(locale.shortDate) {}

 private:
  // Returns true after one message is read or counted as skipped, and false once the window
  // reaches the end with none.
  bool readMessage() override {
    InputWindow& w = window();
    while (!w.atEnd()) {
      if (w.startsWith(kBodyMark)) {
        // A body record without a header record before it belongs to no message.
        w.advance(kBodyMark.size());
      } else if (atHeaderRecord(w)) {
        readContainerMessage();
        return true;
      } else if (w.startsWith(kHeaderMark)) {
        w.advance(kHeaderMark.size());
      } else {
        w.advance();
      }
    }
    return false;
  }

  // Reads the message whose header record is under the window: its fields, then the body
  // records up to the next header record. A damaged one is counted as skipped.
  void readContainerMessage() {
    InputWindow& w = window();
    // Steps over the header record, so the window is at the first field.
    w.advance(kHeaderRecordSize);
    HeaderFields fields;
    if (!readFields(fields)) {
      sink().countSkipped();
      return;
    }
    std::string body;
    std::vector<std::string> names;
    bool sawBody = false;
    while (true) {
      while (!w.atEnd() && !w.startsWith(kBodyMark) && !atHeaderRecord(w)) w.advance();
      if (w.atEnd() || atHeaderRecord(w)) break;
      // The length is read before the head is passed, from offset 12 of the body record.
      uint32_t chunk = le32(w, 12);
      w.advance(kBodyHeadSize);
      uint64_t left = w.fileSize() - std::min<uint64_t>(w.fileSize(), w.filePosition() - 1);
      if (chunk > left) {
        // A chunk longer than what the file still holds: the message is incomplete.
        w.advance(static_cast<size_t>(std::min<uint64_t>(chunk, left)));
        sink().countSkipped();
        return;
      }
      // An empty chunk adds nothing; a message of nothing but empty chunks has no body.
      if (chunk > 0) sawBody = true;
      appendChunk(chunk, body);
    }
    if (!sawBody) {
      sink().countSkipped();
      return;
    }
    LineList lines;
    // The fields become Date, From, To and Subject lines with trailing blanks removed, and the
    // empty entry closes the header block before the body lines.
    addEntry(lines, "Date: " + AolDateValue(fields.date, shortDate_), false);
    addEntry(lines, "From: " + std::string(trimRight(fields.sender)), false);
    addEntry(lines, "To: " + std::string(trimRight(fields.receiver)), false);
    addEntry(lines, "Subject: " + std::string(trimRight(fields.subject)), false);
    addEntry(lines, "", false);
    cutLines(body, lines);
    deliverMail(lines, w.atEnd());
  }

  // Reads the tagged fields after a header record; false when they break the sequence.
  bool readFields(HeaderFields& f) {
    InputWindow& w = window();
    // last holds the previous field's type: types 5 to 11 must come in rising order, so a repeat
    // or a lower type ends the fields.
    int last = 0;
    bool receiverSet = false;
    // Reads the field under the window: the length from byte 3 and the value from offset 7,
    // stopping early where the window ends; it keeps at most width characters, so text(0) just
    // steps over a field.
    auto text = [&](size_t width) {
      size_t length = static_cast<size_t>(std::max(w.at(3), 0));
      std::string value;
      for (size_t i = 0; i < length && w.at(kFieldHeadSize + i) >= 0; ++i)
        value.push_back(static_cast<char>(w.at(kFieldHeadSize + i)));
      w.advance(kFieldHeadSize + length);
      return value.substr(0, width);
    };
    // Checks that the window holds the whole head and the value's last byte, e.g. with length 20
    // the byte at offset 26.
    auto fits = [&]() {
      return w.at(kFieldHeadSize - 1) >= 0 &&
             w.at(kFieldHeadSize + static_cast<size_t>(std::max(w.at(3), 0)) - 1) >= 0;
    };
    while (true) {
      int type = w.at();
      // A type-13 byte right after a type-9 field is stepped over alone.
      if (type == 13 && last == 9) {
        w.advance();
        continue;
      }
      if (type >= 5 && type <= 11 && type > last) {
        // Every field type except 8 needs 5 in byte 2.
        if (!fits() || (type != 8 && w.at(2) != 5)) return false;
        last = type;
        switch (type) {
          case 5:
            f.date = text(50);
            break;
          case 6:
            f.sender = text(100);
            break;
          case 7:
          case 9:
            f.receiver = text(100);
            receiverSet = receiverSet || !f.receiver.empty();
            break;
          case 8:
            text(0);
            break;
          case 10:
            f.subject = text(100);
            break;
          case 11: {
            std::string r = text(100);
            // A type-11 value fills the receiver only when types 7 and 9 left it empty.
            if (!receiverSet && !r.empty()) {
              f.receiver = r;
              receiverSet = true;
            }
            break;
          }
        }
        continue;
      }
      // The fields end where the body records begin, or in the tail after the subject.
      if (w.startsWith(kBodyMark)) return last >= 5;
      // Otherwise only a tail after a subject or type-11 field is accepted: at offset 10 a type-16
      // field, which is skipped, then a type-17 field whose value fills an empty receiver.
      if (last < 10 || w.at(10) != 16) return false;
      w.advance(10);
      if (!fits()) return false;
      text(0);
      if (w.at() != 17 || w.at(2) != 5 || !fits()) return false;
      std::string r = text(100);
      if (!receiverSet && !r.empty()) f.receiver = r;
      return true;
    }
  }

  // Appends a chunk of `length` bytes under the window to the body, or its name as a line.
  void appendChunk(uint32_t length, std::string& body) {
    InputWindow& w = window();
    // A chunk opening with four zero bytes holds a name, which goes on a line of its own, taken
    // from after its last NUL.
    bool name = length >= 4 && w.at(0) == 0 && w.at(1) == 0 && w.at(2) == 0 && w.at(3) == 0;
    std::string data;
    for (uint32_t i = 0; i < length && !w.atEnd(); ++i) {
      // Body bytes past kMaxTextLength are stepped over but not kept, so the window still ends
      // after the chunk; a name chunk is kept whole and the body is cut afterwards.
      if (name || body.size() + data.size() < kMaxTextLength)
        data.push_back(static_cast<char>(w.at()));
      w.advance();
    }
    if (name) {
      data = data.substr(data.find_last_of('\0') + 1);
      if (!body.empty() && !body.ends_with("\r\n")) body += "\r\n";
      body += data + "\r\n";
    } else {
      body += data;
    }
    if (body.size() > kMaxTextLength) body.resize(kMaxTextLength);
  }

  // Cuts the joined body into lines. Each line keeps its CR LF: these formats' bodies are
  // joined again without breaks before the HTML is reduced.
  void cutLines(const std::string& body, LineList& lines) {
    std::string line;
    // Each finished line gets CR LF and is split into pieces of kLineWidth, all but the last
    // marked as continued; were kLineWidth 80, a 200-character line would give pieces of 80, 80
    // and 42.
    auto endLine = [&]() {
      line += "\r\n";
      for (size_t at = 0; at < line.size(); at += kLineWidth) {
        bool more = at + kLineWidth < line.size();
        addEntry(lines, std::string_view(line).substr(at, kLineWidth), more);
      }
      line.clear();
    };
    auto startsWith = [&](size_t i, std::string_view s) {
      return body.compare(i, s.size(), s) == 0;
    };
    for (size_t i = 0; i < body.size();) {
      char c = body[i];
      // CR LF and DEL end a line; <BR> in either letter case ends one too and takes a single LF
      // after it, so "a<BR>\nb" gives two lines, not three.
      if (startsWith(i, "\r\n") || c == '\x7F') {
        endLine();
        i += c == '\x7F' ? 1 : 2;
      } else if (startsWith(i, "<BR>") || startsWith(i, "<br>")) {
        endLine();
        i += 4;
        if (i < body.size() && body[i] == '\n') ++i;
      } else if (startsWith(i, "?=\r\n")) {
        i += 4;
      } else if (c == '=' && i + 2 < body.size() && QpPair(body[i + 1], body[i + 2]) != 0) {
        line.push_back(static_cast<char>(QpPair(body[i + 1], body[i + 2])));
        i += 3;
      } else if (startsWith(i, "&nbsp;")) {
        line.push_back(' ');
        i += 6;
      } else if (startsWith(i, "&lt;")) {
        line.push_back('<');
        i += 4;
      } else if (startsWith(i, "&gt;")) {
        line.push_back('>');
        i += 4;
      } else {
        line.push_back(c);
        ++i;
      }
    }
    if (!line.empty()) endLine();
  }

  std::string shortDate_;
};

}  // namespace

std::string AolDateValue(std::string_view text, std::string_view shortDate) {
  text = text.substr(0, 50);
  size_t blank = text.find(' ');
  std::string_view date = text.substr(0, blank);
  // Example: "3/14/99 2:05 PM" with shortDate "%m/%d/%y" has %m before %d, so it is month first:
  // day 14, month 3 and year 99, giving "14 Mar 1999".
  size_t first = date.find_first_of("/-.");
  size_t second = first == std::string_view::npos ? first : date.find_first_of("/-.", first + 1);
  if (second == std::string_view::npos) return std::string(trimRight(text));
  int a = numberOf(date.substr(0, first));
  int b = numberOf(date.substr(first + 1, second - first - 1));
  std::string_view yearText = date.substr(second + 1);
  int year = numberOf(yearText);
  size_t d = shortDate.find("%d"), m = shortDate.find("%m");
  if (d == std::string_view::npos) d = shortDate.find("%e");
  // Day comes first only when the locale format names %d or %e before %m; when either is missing,
  // the month is taken first.
  bool dayFirst = d != std::string_view::npos && m != std::string_view::npos && d < m;
  int day = dayFirst ? a : b;
  int month = dayFirst ? b : a;
  // A date outside these ranges, or one without two separators, is returned as written, with
  // trailing blanks removed.
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 0)
    return std::string(trimRight(text));
  // One- and two-digit years pivot at 80: 79 gives 2079 and 80 gives 1980.
  if (trimRight(yearText).size() <= 2) year += year < 80 ? 2000 : 1900;

  std::string value = std::to_string(day) + " " + kMonths[month - 1] + " " + std::to_string(year);
  if (blank != std::string_view::npos) {
    std::string time = upper1252(trimRight(text.substr(blank + 1)));
    int h = 0, mi = 0, se = 0;
    char ampm[3] = {};
    // For "2:05 PM" the first scan stops at the missing second colon with n = 2, so the second
    // scan reads hour 2, minute 5 and "PM", and the value gets " 14:05:00".
    int n = std::sscanf(time.c_str(), "%d:%d:%d %2s", &h, &mi, &se, ampm);
    if (n < 3) {
      se = 0;
      n = std::sscanf(time.c_str(), "%d:%d %2s", &h, &mi, ampm);
    }
    if (n >= 2 && h >= 0 && h < 24 && mi >= 0 && mi < 60 && se >= 0 && se < 60) {
      std::string_view marker(ampm);
      if (marker == "PM" && h < 12) h += 12;
      // 12 AM becomes hour 0, while 12 PM stays 12.
      if (marker == "AM" && h == 12) h = 0;
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d", h, mi, se);
      value += buffer;
    }
  }
  return value;
}

std::unique_ptr<ReaderFrame> makeAolReader(ReadSink& sink, const std::string& path, int format,
                                           const LocaleFormats& locale) {
  return std::make_unique<AolReader>(sink, path, format, locale);
}

}  // namespace qv
