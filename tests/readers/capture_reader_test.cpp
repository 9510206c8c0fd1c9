// The capture text readers: file kinds, cutting into messages, header lines, mails in and out.
#include "readers/capture/capture_reader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "readers/capture/golden_compass_reader.h"
#include "runtime/headless_runtime.h"
#include "storage/dates.h"
#include "storage/session.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace qv::capture {
namespace {

using namespace source_format;

// A run that records what the reader writes. Every database takes imports; the log of
// imported messages and the owner's addresses are set by the test.
class RecordingSink : public ReadSink {
 public:
  // One entry per writeMessage call: a copy of the header record and of the text, in the order the
  // reader wrote them.
  struct Written {
    NHR nhr;
    std::string text;
  };

  // The session lives in the sink's own temporary directory; dir_ and runtime_ are declared before
  // session_, so both exist by the time this initializer uses them.
  RecordingSink() : session_(dir_.path().string(), runtime_) {}

  Session& session() override { return session_; }
  const ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_; }
  // Records the database name the reader asked for and answers without creating anything: kind 2
  // lands in database 500 and every other kind in 700, which is why tests mark forum messages as
  // imported under 700.
  TargetResult lookupTarget(NHR& nhr, uint8_t kind) override {
    lookups.push_back(trimmed(nhr.FOR_DESCRIPTION));
    nhr.INTERNAL = kind == 2 ? 500 : 700;
    return {true, nhr.INTERNAL, true, kind};
  }
  // True only for a (database, number) pair the test put into imported.
  bool alreadyImported(uint32_t database, uint32_t number) override {
    return imported.count({database, number}) > 0;
  }
  bool writeMessage(const NHR& nhr, std::string_view text) override {
    written.push_back({nhr, std::string(text)});
    return true;
  }
  bool addReceiver(uint32_t, std::string_view, std::string_view, std::string_view) override {
    return true;
  }
  void countSkipped() override { ++skipped; }
  // How many messages the reader may handle per call: 50 unless a test lowers it, as the slicing
  // test does with 2.
  uint32_t sliceSize() const override { return slice; }
  // Only id 9 has a name, matching the forumDatabase of 9 that several tests set; id 0 or any
  // other id gives an empty name.
  std::string databaseName(uint32_t id) override { return id == 9 ? "Chosen Forum" : ""; }

  void addIdString(std::string_view, uint32_t) override {}
  bool knowsDatabase(std::string_view) override { return false; }
  uint8_t classifyMail(std::string& sender, std::string& receiver) override {
    if (ownerAddresses.count(lower(sender))) {
      sender = ownerAddress();
      return 2;
    }
    receiver = ownerAddress();
    return 1;
  }
  std::string ownerName() override { return "My Mail"; }
  std::string ownerAddress() override { return "owner@home.example"; }
  void splitCompuServeAddress(std::string_view, std::string&, std::string&) override {}

  // Each char goes through unsigned char before std::tolower, since passing a negative value other
  // than EOF is undefined and bytes above 127 are negative where char is signed.
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  ImportSettings settings_;
  // Number handed out to mails through runCounter; the OzCis mail test sees 1000 and 1001 used and
  // 1002 left.
  uint32_t counter_ = 1000;
  uint32_t slice = 50;
  std::vector<Written> written;
  std::vector<std::string> lookups;
  std::set<std::pair<uint32_t, uint32_t>> imported;
  // Kept in lower case because classifyMail lowers only the sender before looking it up.
  std::set<std::string> ownerAddresses = {"owner@home.example", "alt@work.example"};
  int skipped = 0;

 private:
  test::TempDir dir_;
  HeadlessRuntime runtime_;
  Session session_;
};

class CaptureReaderTest : public ::testing::Test {
 protected:
  // Reads `content` as a file of `format`; returns the reader's file kind.
  uint8_t read(uint8_t format, const std::string& content) {
    std::string path = dir_ / "capture.txt";
    test::writeFile(path, content);
    CaptureReader reader(sink_, format, path);
    uint8_t status = kReaderStart;
    double position = 0;
    if (reader.step(status, position) != 0) return 0;
    uint8_t kind = reader.fileKind();
    if (kind == 0) return 0;
    int calls = 0;
    while (reader.step(status, position) == 0 && ++calls < 1000) {
    }
    EXPECT_EQ(position, static_cast<double>(content.size()));
    return kind;
  }

  // at() throws std::out_of_range instead of reading past the end when fewer than i + 1 messages
  // were written.
  const NHR& nhr(size_t i) { return sink_.written.at(i).nhr; }

  test::TempDir dir_;
  RecordingSink sink_;
};

