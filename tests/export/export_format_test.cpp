// The texts of the export writers: persons, dates, header lines, line breaking, code page 850
// and the clipboard quote.
#include "export/export_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/dates.h"
#include "storage/session.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

// Rules checked: first and last name are joined by a blank; an empty first name leaves the last;
// the name "Name Unknown", split or whole, falls back to the address with its angle brackets
// removed; with no name the address is used unchanged.
TEST(ExportFormat, PersonText) {
  struct Case {
    ExportPerson p;
    std::string text;
  } cases[] = {
      {{"John", "Smith", "js@example.org"}, "John Smith"},
      {{"", "Smith", "js@example.org"}, "Smith"},
      {{"Name", "Unknown", "<nobody@example.org>"}, "nobody@example.org"},
      {{"", "Name Unknown", "x@example.org"}, "x@example.org"},
      {{"", "", "<a@b.c>"}, "a@b.c"},
      {{"", "", "76543,210"}, "76543,210"},
      {{"Namely", "Known", "k@example.org"}, "Namely Known"},  // a near miss stays a name
  };
  for (const Case& c : cases) EXPECT_EQ(personText(c.p), c.text) << c.p.first << "|" << c.p.last;
}

TEST(ExportFormat, DateForms) {
  const int32_t d = dateFromYmd(2001, 9, 14);  // a Friday
  EXPECT_EQ(weekdayName(d), "Fri");
  // A date two centuries earlier checks that the weekday stays right far from the present.
  EXPECT_EQ(weekdayName(dateFromYmd(1801, 1, 1)), "Thu");
  EXPECT_EQ(shortDate(d), "14-Sep-01");
  // shortDate pads the day to two digits, while dateLine below writes "4 Sep" unpadded.
  EXPECT_EQ(shortDate(dateFromYmd(2001, 9, 4)), "04-Sep-01");
  EXPECT_EQ(isoDate(d), "2001-09-14");
  EXPECT_EQ(timeHms(timeFromHms(9, 5, 33)), "09:05:33");
  EXPECT_EQ(timeHm(timeFromHms(9, 5, 33)), "09:05");
  // Time 0 prints as midnight in both forms.
  EXPECT_EQ(timeHms(0), "00:00:00");
  EXPECT_EQ(timeHm(0), "00:00");
  EXPECT_EQ(separatorLine(dateFromYmd(2001, 9, 4), "09:05:33"),
            "From ???@??? Tue Sep 04 09:05:33 2001");
  EXPECT_EQ(dateLine(dateFromYmd(2001, 9, 4), "09:05:33"), "Date: Tue, 4 Sep 2001 09:05:33");
}

// A reply (refNumber 12345) in section 3 with no time set, so its header times print as 00:00:00.
ExportMessage forumMessage() {
  ExportMessage m;
  m.number = 12400;
  m.refNumber = 12345;
  m.date = dateFromYmd(1995, 1, 5);
  m.subject = "Baud rates";
  m.sender = {"John", "Smith", "76543,210"};
  m.receiver = {"Mary", "Jones", "71234,567"};
  m.sectionNumber = 3;
  m.sectionName = "Modem Talk";
  m.forumName = "Telecom Forum";
  m.text = "Body line.\r\n";
  return m;
}

// For a sent mail the sender and receiver are swapped, so the owner becomes the sender.
ExportMessage mailMessage(bool sent) {
  ExportMessage m;
  m.number = 250001;
  m.date = dateFromYmd(2001, 9, 14);
  m.time = timeFromHms(9, 5, 33);
  m.subject = "Hello";
  m.sender = {"Alice", "Archer", "alice@example.org"};
  m.receiver = {"Owen", "Owner", "owner@home.example"};
  if (sent) std::swap(m.sender, m.receiver);
  m.sent = sent;
  return m;
}

