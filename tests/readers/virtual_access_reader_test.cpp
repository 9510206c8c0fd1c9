// The reader of separator-cut files: VirtualAccess message files (forum messages under title
// lines, mail and articles side by side) and Agent News and Unix News article files.
#include "readers/internet/virtual_access_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/fake_sink.h"
#include "storage/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readFile;
using testing::testData;

// The ID string recorded for a temporary number.
std::string idOf(const FakeSink& sink, uint32_t number) {
  // Runs the separator-cut reader over a shared VirtualAccess sample and small generated files,
  // checking which messages reach a FakeSink, the nhr fields they carry and the database lookups
  // made. The sink's import settings choose which of forum messages, mail and articles are taken;
  // whatever is not taken is counted as skipped. Agent News and Unix News files go through the
  // same reader under other format values. The last test calls step directly to see how many
  // messages each call posts under a slice limit. idOf scans sink.ids and returns the first ID
  // recorded for a number, or an empty string when none is.
  for (const auto& [id, n] : sink.ids)
    if (n == number) return id;
  return "";
}

FakeSink virtualAccessRun() {
  FakeSink sink;
  sink.importSettings.forum = true;
  return sink;
}

TEST(VirtualAccessReader, ForumMessagesMailAndArticlesOfOneFile) {
  FakeSink sink = virtualAccessRun();
  readFile(source_format::kVirtualAccess, sink, testData("virtual_access.txt"));
  ASSERT_EQ(sink.subjects(),
            (std::vector<std::string>{"Forum topic", "Second topic", "A mail", "An article"}));
  // No dash line under the comment line; a number with a letter in it.
  EXPECT_EQ(sink.skipped, 2);

  // Two separator lines above it, a comment line, section "s12_General".
  const auto& forum = sink.written[0];
  EXPECT_EQ(forum.group(), "CISFORUM");
  // Section "s12_General" splits at "_" into the number 12 and the description "General".
  EXPECT_EQ(forum.nhr.SECTIONNUMBER, 12u);
  EXPECT_EQ(trimmed(forum.nhr.SEC_DESCRIPTION), "General");
  EXPECT_EQ(forum.nhr.MSGNUMBER, 123456u);
  // 123400 lies within 30000 below 123456, so the reference is kept.
  EXPECT_EQ(forum.nhr.REFNUMBER, 123400u);
  // Unary plus turns the field into a plain arithmetic value for EXPECT_EQ.
  EXPECT_EQ(+forum.nhr.DATE, dateFromYmd(1998, 1, 5));
  EXPECT_EQ(forum.text, "Forum body with a soft break and an encoded blank\r\nend.\r\n");

  // A section without "_" is all description; a reference more than 30000 below is dropped.
  const auto& second = sink.written[1];
  EXPECT_EQ(second.nhr.SECTIONNUMBER, 0u);
  EXPECT_EQ(trimmed(second.nhr.SEC_DESCRIPTION), "Chat");
  EXPECT_EQ(second.nhr.MSGNUMBER, 130000u);
  // 130000 minus the referenced number is more than 30000, so the reference becomes 0.
  EXPECT_EQ(second.nhr.REFNUMBER, 0u);
  EXPECT_EQ(+second.nhr.DATE, dateFromYmd(1998, 2, 6));

  const auto& mail = sink.written[2];
  EXPECT_EQ(mail.group(), "Home Mail");
  EXPECT_EQ(trimmed(mail.nhr.RECIPTYPE), "TO");
  // A mail refers to its own number.
  EXPECT_EQ(mail.nhr.MSGNUMBER, mail.nhr.REFNUMBER);
  EXPECT_EQ(mail.text, "Mail body.\r\n");

  const auto& article = sink.written[3];
  EXPECT_EQ(article.group(), "alt.test");
  // Articles get a temporary number that sink.ids maps back to the Message-ID.
  EXPECT_EQ(idOf(sink, article.nhr.MSGNUMBER), "<a1@example.org>");
  EXPECT_EQ(article.text, "Article body.\r\n");

  // One lookup for each written message, in order, with CISFORUM repeated for its two messages.
  EXPECT_EQ(sink.lookups,
            (std::vector<std::pair<std::string, uint8_t>>{
                {"CISFORUM", 1}, {"CISFORUM", 1}, {"Home Mail", 2}, {"alt.test", 3}}));
}

