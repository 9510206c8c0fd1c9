// Header lines, dates, person texts, line breaking and the code page 850 table of the exports.
#include "export/export_format.h"

#include <cstdio>

#include "storage/dates.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv {

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Code page 850 for the characters 128-255 of code page 1252; those 850 lacks are replaced.
constexpr uint8_t kOem[128] = {
    14,  14,  44,  159, 34,  249, 197, 197, 94,  14,  83,  60,  157, 32,  32,  32,  32,  247, 247,
    34,  34,  250, 240, 240, 34,  14,  115, 62,  155, 32,  32,  152, 32,  173, 189, 156, 207, 190,
    221, 245, 249, 184, 166, 174, 170, 240, 169, 238, 248, 241, 253, 252, 239, 230, 244, 250, 44,
    251, 167, 175, 172, 171, 243, 168, 183, 181, 182, 199, 142, 143, 146, 128, 212, 144, 210, 211,
    222, 214, 215, 216, 209, 165, 227, 224, 226, 229, 153, 158, 157, 235, 233, 234, 154, 237, 232,
    225, 133, 160, 131, 198, 132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139, 208, 164,
    149, 162, 147, 228, 148, 246, 155, 151, 163, 150, 129, 236, 231, 152,
};

// Pads to at least two digits, so 5 gives "05"; a value of 100 or more prints in full, such as 123
// giving "123".
std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// A day number of 0 or below means no date and yields zeros, so monthName(0) later gives an empty
// text instead of a month.
void ymd(int32_t date, int& y, int& m, int& d) {
  if (date <= 0) {
    y = m = d = 0;
    return;
  }
  ymdFromDate(date, y, m, d);
}

// These formats write persons with their address in angle brackets; TAPCIS, OzWin and the
// clipboard write the plain person text.
bool isMailFormatHeader(uint8_t format) {
  return format == kExportEudora || format == kExportGeneric1 || format == kExportGeneric2;
}

// The person in an Internet header: the text of the person, and the address in angle
// brackets after a name, so that the other program (and a re-import) keeps the address.
std::string internetPerson(const ExportPerson& p) {
  // personText already falls back to the address, so text equals address when there is no usable
  // name; a name with no address stays bare. Otherwise first "Ann", last "Lee" and address
  // "<addr>" give "Ann Lee <addr>".
  std::string text = personText(p);
  std::string address = personAddress(p);
  if (address.empty() || text == address) return text;
  if (text.empty()) return address;
  return text + " <" + address + ">";
}

// Used only on the MsgNo line of the generic header: refNumber 12 gives " (reply to 12)", 0 gives
// nothing.
std::string reply(const ExportMessage& m) {
  return m.refNumber ? " (reply to " + std::to_string(m.refNumber) + ")" : std::string();
}

}  // namespace

// An unknown format gives an empty name; only Generic Mail Type 2 is named by the database type.
const char* exportFormatName(uint8_t format, uint8_t dbType) {
  switch (format) {
    case kExportTapcis:
      return "TAPCIS";
    case kExportEudora:
      return "Eudora";
    case kExportGeneric1:
      return "Generic Mail Type 1";
    case kExportOzWin:
      return "OzWin";
    case kExportGeneric2:
      return dbType == kDbNewsgroup ? "Unix News" : "Generic Mail Type 2";
    case kExportDbase:
      return "dBase III";
    default:
      return "";
  }
}

// Only one pair of enclosing brackets is removed, and only when both are present, so "<>" becomes
// empty and "<x" stays as it is.
std::string personAddress(const ExportPerson& p) {
  std::string a(trimRight(p.address));
  if (a.size() >= 2 && a.front() == '<' && a.back() == '>') a = a.substr(1, a.size() - 2);
  return a;
}

// The blank is added only when both names are present. rfind with position 0 tests for the prefix,
// so "Name Unknown (2)" also falls back to the address.
std::string personText(const ExportPerson& p) {
  std::string first(trimRight(p.first)), last(trimRight(p.last));
  std::string name = first;
  if (!last.empty()) name += (name.empty() ? "" : " ") + last;
  if (name.empty() || name.rfind("Name Unknown", 0) == 0) return personAddress(p);
  return name;
}

// weekdayName indexes kDays by date % 7, so a day number divisible by 7 is named "Sun".
std::string weekdayName(int32_t date) {
  return date > 0 ? kDays[date % 7] : "";
}

std::string monthName(int month) {
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "";
}