// Every line, the last one included, ends in CR LF.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// addSourceLine cuts a long line into entries of 400 characters and keeps at most three: 1000
// characters give 400 + 400 + 200, while 2000 give 400 + 400 + 400 and the last 800 are dropped.
// isSplit marks an entry that the next one continues, so the third is never marked.
TEST(CaptureLinesTest, LongLinesBecomeAtMostThreeEntriesAndDosCharactersAreConverted) {
  LineList lines;
  addSourceLine(lines, std::string(1000, 'a'));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.line(3).size(), 200u);
  EXPECT_TRUE(lines.isSplit(1) && lines.isSplit(2) && !lines.isSplit(3));
  lines.clear();
  addSourceLine(lines, std::string(2000, 'b'));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.line(3).size(), 400u);
  EXPECT_FALSE(lines.isSplit(3));

  // a-umlaut, a box-drawing bar, the double low line, e-acute, O-tilde (which 1252 has, unlike
  // the dotless i at 213), the multiplication sign, the florin, the non-breaking space.
  EXPECT_EQ(cp850To1252("M\x84rz \xB3 \xF2 caf\x82 \xE5\xD5 \x9E\x9F\xFF"),
            "M\xE4rz   = caf\xE9 \xD5  \xD7\x83 ");
}

// In these cases OzCis needs a From: line after its Date: line, OzWin1 an Sb: line rather than
// Fm:, and NavCIS Save gives 1 with a Forum: line, 2 with a Date: line and 0 without a To: line;
// for TAPCIS 6 the mailRun flag turns 1 into 2.
TEST_F(CaptureReaderTest, FileKinds) {
  struct Case {
    uint8_t format;
    bool mailRun;
    std::vector<std::string> lines;
    uint8_t kind;
  } cases[] = {
      {kOzCis, false, {"", "junk", "Date:  05-Jan-95 10:11", "From: Someone"}, 2},
      {kOzCis, false, {"Date:  05-Jan-95 10:11", "Subj: no sender line"}, 0},
      {kOzWin1, false, {"#: 123 S1/General", "Dt: 05-Jan-95", "Sb: Hello"}, 1},
      {kOzWin1, false, {"#: 123 S1/General", "Dt: 05-Jan-95", "Fm: Hello"}, 0},
      {kTapcis6, true, {"text", "#: 1"}, 2},
      {kTapcis6, false, {"text", "#: 1"}, 1},
      {kAutosig, false, {"no message here"}, 0},
      {kNavCisSave, false, {"Subject:  x", "   From:  a", "     To:  b", "  Forum:  F"}, 1},
      {kNavCisSave, false, {"Subject:  x", "   From:  a", "     To:  b", "   Date:  d"}, 2},
      {kNavCisSave, false, {"Subject:  x", "   From:  a", "   Date:  d"}, 0},
  };
  // All cases share kind.txt, each overwriting the one before; a failure shows the format number
  // and the first line.
  for (const Case& c : cases) {
    std::string path = dir_ / "kind.txt";
    test::writeFile(path, crlf(c.lines));
    EXPECT_EQ(captureFileKind(c.format, path, c.mailRun), c.kind)
        << int(c.format) << " " << c.lines.front();
  }
}

// With forum reading on and database 9 chosen, the text before the first "#:" line is ignored and
// the third message, numbered 9000000, is skipped and counted, leaving two written.
TEST_F(CaptureReaderTest, TapcisForumMessagesWithSectionsReferencesAndSenders) {
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 9;
  std::string file = crlf({
      "Captured on 5 Jan",  // before the first message: ignored
      "#: 12400 S3/Modem Talk",
      "    05-Jan-95  10:11:12",
      "Sb: #12345-Re: Baud rates",
      "Fm: John Smith 76543,210",
      "To: Mary Jones 71234,567 (X)",
      "",
      "",
      "First text line.",
      "Second text line.",
      "#: 50000 S12/Other",
      "    5-Feb-96",
      "Sb: #12345-Old reference",
      "Fm: Ann Lee 70000,1",
      "To: All",
      "",
      "Body.",
      "#: 9000000 S1/Big",
      "    05-Jan-95",
      "Sb: too large",
      "Fm: X 1,1",
      "To: Y 2,2",
      "",
      "skipped",
  });
  // The read returns the file kind, here 1 for a TAPCIS forum capture.
  ASSERT_EQ(read(kTapcis6, file), 1);
  ASSERT_EQ(sink_.written.size(), 2u);
  EXPECT_EQ(sink_.skipped, 1);
  // The file names no forum, so the reader asks for the chosen database by its name.
  EXPECT_EQ(sink_.lookups.front(), "Chosen Forum");

  // The "#12345" in the subject becomes the reference since it lies only 55 below message number
  // 12400; section number and name come from "S3/Modem Talk".
  EXPECT_EQ(+nhr(0).MSGNUMBER, 12400u);
  EXPECT_EQ(+nhr(0).REFNUMBER, 12345u);
  EXPECT_EQ(trimmed(nhr(0).HEADING), "Re: Baud rates");
  EXPECT_EQ(+nhr(0).SECTIONNUMBER, 3u);
  EXPECT_EQ(trimmed(nhr(0).SEC_DESCRIPTION), "Modem Talk");
  EXPECT_EQ(+nhr(0).DATE, dateFromYmd(1995, 1, 5));
  // The time on the date line is not kept for this forum message, unlike the TAPCIS 6 mail time
  // checked in the mail tests.
  EXPECT_EQ(+nhr(0).TIME, 0);
  EXPECT_EQ(trimmed(nhr(0).S_NAME), "John Smith");
  EXPECT_EQ(trimmed(nhr(0).S_CISADRESS), "76543,210");
  EXPECT_EQ(trimmed(nhr(0).R_NAME), "Mary Jones");
  // The two empty lines after the header are not part of the text, and each kept line ends in CR
  // LF.
  EXPECT_EQ(sink_.written[0].text, "First text line.\r\nSecond text line.\r\n");

  // More than 30000 below the message number: no reference, and the subject loses its "#".
  EXPECT_EQ(+nhr(1).REFNUMBER, 0u);
  // 50000 minus 12345 is 37655, beyond the 30000 limit.
  EXPECT_EQ(trimmed(nhr(1).HEADING), "12345-Old reference");
  EXPECT_EQ(+nhr(1).SECTIONNUMBER, 12u);
  EXPECT_EQ(+nhr(1).DATE, dateFromYmd(1996, 2, 5));
}

