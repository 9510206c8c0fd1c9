// The capture text readers: file kinds, cutting into messages, header lines, mails in and out.
#include "readers/capture/capture_reader.h"
#include "readers/capture/golden_compass_reader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/headless_runtime.h"
#include "storage/dates.h"
#include "storage/session.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace qv::capture {
namespace {

// A run that records what the reader writes. Every database takes imports; the log of
// imported messages and the owner's addresses are set by the test.
class RecordingSink : public ReadSink {
 public:
  struct Written {
    NHR nhr;
    std::string text;
  };

  RecordingSink() : session_(dir_.path().string(), runtime_) {}

  Session& session() override { return session_; }
  const ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_; }
  TargetResult lookupTarget(NHR& nhr, uint8_t kind) override {
    lookups.push_back(trimmed(nhr.FOR_DESCRIPTION));
    nhr.INTERNAL = kind == 2 ? 500 : 700;
    return {true, nhr.INTERNAL, true, kind};
  }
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
  uint32_t sliceSize() const override { return slice; }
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

  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  ImportSettings settings_;
  uint32_t counter_ = 1000;
  uint32_t slice = 50;
  std::vector<Written> written;
  std::vector<std::string> lookups;
  std::set<std::pair<uint32_t, uint32_t>> imported;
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

  const NHR& nhr(size_t i) { return sink_.written.at(i).nhr; }

  test::TempDir dir_;
  RecordingSink sink_;
};

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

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

  // a-umlaut, a box-drawing bar, the double low line, e-acute.
  EXPECT_EQ(cp850To1252("M\x84rz \xB3 \xF2 caf\x82"), "M\xE4rz   = caf\xE9");
}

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
  for (const Case& c : cases) {
    std::string path = dir_ / "kind.txt";
    test::writeFile(path, crlf(c.lines));
    EXPECT_EQ(captureFileKind(c.format, path, c.mailRun), c.kind)
        << int(c.format) << " " << c.lines.front();
  }
}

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
  ASSERT_EQ(read(kTapcis6, file), 1);
  ASSERT_EQ(sink_.written.size(), 2u);
  EXPECT_EQ(sink_.skipped, 1);
  EXPECT_EQ(sink_.lookups.front(), "Chosen Forum");

  EXPECT_EQ(+nhr(0).MSGNUMBER, 12400u);
  EXPECT_EQ(+nhr(0).REFNUMBER, 12345u);
  EXPECT_EQ(trimmed(nhr(0).HEADING), "Re: Baud rates");
  EXPECT_EQ(+nhr(0).SECTIONNUMBER, 3u);
  EXPECT_EQ(trimmed(nhr(0).SEC_DESCRIPTION), "Modem Talk");
  EXPECT_EQ(+nhr(0).DATE, dateFromYmd(1995, 1, 5));
  EXPECT_EQ(+nhr(0).TIME, 0);
  EXPECT_EQ(trimmed(nhr(0).S_NAME), "John Smith");
  EXPECT_EQ(trimmed(nhr(0).S_CISADRESS), "76543,210");
  EXPECT_EQ(trimmed(nhr(0).R_NAME), "Mary Jones");
  EXPECT_EQ(sink_.written[0].text, "First text line.\r\nSecond text line.\r\n");

  // More than 30000 below the message number: no reference, and the subject loses its "#".
  EXPECT_EQ(+nhr(1).REFNUMBER, 0u);
  EXPECT_EQ(trimmed(nhr(1).HEADING), "12345-Old reference");
  EXPECT_EQ(+nhr(1).SECTIONNUMBER, 12u);
  EXPECT_EQ(+nhr(1).DATE, dateFromYmd(1996, 2, 5));
}

TEST_F(CaptureReaderTest, ForumMessagesAreSkippedWhenAlreadyImportedOrNotWanted) {
  std::string file =
      crlf({"#: 100 S1/A", "    05-Jan-95", "Sb: One", "Fm: A 1,1", "To: B 2,2", "", "text",
            "#: 101 S1/A", "    05-Jan-95", "Sb: Two", "Fm: A 1,1", "To: B 2,2", "", "text"});
  sink_.settings_.forum = true;
  sink_.imported.insert({700, 100});
  read(kTapcis6, file);
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).MSGNUMBER, 101u);

  sink_.written.clear();
  sink_.settings_.reimport = true;
  read(kTapcis6, file);
  EXPECT_EQ(sink_.written.size(), 2u);

  sink_.written.clear();
  sink_.skipped = 0;
  sink_.settings_.forum = false;
  read(kTapcis6, file);
  EXPECT_EQ(sink_.written.size(), 0u);
  EXPECT_EQ(sink_.skipped, 2);
}

