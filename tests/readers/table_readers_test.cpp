// The readers of the dBase clients' tables: CISCOM forum and mail tables, NavCIS 1.6x and 1.7x
// tables (dBase and FoxPro), OUI tables; their unreadable records.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "readers/fake_sink.h"
#include "readers/forum_fixtures.h"
#include "storage/dates.h"
#include "storage/dbase_table.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// The run's side; the CISCOM tables file their messages under the database chosen for the run.
struct FakeSink : testing::FakeSink {
  // Returns the same name for any database number.
  std::string databaseName(uint32_t) override { return "Chosen Forum"; }
};
using testing::readFile;
using testing::kCco;
using testing::kCma;
using testing::kHre;
using testing::kOui;
using testing::Row;
using testing::writeTable;

class TableReaderTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  FakeSink sink;
  // Forum import is on for every test unless one turns it off.
  void SetUp() override {
    sink.importSettings.forum = true;
    sink.importSettings.unattended = true;
    sink.slice = 2;  // several calls per table
  }
  std::string path(const char* name) { return dir / name; }
};

// Four records: one complete forum message, two whose message numbers 0 and 9,000,000 are skipped,
// and one with only a number and a lower-case internet: sender.
TEST_F(TableReaderTest, CisCommForumTable) {
  sink.importSettings.mail = false;
  sink.importSettings.forumDatabase = 1;
  writeTable(path("FORUM.DBF"), kCco,
             {{{"MSG_NUMBER", "123456"}, {"MSG_PARENT", "123400"}, {"MSG_DATE", "19970214"},
               {"MSG_SUBJEC", "Gr\x81\xE1" "e"}, {"MSG_SENDER", "Ann Smith"},
               {"MSG_SENDID", "12345.678"}, {"MSG_RECVR", "All"}, {"MSG_RECVID", "INTERNET:ab"},
               {"MSG_SECTNO", "4"}, {"MSG_SECT", "Printers"},
               {"MSG_TEXT", "\r\n@bK\x94ln text@b\r\n\r\n"}},
              {{"MSG_NUMBER", "0"}},
              {{"MSG_NUMBER", "9000000"}},
              {{"MSG_NUMBER", "77"}, {"MSG_SENDID", "internet:qr"}}});
  // Two records per slice make the four-record table take more than one call.
  testing::ReadRun run = readFile(2, sink, path("FORUM.DBF"));
  EXPECT_GE(run.calls, 2);
  ASSERT_EQ(sink.written.size(), 2u);
  const NHR& n = sink.written[0].nhr;
  EXPECT_EQ(+n.MSGNUMBER, 123456u);
  EXPECT_EQ(+n.REFNUMBER, 123400u);
  EXPECT_EQ(+n.SECTIONNUMBER, 4u);
  EXPECT_EQ(trimmed(n.SEC_DESCRIPTION), "Printers");
  EXPECT_EQ(+n.DATE, dateFromYmd(1997, 2, 14));
  EXPECT_EQ(sink.written[0].subject(), "Gr\xFC\xDF" "e");  // code page 850 read as 1252
  // The dot in a numeric user id becomes a comma.
  EXPECT_EQ(sink.written[0].sender(), "12345,678");
  // The "INTERNET:" prefix is dropped from the receiver id.
  EXPECT_EQ(trimmed(n.R_CISADRESS), "ab");
  // The "@b" markers and the line ends around the text are removed.
  EXPECT_EQ(sink.written[0].text, "K\xF6ln text");
  // The forum table drops "INTERNET:" only as written so.
  EXPECT_EQ(sink.written[1].sender(), "internet:qr");
  EXPECT_EQ(sink.skipped, 2);  // numbers 0 and 9,000,000
}