// Four runs over the same two messages: one already imported under database 700, then with
// reimport, then with forum reading off, then with no forum database.
TEST_F(CaptureReaderTest, ForumMessagesAreSkippedWhenAlreadyImportedOrNotWanted) {
  std::string file =
      crlf({"#: 100 S1/A", "    05-Jan-95", "Sb: One", "Fm: A 1,1", "To: B 2,2", "", "text",
            "#: 101 S1/A", "    05-Jan-95", "Sb: Two", "Fm: A 1,1", "To: B 2,2", "", "text"});
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 9;
  // Forum messages go to database 700 in lookupTarget, so this marks message 100 as imported.
  sink_.imported.insert({700, 100});
  read(kTapcis6, file);
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).MSGNUMBER, 101u);

  sink_.written.clear();
  sink_.settings_.reimport = true;
  // With reimport on, the imported mark no longer holds message 100 back.
  read(kTapcis6, file);
  EXPECT_EQ(sink_.written.size(), 2u);

  sink_.written.clear();
  sink_.skipped = 0;
  sink_.settings_.forum = false;
  // Forum reading off: both messages are counted as skipped and none is written.
  read(kTapcis6, file);
  EXPECT_EQ(sink_.written.size(), 0u);
  EXPECT_EQ(sink_.skipped, 2);

  // No forum database chosen and none named in the file: no database without a name is made.
  sink_.skipped = 0;
  sink_.lookups.clear();
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 0;
  read(kTapcis6, file);
  EXPECT_EQ(sink_.written.size(), 0u);
  EXPECT_EQ(sink_.skipped, 2);
  EXPECT_TRUE(sink_.lookups.empty());
}

// OzWin1 takes the forum from the parenthesis after the section, without its "CIS:" prefix; a
// message without one falls back to the chosen database. OzWin2 takes the reference from its
// "Par:" line and keeps the subject's "#399" as text.
TEST_F(CaptureReaderTest, OzWinNamesItsForumAndOzWinTwoItsParent) {
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 9;
  read(kOzWin1, crlf({"#: 321 S7/Printers (CIS:PRINTFORUM)", "Dt:  5-Mar-97", "Sb: Toner",
                      "Fm: A 1,1", "To: B 2,2", "", "text", "#: 322 S7/Printers", "Dt: 05-Mar-97",
                      "Sb: No forum named", "Fm: A 1,1", "To: B 2,2", "", "text"}));
  ASSERT_EQ(sink_.written.size(), 2u);
  EXPECT_EQ(trimmed(nhr(0).FOR_DESCRIPTION), "PRINTFORUM");
  EXPECT_EQ(trimmed(nhr(0).SEC_DESCRIPTION), "Printers");
  // The date follows "Dt:" after two blanks and has a one-digit day.
  EXPECT_EQ(+nhr(0).DATE, dateFromYmd(1997, 3, 5));
  EXPECT_EQ(trimmed(nhr(1).FOR_DESCRIPTION), "Chosen Forum");

  sink_.written.clear();
  read(kOzWin2,
       crlf({"#: 400 S1/A (Forum X)", "Dt: 05-Mar-97", "Sb: #399 Subject kept", "Fm: A 1,1",
             "To: B 2,2", "Par: 388", "text", "#: 401 S1/A (Forum X)", "Dt: 05-Mar-97", "Sb: Next",
             "Fm: A 1,1", "To: B 2,2", "Par:399 Chd:402", "text"}));
  ASSERT_EQ(sink_.written.size(), 2u);
  EXPECT_EQ(+nhr(0).REFNUMBER, 388u);
  EXPECT_EQ(trimmed(nhr(0).HEADING), "#399 Subject kept");
  EXPECT_EQ(+nhr(1).REFNUMBER, 399u);  // the number ends where the next field starts
}