TEST(ExportFormat, ForumHeaders) {
  const ExportMessage m = forumMessage();
  // For tapcis the reply number becomes the "#12345-" prefix of the subject; without a reference
  // the subject stands alone.
  EXPECT_EQ(headerLines(m, kExportTapcis, kDbForum),
            (Lines{"#: 12400 S3/Modem Talk  [Telecom Forum]", "    05-Jan-95 00:00:00 ",
                   "Sb: #12345-Baud rates", "Fm: John Smith", "To: Mary Jones"}));
  ExportMessage first = m;
  first.refNumber = 0;
  EXPECT_EQ(headerLines(first, kExportTapcis, kDbForum)[2], "Sb: Baud rates");
  // For ozwin the subject has no prefix, and the reply number goes to Par: on the Replies line.
  EXPECT_EQ(headerLines(m, kExportOzWin, kDbForum),
            (Lines{"#: 12400 S3/Modem Talk  (CIS:Telecom Forum)", "    05-Jan-95 00:00:00 ",
                   "Sb: Baud rates", "Fm: John Smith", "To: Mary Jones",
                   "Replies:      TID:           Par:12345      Chd:           Sib:"}));
  EXPECT_EQ(headerLines(first, kExportOzWin, kDbForum)[5],
            "Replies:      TID:           Par:           Chd:           Sib:");
  const Lines generic{"Subject: Baud rates",  "From: John Smith",
                      "To: Mary Jones",       "Date: 05-Jan-95",
                      "Forum: Telecom Forum", "MsgNo: 12400 (reply to 12345)"};
  // Generic headers put the reply number after MsgNo as "(reply to 12345)".
  EXPECT_EQ(headerLines(m, kExportGeneric1, kDbForum), generic);
  // The mailbox formats put a separator line first, so that their readers find each message.
  Lines withSeparator = generic;
  withSeparator.insert(withSeparator.begin(), "From ???@??? Thu Jan 05 00:00:00 1995");
  for (uint8_t f : {kExportEudora, kExportGeneric2})
    EXPECT_EQ(headerLines(m, f, kDbForum), withSeparator) << int(f);
  // With refNumber 0 the MsgNo line has no reply part.
  EXPECT_EQ(headerLines(first, kExportEudora, kDbForum).back(), "MsgNo: 12400");
}

TEST(ExportFormat, MailHeaders) {
  const ExportMessage in = mailMessage(false), out = mailMessage(true);
  // A received mail gets a Date line after the separator; a sent one has none, and its To comes
  // before From.
  EXPECT_EQ(headerLines(in, kExportEudora, kDbMail),
            (Lines{"From ???@??? Fri Sep 14 09:05:33 2001", "Date: Fri, 14 Sep 2001 09:05:33",
                   "From: Alice Archer <alice@example.org>", "To: Owen Owner <owner@home.example>",
                   "Subject: Hello"}));
  EXPECT_EQ(headerLines(out, kExportEudora, kDbMail),
            (Lines{"From ???@??? Fri Sep 14 09:05:33 2001", "To: Alice Archer <alice@example.org>",
                   "From: Owen Owner <owner@home.example>", "Subject: Hello"}));
  const Lines generic2{"From ???@??? Fri Sep 14 09:05:33 2001",
                       "From: Alice Archer <alice@example.org>", "Date: Fri, 14 Sep 2001 09:05:33",
                       "Subject: Hello", "To: Owen Owner <owner@home.example>"};
  EXPECT_EQ(headerLines(in, kExportGeneric2, kDbMail), generic2);
  // generic1 is generic2 without the separator line.
  EXPECT_EQ(headerLines(in, kExportGeneric1, kDbMail), Lines(generic2.begin() + 1, generic2.end()));
  EXPECT_EQ(headerLines(in, kExportTapcis, kDbMail),
            (Lines{"#: 250001 S0/CompuServe Mail  [MAIL]", "    14-Sep-01  09:05", "Sb: Hello",
                   "Fm: Alice Archer", "To: Owen Owner"}));
  // A received mail gets the Chrg line; a sent one shows OUTBOX as MsgID and MgTo in place of
  // From.
  EXPECT_EQ(
      headerLines(in, kExportOzWin, kDbMail),
      (Lines{"Date:  14-Sep-01 09:05  MsgID:             ToID: Owen Owner", "From:  Alice Archer",
             "Subj:  Hello", "Chrg:          Imp:        Sens:        Receipt:       Parts:"}));
  EXPECT_EQ(
      headerLines(out, kExportOzWin, kDbMail),
      (Lines{"Date:  14-Sep-01 09:05  MsgID: OUTBOX", "MgTo:  Alice Archer", "Subj:  Hello"}));
}

