// The reader of the CompuServe 3 and 4 filing cabinet: its two passes, forum messages and
// mails, and cabinets that hold nothing it can take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/fake_sink.h"
#include "storage/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;

// Collects each receiver the reader adds as one "id|name|address|kind" string, in call order, so a
// test can check all of them with a single vector comparison; everything else comes from FakeSink.
struct Recorder : FakeSink {
  std::vector<std::string> receivers;
  bool addReceiver(uint32_t id, std::string_view name, std::string_view address,
                   std::string_view kind) override {
    receivers.push_back(std::to_string(id) + "|" + std::string(name) + "|" +
                        std::string(address) + "|" + std::string(kind));
    return true;
  }
};

// Both passes as the import drives them; false when the reader refused the file in its first.
bool readCabinet(Recorder& sink, const std::string& path, int* firstPassCalls = nullptr) {
  std::unique_ptr<Reader> reader = testing::registeredReader(3, sink, path);
  EXPECT_TRUE(reader);
  // The first pass runs until step returns nonzero; calls starts at 1 so it counts that last call
  // too, e.g. nine calls returning 0 and then one returning nonzero give calls == 10.
  uint8_t status = kReaderFirstPass;
  double position = 0;
  int calls = 1;
  while (reader->step(status, position) == 0) ++calls;
  if (firstPassCalls) *firstPassCalls = calls;
  // A file kind of 0 after the first pass is the refusal; the second pass is then never started.
  if (reader->fileKind() == 0) return false;
  status = kReaderContinue;
  // The second pass stops when step returns nonzero or after 100000 calls, whichever comes first,
  // so a reader that keeps returning 0 cannot hold the test forever.
  for (int i = 0; i < 100000 && reader->step(status, position) == 0; ++i) {
  }
  return true;
}

// With forum reading on, the sample cabinet yields one forum message and then one received mail,
// and the mail's two receivers, the owner and Gus, both reach addReceiver with id 250000 and kind
// CC.
TEST(CabinetReader, ForumMessageAndReceivedMail) {
  Recorder sink;
  sink.importSettings.forum = true;
  int calls = 0;
  ASSERT_TRUE(readCabinet(sink, testing::testData("../forum/FCABINET.DAT"), &calls));
  EXPECT_GE(calls, 2);  // a tenth of the file per call
  ASSERT_EQ(sink.written.size(), 2u);
  const auto& f = sink.written[0];
  EXPECT_EQ(f.group(), "modemforum");  // "cis:" dropped in any letter case
  EXPECT_EQ(f.subject(), "Modem speeds");
  EXPECT_EQ(f.sender(), "71000,2");
  EXPECT_EQ(trimmed(f.nhr.SEC_DESCRIPTION), "Hardware");
  EXPECT_EQ(+f.nhr.SECTIONNUMBER, 5u);
  EXPECT_EQ(+f.nhr.MSGNUMBER, 77001u);
  EXPECT_EQ(+f.nhr.DATE, dateFromYmd(1997, 5, 6));  // year bits 27
  EXPECT_EQ(+f.nhr.TIME, timeFromHms(10, 20, 30));
  EXPECT_EQ(f.text, "Is 28800 fast enough?");

  const auto& m = sink.written[1];
  EXPECT_EQ(m.group(), "Home Mail");
  EXPECT_EQ(+m.nhr.MAILTYPE, 1u);
  EXPECT_EQ(m.sender(), "erin@example.org");
  EXPECT_EQ(trimmed(m.nhr.R_CISADRESS), "owner@home.example");
  EXPECT_EQ(std::string(m.nhr.RECIPTYPE, 2), "TO");
  EXPECT_EQ(m.text, "Noon at the usual place?");
  EXPECT_EQ(sink.receivers,
            (std::vector<std::string>{"250000|My Mail|owner@home.example|CC",
                                      "250000|Gus|gus@example.org|CC"}));
}

TEST(CabinetReader, SentMailWithoutSenderAndATextPastTheRecord) {
  Recorder sink;
  sink.importSettings.forum = true;
  ASSERT_TRUE(readCabinet(sink, testing::testData("../forum/fcabinet_sent.dat")));
  ASSERT_EQ(sink.written.size(), 2u);
  const auto& m = sink.written[0];
  EXPECT_EQ(+m.nhr.MAILTYPE, 2u);
  EXPECT_EQ(m.subject(), "Agenda");
  EXPECT_EQ(trimmed(m.nhr.S_NAME), "Home Mail");
  EXPECT_EQ(m.sender(), "owner@home.example");
  EXPECT_EQ(trimmed(m.nhr.R_CISADRESS), "hal@example.org");
  EXPECT_EQ(+m.nhr.DATE, dateFromYmd(1999, 12, 31));
  EXPECT_EQ(m.text, "See you");
  // The forum message's text runs past its record: its header is kept with an empty text.
  EXPECT_EQ(sink.written[1].subject(), "Cut");
  EXPECT_EQ(sink.written[1].text, "");
}

TEST(CabinetReader, FilesItCannotTake) {
  test::TempDir dir;
  std::string shortOnly = "FCAB";
  // Four bytes "FCAB", then three blocks of 120 bytes each: the 11-character "~CS~FCR~N02" marker
  // followed by 109 zero bytes.
  for (int i = 0; i < 3; ++i) shortOnly += "~CS~FCR~N02" + std::string(109, '\0');
  std::string garbage = "FCAB";
  // 5000 bytes computed from their index alone, so the file is the same on every run, then a bare
  // "~CS~FCR~" marker with nothing after it.
  for (size_t i = 0; i < 5000; ++i) garbage += static_cast<char>(i * 2654435761u >> 24);
  garbage += "~CS~FCR~";
  struct Case {
    std::string bytes;
    bool cabinet;
  } cases[] = {{"", false},
               {"VIS000\x1A rest", false},
               {std::string(70000, 'a') + "\r\n", false},
               {"FCAB", true},
               {shortOnly, true},
               {garbage, true}};
  // The first three files are refused in the first pass; the last three, each starting with
  // "FCAB", are taken as cabinets, yet none of the six yields a message.
  for (const Case& c : cases) {
    Recorder sink;
    sink.importSettings.forum = true;
    test::writeFile(dir / "FCABINET.DAT", c.bytes);
    // The failure message shows the case's first 12 bytes so the failing file can be told apart.
    EXPECT_EQ(readCabinet(sink, dir / "FCABINET.DAT"), c.cabinet) << c.bytes.substr(0, 12);
    EXPECT_TRUE(sink.written.empty());
  }
}

}  // namespace
}  // namespace qv