// The "(R)" between number and section is dropped, and the text gets the DOS-character mapping
// seen in CaptureLinesTest: \xB3 to a blank and \xF2 to "=", with \x81 becoming \xFC.
TEST_F(CaptureReaderTest, OzCisForumDropsTheMarkerAfterTheNumberAndReadsDosCharacters) {
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 9;
  read(kOzCis, crlf({"#: 5120 (R) S4/Utilities", "Dt: 12-M\x84r-96", "Sb: Tools", "Fm: A 1,1",
                     "To: B 2,2", "", "Men\x81 \xB3 10 \xF2 ten"}));
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).SECTIONNUMBER, 4u);
  EXPECT_EQ(trimmed(nhr(0).SEC_DESCRIPTION), "Utilities");
  EXPECT_EQ(trimmed(nhr(0).FOR_DESCRIPTION), "Chosen Forum");
  EXPECT_EQ(+nhr(0).DATE, dateFromYmd(1996, 3, 12));  // the German month name, once converted
  EXPECT_EQ(sink_.written[0].text, "Men\xFC   10 = ten\r\n");
}

// The first mail, from Ann Lee, is from no owner address, so it is received and addressed to the
// owner, taking 1000 as number and reference; the second has a MgTo: line instead of From: and is
// stored as sent from the owner's mail folder.
TEST_F(CaptureReaderTest, OzCisMailsInAndOut) {
  sink_.settings_.mail = true;
  read(kOzCis, crlf({"Date:  05-Jan-95 14:07", "From:  Ann Lee 70000,1", "Subj:  Lunch", "",
                     "See you.", "Date:  6-Jan-95 09:30", "MgTo:  Bob >INTERNET:bob@x.example",
                     "Subj:  Re: Lunch", "", "Fine."}));
  ASSERT_EQ(sink_.written.size(), 2u);
  EXPECT_EQ(+nhr(0).MAILTYPE, 1);
  EXPECT_EQ(trimmed(nhr(0).S_NAME), "Ann Lee");
  EXPECT_EQ(trimmed(nhr(0).R_CISADRESS), "owner@home.example");
  EXPECT_EQ(+nhr(0).TIME, timeFromHms(14, 7, 0));
  EXPECT_EQ(+nhr(0).MSGNUMBER, 1000u);
  EXPECT_EQ(+nhr(0).REFNUMBER, 1000u);
  EXPECT_EQ(trimmed(nhr(0).RECIPTYPE), "TO");
  EXPECT_EQ(trimmed(nhr(0).FOR_DESCRIPTION), "My Mail");
  EXPECT_EQ(sink_.written[0].text, "See you.\r\n");

  EXPECT_EQ(+nhr(1).MAILTYPE, 2);
  EXPECT_EQ(trimmed(nhr(1).S_NAME), "My Mail");
  // The ">INTERNET:" prefix is dropped from the address.
  EXPECT_EQ(trimmed(nhr(1).R_CISADRESS), "bob@x.example");
  EXPECT_EQ(+nhr(1).DATE, dateFromYmd(1995, 1, 6));
  EXPECT_EQ(+nhr(1).MSGNUMBER, 1001u);
  EXPECT_EQ(sink_.counter_, 1002u);
}

TEST_F(CaptureReaderTest, TapcisMails) {
  sink_.settings_.mail = true;
  // TAPCIS 6.x: sent from an alternative owner address, so an outbox mail with the default one.
  read(kTapcis6, crlf({"#: 1", "    05-Jan-95  12:34:56", "Sb: Report",
                       "Fm: Me >INTERNET:ALT@work.example", "To: Boss >INTERNET:boss@x.example", "",
                       "Received: from somewhere", "From: me", "", "The report."}));
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).MAILTYPE, 2);
  EXPECT_EQ(trimmed(nhr(0).S_CISADRESS), "owner@home.example");
  EXPECT_EQ(trimmed(nhr(0).S_NAME), "My Mail");
  EXPECT_EQ(trimmed(nhr(0).R_CISADRESS), "boss@x.example");
  EXPECT_EQ(+nhr(0).TIME, timeFromHms(12, 34, 56));
  // The Internet header block at the start of the text is dropped.
  EXPECT_EQ(sink_.written[0].text, "The report.\r\n");

  // TAPCIS 5.x: "/Outbox" on the first line, the time after the date, "@b" marks dropped.
  sink_.written.clear();
  // No Fm: line, and the To: line comes after an empty line yet is still read as a header line.
  read(kTapcis5, crlf({"#: 2 /Outbox@b", "    07-Feb-95  9:05", "Sb: Note@b", "", "To: Carl 7,7@b",
                       "", "Text"}));
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).MAILTYPE, 2);
  EXPECT_EQ(trimmed(nhr(0).HEADING), "Note");
  EXPECT_EQ(trimmed(nhr(0).R_NAME), "Carl");
  EXPECT_EQ(+nhr(0).TIME, timeFromHms(9, 5, 0));
  EXPECT_EQ(+nhr(0).DATE, dateFromYmd(1995, 2, 7));
}