TEST(VirtualAccessReader, MessageKindBoxesAndRefusedDatabasesSkip) {
  struct Case {
    bool mail, forum, news;
    std::vector<std::string> subjects;
  } cases[] = {
      {false, true, false, {"Forum topic", "Second topic"}},
      {true, false, false, {"A mail"}},
      {false, false, true, {"An article"}},
  };
  for (const Case& c : cases) {
    FakeSink sink;
    sink.importSettings.mail = c.mail;
    sink.importSettings.forum = c.forum;
    sink.importSettings.news = c.news;
    readFile(source_format::kVirtualAccess, sink, testData("virtual_access.txt"));
    EXPECT_EQ(sink.subjects(), c.subjects);
    // All six messages are accounted for in every case: whatever is not written must be counted as
    // skipped.
    EXPECT_EQ(sink.written.size() + sink.skipped, 6u);
  }
  FakeSink refused = virtualAccessRun();
  refused.refused.insert("CISFORUM");
  readFile(source_format::kVirtualAccess, refused, testData("virtual_access.txt"));
  EXPECT_EQ(refused.subjects(), (std::vector<std::string>{"A mail", "An article"}));
}

TEST(VirtualAccessReader, AlreadyImportedForumMessagesNeedReimport) {
  struct LoggedSink : FakeSink {
    // Only message 123456 reports as already imported.
    bool alreadyImported(uint32_t, uint32_t number) override { return number == 123456; }
  };
  LoggedSink sink;
  sink.importSettings.forum = true;
  readFile(source_format::kVirtualAccess, sink, testData("virtual_access.txt"));
  EXPECT_EQ(sink.subjects(), (std::vector<std::string>{"Second topic", "A mail", "An article"}));
  LoggedSink again;
  again.importSettings.forum = true;
  again.importSettings.reimport = true;
  readFile(source_format::kVirtualAccess, again, testData("virtual_access.txt"));
  // With reimport set, the message reported as imported is written again, giving all four.
  EXPECT_EQ(again.written.size(), 4u);
}

TEST(VirtualAccessReader, ReplyReferenceWindow) {
  // The reference stands only from 30000 below the message's own number up to that number.
  struct Case {
    std::string comment;
    uint32_t ref;
  } cases[] = {
      {"Comment to 70000", 70000},       {"Comment to 69999", 0}, {"Comment to 100001", 0},
      {"Comment to 100000", 100000},     {"Comment to ", 0},      {"Not a comment 99000", 0},
      {"Comment to 99990 (Ann)", 99990},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    // Ten "=" separate the message; the title line carries section "s1_A", number 100000 and the
    // date "01 Jan 99".
    test::writeFile(dir / "va", "==========\nF/s1_A #100000, from X, 5 chars, 01 Jan 99\n" +
                                    c.comment +
                                    "\n----------\nSubject: S\nFm: X\nTo: All\n\nBody\n");
    FakeSink sink = virtualAccessRun();
    readFile(source_format::kVirtualAccess, sink, dir / "va");
    ASSERT_EQ(sink.written.size(), 1u) << c.comment;
    EXPECT_EQ(sink.written[0].nhr.REFNUMBER, c.ref) << c.comment;
    // The two-digit year 99 is read as 1999.
    EXPECT_EQ(+sink.written[0].nhr.DATE, dateFromYmd(1999, 1, 1));
  }
}

