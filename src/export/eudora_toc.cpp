// The Eudora table of contents and folder map.
#include "export/eudora_toc.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "export/export_texts.h"
#include "readers/internet/headers.h"
#include "storage/config.h"
#include "storage/dates.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// A line starting with this text begins a message in the mailbox.
constexpr std::string_view kSeparator = "From ???@???";
// Header lines are examined only up to this many bytes.
constexpr size_t kLinePiece = 400;
constexpr size_t kBlock = 65536;

// Both writers store little-endian; put16 keeps the low 16 bits of v. For example, 0x1234 is
// stored as 34 12.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies `text` into a field of `width` bytes and leaves at least one zero byte after it, so
// that a reader taking the field as a C string stops inside it.
void putText(uint8_t* field, size_t width, std::string_view text) {
  // Callers zero the whole record first, so the byte after the copied text is already 0. With
  // width 32 and a 40-byte text, 31 bytes are copied and byte 31 stays 0. `width` must be at least
  // 1.
  const size_t n = std::min(text.size(), width - 1);
  std::memcpy(field, text.data(), n);
}

std::string_view upto(std::string_view s, size_t from, size_t to) {
  // Columns `from`..`to` (1-based, inclusive) of s, as far as it reaches.
  if (s.size() < from) return {};
  // `from` must be at least 1. substr clips at the end, so for a 9-character s, upto(s, 8, 11)
  // returns columns 8 and 9.
  return s.substr(from - 1, to - from + 1);
}

std::string dropControlStart(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && static_cast<uint8_t>(v[i]) <= 32) ++i;
  return upper1252(v.substr(i));
}

// Blanks are ignored anywhere in the string. Reading stops at the first other non-digit and
// returns the digits so far, or -1 when there are none. For example, " 1 2x" gives 12 and "x"
// gives -1.
int number(std::string_view s) {
  int n = 0;
  bool any = false;
  for (char c : s) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return any ? n : -1;
    n = n * 10 + (c - '0');
    any = true;
  }
  return any ? n : -1;
}

char at(std::string_view s, size_t col) {
  // Columns are 1-based, and a column beyond the end reads as a blank. Callers pass columns of at
  // least 2.
  return col <= s.size() ? s[col - 1] : ' ';
}

bool isSeparator(std::string_view line) {
  return line.substr(0, kSeparator.size()) == kSeparator;
}

std::string trimBlanks(std::string_view s) {
  size_t a = 0;
  while (a < s.size() && s[a] == ' ') ++a;
  return std::string(trimRight(s.substr(a)));
}

}  // namespace

// For a "Name <x>" value whose '<' follows a blank, only the name part is kept. A value such as
// "<x>", or one not ending in '>', is returned trimmed but whole.
std::string tocParty(std::string_view value) {
  std::string v = trimBlanks(value);
  if (!v.empty() && v.back() == '>') {
    const size_t lt = v.rfind('<');
    if (lt != std::string::npos && lt > 0 && v[lt - 1] == ' ')
      return std::string(trimRight(std::string_view(v).substr(0, lt - 1)));
  }
  return v;
}

