// The "From " separated reader: Winvn news spools, Generic Mail Type 2 and Poco Mail.
#include "readers/internet/winvn_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "readers/fake_sink.h"
#include "storage/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readFile;
using testing::testData;

// Checks the reader that cuts files at "From " separator lines, under three format values. In the
// Winvn news spool a block counts as an article only with a Newsgroups line; Generic Mail Type 2
// and Poco Mail parse every block as mail. Tests use a shared sample spool, files built here and a
// BlockSource whose reads fail part-way. They inspect the FakeSink's written messages, skipped
// count, recorded IDs, number counter and lookups, and show that line ends and slicing into calls
// leave the messages unchanged.
constexpr uint8_t kGenericMail2 = 35;
constexpr uint8_t kWinvn = 37;
constexpr uint8_t kPoco = 39;

TEST(WinvnReader, CutsTheSpoolAtSeparatorsWithAnArticleHeader) {
  FakeSink sink;
  readFile(kWinvn, sink, testData("winvn_spool.txt"));
  ASSERT_EQ(sink.written.size(), 2u);
  EXPECT_EQ(sink.skipped, 0);

  const auto& first = sink.written[0];
  EXPECT_EQ(first.subject(), "First article");
  EXPECT_EQ(first.group(), "comp.test");
  EXPECT_EQ(first.sender(), "alice@example.org");
  EXPECT_EQ(trimmed(first.nhr.R_NAME), "All");
  // Articles get "All" as recipient name.
  EXPECT_EQ(+first.nhr.DATE, dateFromYmd(1998, 1, 5));
  // "From " at the start of a body line and in its middle, each followed by ordinary text,
  // leave the body as it was.
  EXPECT_EQ(first.text,
            "Body of the first article.\r\n"
            "A mid-line From the desk stays where it was.\r\n"
            "Plain text line.\r\n"
            "From here on the body goes on, this line starts with From.\r\n"
            "Last line of the first article.\r\n"
            "\r\n");

  // A block without a Newsgroups line stays in the article, separator line included.
  const auto& second = sink.written[1];
  EXPECT_EQ(second.subject(), "First article");
  // The recipient name falls back to "Unknown".
  EXPECT_EQ(trimmed(second.nhr.R_NAME), "Unknown");
  EXPECT_EQ(second.text,
            "Second body.\r\n"
            "From someone@host.example Tue Jan  6 12:00:00 1998\r\n"
            "From: Carol <carol@example.org>\r\n"
            "Subject: A mail without a group\r\n"
            "Date: Tue, 6 Jan 1998 12:00:00 GMT\r\n"
            "To: dave@example.org\r\n"
            "\r\n"
            "Carol's text.\r\n");

  // Temporary numbers come from the run counter; the reply refers to the first article's ID.
  ASSERT_EQ(sink.ids.size(), 3u);
  EXPECT_EQ(sink.ids[0], std::make_pair(std::string("<a1@example.org>"), first.nhr.MSGNUMBER));
  EXPECT_EQ(sink.ids[2].first, "<a1@example.org>");
  EXPECT_EQ(sink.ids[2].second, second.nhr.REFNUMBER);
  // The counter starts at 250000, as the mail test below shows, and rises by one for each of the
  // three IDs recorded.
  EXPECT_EQ(sink.counter, 250003u);
}

TEST(WinvnReader, MailboxFormatsNeedNoNewsgroupLine) {
  for (uint8_t format : {kGenericMail2, kPoco}) {
    FakeSink sink;
    readFile(format, sink, testData("winvn_spool.txt"));
    // The two articles carry Newsgroups lines: the mail header parse refuses them.
    EXPECT_EQ(sink.skipped, 2);
    ASSERT_EQ(sink.written.size(), 1u);
    const auto& mail = sink.written[0];
    EXPECT_EQ(mail.subject(), "A mail without a group");
    EXPECT_EQ(mail.group(), "Home Mail");
    EXPECT_EQ(trimmed(mail.nhr.RECIPTYPE), "TO");
    // The mail's number is taken from the run counter, and it refers to itself.
    EXPECT_EQ(+mail.nhr.MSGNUMBER, 250000);
    EXPECT_EQ(+mail.nhr.REFNUMBER, 250000);
    EXPECT_EQ(mail.text, "Carol's text.\r\n");
    EXPECT_EQ(sink.counter, 250001u);
  }
}