TEST(AgentNewsReader, FromSeparatedArticles) {
  FakeSink sink;
  readFile(source_format::kAgentNews, sink, testData("agent_news.txt"));
  EXPECT_EQ(sink.skipped, 0);
  ASSERT_EQ(sink.subjects(), (std::vector<std::string>{"First", "First"}));
  EXPECT_EQ(sink.written[0].group(), "alt.agent");
  // A body line starting with "From " but carrying no address is kept as text, not taken as a
  // separator.
  EXPECT_EQ(sink.written[0].text,
            "From the desk of Dan: no address on this line, so it stays.\r\n"
            "Encoded blank at the end\r\n"
            "next line.\r\n");
  const auto& answer = sink.written[1];
  EXPECT_EQ(idOf(sink, answer.nhr.MSGNUMBER), "<n2@example.org>");
  // The answer's reference maps back to the first article's Message-ID.
  EXPECT_EQ(idOf(sink, answer.nhr.REFNUMBER), "<n1@example.org>");
  EXPECT_EQ(+answer.nhr.DATE, dateFromYmd(1998, 1, 7));
}

// eol sets the line end of every line, so the same article can be built with LF or CR LF.
std::string article(int i, const char* eol) {
  std::string n = std::to_string(i);
  return std::string("Newsgroups: alt.unix") + eol + "Subject: Article " + n + eol +
         "From: u@example.org" + eol + "Message-ID: <" + n + "@example.org>" + eol + eol + "Body " +
         n + eol;
}

TEST(UnixNewsReader, SeparatorStylesAndLineEnds) {
  struct Case {
    const char* name;
    std::string file;
    size_t articles;
  } cases[] = {
      {"eight = LF", "========\n" + article(1, "\n") + "========\n" + article(2, "\n"), 2},
      {"eight = CR LF", "========\r\n" + article(1, "\r\n") + "========\r\n" + article(2, "\r\n"),
       2},
      // Ten "=" are no eight-"=" separator line; the file has no other separator.
      {"ten =", "==========\n" + article(1, "\n"), 0},
      {"From LF", "From a@b x\n" + article(1, "\n") + "From a@b y\n" + article(2, "\n"), 2},
      // Neither separator among the first 300 characters: nothing is read.
      {"late separator", std::string(300, 'x') + "\n========\n" + article(1, "\n"), 0},
      {"From without @", "From nobody\n" + article(1, "\n"), 0},
      {"trailing separator", "========\n" + article(1, "\n") + "========\n", 1},
  };
  // Each case must end the run; a file without a recognised separator yields no articles rather
  // than one large one.
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeFile(dir / "news", c.file);
    FakeSink sink;
    testing::ReadRun run = readFile(source_format::kUnixNews, sink, dir / "news");
    EXPECT_TRUE(run.ended) << c.name;
    EXPECT_EQ(sink.written.size(), c.articles) << c.name;
    EXPECT_EQ(sink.skipped, 0) << c.name;
    if (!sink.written.empty()) {
      // The first written message must be article 1, so nothing before the first separator is
      // posted as a message.
      EXPECT_EQ(sink.written[0].text.substr(0, 6), "Body 1") << c.name;
    }
  }
}

TEST(UnixNewsReader, EachCallOfAFilePostsOneMoreMessageUpToTheSlice) {
  std::string file;
  // Eight articles, each under an eight-"=" separator line.
  for (int i = 1; i <= 8; ++i) file += "========\n" + article(i, "\n");
  test::TempDir dir;
  test::writeFile(dir / "news", file);
  FakeSink sink;
  sink.slice = 3;
  // The format value 28 is passed as given; the reader is driven by hand rather than through
  // readFile.
  std::unique_ptr<ReaderFrame> reader = makeVirtualAccessReader(sink, dir / "news", 28);
  uint8_t status = kReaderStart;
  double position = 0;
  // The first step from kReaderStart must not end the run and posts nothing that is counted below.
  ASSERT_EQ(reader->step(status, position), 0);
  std::vector<size_t> perCall;
  // Ten calls at most, so a reader that never ends still stops the test.
  for (int calls = 0; calls < 10; ++calls) {
    size_t before = sink.written.size();
    uint8_t ended = reader->step(status, position);
    perCall.push_back(sink.written.size() - before);
    if (ended) break;
  }
  // Each call posts one message more than the call before until it reaches the slice of 3; the
  // last call takes the remaining 2 of the 8 and ends.
  EXPECT_EQ(perCall, (std::vector<size_t>{1, 2, 3, 2}));
}

}  // namespace
}  // namespace qv
