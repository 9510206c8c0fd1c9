// The mailbox reader that cuts at complete header blocks: Generic Mail Type 1, Becky, Agent.
#include "readers/internet/generic_mail_reader.h"

#include <gtest/gtest.h>

#include "readers/fake_sink.h"
#include "storage/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readFile;
using testing::testData;

// Source format codes handed to readFile; Generic Mail Type 1 and Agent split the shared fixture
// into two mails, Becky into three.
constexpr uint8_t kGenericMail1 = 26;
constexpr uint8_t kBecky = 27;
constexpr uint8_t kAgentMail = 30;

// The quoted headers stay in the first mail because they carry no Date line, and the forwarding
// marker line ends the first mail rather than opening the second.
const std::string kFirstBody =
    "First mail body.\r\n"
    "Quoted headers without a date stay here:\r\n"
    "From: Bob <bob@example.org>\r\n"
    "To: Carol <carol@example.org>\r\n"
    "\r\n"
    "More of the first mail.\r\n"
    "----- Forwarded message -----\r\n";

TEST(GenericMailReader, AForwardedBlockWithFromDateAndToStartsAMail) {
  for (uint8_t format : {kGenericMail1, kAgentMail}) {
    FakeSink sink;
    readFile(format, sink, testData("generic_mail1.txt"));
    ASSERT_EQ(sink.written.size(), 2u) << int(format);
    EXPECT_EQ(sink.skipped, 0);
    const auto& first = sink.written[0];
    EXPECT_EQ(first.subject(), "Hello");
    EXPECT_EQ(first.sender(), "alice@example.org");
    // A receiver of "Home Mail" with MAILTYPE 1 marks a mail to the owner, and that receiver name
    // also serves as the group.
    EXPECT_EQ(+first.nhr.MAILTYPE, 1);
    EXPECT_EQ(trimmed(first.nhr.R_NAME), "Home Mail");
    EXPECT_EQ(first.group(), "Home Mail");
    EXPECT_EQ(first.text, kFirstBody);
    // The block broken by a line that is no header line is text of the forwarded mail.
    const auto& second = sink.written[1];
    EXPECT_EQ(second.subject(), "Forwarded");
    EXPECT_EQ(+second.nhr.DATE, dateFromYmd(1998, 1, 6));
    EXPECT_EQ(second.text,
              "The forwarded text.\r\n"
              "From: Erin <erin@example.org>\r\n"
              "Date: Wed, 7 Jan 1998 12:00:00 GMT\r\n"
              "this line is not a header line\r\n"
              "To: owner@home.example\r\n"
              "Subject: Only a whole block\r\n"
              "\r\n"
              "Erin's text.\r\n");
    // Numbers come from the sink's counter in reading order, starting at 250000.
    EXPECT_EQ(+first.nhr.MSGNUMBER, 250000);
    EXPECT_EQ(+second.nhr.MSGNUMBER, 250001);
  }
}

// Becky ends a header block at the empty line, so Erin's block counts despite its stray line: the
// forwarded mail keeps only its first line, and Erin's block becomes a third mail.
TEST(GenericMailReader, BeckyBlocksRunToTheEmptyLine) {
  FakeSink sink;
  readFile(kBecky, sink, testData("generic_mail1.txt"));
  EXPECT_EQ(sink.subjects(),
            (std::vector<std::string>{"Hello", "Forwarded", "Only a whole block"}));
  ASSERT_EQ(sink.written.size(), 3u);
  EXPECT_EQ(sink.written[0].text, kFirstBody);
  EXPECT_EQ(sink.written[1].text, "The forwarded text.\r\n");
  EXPECT_EQ(sink.written[2].text, "Erin's text.\r\n");
}

// The first block names a newsgroup and the second is multipart without a boundary, so the header
// parse refuses both and only the third is written.
TEST(GenericMailReader, SkipsWhatTheHeaderParseOrTheLookupRefuses) {
  test::TempDir dir;
  std::string data =
      "From: a@example.org\r\nDate: Mon, 5 Jan 1998 10:00:00 GMT\r\nTo: b@example.org\r\n"
      "Newsgroups: alt.test\r\n\r\nAn article, not a mail.\r\n"
      "From: a@example.org\r\nDate: Mon, 5 Jan 1998 10:00:00 GMT\r\nTo: b@example.org\r\n"
      "Content-Type: multipart/mixed\r\n\r\nNo boundary given.\r\n"
      "From: a@example.org\r\nDate: Mon, 5 Jan 1998 10:00:00 GMT\r\nTo: b@example.org\r\n"
      "\r\nA mail.\r\n";
  test::writeFile(dir / "mixed.txt", data);
  FakeSink sink;
  readFile(kGenericMail1, sink, dir / "mixed.txt");
  EXPECT_EQ(sink.skipped, 2);
  ASSERT_EQ(sink.written.size(), 1u);
  EXPECT_EQ(sink.written[0].text, "A mail.\r\n");
  EXPECT_EQ(sink.counter, 250001u);  // skipped mails draw no number

  // With the "HOME MAIL" group refused by the lookup, all three blocks are skipped, the readable
  // one included, and the counter stays at 250000.
  FakeSink refused;
  refused.refused = {"HOME MAIL"};
  readFile(kGenericMail1, refused, dir / "mixed.txt");
  EXPECT_TRUE(refused.written.empty());
  EXPECT_EQ(refused.skipped, 3);
  EXPECT_EQ(refused.counter, 250000u);
}

}  // namespace
}  // namespace qv
