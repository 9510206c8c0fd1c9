// The reader of IE News and Outlook Express 4 News cache files.
#include "readers/internet/ie_news_reader.h"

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

std::string idOf(const FakeSink& sink, uint32_t number) {
  for (const auto& [id, n] : sink.ids)
    if (n == number) return id;
  return "";
}

TEST(IeNewsReader, RecordHeadsFillWhatTheHeaderLacks) {
  for (uint8_t format : {source_format::kIeNews, source_format::kOutlookExpress4News}) {
    SCOPED_TRACE(int(format));
    FakeSink sink;
    readFile(format, sink, testData("ie_news.nch"));
    // The head whose field runs into the next head is dropped without being counted.
    EXPECT_EQ(sink.skipped, 0);
    ASSERT_EQ(sink.subjects(), (std::vector<std::string>{"First", "First", "Empty", "Plain"}));

    // Newsgroup and Message-ID from the record head; the padding is not part of the text.
    const auto& first = sink.written[0];
    EXPECT_EQ(first.group(), "alt.ie");
    EXPECT_EQ(idOf(sink, first.nhr.MSGNUMBER), "<n1@example.org>");
    EXPECT_EQ(first.text, "Line one.\r\nLine two.\r\n");
    EXPECT_EQ(+first.nhr.DATE, dateFromYmd(1998, 1, 5));

    // Only the last ID of the references field; the next head ends the one announced line.
    const auto& answer = sink.written[1];
    EXPECT_EQ(idOf(sink, answer.nhr.REFNUMBER), "<n1@example.org>");
    EXPECT_EQ(answer.text, "Answer.\r\n");

    EXPECT_EQ(sink.written[2].text, "");
    // Found by its first header line; a header line quoted in its body stays in it.
    EXPECT_EQ(sink.written[3].group(), "alt.text");
    EXPECT_EQ(sink.written[3].text, "Plain body.\r\nFrom: quoted header in the body\r\n");
  }
}

TEST(IeNewsReader, NewsCheckBoxOffSkipsEveryArticle) {
  FakeSink sink;
  sink.importSettings.news = false;
  readFile(source_format::kIeNews, sink, testData("ie_news.nch"));
  EXPECT_TRUE(sink.written.empty());
  EXPECT_EQ(sink.skipped, 4);
  EXPECT_TRUE(sink.lookups.empty());
}

TEST(IeNewsReader, DamagedRecordHeads) {
  std::string article = "Newsgroups: alt.ie\r\nSubject: Whole\r\n\r\nBody.\r\n";
  std::string head(22, '\0');
  head[0] = '\xBC';
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> subjects;
  } cases[] = {
      // The file ends inside the overview fields.
      {"cut in a field", head + "<id@x>\0Subj" + std::string(1, '\0'), {}},
      {"cut after the head", head + "<id@x>", {}},
      // A field of more than 400 characters without its NUL: the other fields are not read.
      {"overlong field",
       head + "<id@x>" + std::string(1, '\0') + std::string(500, 's') + "\r\n" + article,
       {"Whole"}},
      // A first line without ":" after the head is no article; the search goes on after it.
      {"no header line",
       head + "<id@x>" + std::string(5, '\0') + "\r\ngarbage\r\n" + article,
       {"Whole"}},
      {"head inside the text",
       head + "<id@x>" + std::string(5, '\0') + "\r\nSubject: Cut\r\n" + head + "<j@x>" +
           std::string(5, '\0') + "\r\n" + article,
       {"Whole"}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeFile(dir / "x.nch", c.file);
    FakeSink sink;
    testing::ReadRun run = readFile(source_format::kIeNews, sink, dir / "x.nch");
    EXPECT_TRUE(run.ended) << c.name;
    EXPECT_EQ(sink.subjects(), c.subjects) << c.name;
  }
}

}  // namespace
}  // namespace qv