// The year keeps two digits through y % 100, so 14 September 2001 gives "14-Sep-01".
std::string shortDate(int32_t date) {
  int y, m, d;
  ymd(date, y, m, d);
  if (!date) return {};
  return two(d) + "-" + monthName(m) + "-" + two(y % 100);
}

std::string isoDate(int32_t date) {
  int y, m, d;
  ymd(date, y, m, d);
  if (!date) return {};
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
  return b;
}

// The stored time is hundredths plus one, so 1 is subtracted before dividing: 3273301 gives 32733
// seconds, which is 9 hours, 5 minutes and 33 seconds, "09:05:33". Hours wrap at 24.
std::string timeHms(int32_t time) {
  if (time <= 0) return "00:00:00";
  const int32_t s = (time - 1) / 100;
  return two(s / 3600 % 24) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
}

// The first five characters of the hh:mm:ss form.
std::string timeHm(int32_t time) {
  return timeHms(time).substr(0, 5);
}

// Unlike dateLine, the day is padded to two digits here. Without a date the weekday and month are
// empty and the day and year are zero.
std::string separatorLine(int32_t date, const std::string& hms) {
  int y, m, d;
  ymd(date, y, m, d);
  return "From ???@??? " + weekdayName(date) + " " + monthName(m) + " " + two(d) + " " + hms + " " +
         std::to_string(y);
}

// The day is not padded, so the 4th gives "4 Sep", where separatorLine writes "04".
std::string dateLine(int32_t date, const std::string& hms) {
  int y, m, d;
  ymd(date, y, m, d);
  return "Date: " + weekdayName(date) + ", " + std::to_string(d) + " " + monthName(m) + " " +
         std::to_string(y) + " " + hms;
}

// Mail databases choose their lines by format alone. Other databases take TAPCIS or OzWin lines,
// the Internet lines for a newsgroup in Eudora or Generic form, or else a plain block. Format 0
// takes the default branches.
std::vector<std::string> headerLines(const ExportMessage& m, uint8_t format, uint8_t dbType) {
  const std::string from = personText(m.sender), to = personText(m.receiver);
  std::vector<std::string> h;
  if (dbType == kDbMail) {
    // Only mail has a stored time; the branches for other databases write midnight.
    const std::string hms = timeHms(m.time);
    switch (format) {
      case kExportTapcis:
        h = {"#: " + std::to_string(m.number) + " S0/CompuServe Mail  [MAIL]",
             "    " + shortDate(m.date) + "  " + timeHm(m.time), "Sb: " + m.subject, "Fm: " + from,
             "To: " + to};
        break;
      case kExportOzWin:
        if (m.sent)
          h = {"Date:  " + shortDate(m.date) + " " + timeHm(m.time) + "  MsgID: OUTBOX",
               "MgTo:  " + to, "Subj:  " + m.subject};
        else
          h = {"Date:  " + shortDate(m.date) + " " + timeHm(m.time) +
                   "  MsgID:             ToID: " + to,
               "From:  " + from, "Subj:  " + m.subject,
               "Chrg:          Imp:        Sens:        Receipt:       Parts:"};
        break;
      case kExportEudora:
        if (m.sent)
          h = {separatorLine(m.date, hms), "To: " + internetPerson(m.receiver),
               "From: " + internetPerson(m.sender), "Subject: " + m.subject};
        else
          h = {separatorLine(m.date, hms), dateLine(m.date, hms),
               "From: " + internetPerson(m.sender), "To: " + internetPerson(m.receiver),
               "Subject: " + m.subject};
        break;
      case kExportGeneric1:
      case kExportGeneric2:
      default:
        // The clipboard and Generic Mail Type 1 take these lines without the separator.
        if (format == kExportGeneric2) h.push_back(separatorLine(m.date, hms));
        // For format 0 and unknown formats the plain person text is written, without an address.
        h.push_back("From: " + (isMailFormatHeader(format) ? internetPerson(m.sender) : from));
        h.push_back(dateLine(m.date, hms));
        h.push_back("Subject: " + m.subject);
        h.push_back("To: " + (isMailFormatHeader(format) ? internetPerson(m.receiver) : to));
        break;
    }
  } else if (format == kExportTapcis) {
    std::string subject = m.subject;
    // A reply number goes in front of the subject: 12 and "Hi" give "#12-Hi".
    if (m.refNumber) subject = "#" + std::to_string(m.refNumber) + "-" + subject;
    h = {"#: " + std::to_string(m.number) + " S" + std::to_string(m.sectionNumber) + "/" +
             m.sectionName + "  [" + m.forumName + "]",
         "    " + shortDate(m.date) + " 00:00:00 ", "Sb: " + subject, "Fm: " + from, "To: " + to};
  } else if (format == kExportOzWin) {
    // The reference is padded to 11 columns so that "Chd:" keeps its column. A 32-bit number has
    // at most 10 digits, so the resize only pads: "345" gets 8 blanks.
    std::string ref = m.refNumber ? std::to_string(m.refNumber) : std::string();
    ref.resize(11, ' ');
    h = {"#: " + std::to_string(m.number) + " S" + std::to_string(m.sectionNumber) + "/" +
             m.sectionName + "  (CIS:" + m.forumName + ")",
         "    " + shortDate(m.date) + " 00:00:00 ",
         "Sb: " + m.subject,
         "Fm: " + from,
         "To: " + to,
         "Replies:      TID:           Par:" + ref + "Chd:           Sib:"};
  } else if (dbType == kDbNewsgroup && isMailFormatHeader(format)) {
    const std::string hms = "00:00:00";
    h = {separatorLine(m.date, hms),     "From: " + internetPerson(m.sender),
         "Newsgroups: " + m.sectionName, dateLine(m.date, hms),
         "Subject: " + m.subject,        "Message-ID: " + m.messageId};
    // References is written only when both the reply number and the replied message's id are
    // known.
    if (m.refNumber && !m.refMessageId.empty()) h.push_back("References: " + m.refMessageId);
  } else {
    h = {"Subject: " + m.subject,
         "From: " + from,
         "To: " + to,
         "Date: " + shortDate(m.date),
         "Forum: " + m.forumName,
         "MsgNo: " + std::to_string(m.number) + reply(m)};
    // A mailbox needs a separator line before each message, or the program that reads it sees
    // one message; Generic Mail Type 1 files are cut at their header blocks instead.
    if (format == kExportEudora || format == kExportGeneric2)
      h.insert(h.begin(), separatorLine(m.date, "00:00:00"));
  }
  return h;
}

