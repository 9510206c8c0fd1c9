// The reader of the WinCIM, DOSCIM and CSNav files: mails with their receivers, forum message
// and thread files, the line-break markers of their texts, and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/fake_sink.h"
#include "readers/forum/forum_text.h"
#include "readers/forum_fixtures.h"
#include "storage/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::CimMail;
using testing::CimMessage;
using testing::FakeSink;
using testing::readFile;

// Format number that read() and the mail tests use unless a test passes another; the forum message
// file test passes 5 and 4 instead.
constexpr uint8_t kWinCim = 17;

// Each test gets a fresh directory and sink, but read() always rewrites the same FILE.THD and
// feeds the same sink, so written, skipped and lookups add up across reads within one test; that
// is why some tests clear written between reads.
class CimReaderTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  FakeSink sink;

  // FakeSink's constructor turns on only mail and news, so without this, thread and forum message
  // files would give no messages, as ForumMessageFile shows by switching it off.
  void SetUp() override { sink.importSettings.forum = true; }

  // The ReadRun that readFile returns is dropped, so tests that use this helper judge a read only
  // by what the sink recorded.
  void read(const std::string& bytes, uint8_t format = kWinCim) {
    std::string path = dir / "FILE.THD";
    test::writeFile(path, bytes);
    readFile(format, sink, path);
  }
};

// From the cases with 1 as the first argument: "@b" before an LF becomes CR LF. A leading "@l"
// turns every LF into CR LF. When "@b" markers occur, a bare LF stays as it is. With no marker at
// all, each LF becomes CR LF. Line ends, markers and spaces at the start and end are stripped.
TEST(CimText, LineBreakMarkers) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"one@b\ntwo@b\n\nthree", "one\r\ntwo\r\n\r\nthree"},
      {"@lone\ntwo\n\nthree\n", "one\r\ntwo\r\n\r\nthree"},
      {"@lone@b two", "one@b two"},  // "@l" text without LF: a lone "@b" stays
      {"one@b\ntwo\nthree", "one\r\ntwo\nthree"},  // markers found: bare LF stays
      {"one\ntwo", "one\r\ntwo"},                  // no markers: LF becomes CR LF
      {"x@by\n@b\n\r\n@l   ", "x@by"},  // "@b" within a word stays; the end is stripped
      {"\r\n@b@ltext@b\r\n", "text"},
  };
  // The input is streamed with a failed expectation so that the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(forum::ConvertCimText(1, c.in), c.out) << c.in;
  // A mail that starts with an Internet header block keeps only its body.
  EXPECT_EQ(forum::ConvertCimText(2, "From: a@b.example\nSubject: s\n\nBody\n"), "Body\r\n");
  // With 1 the same header block is kept and only its line ends change; the trailing LF is
  // stripped here, while with 2 it stays as CR LF.
  EXPECT_EQ(forum::ConvertCimText(1, "From: a@b.example\nSubject: s\n\nBody\n"),
            "From: a@b.example\r\nSubject: s\r\n\r\nBody");
  // Worked length: 70000 bytes in, 63998 out, the same cap that a 65000-byte thread message meets
  // below.
  EXPECT_EQ(forum::ConvertCimText(1, std::string(70000, 'a')).size(), 63998u);
}

