// The news spool readers: Gravity and Netscape News.
#include <gtest/gtest.h>

#include "readers/fake_sink.h"
#include "storage/dates.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readFile;
using testing::testData;

// Format codes handed to readFile, which picks the reader by them; the same test file can be fed
// to either reader.
constexpr uint8_t kNetscapeNews = 21;
constexpr uint8_t kGravity = 29;

// Both articles carry the subject "Gravity one"; the quoted block inside the first has From,
// Newsgroups, Subject and Date but no Message-ID, so it stays body text instead of starting an
// article of its own.
TEST(GravityReader, AQuotedHeaderWithoutMessageIdStaysInTheArticle) {
  FakeSink sink;
  readFile(kGravity, sink, testData("gravity.txt"));
  ASSERT_EQ(sink.written.size(), 2u);
  const auto& first = sink.written[0];
  EXPECT_EQ(first.subject(), "Gravity one");
  EXPECT_EQ(first.group(), "alt.gravity");
  EXPECT_EQ(first.text,
            "First article.\r\n"
            "Someone wrote:\r\n"
            "From: Bob <bob@example.org>\r\n"
            "Newsgroups: alt.gravity\r\n"
            "Subject: Quoted\r\n"
            "Date: Mon, 5 Jan 1998 09:00:00 GMT\r\n"
            "\r\n"
            "quoted text\r\n");
  const auto& second = sink.written[1];
  EXPECT_EQ(second.subject(), "Gravity one");
  EXPECT_EQ(trimmed(second.nhr.R_NAME), "Unknown");
  EXPECT_EQ(second.text, "Second article.\r\n");
  // One group lookup per written article, each for alt.gravity with the value 3.
  EXPECT_EQ(sink.lookups,
            (std::vector<std::pair<std::string, uint8_t>>{{"alt.gravity", 3}, {"alt.gravity", 3}}));
}

TEST(NetscapeNewsReader, PaddingLineCountsAndNulsEndArticles) {
  FakeSink sink;
  readFile(kNetscapeNews, sink, testData("netscape_news.snm"));
  EXPECT_EQ(sink.skipped, 0);
  ASSERT_EQ(sink.subjects(), (std::vector<std::string>{"Padded one", "Short count", "No count"}));
  // Without the padding; the article that says one line has one; NULs end the third.
  EXPECT_EQ(sink.written[0].text, "Line one.\r\nLine two.\r\n");
  EXPECT_EQ(sink.written[1].text, "Counted line.\r\n");
  EXPECT_EQ(sink.written[2].text, "Body three.\r\n");
  EXPECT_EQ(sink.written[2].sender(), "carol@example.org");
  // Unary plus compares the stored date as a plain number against the day number that dateFromYmd
  // gives.
  EXPECT_EQ(+sink.written[2].nhr.DATE, dateFromYmd(1998, 1, 5));
  for (const auto& w : sink.written) EXPECT_EQ(w.group(), "alt.netscape");
}

TEST(NewsReaders, ArticlesWithoutANewsgroupAreNotWritten) {
  // Every article of this format counts as news; one that names no newsgroup has nowhere to go.
  FakeSink sink;
  readFile(kGravity, sink, testData("generic_mail1.txt"));
  EXPECT_TRUE(sink.written.empty());
  FakeSink netscape;
  readFile(kNetscapeNews, netscape, testData("generic_mail1.txt"));
  EXPECT_TRUE(netscape.written.empty());
  // The Netscape reader counts the articles it drops, and it drops them before any group lookup,
  // as the empty lookups show.
  EXPECT_GT(netscape.skipped, 0);
  EXPECT_TRUE(netscape.lookups.empty());
}

}  // namespace
}  // namespace qv