void tocDate(std::string_view dateValue, std::string_view separator, TocEntry& e) {
  std::string day, month, year, time;
  // The Date header's value is used when it is non-blank, or when the separator is shorter than 18
  // characters. Otherwise the date comes from the separator's text after its first 17 characters.
  if (!trimRight(dateValue).empty() || separator.size() < 18) {
    std::string v = dropControlStart(dateValue);
    if (v.empty()) return;
    // An optional weekday prefix ending in a comma is dropped. A one-digit day gets a leading
    // zero, so day, month and year keep fixed columns.
    if (at(v, 4) == ',') v = v.size() > 5 ? v.substr(5) : std::string();
    if (at(v, 2) == ' ') v = "0" + v;
    // A non-blank column 10 means a four-digit year. The time then starts at column 13 instead of
    // 11.
    if (at(v, 10) != ' ') {
      year = std::string(upto(v, 8, 11));
      time = v.size() >= 13 ? v.substr(12) : std::string();
    } else {
      year = std::string(upto(v, 8, 9));
      time = v.size() >= 11 ? v.substr(10) : std::string();
    }
    day = std::string(upto(v, 1, 2));
    month = std::string(upto(v, 4, 6));
  } else {
    std::string v = dropControlStart(separator.substr(17));
    month = std::string(upto(v, 1, 3));
    day = std::string(upto(v, 5, 6));
    time = v.size() >= 8 ? v.substr(7) : std::string();
    year = std::string(upto(v, 17, 20));
  }
  const int d = number(day), y = number(year);
  const int32_t date = d > 0 && y >= 0 ? MonthNameDate(month, d, y) : 0;
  // A zero day, a negative year or a month name MonthNameDate rejects all leave `e` unchanged.
  if (date <= 0) return;
  std::string hm = time.substr(0, 5);
  if (!hm.empty() && hm[0] == ' ') hm[0] = '0';
  const int h = number(upto(hm, 1, 2)), m = number(upto(hm, 4, 5));
  // Missing or non-numeric hours and minutes count as 0. The % 100 keeps each part to two digits,
  // so "HH:MM" fits in `text`.
  const int hours = h < 0 ? 0 : h, minutes = m < 0 ? 0 : m;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", hours % 100, minutes % 100);
  e.dateText = std::string(text) + " " + formatDate(date, "@D17") + " +0000";
  const int64_t days = static_cast<int64_t>(date) - dateFromYmd(1970, 1, 1);
  // The seconds count from the Unix epoch, taking the time as UTC. Earlier moments clamp to 0.
  const int64_t secs = days * 86400 + hours * 3600 + minutes * 60;
  e.seconds = secs < 0 ? 0 : static_cast<uint32_t>(secs);
}

std::string tocName(const std::string& mailboxName) {
  // Only a name ending in MBX, in any case, gets a table of contents. For example, "InBox.MBX"
  // gives "InBox.TOC", and any other name gives an empty string.
  if (mailboxName.size() < 3 || upper1252(mailboxName.substr(mailboxName.size() - 3)) != "MBX")
    return {};
  return mailboxName.substr(0, mailboxName.size() - 3) + "TOC";
}

TocBuilder::TocBuilder(Session& s, int kind, std::string dir, std::string name)
    : s_(s), kind_(kind), dir_(std::move(dir)), name_(std::move(name)) {
  if (dir_.empty()) dir_ = s_.tempDir;
}

TocBuilder::~TocBuilder() {
  stop();
}

void TocBuilder::fail() {
  // Only the first error is kept, and it always names the TOC file.
  if (ok_) error_ = tocPath_ + ": " + std::strerror(errno);
  ok_ = false;
}

// Setting both pointers to null and done_ to true makes a second call harmless, and every later
// step() returns false.
void TocBuilder::stop() {
  if (mbx_) std::fclose(mbx_);
  if (toc_ && std::fclose(toc_) != 0) fail();
  mbx_ = toc_ = nullptr;
  done_ = true;
}

// Returns false without an error for a missing or unreadable mailbox, or a name without MBX.
// CreateTOC treats those cases as nothing to do. An existing TOC is removed and recreated for
// reading and writing.
bool TocBuilder::open() {
  const std::string path = (fs::path(dir_) / name_).string();
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return false;
  size_ = static_cast<int64_t>(size);
  mbx_ = std::fopen(path.c_str(), "rb");
  if (!mbx_) return false;
  const std::string toc = tocName(name_);
  if (toc.empty()) {
    stop();
    return false;
  }
  tocPath_ = (fs::path(dir_) / toc).string();
  fs::remove(tocPath_, ec);
  toc_ = std::fopen(tocPath_.c_str(), "w+b");
  if (!toc_) {
    fail();
    stop();
    return false;
  }
  return true;
}

// Reads one line through a 64 KiB buffer. `at` is the line's file offset, and a trailing '\r' is
// removed. `afterCrlf` reports whether the previous line ended in "\r\n", which lets step() accept
// a separator only at a real line start.
bool TocBuilder::readLine(std::string& line, bool& afterCrlf, int64_t& at) {
  line.clear();
  afterCrlf = lastEndedCrlf_;
  at = bufAt_ + static_cast<int64_t>(bufPos_);
  bool any = false;
  for (;;) {
    if (bufPos_ >= buf_.size()) {
      // bufAt_ moves past the finished buffer before it is refilled, so bufAt_ + bufPos_ stays a
      // file offset.
      bufAt_ += static_cast<int64_t>(buf_.size());
      buf_.resize(kBlock);
      buf_.resize(std::fread(buf_.data(), 1, kBlock, mbx_));
      bufPos_ = 0;
      // An unterminated last line is still returned. Only a call that reads nothing returns false.
      if (buf_.empty()) {
        lastEndedCrlf_ = false;
        return any;
      }
    }
    any = true;
    const char* start = buf_.data() + bufPos_;
    const size_t left = buf_.size() - bufPos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', left));
    if (!nl) {
      line.append(start, left);
      bufPos_ = buf_.size();
      continue;
    }
    line.append(start, static_cast<size_t>(nl - start));
    bufPos_ += static_cast<size_t>(nl - start) + 1;
    lastEndedCrlf_ = !line.empty() && line.back() == '\r';
    if (lastEndedCrlf_) line.pop_back();
    return true;
  }
}