TEST_F(CaptureReaderTest, OzWinNamesItsForumAndOzWinTwoItsParent) {
  sink_.settings_.forum = true;
  sink_.settings_.forumDatabase = 9;
  read(kOzWin1, crlf({"#: 321 S7/Printers (CIS:PRINTFORUM)", "Dt:  5-Mar-97", "Sb: Toner",
                      "Fm: A 1,1", "To: B 2,2", "", "text", "#: 322 S7/Printers", "Dt: 05-Mar-97",
                      "Sb: No forum named", "Fm: A 1,1", "To: B 2,2", "", "text"}));
  ASSERT_EQ(sink_.written.size(), 2u);
  EXPECT_EQ(trimmed(nhr(0).FOR_DESCRIPTION), "PRINTFORUM");
  EXPECT_EQ(trimmed(nhr(0).SEC_DESCRIPTION), "Printers");
  EXPECT_EQ(+nhr(0).DATE, dateFromYmd(1997, 3, 5));
  EXPECT_EQ(trimmed(nhr(1).FOR_DESCRIPTION), "Chosen Forum");

  sink_.written.clear();
  read(kOzWin2, crlf({"#: 400 S1/A (Forum X)", "Dt: 05-Mar-97", "Sb: #399 Subject kept",
                      "Fm: A 1,1", "To: B 2,2", "Par: 388", "text"}));
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).REFNUMBER, 388u);
  EXPECT_EQ(trimmed(nhr(0).HEADING), "#399 Subject kept");
}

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
  read(kTapcis5, crlf({"#: 2 /Outbox@b", "    07-Feb-95  9:05", "Sb: Note@b", "", "To: Carl 7,7@b",
                       "", "Text"}));
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).MAILTYPE, 2);
  EXPECT_EQ(trimmed(nhr(0).HEADING), "Note");
  EXPECT_EQ(trimmed(nhr(0).R_NAME), "Carl");
  EXPECT_EQ(+nhr(0).TIME, timeFromHms(9, 5, 0));
  EXPECT_EQ(+nhr(0).DATE, dateFromYmd(1995, 2, 7));
}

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
}

TEST_F(CaptureReaderTest, SlicesGiveTheSameMessagesAsOneCall) {
  sink_.settings_.forum = true;
  std::vector<std::string> lines;
  for (int i = 1; i <= 7; ++i) {
    lines.push_back("#: " + std::to_string(i) + " S1/A");
    lines.push_back("    05-Jan-95");
    lines.push_back("Sb: Message " + std::to_string(i));
    lines.push_back("Fm: A 1,1");
    lines.push_back("To: B 2,2");
    lines.push_back("");
    lines.push_back("Body " + std::to_string(i));
  }
  read(kAutosig, crlf(lines));
  std::vector<std::string> once;
  for (const auto& w : sink_.written) once.push_back(trimmed(w.nhr.HEADING) + w.text);
  sink_.written.clear();
  sink_.slice = 2;
  read(kAutosig, crlf(lines));
  std::vector<std::string> sliced;
  for (const auto& w : sink_.written) sliced.push_back(trimmed(w.nhr.HEADING) + w.text);
  EXPECT_EQ(once.size(), 7u);
  EXPECT_EQ(sliced, once);
}

}  // namespace
}  // namespace qv::capture

namespace qv::capture {
namespace {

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
  run("#: 5 /Outbox\r\n    07-Feb-95 17:30\r\nSb: Note\r\n\r\nTo: Carl >INTERNET:carl@x.example\r\n"
      "\r\nText\r\n");
  ASSERT_EQ(sink_.written.size(), 1u);
  EXPECT_EQ(+nhr(0).MAILTYPE, 2);
  EXPECT_EQ(trimmed(nhr(0).R_CISADRESS), "carl@x.example");
  EXPECT_EQ(+nhr(0).TIME, timeFromHms(17, 30, 0));
}

}  // namespace
}  // namespace qv::capture