std::vector<std::string> bodyLines(std::string_view text, bool hardCrs, int wrap) {
  // A wrap of 0 or below falls back to 78 columns.
  if (wrap <= 0) wrap = 78;
  const size_t col = static_cast<size_t>(wrap);
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The next start is taken before end is replaced. A text ending in LF therefore gives no empty
    // last line, and an empty text gives no lines.
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Removes the CR of a CR LF; a lone LF line has none to remove.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = next;
    if (!hardCrs) {
      out.emplace_back(line);
      continue;
    }
    while (line.size() > col) {
      // The last blank at or before the column; the blank goes with the break.
      size_t cut = line.substr(0, col + 1).find_last_of(' ');
      // A blank only at position 0 would give an empty line and shorten the rest by one character,
      // so the line is cut hard at the column instead.
      if (cut == std::string_view::npos || cut == 0) {
        out.emplace_back(line.substr(0, col));
        line.remove_prefix(col);
      } else {
        out.emplace_back(line.substr(0, cut));
        line.remove_prefix(cut + 1);
      }
    }
    out.emplace_back(line);
  }
  return out;
}

// Bytes below 128 are the same in both code pages; kOem covers 128 to 255.
uint8_t ansiToOem(uint8_t c) {
  return c < 128 ? c : kOem[c - 128];
}

std::string ansiToOem(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(ansiToOem(static_cast<uint8_t>(c)));
  return out;
}

// Every line ends in CR LF, including the empty lines after the body and after the closing rule.
std::string clipboardQuote(const ExportMessage& m, uint8_t dbType, bool hardCrs, int wrap) {
  const std::string rule(64, '-');
  std::string q;
  auto line = [&q](std::string_view l) {
    q += l;
    q += "\r\n";
  };
  line(rule);
  line(dbType == kDbMail ? "         Mail retrieved by Quorvane Message Archiver            "
                         : "         Message retrieved by Quorvane Message Archiver         ");
  line(rule);
  // Format 0 gives mail headers without separator or addresses, and other databases the plain
  // header block.
  for (const std::string& h : headerLines(m, 0, dbType)) line(h);
  line(rule);
  for (const std::string& b : bodyLines(m.text, hardCrs, wrap)) line(b);
  line("");
  line(rule);
  line("                            End Of Quote                        ");
  line(rule);
  line("");
  return q;
}

}  // namespace qv