// A received mail from an Internet sender and a sent mail from the owner's address; then the
// record count in the header is raised beyond the records the file holds.
TEST_F(TableReaderTest, CisCommMailTableAndAShortTable) {
  sink.importSettings.forum = false;
  writeTable(path("MAIL.DBF"), kCma,
             {{{"MSG_DATE", "19980105"}, {"MSG_TIME", "14:05"}, {"MSG_SUBJEC", "Hi"},
               {"MSG_SENDER", "Pat"}, {"MSG_SENDID", "Internet:pat@example.org"},
               {"MSG_RECVR", "Me"}, {"MSG_RECVID", "owner@home.example"},
               {"MSG_TEXT", "From: pat@example.org\r\nSubject: Hi\r\n\r\nBody\r\n"}},
              {{"MSG_SUBJEC", "Sent"}, {"MSG_SENDID", "owner@home.example"},
               {"MSG_RECVID", "76543.210"}}});
  // The header claims five records more than the file holds.
  {
    std::fstream f(path("MAIL.DBF"), std::ios::in | std::ios::out | std::ios::binary);
    // Offset 4 is the low byte of the dBase header's record count; 7 against the two records
    // written claims five more.
    f.seekp(4);
    f.put(7);
  }
  readFile(2, sink, path("MAIL.DBF"));
  ASSERT_EQ(sink.written.size(), 2u);
  const NHR& in = sink.written[0].nhr;
  EXPECT_EQ(+in.MAILTYPE, 1u);
  // The mail table drops the "Internet:" prefix in this mixed case, unlike the forum table above.
  EXPECT_EQ(sink.written[0].sender(), "pat@example.org");
  EXPECT_EQ(trimmed(in.R_NAME), "Home Mail");
  EXPECT_EQ(+in.TIME, timeFromHms(14, 5, 0));
  EXPECT_EQ(std::string(in.RECIPTYPE, 2), "TO");
  // The copied header block is dropped, leaving the body.
  EXPECT_EQ(sink.written[0].text, "Body\r\n");
  const NHR& out = sink.written[1].nhr;
  EXPECT_EQ(+out.MAILTYPE, 2u);
  EXPECT_EQ(trimmed(out.S_NAME), "Home Mail");
  // The receiver id of a sent mail gets the same dot-to-comma change.
  EXPECT_EQ(trimmed(out.R_CISADRESS), "76543,210");
  EXPECT_NE(+in.MSGNUMBER, +out.MSGNUMBER);
  EXPECT_EQ(sink.skipped, 1);  // the first missing record ends the table
}

// One forum message and one mail in a received-messages table, read as NavCIS 1.6x (format 10) and
// again as 1.7x (format 11).
TEST_F(TableReaderTest, NavCisForumMessagesAndMails) {
  std::vector<Row> rows = {
      {{"FORUM_NAME", "winforum"}, {"INTERNAL", "17"}, {"SEC_NUMBER", "3"},
       {"SEC_NAME", "Apps\r\n"}, {"SUBJECT", "Macros\r\n"}, {"SEND_ID", "[70000,1]"},
       {"SEND_NAME", "Bob"}, {"MSG_NUMBER", "4711"}, {"MSG_PARENT", "4700"},
       {"IS_DELETE", "T"}, {"MSG_DATE", "05-Dez-96 "},
       {"MSG_TEXT", std::string("\0line one\0line two", 18)}},
      {{"INTERNAL", "0"}, {"KEEP", "T"}, {"SUBJECT", "Mail"}, {"SEND_ID", "INTERNET:a@b.example"},
       {"MSG_TIME", "9:15:30"}, {"MSG_DATE", "01-Feb-97"}, {"MSG_TEXT", "\nfirst\nsecond"}}};
  writeTable(path("RECV.DBF"), kHre, rows);
  readFile(10, sink, path("RECV.DBF"));
  ASSERT_EQ(sink.written.size(), 2u);
  const NHR& f = sink.written[0].nhr;
  // The forum name is upper-cased to form the group.
  EXPECT_EQ(sink.written[0].group(), "WINFORUM");
  EXPECT_EQ(+f.MSGNUMBER, 4711u);
  EXPECT_EQ(+f.REFNUMBER, 4700u);
  // Trailing CR LF is cut from the section name and the subject.
  EXPECT_EQ(trimmed(f.SEC_DESCRIPTION), "Apps");
  EXPECT_EQ(sink.written[0].subject(), "Macros");
  // Brackets around the sender id are dropped.
  EXPECT_EQ(sink.written[0].sender(), "70000,1");
  // DUMMY is 2 for the forum message and 1 for the mail.
  EXPECT_EQ(+f.DUMMY, 2u);
  // "05-Dez-96 " reads as 5 December 1996, despite its trailing blank and the month abbreviation
  // Dez.
  EXPECT_EQ(+f.DATE, dateFromYmd(1996, 12, 5));
  EXPECT_EQ(sink.written[0].text, "line one\r\nline two");  // NUL separators of 1.6x
  const NHR& m = sink.written[1].nhr;
  EXPECT_EQ(sink.written[1].group(), "Home Mail");
  EXPECT_EQ(+m.DUMMY, 1u);
  EXPECT_EQ(+m.TIME, timeFromHms(9, 15, 30));
  EXPECT_EQ(sink.written[1].sender(), "a@b.example");
  EXPECT_EQ(sink.written[1].text, "first\nsecond");  // 1.6x: LF stays

  // NavCIS 1.7x mails get CR LF for LF when they have none.
  sink.written.clear();
  readFile(11, sink, path("RECV.DBF"));
  ASSERT_EQ(sink.written.size(), 2u);
  EXPECT_EQ(sink.written[1].text, "first\r\nsecond");
}

