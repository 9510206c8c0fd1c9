// The reader of Outlook Express 5 mail and news stores.
#include "readers/internet/dbx_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "readers/fake_sink.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readFile;

constexpr uint8_t kDbxMail = 32;
constexpr uint8_t kDbxNews = 34;

// A store built block by block at chosen offsets; the space between blocks is zero.
class DbxFile {
 public:
  void block(uint32_t offset, const std::string& data, uint32_t next,
             uint32_t blockSize = kDbxFirstBlockSize, uint32_t self = UINT32_MAX) {
    size_t end = offset + kDbxBlockHeaderSize + std::max<size_t>(data.size(), blockSize);
    if (bytes.size() < end) bytes.resize(end, '\0');
    put(offset, self == UINT32_MAX ? offset : self);
    put(offset + 4, blockSize);
    put(offset + 8, static_cast<uint32_t>(data.size()));
    put(offset + 12, next);
    bytes.replace(offset + kDbxBlockHeaderSize, data.size(), data);
  }

  // One message whose text is cut into `pieces`, block i at offsets[i].
  void message(const std::vector<std::string>& pieces, const std::vector<uint32_t>& offsets) {
    for (size_t i = 0; i < pieces.size(); ++i)
      block(offsets[i], pieces[i], i + 1 < pieces.size() ? offsets[i + 1] : 0);
  }

  std::string bytes;

 private:
  void put(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
};

const std::string kHeader =
    "From: Ann <ann@example.org>\r\nTo: owner@home.example\r\nDate: 5 Jan 1998 10:00:00\r\n";

std::vector<FakeSink::Written> read(uint8_t format, const std::string& bytes, FakeSink& sink) {
  test::TempDir dir;
  test::writeFile(dir / "Inbox.dbx", bytes);
  testing::ReadRun run = readFile(format, sink, dir / "Inbox.dbx");
  EXPECT_TRUE(run.ended);
  return sink.written;
}

TEST(DbxReader, FollowsEachChainWhereverItsBlocksLie) {
  DbxFile dbx;
  // The first message's blocks lie around the whole second message. A line, a soft line
  // break and an "=" escape are cut between blocks; a following block whose data looks like
  // a header line is still no message of its own.
  dbx.message({kHeader + "Subject: Around\r\n\r\nA line sp", "lit between blocks, soft =",
               "\r\nbreak, caf=E", "9\r\n", "To: nobody, this is body text\r\n"},
              {0x400, 0x1400, 0x1C00, 0x2400, 0x2C00});
  dbx.message(
      {kHeader +
           "Subject: Between\r\nContent-Type: multipart/mixed; boundary=\"BOUND-0001-XYZ\"\r\n\r\n"
           "Preamble\r\n--BOUND-0001-XYZ\r\nContent-Type: text/plain\r\n\r\nPlain part.\r\n",
       "--BOUND-0001-XYZ\r\nContent-Type: application/octet-stream\r\n\r\nQUJD\r\n"
       "--BOUND-0001-XYZ--\r\n"},
      {0x0A00, 0x3400});
  FakeSink sink;
  auto written = read(kDbxMail, dbx.bytes, sink);
  EXPECT_EQ(sink.skipped, 0);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].subject(), "Around");
  EXPECT_EQ(written[0].sender(), "ann@example.org");
  EXPECT_EQ(written[0].text,
            "A line split between blocks, soft break, caf\xE9\r\nTo: nobody, this is body "
            "text\r\n");
  EXPECT_EQ(written[1].subject(), "Between");
  // The preamble and the first text part stay; the attachment is never read.
  EXPECT_EQ(written[1].text, "Preamble\r\nPlain part.\r\n");
}

TEST(DbxReader, ABrokenChainEndsItsMessage) {
  const std::string first = kHeader + "Subject: Broken\r\n\r\nfirst part\r\n";
  const std::string second = "second part\r\n";
  struct Case {
    const char* what;
    uint32_t firstNext;   // where the first block points
    uint32_t secondNext;  // where the block at 0x1000 points
    uint32_t secondSelf;  // the offset the block at 0x1000 claims as its own
    std::string text;
  };
  const Case cases[] = {
      // A block whose next offset points back is no part of the chain.
      {"a chain pointing back to its first block", 0x1000, 0x200, 0x1000, "first part\r\n"},
      {"a chain pointing to itself", 0x1000, 0x1000, 0x1000, "first part\r\n"},
      {"a chain pointing past the end of the file", 0x1000, 0x7FFFFFF0, 0x1000,
       "first part\r\nsecond part\r\n"},
      {"a first block pointing past the end", 0x7FFFFFF0, 0, 0x1000, "first part\r\n"},
      {"a next block that is not where it says", 0x1000, 0, 0x0FF0, "first part\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DbxFile dbx;
    dbx.block(0x200, first, c.firstNext);
    dbx.block(0x1000, second, c.secondNext, kDbxMaxBlockData, c.secondSelf);
    FakeSink sink;
    auto written = read(kDbxMail, dbx.bytes, sink);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].text, c.text);
  }
}