// Both messages come from one thread file, so its forum name, section and subject apply to each.
// The forum is looked up by its name without the "cis:" prefix, with kind 1. FakeSink fills
// SECTIONNUMBER and SEC_DESCRIPTION only for kind 3, so section 4 and "Printers" must come from
// the file itself.
TEST_F(CimReaderTest, ThreadFileMessagesShareForumSectionAndSubject) {
  std::vector<CimMessage> msgs(2);
  msgs[0].number = 1000;
  msgs[0].text = "First@b\nline";
  msgs[1].number = 1001;
  msgs[1].replyTo = 1000;
  msgs[1].sender = {"Bob Jones", "70000,1"};
  msgs[1].receiver = {"Ann Smith", "76543,210"};
  msgs[1].year = 1997;
  msgs[1].text = "@lreply\nhere\n";
  read(testing::cimThread("cis:WINFORUM", 4, "Printers", "Laser jams", msgs));
  ASSERT_EQ(sink.written.size(), 2u);
  EXPECT_EQ(sink.lookups[0], (std::pair<std::string, uint8_t>("WINFORUM", 1)));
  for (const auto& w : sink.written) {
    EXPECT_EQ(w.group(), "WINFORUM");
    EXPECT_EQ(w.subject(), "Laser jams");
    EXPECT_EQ(+w.nhr.SECTIONNUMBER, 4u);
    EXPECT_EQ(trimmed(w.nhr.SEC_DESCRIPTION), "Printers");
  }
  EXPECT_EQ(+sink.written[0].nhr.MSGNUMBER, 1000u);
  EXPECT_EQ(sink.written[0].text, "First\r\nline");
  // msgs[1] sets only a year, and its date differs from this one only in that year.
  EXPECT_EQ(+sink.written[0].nhr.DATE, dateFromYmd(1996, 11, 2));
  EXPECT_EQ(+sink.written[1].nhr.REFNUMBER, 1000u);
  // The sender field holds the CompuServe number, not the name "Bob Jones".
  EXPECT_EQ(sink.written[1].sender(), "70000,1");
  EXPECT_EQ(trimmed(sink.written[1].nhr.R_NAME), "Ann Smith");
  EXPECT_EQ(+sink.written[1].nhr.DATE, dateFromYmd(1997, 11, 2));
  // The leading "@l" is dropped, the LF becomes CR LF and the trailing LF is stripped, as in
  // ConvertCimText's cases.
  EXPECT_EQ(sink.written[1].text, "reply\r\nhere");
}

// A 65000-byte text is cut to 63998 bytes, and the message stored behind it is still found and
// written whole.
TEST_F(CimReaderTest, LongTextIsCutAndTheNextMessageStillRead) {
  std::vector<CimMessage> msgs(2);
  msgs[0].number = 5;
  msgs[0].text = std::string(65000, 'x');
  msgs[1].number = 6;
  msgs[1].text = "short";
  read(testing::cimThread("FORUM", 1, "General", "Long", msgs));
  ASSERT_EQ(sink.written.size(), 2u);
  EXPECT_EQ(sink.written[0].text.size(), 63998u);
  EXPECT_EQ(sink.written[1].text, "short");
}

// The last message declares a text longer than what is left of the file. It is counted once as
// skipped, and the message before it is still written.
TEST_F(CimReaderTest, ThreadCutShortKeepsTheMessagesBefore) {
  std::vector<CimMessage> msgs(2);
  msgs[0].number = 5;
  msgs[0].text = "whole";
  msgs[1].number = 6;
  msgs[1].text = "cut";
  msgs[1].textLength = 500;  // runs past the end of the file
  read(testing::cimThread("FORUM", 1, "General", "Cut", msgs));
  ASSERT_EQ(sink.written.size(), 1u);
  EXPECT_EQ(sink.written[0].text, "whole");
  EXPECT_EQ(sink.skipped, 1);
}