// A FoxPro table with a memo file. Numbers padded with blanks are read, and a forum name that
// already has a prefix is kept as written.
TEST_F(TableReaderTest, NavCisFoxProTableWithItsMemoFile) {
  testing::writeFoxTable(path("HRECV.DBF"), kHre,
                         {{{"FORUM_NAME", "CIS:MACFORUM"}, {"INTERNAL", "     3"},
                           {"MSG_NUMBER", "    9001"}, {"MSG_DATE", "14-Mar-97"},
                           {"MSG_TEXT", "Text in a FoxPro memo\r\nsecond line"}},
                          {{"FORUM_NAME", "MACFORUM"}, {"INTERNAL", "3"}, {"MSG_NUMBER", "9002"},
                           {"MSG_TEXT", "@block=99999"}}});
  readFile(11, sink, path("HRECV.DBF"));
  ASSERT_EQ(sink.written.size(), 2u);
  EXPECT_EQ(sink.written[0].group(), "CIS:MACFORUM");
  EXPECT_EQ(+sink.written[0].nhr.DATE, dateFromYmd(1997, 3, 14));
  EXPECT_EQ(sink.written[0].text, "Text in a FoxPro memo\r\nsecond line");
  // A memo pointer past the end of the memo file gives an empty text.
  EXPECT_EQ(+sink.written[1].nhr.MSGNUMBER, 9002u);
  EXPECT_EQ(sink.written[1].text, "");
}

// A zero-width and a 255-wide column precede the usual columns; reading the subject and number
// after them shows the field offsets account for both.
TEST_F(TableReaderTest, ColumnsOfWidthZeroAndTwoHundredFiftyFive) {
  std::vector<testing::Col> cols = {{"EMPTY", 'C', 0}, {"WIDE", 'C', 255}};
  cols.insert(cols.end(), kHre.begin(), kHre.end());
  testing::writeFoxTable(path("HRECV.DBF"), cols,
                         {{{"WIDE", std::string(255, 'w')}, {"FORUM_NAME", "F"}, {"INTERNAL", "1"},
                           {"MSG_NUMBER", "5"}, {"SUBJECT", "After the wide column"}}});
  readFile(11, sink, path("HRECV.DBF"));
  ASSERT_EQ(sink.written.size(), 1u);
  EXPECT_EQ(sink.written[0].subject(), "After the wide column");
  EXPECT_EQ(+sink.written[0].nhr.MSGNUMBER, 5u);
}

