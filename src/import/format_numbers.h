// The numbers of the source formats, as import definitions, task definitions and the command
// line store them. The table of formats (readers/format_table.cpp) gives each its name, kinds
// and reader.
#pragma once

#include <cstdint>

namespace qv::source_format {

enum Number : uint8_t {
  kAutosig = 1,
  kCisComm = 2,
  kCompuServe34 = 3,
  kCsNav = 4,
  kDosCim = 5,
  kEudora = 6,
  kGoldenCompass = 7,
  kIeMail = 8,
  kIeNews = 9,
  kNavCis16 = 10,
  kNavCis17 = 11,
  kOzCis = 12,
  kOzWin1 = 13,
  kOzWin2 = 14,
  kTapcis5 = 15,
  kVirtualAccess = 16,
  kWinCim = 17,
  kAgentNews = 18,
  kTapcis6 = 19,
  kPegasus = 20,
  kNetscapeNews = 21,
  kNetscapeMail = 22,
  kOutlookExpress4Mail = 23,
  kOutlookExpress4News = 24,
  kNavCisSave = 25,
  kGenericMail1 = 26,
  kBecky = 27,
  kUnixNews = 28,
  kGravity = 29,
  kAgentMail = 30,
  kOui = 31,
  kOutlookExpress5Mail = 32,
  kOutlookMail = 33,
  kOutlookExpress5News = 34,
  kGenericMail2 = 35,
  kAol = 36,
  kWinvn = 37,
  kCompuServe2000 = 38,
  kPocoMail = 39,
  kTheBat = 40,
  kInternetMail = 41,
};

}  // namespace qv::source_format