TEST_F(CimReaderTest, ForumMessageFile) {
  CimMessage m;
  m.number = 424242;
  m.replyTo = 424000;
  m.receiver = {"Bob Jones", "70000,1"};
  m.text = "Body@b\n";
  // This file is read with format 5, not the thread format, and the "CIS:" prefix is dropped from
  // the forum name although it is in upper case here.
  read(testing::cimForumMessage("CIS:MACFORUM", 9, "Apps", "Re: apps", m), 5);
  ASSERT_EQ(sink.written.size(), 1u);
  const auto& w = sink.written[0];
  EXPECT_EQ(w.group(), "MACFORUM");
  EXPECT_EQ(w.subject(), "Re: apps");
  EXPECT_EQ(+w.nhr.MSGNUMBER, 424242u);
  EXPECT_EQ(+w.nhr.REFNUMBER, 424000u);
  EXPECT_EQ(+w.nhr.SECTIONNUMBER, 9u);
  // m sets no sender, so this address is what cimForumMessage writes when none is given.
  EXPECT_EQ(w.sender(), "76543,210");
  EXPECT_EQ(trimmed(w.nhr.R_CISADRESS), "70000,1");
  EXPECT_EQ(w.text, "Body");

  // Without the forum check box nothing is read or counted; a message number of 0 is skipped.
  sink.written.clear();
  // The skipped count of 1 checked at the end shows that this read counted nothing; only the
  // message numbered 0 is counted.
  sink.importSettings.forum = false;
  read(testing::cimForumMessage("MACFORUM", 9, "Apps", "x", m), 4);
  EXPECT_TRUE(sink.written.empty());
  sink.importSettings.forum = true;
  m.number = 0;
  read(testing::cimForumMessage("MACFORUM", 9, "Apps", "x", m), 4);
  EXPECT_TRUE(sink.written.empty());
  EXPECT_EQ(sink.skipped, 1);
}

// Recorder overrides addReceiver to flatten each call into id|name|address|kind, so the order and
// kinds of the receivers can be compared as strings.
TEST_F(CimReaderTest, ReceivedMailWithThreeReceiversBecomesCarbonCopies) {
  struct Recorder : FakeSink {
    std::vector<std::string> receivers;
    bool addReceiver(uint32_t id, std::string_view name, std::string_view address,
                     std::string_view kind) override {
      receivers.push_back(std::to_string(id) + "|" + std::string(name) + "|" +
                          std::string(address) + "|" + std::string(kind));
      return true;
    }
  } rec;
  CimMail m;
  m.subject = "Copy of: Quarterly figures";
  m.sender = {"\"Pat Doe\"", "INTERNET:pat@example.org"};
  m.to = {{"Owner", "owner@home.example"}, {"Kim", "kim@example.org"}};
  m.cc = {{"Lee", "76543,210"}};
  std::string path = dir / "MAIL.MSG";
  test::writeFile(path, testing::cimMail(m));
  readFile(kWinCim, rec, path);
  ASSERT_EQ(rec.written.size(), 1u);
  const auto& w = rec.written[0];
  // The "Copy of: " prefix is removed from the subject.
  EXPECT_EQ(w.subject(), "Quarterly figures");
  // The quotes around the sender's name are stripped.
  EXPECT_EQ(trimmed(w.nhr.S_NAME), "Pat Doe");
  // The "INTERNET:" prefix is removed from the address.
  EXPECT_EQ(w.sender(), "pat@example.org");
  // The sender is not the owner, so FakeSink::classifyMail returns 1 and replaces the receiver
  // with the owner's address; the receiver name is the sink's databaseName.
  EXPECT_EQ(+w.nhr.MAILTYPE, 1u);
  EXPECT_EQ(trimmed(w.nhr.R_CISADRESS), "owner@home.example");
  EXPECT_EQ(trimmed(w.nhr.R_NAME), "Home Mail");
  EXPECT_EQ(std::string(w.nhr.RECIPTYPE, 2), "TO");
  EXPECT_EQ(+w.nhr.DATE, dateFromYmd(1997, 3, 14));
  EXPECT_EQ(+w.nhr.TIME, timeFromHms(9, 30, 12));
  EXPECT_EQ(w.text, "Hello\r\nsecond line");
  // The received mail is written once. All three receivers, the cc one included, are added in file
  // order under the number 250000, which is the sink's starting run counter.
  EXPECT_EQ(rec.receivers,
            (std::vector<std::string>{"250000|Owner|owner@home.example|TO",
                                      "250000|Kim|kim@example.org|TO", "250000|Lee|76543,210|CC"}));
}