TEST_F(CaptureReaderTest, MailTimesFollowTheDateWhereverItEnds) {
  sink_.settings_.mail = true;
  struct Case {
    uint8_t format;
    std::vector<std::string> header;
    int32_t date, time;
  } cases[] = {
      {kOzCis,
       {"Date:  06-Jan-95 14:30", "From:  A 1,1", "Subj:  s"},
       dateFromYmd(1995, 1, 6),
       timeFromHms(14, 30, 0)},
      // A one-digit day, with and without a blank before it.
      {kOzCis,
       {"Date:  6-Jan-95 14:30", "From:  A 1,1", "Subj:  s"},
       dateFromYmd(1995, 1, 6),
       timeFromHms(14, 30, 0)},
      {kOzWin1,
       {"Date:   6-Jan-95 14:30:20", "MgTo:  A 1,1", "Subj:  s"},
       dateFromYmd(1995, 1, 6),
       timeFromHms(14, 30, 0)},
      {kTapcis6,
       {"#: 1", "    5-Jan-95  12:34:56", "Sb: s", "Fm: A 1,1", "To: B 2,2"},
       dateFromYmd(1995, 1, 5),
       timeFromHms(12, 34, 56)},
      {kAutosig,
       {"#: 1", "    05-Jan-95  12:34", "Sb: s", "Fm: A 1,1", "To: B 2,2"},
       dateFromYmd(1995, 1, 5),
       timeFromHms(12, 34, 0)},
      {kTapcis5,
       {"#: 1", "    07-Feb-95     9:05", "Sb: s", "Fm: A 1,1"},
       dateFromYmd(1995, 2, 7),
       timeFromHms(9, 5, 0)},
      {kTapcis5, {"#: 1", "    07-Feb-95", "Sb: s", "Fm: A 1,1"}, dateFromYmd(1995, 2, 7), 0},
  };
  // Each header gets two empty lines and one text line. OzWin1 drops the seconds of 14:30:20,
  // TAPCIS 6 keeps 12:34:56, and TAPCIS 5 without a time gives 0; a failure shows the second
  // header line.
  for (const Case& c : cases) {
    sink_.written.clear();
    std::vector<std::string> lines = c.header;
    lines.insert(lines.end(), {"", "", "text"});
    read(c.format, crlf(lines));
    ASSERT_EQ(sink_.written.size(), 1u) << c.header[1];
    EXPECT_EQ(+nhr(0).DATE, c.date) << c.header[1];
    EXPECT_EQ(+nhr(0).TIME, c.time) << c.header[1];
  }
}

// Forum first: the subject line carries the reference 98765, the subject and the message number
// 98770; the Forum: line gives WINFORUM without "CIS:" and section 4, "Drivers". The second
// message lacks "Msg Number:" and is skipped and counted.
TEST_F(CaptureReaderTest, NavCisSaveForumAndMail) {
  sink_.settings_.forum = true;
  read(kNavCisSave,
       crlf({"Subject:  #98765 Re: Drivers  Msg Number: 98770", "   From:  John Smith 76543,210",
             "     To:  All", "  Forum:  CIS:WINFORUM Sec: 4-Drivers", "   Date:  03-Apr-98 10:00",
             "", "Text here.", "Subject:  Second", "   From:  A 1,1", "     To:  B 2,2",
             "  Forum:  WINFORUM Sec: 4-Drivers", "   Date:  03-Apr-98", "",
             "No message number: skipped."}));
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(sink_.skipped, 1);
  EXPECT_EQ(+nhr(0).MSGNUMBER, 98770u);
  EXPECT_EQ(+nhr(0).REFNUMBER, 98765u);
  EXPECT_EQ(trimmed(nhr(0).HEADING), "Re: Drivers");
  EXPECT_EQ(trimmed(nhr(0).FOR_DESCRIPTION), "WINFORUM");
  EXPECT_EQ(+nhr(0).SECTIONNUMBER, 4u);
  EXPECT_EQ(trimmed(nhr(0).SEC_DESCRIPTION), "Drivers");
  EXPECT_EQ(+nhr(0).DATE, dateFromYmd(1998, 4, 3));
  EXPECT_EQ(sink_.written[0].text, "Text here.\r\n");

  sink_.written.clear();
  sink_.settings_.mail = true;
  read(kNavCisSave,
       crlf({"Subject:  Hello", "   From:  Owner >INTERNET:OWNER@home.example",
             "     To:  Pat >INTERNET:pat@x.example", "   Date:  03-Apr-98 16:45", "", "Hi Pat."}));
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).MAILTYPE, 2);
  EXPECT_EQ(trimmed(nhr(0).R_CISADRESS), "pat@x.example");
  EXPECT_EQ(+nhr(0).TIME, timeFromHms(16, 45, 0));

  // Sent from an alternative owner address; then a mail received from Pat.
  sink_.written.clear();
  read(kNavCisSave,
       crlf({"Subject:  Again", "   From:  Me >INTERNET:Alt@Work.example",
             "     To:  Pat >INTERNET:pat@x.example", "   Date:  04-Apr-98", "", "Hi.",
             "Subject:  Re: Again", "   From:  Pat >INTERNET:pat@x.example",
             "     To:  Me >INTERNET:alt@work.example", "   Date:  05-Apr-98", "", "Hello."}));
  ASSERT_EQ(sink_.written.size(), 2u);
  EXPECT_EQ(+nhr(0).MAILTYPE, 2);
  EXPECT_EQ(trimmed(nhr(0).S_CISADRESS), "owner@home.example");
  EXPECT_EQ(trimmed(nhr(0).S_NAME), "My Mail");
  EXPECT_EQ(trimmed(nhr(0).R_CISADRESS), "pat@x.example");
  EXPECT_EQ(+nhr(1).MAILTYPE, 1);
  EXPECT_EQ(trimmed(nhr(1).S_NAME), "Pat");
  EXPECT_EQ(trimmed(nhr(1).R_CISADRESS), "owner@home.example");
}

