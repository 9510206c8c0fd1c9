// The texts of message exports: person names, dates, header lines, line breaking, the code
// page 850 conversion and the clipboard quote. Pure functions over a loaded message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Output formats, by the number the export window stores.
enum ExportFormat : uint8_t {
  kExportTapcis = 1,
  kExportEudora = 2,
  kExportGeneric1 = 3,
  kExportOzWin = 4,
  kExportGeneric2 = 5,  // "Unix News" for newsgroup databases
  kExportDbase = 6,
};

// The name a format is shown with for a database of type `dbType`.
const char* exportFormatName(uint8_t format, uint8_t dbType);

// A person as the export writes it: names and address as stored.
struct ExportPerson {
  std::string first, last, address;
};

// One message with everything a writer needs, texts in code page 1252 without trailing blanks.
struct ExportMessage {
  uint32_t number = 0;     // message number or mail identifier
  uint32_t refNumber = 0;  // the message it replies to (forum and newsgroup), 0 none
  int32_t date = 0;
  int32_t time = 0;  // mail only
  std::string subject;
  ExportPerson sender, receiver;
  uint32_t sectionNumber = 0;
  std::string sectionName;              // the section, or the newsgroup
  std::string forumName;                // the database's description
  std::string messageId, refMessageId;  // newsgroup message-ids
  bool sent = false;                    // mail sent by the database's owner
  std::string text;                     // CR LF lines
};

// The text of a person: first name, a blank and the last name; by address when the name
// begins with "Name Unknown" (or there is none); an address in angle brackets loses them.
std::string personText(const ExportPerson& p);
std::string personAddress(const ExportPerson& p);

// Date forms of day number `date` (0 gives empty texts where a date is missing).
std::string weekdayName(int32_t date);  // "Sun" .. "Sat"
std::string monthName(int month);       // 1 "Jan" .. 12 "Dec"
std::string shortDate(int32_t date);    // "14-Sep-01", "04-Sep-01"
std::string isoDate(int32_t date);      // "2001-09-14"
// hh:mm:ss and hh:mm of a stored time (hundredths + 1); "00:00:00" and "00:00" for no time.
std::string timeHms(int32_t time);
std::string timeHm(int32_t time);
// "From ???@??? Fri Sep 14 09:05:33 2001" and "Date: Fri, 14 Sep 2001 09:05:33".
std::string separatorLine(int32_t date, const std::string& hms);
std::string dateLine(int32_t date, const std::string& hms);

// The header lines of `m` for `format` in a database of type `dbType` (each without its line
// end). Format 0 stands for the clipboard.
std::vector<std::string> headerLines(const ExportMessage& m, uint8_t format, uint8_t dbType);

// The body's lines: the text cut at its CR LF (a lone LF ends a line too). With `hardCrs`
// every line longer than `wrap` is broken at its last blank at or before the column (the
// blank dropped), or cut at the column when it has none, and the rest the same way.
std::vector<std::string> bodyLines(std::string_view text, bool hardCrs, int wrap);

// Code page 1252 to code page 850, with the replacements for characters 850 lacks.
uint8_t ansiToOem(uint8_t c);
std::string ansiToOem(std::string_view s);

// The clipboard quote of one message.
std::string clipboardQuote(const ExportMessage& m, uint8_t dbType, bool hardCrs, int wrap);

}  // namespace qv
