// The reader of IE Mail, Outlook Express 4 Mail and Netscape Mail files.
#include "readers/internet/mbx_mail_reader.h"

#include <gtest/gtest.h>

#include "readers/fake_sink.h"
#include "storage/dates.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readFile;
using testing::testData;

constexpr uint8_t kIeMail = 8;
constexpr uint8_t kNetscapeMail = 22;
constexpr uint8_t kOutlookExpress4Mail = 23;

TEST(MbxMailReader, NetscapeFromDashInsideABodyLineEndsTheMail) {
  FakeSink sink;
  readFile(kNetscapeMail, sink, testData("netscape_mail.txt"));
  ASSERT_EQ(sink.written.size(), 2u);
  // The mark in the body leaves no header before the next one.
  EXPECT_EQ(sink.skipped, 1);
  const auto& first = sink.written[0];
  EXPECT_EQ(first.subject(), "First Netscape mail");
  EXPECT_EQ(+first.nhr.DATE, dateFromYmd(1998, 1, 5));
  EXPECT_EQ(first.text, "Body line one.\r\nQuoting a separator: \r\n");
  const auto& second = sink.written[1];
  EXPECT_EQ(+second.nhr.MAILTYPE, 2);
  EXPECT_EQ(trimmed(second.nhr.S_NAME), "Home Mail");
  EXPECT_EQ(trimmed(second.nhr.R_CISADRESS), "bob@example.org");
  EXPECT_EQ(second.text, "Sent text.\r\n");
}

TEST(MbxMailReader, IeAndOutlookExpress4MailsBetweenMarks) {
  for (uint8_t format : {kIeMail, kOutlookExpress4Mail}) {
    FakeSink sink;
    readFile(format, sink, testData("ie_mail.mbx"));
    EXPECT_EQ(sink.skipped, 0);
    ASSERT_EQ(sink.written.size(), 2u) << int(format);
    EXPECT_EQ(sink.written[0].subject(), "IE one");
    // "=20" before the line end is dropped; the soft break joins; "=E9" decodes.
    EXPECT_EQ(sink.written[0].text, "Trailing blank\r\nSoft break and caf\xE9\r\n");
    EXPECT_EQ(sink.written[1].subject(), "IE two");
    EXPECT_EQ(sink.written[1].sender(), "bob@example.org");
    EXPECT_EQ(sink.written[1].text, "Second.\r\n");
  }
}

}  // namespace
}  // namespace qv