// Damaged input: each file holds one good message (number 77) besides the damage; what is not a
// message is skipped (and counted when it started like one), and nothing else is lost.
TEST_F(CaptureReaderTest, DamagedFilesKeepTheirGoodMessages) {
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 9;
  // The one message every case must still yield whole.
  const std::vector<std::string> good = {
      "#: 77 S1/A", "    05-Jan-95", "Sb: Good", "Fm: A 1,1", "To: B 2,2", "", "good text"};
  // Builds a file of the given lines, then the good message, then the trailing lines.
  auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
    before.insert(before.end(), good.begin(), good.end());
    before.insert(before.end(), after.begin(), after.end());
    return crlf(before);
  };
  const std::vector<std::string> header = {"    05-Jan-95", "Sb: s", "Fm: A 1,1",
                                           "To: B 2,2",     "",      "t"};
  // A message whose first line is given and whose remaining header and text line are valid, so
  // only the "#:" line varies.
  auto numbered = [&](const std::string& first) {
    std::vector<std::string> m = {first};
    m.insert(m.end(), header.begin(), header.end());
    return m;
  };
  struct Case {
    const char* what;
    std::string file;
    int skipped;
  } cases[] = {
      {"garbage before the first message",
       with({"\x01\x02 binary", "Sb: not a header", std::string(5000, 'g'), "#:"}, {}), 1},
      {"message number 0", with(numbered("#: 0 S1/A"), {}), 1},
      {"message number 9000000", with(numbered("#: 9000000 S1/A"), {}), 1},
      {"message number not numeric", with(numbered("#: 12a4 S1/A"), {}), 1},
      {"header cut off by the end of the file", with({}, {"#: 78 S1/A", "    05-Jan-95", "Sb: x"}),
       1},
      {"no line end at the end of the file", with({}, {}).substr(0, with({}, {}).size() - 2), 0},
      {"a DOS end-of-file mark", with({}, {}) + "\x1A", 0},
  };
  // Per case: the bare "#:" after the garbage, the numbers 0, 9000000 and "12a4", and the cut
  // header each add one skip; a missing final CR LF (the last two bytes removed) and a trailing
  // \x1A add none.
  for (const Case& c : cases) {
    sink_.written.clear();
    sink_.skipped = 0;
    read(kTapcis6, c.file);
    ASSERT_EQ(sink_.written.size(), 1u) << c.what;
    EXPECT_EQ(+nhr(0).MSGNUMBER, 77u) << c.what;
    EXPECT_EQ(sink_.written[0].text, "good text\r\n") << c.what;
    EXPECT_EQ(sink_.skipped, c.skipped) << c.what;
  }
  // 8999999 is the largest number taken.
  sink_.written.clear();
  // Together with the 9000000 case, this puts the limit between 8999999 and 9000000; 0 is refused
  // as well.
  read(kTapcis6, crlf(numbered("#: 8999999 S1/A")));
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).MSGNUMBER, 8999999u);
}