TEST(DbxReader, MailNeedsThreeMainHeadersAndNewsANewsgroup) {
  DbxFile dbx;
  dbx.message({kHeader + "Subject: A mail\r\n\r\nMail text.\r\n"}, {0x100});
  dbx.message({"From: carl@example.org\r\nDate: 6 Jan 1998 10:00:00\r\nSubject: An article\r\n"
               "Newsgroups: comp.test\r\nMessage-ID: <a1@example.org>\r\n\r\n\r\nArticle.\r\n"},
              {0x400});
  dbx.message({"From: dan@example.org\r\nSubject: Too few\r\n\r\nText.\r\n"}, {0x800});

  FakeSink mail;
  auto mails = read(kDbxMail, dbx.bytes, mail);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject(), "A mail");
  EXPECT_EQ(mails[0].text, "Mail text.\r\n");
  EXPECT_EQ(mail.skipped, 2);

  FakeSink news;
  auto articles = read(kDbxNews, dbx.bytes, news);
  ASSERT_EQ(articles.size(), 1u);
  EXPECT_EQ(articles[0].subject(), "An article");
  EXPECT_EQ(articles[0].group(), "comp.test");
  EXPECT_EQ(articles[0].text, "Article.\r\n");
  EXPECT_EQ(news.skipped, 2);
}

TEST(DbxReader, DamagedStoresSkipWhatTheyCannotRead) {
  const std::string good = kHeader + "Subject: Good\r\n\r\nFine.\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> subjects;
    int skipped;
  };
  DbxFile zeroFirst;  // a block that holds no data opens no message
  zeroFirst.block(0x100, "", 0);
  zeroFirst.message({good}, {0x400});
  DbxFile zeroMiddle;  // an empty block inside a chain is passed over
  zeroMiddle.message({kHeader + "Subject: Good\r\n\r\nFi", "", "ne.\r\n"}, {0x100, 0x400, 0x800});
  DbxFile cutInHeader;  // the chain ends before the header does
  cutInHeader.block(0x100, kHeader, 0);
  cutInHeader.message({good}, {0x400});
  DbxFile cutFile;  // the file ends inside the data of the last message's first block
  cutFile.message({good}, {0x100});
  cutFile.message({kHeader + "Subject: Cut\r\n\r\n" + std::string(300, 'x')}, {0x400});
  cutFile.bytes.resize(0x400 + kDbxBlockHeaderSize + 120);
  std::string garbage(4096, '\xA5');
  const Case cases[] = {
      {"a zero-length first block", zeroFirst.bytes, {"Good"}, 0},
      {"a zero-length block inside a chain", zeroMiddle.bytes, {"Good"}, 0},
      {"a header cut by the end of its chain", cutInHeader.bytes, {"Good"}, 1},
      {"a block length past the end of the file", cutFile.bytes, {"Good"}, 1},
      {"garbage instead of blocks", garbage, {}, 0},
      {"an empty file", "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSink sink;
    auto written = read(kDbxMail, c.bytes, sink);
    EXPECT_EQ(sink.subjects(), c.subjects);
    EXPECT_EQ(sink.skipped, c.skipped);
    for (const auto& w : written) EXPECT_EQ(w.text, "Fine.\r\n");
  }
}

TEST(DbxReader, TheStoresOfTheMacProgramAreNotRead) {
  // Folder index and message file of the Macintosh program: another layout, nothing of it is
  // taken for a message.
  for (const char* name : {"eulcommon/oemacfolder/Index", "eulcommon/oemacfolder/Mail"}) {
    std::string path = testing::corpus(name);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpora";
    for (uint8_t format : {kDbxMail, kDbxNews}) {
      SCOPED_TRACE(std::string(name) + " as " + std::to_string(format));
      FakeSink sink;
      EXPECT_TRUE(readFile(format, sink, path).ended);
      EXPECT_EQ(sink.written.size(), 0u);
      EXPECT_EQ(sink.skipped, 0);
    }
  }
}

}  // namespace
}  // namespace qv