// The sender is the owner, so classifyMail returns 2 and the mail counts as sent. It is written
// once per receiver, and each copy takes the next run counter value: 250000, 250001, 250002.
TEST_F(CimReaderTest, SentMailIsPostedOncePerReceiver) {
  CimMail m;
  m.sender = {"Me", "owner@home.example"};
  m.to = {{"Kim", "kim@example.org"}, {"kim2@example.org", "kim2@example.org"}};
  m.bc = {{"Lee", "76543.210"}};
  read(testing::cimMail(m));
  ASSERT_EQ(sink.written.size(), 3u);
  std::vector<std::string> got;
  for (const auto& w : sink.written) {
    EXPECT_EQ(+w.nhr.MAILTYPE, 2u);
    EXPECT_EQ(trimmed(w.nhr.S_NAME), "Home Mail");
    // Each copy refers to its own number.
    EXPECT_EQ(+w.nhr.MSGNUMBER, +w.nhr.REFNUMBER);
    got.push_back(std::to_string(w.nhr.MSGNUMBER) + "|" + trimmed(w.nhr.R_NAME) + "|" +
                  trimmed(w.nhr.R_CISADRESS) + "|" + std::string(w.nhr.RECIPTYPE, 2));
  }
  // A receiver whose name equals its address gets an empty name, the bc receiver gets kind BC, and
  // "76543.210" comes back with a comma.
  EXPECT_EQ(got, (std::vector<std::string>{"250000|Kim|kim@example.org|TO",
                                           "250001||kim2@example.org|TO",
                                           "250002|Lee|76543,210|BC"}));
}

// The sink is shared by every read below, so skipped reaches 3 only through the three failed
// mails.
TEST_F(CimReaderTest, MailsWithoutReceiversOrCutShort) {
  CimMail m;
  read(testing::cimMail(m));  // received, no receiver: to the owner, kind "NN"
  ASSERT_EQ(sink.written.size(), 1u);
  EXPECT_EQ(std::string(sink.written[0].nhr.RECIPTYPE, 2), "NN");
  EXPECT_EQ(trimmed(sink.written[0].nhr.R_CISADRESS), "owner@home.example");

  sink.written.clear();
  m.sender = {"Me", "owner@home.example"};
  read(testing::cimMail(m));  // sent to nobody
  m.sender = {"Pat", "pat@example.org"};
  // With endMark set, this received mail is also written nowhere and is counted as skipped.
  m.endMark = true;
  read(testing::cimMail(m));
  std::string whole = testing::cimMail(CimMail{});
  read(whole.substr(0, 60));  // ends inside the items
  EXPECT_TRUE(sink.written.empty());
  EXPECT_EQ(sink.skipped, 3);

  // A wrong signature or an unknown type is passed over without a count.
  read("VIS001\x1A" + whole.substr(7));
  // Only the byte at index 9 changes. The skipped count staying at 3 shows that neither this file
  // nor the one above it is counted.
  read(whole.substr(0, 9) + "\x07" + whole.substr(10));
  EXPECT_EQ(sink.skipped, 3);
  EXPECT_TRUE(sink.written.empty());
}

// Every file must make the reader report its end within readToEnd's call limit and give no
// message: empty, one 70000-byte line, an Internet mail, a ten-byte header, a thread missing its
// last three bytes, and noise.
TEST_F(CimReaderTest, ConformanceOfHostileFiles) {
  std::string thread = testing::cimThread("F", 1, "S", "T", {CimMessage{7, 0}});
  std::vector<std::string> files = {
      "", std::string(70000, 'a') + "\r\n", "From: x\r\n\r\nan Internet mail, another format\r\n",
      std::string("VIS000\x1A\xFF\xFF\x03", 10), thread.substr(0, thread.size() - 3), ""};
  // The noise is fixed: each byte is the top byte of the index times a constant, so a failure
  // repeats on every run.
  for (size_t i = 0; i < 4096; ++i) files.back() += static_cast<char>(i * 2654435761u >> 24);
  for (const std::string& f : files) {
    // A fresh sink per file keeps one file's output from counting against another.
    FakeSink s;
    s.importSettings.forum = true;
    std::string path = dir / "X.THD";
    test::writeFile(path, f);
    testing::ReadRun run = readFile(kWinCim, s, path);
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(s.written.empty());
  }
}

}  // namespace
}  // namespace qv