TEST_F(CaptureReaderTest, LongLinesAndLongMessages) {
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 9;
  // A line of 100,000 characters keeps its first 1200; the rest, though it looks like the start
  // of a message after 64000 characters, is no line of its own.
  std::string longLine = std::string(64000, 'x') + "#: 99 S1/A" + std::string(35990, 'y');
  // longLine is 64000 + 10 + 35990 = 100000 characters.
  read(kTapcis6, crlf({"#: 1 S1/A", "    05-Jan-95", "Sb: s", "Fm: A 1,1", "To: B 2,2", "",
                       longLine, "after"}));
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(sink_.skipped, 0);
  // The three 400-character entries come back as one line of 1200.
  EXPECT_EQ(sink_.written[0].text, std::string(1200, 'x') + "\r\nafter\r\n");

  // A message of more lines than the window keeps them all.
  sink_.written.clear();
  std::vector<std::string> lines = {"#: 2 S1/A", "    05-Jan-95", "Sb: s",
                                    "Fm: A 1,1", "To: B 2,2",     ""};
  // 3000 text lines; checking the first and last shows neither end is lost.
  for (int i = 1; i <= 3000; ++i) lines.push_back("line " + std::to_string(i));
  read(kTapcis6, crlf(lines));
  ASSERT_EQ(sink_.written.size(), 1u);
  const std::string& text = sink_.written[0].text;
  EXPECT_EQ(text.substr(text.size() - 11), "line 3000\r\n");
  EXPECT_EQ(text.substr(0, 8), "line 1\r\n");
}

TEST_F(CaptureReaderTest, ACallWorksThroughOneWindowOfLines) {
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 9;
  // 3000 lines before the first message, then 800 messages of 5 lines.
  std::vector<std::string> lines(3000, "noise");
  // Each message is only its 5 header lines, with no empty line or text after them.
  for (int i = 1; i <= 800; ++i)
    lines.insert(lines.end(), {"#: " + std::to_string(i) + " S1/A", "    05-Jan-95", "Sb: s",
                               "Fm: A 1,1", "To: B 2,2"});
  std::string path = dir_ / "window.txt";
  test::writeFile(path, crlf(lines));
  CaptureReader reader(sink_, kTapcis6, path);
  uint8_t status = kReaderStart;
  double position = 0;
  // The start call only settles the file kind and writes nothing.
  ASSERT_EQ(reader.step(status, position), 0);
  std::vector<size_t> perCall;
  while (reader.step(status, position) == 0) perCall.push_back(sink_.written.size());
  perCall.push_back(sink_.written.size());
  // A window of noise; then the rest of the noise and 400 messages of 5 entries; then the rest.
  EXPECT_EQ(perCall, (std::vector<size_t>{0, 400, 800}));
}

// NavCIS Save files are read a number of messages to a call; the "Subject:" line that ends a
// call must start the next call's message, and one inside a text (no "From:" after it) stays text.
TEST_F(CaptureReaderTest, SlicesGiveTheSameMessagesAsOneCall) {
  sink_.settings_.forum = true;
  std::vector<std::string> lines;
  // Each message ends with a "Subject:" line that no "From:" follows, which must stay in that
  // message's text.
  for (int i = 1; i <= 7; ++i) {
    lines.insert(lines.end(),
                 {"Subject:  Message " + std::to_string(i) + "  Msg Number: " + std::to_string(i),
                  "   From:  A 1,1", "     To:  B 2,2", "  Forum:  WINFORUM Sec: 4-Drivers",
                  "   Date:  03-Apr-98", "", "Body " + std::to_string(i), "Subject:  in the text"});
  }
  read(kNavCisSave, crlf(lines));
  std::vector<std::string> once;
  for (const auto& w : sink_.written) once.push_back(trimmed(w.nhr.HEADING) + w.text);
  sink_.written.clear();
  // Two messages per call, so many calls end at a "Subject:" line; the messages must match those
  // of the 50-per-call run.
  sink_.slice = 2;
  read(kNavCisSave, crlf(lines));
  std::vector<std::string> sliced;
  for (const auto& w : sink_.written) sliced.push_back(trimmed(w.nhr.HEADING) + w.text);
  ASSERT_EQ(once.size(), 7u);
  EXPECT_EQ(once[6], "Message 7Body 7\r\nSubject:  in the text\r\n");
  EXPECT_EQ(sliced, once);
}

}  // namespace
}  // namespace qv::capture

namespace qv::capture {
namespace {

using namespace source_format;

// The cases show "\n" splitting lines, "@l" at a line's start and "@b" at its end dropped, and
// empty input still giving one empty line; "@b\n@lafter" gives two empty lines before "after".
TEST(GoldenCompassTextTest, MarkersBecomeLineBreaks) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"", {""}},
      {"plain text", {"plain text"}},
      {"@lindented", {"indented"}},
      {"ends here@b", {"ends here"}},
      {"ends here@b\n", {"ends here"}},
      {"one\ntwo", {"one", "two"}},
      {"one@b\ntwo\n@lthree", {"one", "two", "three"}},
      {"one@b\n@ltwo", {"one", "two"}},
      {"@b\n@lafter", {"", "", "after"}},
      {"\nstart", {"", "start"}},
  };
  for (const Case& c : cases) EXPECT_EQ(goldenTextLines(c.in), c.out) << c.in;
}