// Writes the fixed-size header at offset 0. It is written once with a count of 0 and again at the
// end with the real count. The mailbox name, minus its last four characters, goes into a 32-byte
// text field. The other fixed values differ only between outbox and inbox.
bool TocBuilder::writeHeader(uint16_t count) {
  uint8_t h[kTocHeaderSize] = {};
  h[0] = '0';
  std::string box = name_.size() >= 4 ? name_.substr(0, name_.size() - 4) : std::string();
  putText(h + 8, 32, box);
  put16(h + 40, kind_ == kTocOutbox ? 1 : 0);
  std::memset(h + 46, 0xFF, 8);
  std::memset(h + 54, 0xFF, 16);
  put16(h + 70, kind_ == kTocOutbox ? 2 : 1);
  put16(h + 72, count);
  put16(h + 102, count);
  if (std::fseek(toc_, 0, SEEK_SET) != 0) return false;
  return std::fwrite(h, 1, sizeof h, toc_) == sizeof h;
}

// Appends one fixed-size entry holding the message's offset, length and seconds, then the date,
// party and subject as zero-terminated fields. The last field is the entry's ordinal; count_ is
// incremented before the call, so the first entry is 1.
bool TocBuilder::appendEntry(const TocEntry& e) {
  uint8_t r[kTocEntrySize] = {};
  put32(r, e.offset);
  put32(r + 4, e.length);
  put32(r + 8, e.seconds);
  put16(r + 12, kind_ == kTocOutbox ? 8 : 1);
  // The flag byte holds the character code of the mailbox's flag constant.
  r[14] = kind_ == kTocOutbox ? 30 : 14;
  put16(r + 16, 3);
  putText(r + 18, 32, e.dateText);
  putText(r + 50, 64, e.otherParty);
  // The subject field is left zeroed when the message had no Subject header.
  if (e.hasSubject) putText(r + 114, 64, e.subject);
  std::memset(r + 178, 0xFF, 8);
  put16(r + 192, static_cast<uint32_t>(count_));
  if (std::fseek(toc_, 0, SEEK_END) != 0) return false;
  return std::fwrite(r, 1, sizeof r, toc_) == sizeof r;
}

