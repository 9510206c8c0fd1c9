// The reader of Pegasus mail folders.
#include "readers/internet/pegasus_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "readers/fake_sink.h"
#include "storage/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readFile;

constexpr uint8_t kPegasus = 20;

std::string mail(const std::string& subject, const std::string& date, const std::string& body) {
  return "From: Ann <ann@example.org>\r\nTo: owner@home.example\r\nDate: " + date +
         "\r\nSubject: " + subject + "\r\n\r\n" + body;
}

TEST(PegasusReader, CtrlZAfterALineEndSeparatesMessages) {
  test::TempDir dir;
  // A binary folder header, NUL padded, before the first message; a Ctrl-Z inside a body line
  // stays text; a lone CR also ends a message; a message may begin right behind the Ctrl-Z
  // that ended the one before.
  std::string folder = std::string("PMM\0\0\x01folder name\0\0\0", 20) +
                       mail("One", "05 Jan 1998 10:00:00", "Line with \x1A inside.\r\n") + "\x1A" +
                       mail("Two", "06 Jan 1998 11:00:00", "Second.\r\n\r\nLast\r") + "\x1A\r\n" +
                       "noise without a header\r\n\x1A" +
                       mail("Three", "07 Jan 1998 12:00:00", "No line end at the close");
  test::writeFile(dir / "IN.PMM", folder);
  FakeSink sink;
  readFile(kPegasus, sink, dir / "IN.PMM");
  ASSERT_EQ(sink.written.size(), 3u);
  EXPECT_EQ(sink.written[0].subject(), "One");
  EXPECT_EQ(sink.written[0].sender(), "ann@example.org");
  EXPECT_EQ(sink.written[0].text, "Line with \x1A inside.\r\n");
  EXPECT_EQ(sink.written[1].subject(), "Two");
  EXPECT_EQ(sink.written[1].text, "Second.\r\n\r\nLast\r\n");
  // The text without a header line is not a message of its own and not part of the next.
  EXPECT_EQ(sink.written[2].subject(), "Three");
  EXPECT_EQ(sink.written[2].text, "No line end at the close\r\n");
}

TEST(PegasusReader, ReadsThePegasusDateForms) {
  struct Case {
    const char* date;
    int32_t day;
    int32_t time;
  };
  const Case cases[] = {
      {"5-Jan-98 12:34", dateFromYmd(1998, 1, 5), timeFromHms(12, 34, 0)},
      {"05-Jan-1998 12:34:56", dateFromYmd(1998, 1, 5), timeFromHms(12, 34, 56)},
      {"Monday, Jan 5, 1998 12:34", dateFromYmd(1998, 1, 5), timeFromHms(12, 34, 0)},
      {"Mon, 19 Jan 1998 08:15:00 +0100", dateFromYmd(1998, 1, 19), timeFromHms(8, 15, 0)},
  };
  test::TempDir dir;
  std::string folder;
  for (const Case& c : cases) folder += mail(c.date, c.date, "x\r\n") + "\x1A";
  test::writeFile(dir / "DATES.PMM", folder);
  FakeSink sink;
  readFile(kPegasus, sink, dir / "DATES.PMM");
  ASSERT_EQ(sink.written.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].date);
    EXPECT_EQ(+sink.written[i].nhr.DATE, cases[i].day);
    EXPECT_EQ(+sink.written[i].nhr.TIME, cases[i].time);
  }
}

}  // namespace
}  // namespace qv