TEST(WinvnReader, NewsOnlyWhenTheImportTakesNewsAndTheGroupTakesImports) {
  FakeSink noNews;
  noNews.importSettings.news = false;
  readFile(kWinvn, noNews, testData("winvn_spool.txt"));
  EXPECT_TRUE(noNews.written.empty());
  // With news import off, both articles are skipped.
  EXPECT_EQ(noNews.skipped, 2);

  FakeSink refused;
  // The refusal is given in upper case, yet it still matches the group "comp.test".
  refused.refused = {"COMP.TEST"};
  readFile(kWinvn, refused, testData("winvn_spool.txt"));
  EXPECT_TRUE(refused.written.empty());
  EXPECT_EQ(refused.skipped, 2);

  FakeSink createOnly;
  // With this filter value nothing is written, but the databases are still looked up.
  createOnly.importSettings.msgFilter = 2;
  readFile(kWinvn, createOnly, testData("winvn_spool.txt"));
  EXPECT_TRUE(createOnly.written.empty());
  EXPECT_EQ(createOnly.lookups.size(), 2u);  // the databases are still looked up (and made)
}

TEST(WinvnReader, LfFilesGiveTheSameMessages) {
  std::string crlf = test::readFile(testData("winvn_spool.txt"));
  test::TempDir dir;
  // Every CR LF becomes a bare LF; the reader must still give each text with CR LF line ends.
  test::writeFile(dir / "lf.txt", std::regex_replace(crlf, std::regex("\r\n"), "\n"));
  FakeSink a, b;
  readFile(kWinvn, a, testData("winvn_spool.txt"));
  readFile(kWinvn, b, dir / "lf.txt");
  ASSERT_EQ(a.written.size(), b.written.size());
  for (size_t i = 0; i < a.written.size(); ++i) EXPECT_EQ(a.written[i].text, b.written[i].text);
}

TEST(WinvnReader, AMidLineSeparatorInALongLineKeepsTheLineWhole) {
  // The text before "From " and the rest of the line do not fit in one entry together.
  const std::string longLine = std::string(390, 'x') + " From the desk, " + std::string(30, 'y');
  test::TempDir dir;
  test::writeFile(dir / "long.mbx",
                  "From a@example.org Mon Jan  5 10:00:00 1998\r\nFrom: a@example.org\r\n"
                  "Subject: long\r\nDate: Mon, 5 Jan 1998 10:00:00 GMT\r\n\r\n" +
                      longLine + "\r\nnext line\r\n");
  FakeSink sink;
  readFile(kGenericMail2, sink, dir / "long.mbx");
  ASSERT_EQ(sink.written.size(), 1u);
  // The long line and the next line arrive unchanged, with no cut at the mid-line "From ".
  EXPECT_EQ(sink.written[0].text, longLine + "\r\nnext line\r\n");
}

// Many messages, each with a long body, across many blocks.
std::string manyMails(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += "From sender" + std::to_string(i) + "@example.org Mon Jan  5 10:00:00 1998\r\n";
    out += "From: sender" + std::to_string(i) + "@example.org\r\n";
    out += "To: owner@home.example\r\nSubject: mail " + std::to_string(i) + "\r\n";
    out += "Date: Mon, 5 Jan 1998 10:00:00 GMT\r\n\r\n";
    // Mail i has i % 40 body lines, so sizes vary from no body at all up to 39 lines.
    for (int k = 0; k < i % 40; ++k) out += "body line " + std::to_string(k) + " of mail\r\n";
  }
  return out;
}