// Each call does one unit of work. The first call writes an empty header and finds the first
// separator. Each later call writes one entry, and the last call rewrites the header with the
// count. It returns false once finished or failed.
bool TocBuilder::step() {
  if (done_ || !toc_) return false;
  if (!headerDone_) {
    headerDone_ = true;
    if (!writeHeader(0)) {
      fail();
      stop();
      return false;
    }
    // Find the first separator.
    std::string line;
    bool crlf;
    int64_t lineAt;
    while (readLine(line, crlf, lineAt)) {
      // A separator counts only at offset 0 or after a "\r\n" line, and only when more than 14
      // bytes remain from its start. Bytes before the first separator belong to no entry.
      if ((crlf || lineAt == 0) && isSeparator(line) && size_ - lineAt > 14) {
        pending_ = line;
        pendingAt_ = lineAt;
        havePending_ = true;
        break;
      }
    }
    passed_ = havePending_ ? pendingAt_ : size_;
    return true;
  }
  if (havePending_) {
    // The message that begins at the pending separator runs to the next one.
    TocEntry e;
    e.offset = static_cast<uint32_t>(pendingAt_);
    const std::string separator = pending_;
    std::string from, to, date, subject;
    bool haveDate = false, inHeader = true;
    havePending_ = false;
    std::string line;
    bool crlf;
    int64_t lineAt;
    while (readLine(line, crlf, lineAt)) {
      if (crlf && isSeparator(line) && size_ - lineAt > 14) {
        pending_ = line;
        pendingAt_ = lineAt;
        havePending_ = true;
        break;
      }
      // Once a blank line ends the header, body lines are checked only for the next separator.
      if (!inHeader) continue;
      if (trimRight(line).empty()) {
        inHeader = false;
        continue;
      }
      std::string_view piece = std::string_view(line).substr(0, kLinePiece);
      // Lines starting with five blanks are skipped, so folded header continuations are not joined
      // to their field.
      if (piece.substr(0, 5) == "     ") continue;
      // Field names are matched without case on the first 8 bytes. Values are taken from fixed
      // columns up to column 100, and a repeated field replaces the earlier value.
      const std::string head = upper1252(piece.substr(0, 8));
      if (head.rfind("FROM:", 0) == 0)
        from = std::string(upto(piece, 6, 100));
      else if (head.rfind("DATE:", 0) == 0)
        date = std::string(upto(piece, 6, 100)), haveDate = true;
      else if (head.rfind("SUBJECT:", 0) == 0)
        subject = std::string(upto(piece, 9, 100)), e.hasSubject = true;
      else if (head.rfind("TO:", 0) == 0)
        to = std::string(upto(piece, 4, 100));
    }
    // The last message is measured up to size_ - 1. For example, in a 1000-byte mailbox, a last
    // message starting at 900 gets length 99.
    const int64_t end = havePending_ ? pendingAt_ : size_ - 1;
    e.length = static_cast<uint32_t>(end - static_cast<int64_t>(e.offset));
    tocDate(haveDate ? std::string_view(date) : std::string_view(), separator, e);
    // A Date header that is present but blank yields no date, even when the separator carries one.
    if (haveDate && trimRight(date).empty()) e.dateText.clear(), e.seconds = 0;
    // For the outbox, the other party is the To field; for the inbox, it is the From field.
    e.otherParty = tocParty(kind_ == kTocOutbox ? to : from);
    if (e.hasSubject) e.subject = std::string(trimRight(StripRe(subject)));
    ++count_;
    if (!appendEntry(e)) {
      fail();
      stop();
      return false;
    }
    // passed_ drives CreateTOC's progress calls. It is the offset the next entry starts from, or
    // the mailbox size after the last.
    passed_ = havePending_ ? pendingAt_ : size_;
    if (havePending_) return true;
  }
  // Done: the counts go into the header.
  if (!writeHeader(static_cast<uint16_t>(count_)) || std::fflush(toc_) != 0) fail();
  stop();
  return false;
}

// Always returns true. A missing mailbox or a non-MBX name is skipped silently, and a write error
// ends in fatalStop. Progress is reported after each step and once more as size of size.
bool CreateTOC(Session& s, int kind, const std::string& name, const std::string& dir,
               const std::function<void(int64_t, int64_t)>& progress) {
  TocBuilder b(s, kind, dir, name);
  if (!b.open()) return true;
  while (b.step())
    if (progress) progress(b.passed(), b.size());
  if (progress) progress(b.size(), b.size());
  // A table of contents that could not be completed would send Eudora to the wrong messages.
  if (!b.ok()) s.runtime().fatalStop(b.errorText(), export_text::kTocWindow);
  return true;
}

// Writes one "box,file,M,N" line per mailbox, inbox first. For example, "InBox.MBX" gives
// "InBox,InBox.MBX,M,N". A file not ending in MBX gets an empty box name.
std::string deskMapText(const std::string& outbox, const std::string& inbox) {
  auto line = [](const std::string& file) {
    std::string box;
    if (file.size() >= 4 && upper1252(file.substr(file.size() - 3)) == "MBX")
      box = file.substr(0, file.size() - 4);
    return box + "," + file + ",M,N\r\n";
  };
  std::string text = line(inbox) + line(outbox);
  // Padded with blanks to its fixed size; a longer text is kept whole, since a cut line would
  // name a mailbox that does not exist.
  if (text.size() < kDeskMapSize) text.resize(kDeskMapSize, ' ');
  return text;
}

bool CreateDeskMap(Session& s, const std::string& outbox, const std::string& inbox,
                   const std::string& dir) {
  // The map is always named descmap.pce and goes into the session's temporary directory when `dir`
  // is empty.
  const std::string path = (fs::path(dir.empty() ? s.tempDir : dir) / "descmap.pce").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::string text = deskMapText(outbox, inbox);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The file is closed even after a short write. The result is true only when both the write and
  // the close succeed.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace qv