TEST_F(CaptureReaderTest, GoldenCompassForumAndMailFiles) {
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 9;
  std::string path = dir_ / "golden.msg";
  // Each run uses a fresh reader on path: a start call that must return 0, then at most 1000 calls
  // until step returns nonzero.
  auto run = [&](const std::string& content) {
    test::writeFile(path, content);
    GoldenCompassReader reader(sink_, path);
    uint8_t status = kReaderStart;
    double position = 0;
    ASSERT_EQ(reader.step(status, position), 0);
    int calls = 0;
    while (reader.step(status, position) == 0 && ++calls < 1000) {
    }
  };
  // Forum file: "junk before" is ignored and the date line is all blanks; "@b" ends and "@l"
  // starts are stripped from header and text lines, and "#1999-" becomes the reference.
  run("junk before\r\n#: 2001 S1/General@b\r\n      \r\nSb: #1999-Welcome@b\r\n"
      "Fm: Sysop 70000,100@b\r\nTo: All@b\r\n\r\n@lFirst line@b\nsecond line\r\n"
      "#: 2002 S1/General\r\n    5-Jan-95\r\nSb: Next\r\nFm: A 1,1\r\nTo: B 2,2\r\n\r\nBody\r\n");
  ASSERT_EQ(sink_.written.size(), 2u);
  EXPECT_EQ(+nhr(0).MSGNUMBER, 2001u);
  EXPECT_EQ(+nhr(0).REFNUMBER, 1999u);
  EXPECT_EQ(trimmed(nhr(0).HEADING), "Welcome");
  EXPECT_EQ(trimmed(nhr(0).FOR_DESCRIPTION), "Chosen Forum");
  EXPECT_EQ(trimmed(nhr(0).S_NAME), "Sysop");
  EXPECT_EQ(+nhr(0).DATE, 0);  // positions 5 and 6 of the date line are blank
  EXPECT_EQ(sink_.written[0].text, "First line\r\nsecond line\r\n");
  EXPECT_EQ(+nhr(1).DATE, dateFromYmd(1995, 1, 5));

  sink_.written.clear();
  sink_.settings_.forum = false;
  sink_.settings_.mail = true;
  // "/Outbox" makes the first mail sent and "/Inbox" the second received; the second's text starts
  // with an Internet header block that is dropped.
  run("#: 5 /Outbox\r\n    07-Feb-95 17:30\r\nSb: Note\r\n\r\nTo: Carl >INTERNET:carl@x.example\r\n"
      "\r\nText\r\n"
      "#: 6 /Inbox\r\n     08-Feb-95 08:05\r\nSb: Re: Note\r\nFm: Carl >INTERNET:carl@x.example\r\n"
      "\r\nFrom: carl@x.example\r\nSubject: Re: Note\r\n\r\n@lThanks@b\nCarl\r\n");
  ASSERT_EQ(sink_.written.size(), 2u);
  EXPECT_EQ(+nhr(0).MAILTYPE, 2);
  EXPECT_EQ(trimmed(nhr(0).R_CISADRESS), "carl@x.example");
  EXPECT_EQ(+nhr(0).TIME, timeFromHms(17, 30, 0));
  // A blank before a two-digit day: the time still follows the date. The Internet header block
  // at the start of the text goes.
  EXPECT_EQ(+nhr(1).MAILTYPE, 1);
  EXPECT_EQ(+nhr(1).DATE, dateFromYmd(1995, 2, 8));
  EXPECT_EQ(+nhr(1).TIME, timeFromHms(8, 5, 0));
  EXPECT_EQ(sink_.written[1].text, "Thanks\r\nCarl\r\n");

  // Mails are handled three to a call.
  sink_.written.clear();
  // Five mails of six lines each, none with a To: line.
  std::string five;
  for (int i = 1; i <= 5; ++i)
    five += "#: " + std::to_string(i) + "\r\n    07-Feb-95\r\nSb: s\r\nFm: A 1,1\r\n\r\nt\r\n";
  test::writeFile(path, five);
  GoldenCompassReader reader(sink_, path);
  uint8_t status = kReaderStart;
  double position = 0;
  ASSERT_EQ(reader.step(status, position), 0);
  // After the start call, one call handles mails 1 to 3 and returns 0, and the next handles mails
  // 4 and 5 and returns nonzero.
  EXPECT_EQ(reader.step(status, position), 0);
  EXPECT_EQ(sink_.written.size(), 3u);
  EXPECT_NE(reader.step(status, position), 0);
  EXPECT_EQ(sink_.written.size(), 5u);
}

}  // namespace
}  // namespace qv::capture