TEST(WinvnReader, SlicesGiveTheSameMessagesAsOneCall) {
  test::TempDir dir;
  test::writeFile(dir / "many.mbx", manyMails(120));
  FakeSink whole, sliced;
  whole.slice = 100000;
  sliced.slice = 8;  // one eighth of it: one message per call
  testing::ReadRun oneCall = readFile(kPoco, whole, dir / "many.mbx");
  testing::ReadRun manyCalls = readFile(kPoco, sliced, dir / "many.mbx");
  EXPECT_EQ(oneCall.calls, 1);
  // Slicing spreads the 120 messages over at least 120 calls.
  EXPECT_GE(manyCalls.calls, 120);
  ASSERT_EQ(whole.written.size(), 120u);
  ASSERT_EQ(sliced.written.size(), 120u);
  for (size_t i = 0; i < 120; ++i) {
    EXPECT_EQ(sliced.written[i].subject(), "mail " + std::to_string(i));
    EXPECT_EQ(sliced.written[i].text, whole.written[i].text);
  }
}

// A source whose reads fail after `good` bytes.
class FailingSource : public BlockSource {
 public:
  // size reports the whole data while reads stop at `good`, so the reader expects more than it can
  // get.
  FailingSource(std::string data, size_t good) : data_(std::move(data)), good_(good) {}
  bool open() override { return true; }
  uint64_t size() const override { return data_.size(); }
  long read(char* buffer, size_t count) override {
    // Once `good` bytes are delivered, every read fails with -1.
    if (offset_ >= good_) return -1;
    // A read that reaches `good` returns the shorter count; the failure comes on the next call.
    size_t n = std::min(count, good_ - offset_);
    data_.copy(buffer, n, offset_);
    offset_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string data_;
  size_t good_;
  size_t offset_ = 0;
};

TEST(WinvnReader, ReadErrorKeepsTheCompleteMessagesAndSkipsTheCutOne) {
  std::string data = manyMails(120);
  // The reads fail a few bytes before the separator of mail 30: mail 29 is cut short.
  size_t separator = 0;
  // The search starts at separator + 1, so mail 0 at offset 0 is passed over: the first pass finds
  // mail 1 and the thirtieth finds mail 30.
  for (int i = 0; i < 30; ++i) separator = data.find("From sender", separator + 1);
  ASSERT_EQ(data.compare(separator, 13, "From sender30"), 0);
  FakeSink sink;
  // The path is empty because useSource supplies the bytes.
  std::unique_ptr<ReaderFrame> reader = makeWinvnReader(sink, "", kGenericMail2);
  reader->useSource(std::make_unique<FailingSource>(data, separator - 5));
  testing::ReadRun run = testing::readToEnd(*reader);
  EXPECT_TRUE(run.ended);
  // Mails 0 to 28 are complete; mail 29 is cut by the failure, so it is the one skip.
  ASSERT_EQ(sink.written.size(), 29u);
  EXPECT_EQ(sink.written.back().subject(), "mail 28");
  EXPECT_EQ(sink.skipped, 1);
  // The reported position never goes past the separator of mail 30, near where the reads failed.
  EXPECT_LE(run.position, static_cast<double>(separator));
}

TEST(WinvnReader, NothingBeforeAFirstSeparatorWithAnAddress) {
  test::TempDir dir;
  struct Case {
    std::string name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"no separator", "Just some text\r\nwithout any separator\r\n"},
      {"no address", "From someone Mon Jan 5\r\nFrom: a\r\nSubject: s\r\nDate: d\r\n\r\nbody\r\n"},
      {"binary", std::string("\0\x7F\xFF\r\nFrom \0@", 12)},
  };
  // The binary case keeps its embedded NUL bytes because the string is built with an explicit
  // length of 12. In every case the run must end with nothing written.
  for (const Case& c : cases) {
    test::writeFile(dir / "f", c.data);
    FakeSink sink;
    testing::ReadRun run = readFile(kGenericMail2, sink, dir / "f");
    EXPECT_TRUE(run.ended) << c.name;
    EXPECT_TRUE(sink.written.empty()) << c.name;
  }
}

}  // namespace
}  // namespace qv