TEST(ExportFormat, NewsHeaders) {
  ExportMessage m = forumMessage();
  m.sectionName = "comp.lang.c";
  m.messageId = "<b@news>";
  m.refMessageId = "<a@news>";
  m.sender = {"", "", "js@example.org"};
  const Lines expected{"From ???@??? Thu Jan 05 00:00:00 1995",
                       "From: js@example.org",
                       "Newsgroups: comp.lang.c",
                       "Date: Thu, 5 Jan 1995 00:00:00",
                       "Subject: Baud rates",
                       "Message-ID: <b@news>",
                       "References: <a@news>"};
  // A sender with no name is shown by address alone, and the section name becomes the Newsgroups
  // line.
  EXPECT_EQ(headerLines(m, kExportGeneric2, kDbNewsgroup), expected);
  // Clearing refNumber drops the References line even though refMessageId is still set.
  m.refNumber = 0;
  EXPECT_EQ(headerLines(m, kExportGeneric2, kDbNewsgroup),
            Lines(expected.begin(), expected.end() - 1));
}

TEST(ExportFormat, HardCrBreaks) {
  const std::string at10 = "aaaa bbbbb";   // exactly the column
  const std::string past = "aaaa bbbbbc";  // one past it: broken at the blank
  struct Case {
    std::string text;
    bool hard;
    Lines lines;
  } cases[] = {
      {at10, true, {at10}},
      {past, true, {"aaaa", "bbbbbc"}},
      {past, false, {past}},
      {"abcdefghijKLMNOPQRSTuv", true, {"abcdefghij", "KLMNOPQRST", "uv"}},  // no blank: cut
      {"aaaaaaaaa bbbbbbbbb ccc", true, {"aaaaaaaaa", "bbbbbbbbb", "ccc"}},
      {"one\r\ntwo\r\n\r\nfour", false, {"one", "two", "", "four"}},
      {"", true, {}},
  };
  // Width 10: a line of exactly 10 stays whole, 11 breaks at the last blank, and a run without
  // blanks is cut every 10 bytes; without hard breaks, text is split only at CRLF; empty text
  // gives no lines, not one empty line.
  for (const Case& c : cases) EXPECT_EQ(bodyLines(c.text, c.hard, 10), c.lines) << c.text;
  // Unset, the column is 78.
  EXPECT_EQ(bodyLines(std::string(78, 'x'), true, 0).size(), 1u);
  EXPECT_EQ(bodyLines(std::string(79, 'x'), true, 0).size(), 2u);
}

TEST(ExportFormat, CodePage850) {
  struct Case {
    uint8_t in, out;
  } cases[] = {{233, 130}, {'A', 'A'}, {128, 14},  {130, ','}, {147, '"'}, {133, 249},
               {140, 157}, {156, 155}, {159, 152}, {160, ' '}, {184, ','}, {252, 129},
               {196, 142}, {223, 225}, {150, 240}, {138, 'S'}};
  // Each input byte must map to the listed output byte, and the string overload converts byte by
  // byte.
  for (const Case& c : cases) EXPECT_EQ(ansiToOem(c.in), c.out) << int(c.in);
  EXPECT_EQ(ansiToOem(std::string("caf\xE9")), "caf\x82");
}

TEST(ExportFormat, ClipboardQuote) {
  ExportMessage m = forumMessage();
  m.text = "aaaa bbbbbc\r\n";
  const std::string rule(64, '-');
  const std::string expected =
      rule + "\r\n" + "         Message retrieved by Quorvane Message Archiver         \r\n" +
      rule + "\r\n" +
      "Subject: Baud rates\r\nFrom: John Smith\r\nTo: Mary Jones\r\nDate: 05-Jan-95\r\n"
      "Forum: Telecom Forum\r\nMsgNo: 12400 (reply to 12345)\r\n" +
      rule + "\r\n" + "aaaa\r\nbbbbbc\r\n" + "\r\n" + rule + "\r\n" +
      "                            End Of Quote                        \r\n" + rule + "\r\n\r\n";
  // With hard breaks at 10 the body wraps as bodyLines does; a blank line, a rule, the End Of
  // Quote line, a rule and an empty line follow it.
  EXPECT_EQ(clipboardQuote(m, kDbForum, true, 10), expected);
  const std::string mail = clipboardQuote(mailMessage(false), kDbMail, false, 78);
  EXPECT_NE(mail.find("         Mail retrieved by Quorvane Message Archiver            \r\n"),
            std::string::npos);
  // The mail quote uses the generic header order without the separator, and names the persons
  // without their addresses.
  EXPECT_NE(mail.find(rule +
                      "\r\nFrom: Alice Archer\r\nDate: Fri, 14 Sep 2001 09:05:33\r\n"
                      "Subject: Hello\r\nTo: Owen Owner\r\n" +
                      rule),
            std::string::npos)
      << mail;
}

}  // namespace
}  // namespace qv