// Twelve records; the fourth writeTable argument lists the bad ones.
TEST_F(TableReaderTest, FifthBadRecordGivesTheTableUp) {
  std::vector<Row> rows;
  for (int i = 1; i <= 12; ++i)
    rows.push_back({{"FORUM_NAME", "F"}, {"INTERNAL", "1"}, {"MSG_NUMBER", std::to_string(i)}});
  writeTable(path("HRECV.DBF"), kHre, rows, {1, 3, 5, 7});
  readFile(11, sink, path("HRECV.DBF"));
  EXPECT_EQ(sink.written.size(), 8u);  // four bad records pass
  EXPECT_EQ(sink.skipped, 4);

  writeTable(path("HRECV.DBF"), kHre, rows, {1, 3, 5, 7, 9});
  sink.written.clear();
  // The sink is reused, so both its counts are reset before the second run.
  sink.skipped = 0;
  readFile(11, sink, path("HRECV.DBF"));
  EXPECT_EQ(sink.written.size(), 5u);  // records 1, 3, 5, 7 and 9 before the fifth bad one
  // Reading stops at the fifth bad record, so the records after it are neither written nor counted
  // as skipped.
  EXPECT_EQ(sink.skipped, 5);
}

// An article with LF line ends and a Newsgroups header, an HTML mail with CR LF line ends, and a
// record with no header.
TEST_F(TableReaderTest, OuiMailsAndArticles) {
  writeTable(path("MESSAGE.DBF"), kOui,
             {{{"MSG_EXTRA", "From: ann@example.org\nNewsgroups: comp.lang.c\nSubject: Q\n"
                             "Message-ID: <1@x>\n"},
               {"MSG_BODY", "Article body\r\n"}},
              {{"MSG_EXTRA", "From: pat@example.org\r\nTo: owner@home.example\r\nSubject: M\r\n"
                             "Content-Type: text/html\r\n"},
               {"MSG_BODY", "<p>Hello <b>there</b></p>"}},
              {{"MSG_BODY", "no header"}}});
  readFile(31, sink, path("MESSAGE.DBF"));
  ASSERT_EQ(sink.written.size(), 2u);
  // The article is filed under its newsgroup, the mail under the mail database.
  EXPECT_EQ(sink.written[0].group(), "comp.lang.c");
  EXPECT_EQ(sink.written[0].text, "Article body\r\n");
  EXPECT_EQ(sink.written[1].group(), "Home Mail");
  EXPECT_EQ(sink.written[1].subject(), "M");
  // The HTML mail's text keeps its words but no tag.
  EXPECT_EQ(sink.written[1].text.find('<'), std::string::npos);
  EXPECT_NE(sink.written[1].text.find("Hello"), std::string::npos);
  EXPECT_EQ(sink.skipped, 1);  // no header block

  // Without the newsgroup check box the article is skipped.
  sink.written.clear();
  sink.importSettings.news = false;
  readFile(31, sink, path("MESSAGE.DBF"));
  ASSERT_EQ(sink.written.size(), 1u);
  EXPECT_EQ(sink.written[0].group(), "Home Mail");
}

// An empty file, one long line of text, a short binary header followed by zeros, and an Internet
// mail. Each, read under every table format, must end without writing anything.
TEST_F(TableReaderTest, DamagedTablesAreSkippedWhole) {
  std::vector<std::string> files = {
      "", std::string(70000, 'a') + "\r\n",
      std::string("\x03\x61\x01\x01\x02\x00\x00\x00\xFF\x7F\x10\x00", 12) + std::string(20, '\0'),
      "From: x\r\n\r\nan Internet mail, another format\r\n"};
  for (const std::string& f : files) {
    // The formats used above: CISCOM 2, NavCIS 10 and 11, OUI 31.
    for (uint8_t format : {2, 10, 11, 31}) {
      FakeSink s;
      // A fresh sink per run, with the settings the fixture would set.
      s.importSettings.unattended = true;
      s.importSettings.forum = true;
      test::writeFile(path("BAD.DBF"), f);
      testing::ReadRun run = readFile(format, s, path("BAD.DBF"));
      EXPECT_TRUE(run.ended);
      EXPECT_TRUE(s.written.empty());
    }
  }
}

}  // namespace
}  // namespace qv
