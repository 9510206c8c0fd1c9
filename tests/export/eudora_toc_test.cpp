// The Eudora table of contents and folder map, byte for byte.
#include "export/eudora_toc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/headless_runtime.h"
#include "storage/config.h"
#include "storage/dates.h"
#include "storage/session.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so every byte, including zeros and "\r\n", is compared.
std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
// Writes in binary mode so that the mailbox's "\r\n" line ends, and with them the message offsets,
// stay as given.
void writeAll(const fs::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary);
  f << s;
}
// memcpy reads the four bytes at `at` in the host's byte order, with no alignment needed.
uint32_t u32(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
uint16_t u16(const std::string& s, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}
// A zero-ended text field.
std::string text(const std::string& s, size_t at, size_t width) {
  std::string f = s.substr(at, width);
  return f.substr(0, f.find('\0'));
}

// Seconds since 1970-01-01 to the minute, with no seconds part. For example, 1970-01-02 at 10:00
// gives 86400 + 36000 = 122400.
uint32_t seconds(int y, int mo, int d, int h, int mi) {
  return static_cast<uint32_t>((dateFromYmd(y, mo, d) - dateFromYmd(1970, 1, 1)) * 86400LL +
                               h * 3600 + mi * 60);
}

class EudoraTocTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  HeadlessRuntime rt;
  std::unique_ptr<Session> s;
  void SetUp() override {
    s = std::make_unique<Session>(dir.path().string(), rt);
    // The mailboxes are written, and the TOC files read back, in this same directory.
    s->tempDir = dir.path().string();
  }
};

const std::string kMailbox =
    "From ???@??? Fri Sep 14 09:05:33 2001\r\n"
    "Date: Fri, 14 Sep 2001 09:05:33 +0200\r\n"
    "From: Alice Archer <alice@example.org>\r\n"
    "To: Owen Owner <owner@home.example>\r\n"
    "Subject: Re: Hello\r\n"
    "\r\n"
    "Date: in the body is no header\r\n"
    "From ???@??? Tue Sep 04 17:45:00 2001\r\n"
    "From: bob@example.org\r\n"
    "     folded: a continuation line is skipped\r\n"
    "Subject: No date line\r\n"
    "\r\n"
    "Body.\r\n"
    "From ???@??? Mon Jan 05 10:00:00 1998\r\n"
    "Date: 5 Jan 98 10:00\r\n"
    "\r\n"
    "Last message, without From and Subject.\r\n";

TEST_F(EudoraTocTest, ThreeMessagesByteForByte) {
  writeAll(dir / "InBox.MBX", kMailbox);
  ASSERT_TRUE(CreateTOC(*s, kTocInbox, "InBox.MBX"));
  const std::string toc = readAll(dir / "InBox.TOC");
  // A 104-byte header plus three 218-byte entries gives 104 + 3 * 218 = 758.
  ASSERT_EQ(toc.size(), 758u);

  // Header.
  EXPECT_EQ(toc.substr(0, 8), std::string("0\0\0\0\0\0\0\0", 8));
  // The 32-byte name field holds the mailbox name without its extension. The rest of the field, up
  // to byte 40, is zero.
  EXPECT_EQ(text(toc, 8, 32), "InBox");
  EXPECT_EQ(toc.substr(13, 27), std::string(27, '\0'));
  EXPECT_EQ(u16(toc, 40), 0);
  EXPECT_EQ(u16(toc, 42), 0);
  EXPECT_EQ(u16(toc, 44), 0);
  EXPECT_EQ(toc.substr(46, 24), std::string(24, '\xFF'));
  // The inbox writes 0 at byte 40 and 1 at byte 70; the outbox test expects 1 and 2 there.
  EXPECT_EQ(u16(toc, 70), 1);
  // Both 72 and 102 hold the message count, 3 here.
  EXPECT_EQ(u16(toc, 72), 3);
  EXPECT_EQ(toc.substr(74, 28), std::string(28, '\0'));
  EXPECT_EQ(u16(toc, 102), 3);

  const size_t second = kMailbox.find("From ???@??? Tue");
  const size_t third = kMailbox.find("From ???@??? Mon");
  const uint32_t offsets[] = {0, static_cast<uint32_t>(second), static_cast<uint32_t>(third)};
  // Each length runs to the next separator. The last one stops a byte before the end of the
  // mailbox.
  const uint32_t lengths[] = {static_cast<uint32_t>(second), static_cast<uint32_t>(third - second),
                              static_cast<uint32_t>(kMailbox.size() - third - 1)};
  const std::string d1 = formatDate(dateFromYmd(2001, 9, 14), "@D17");
  const std::string d2 = formatDate(dateFromYmd(2001, 9, 4), "@D17");
  const std::string d3 = formatDate(dateFromYmd(1998, 1, 5), "@D17");
  struct Want {
    uint32_t seconds;
    std::string date, party, subject;
  } want[] = {
      {seconds(2001, 9, 14, 9, 5), "09:05 " + d1 + " +0000", "Alice Archer", "Hello"},
      {seconds(2001, 9, 4, 17, 45), "17:45 " + d2 + " +0000", "bob@example.org", "No date line"},
      {seconds(1998, 1, 5, 10, 0), "10:00 " + d3 + " +0000", "", ""},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Entry i starts at 104 + i * 218. For example, the third entry starts at 540.
    const size_t e = 104 + i * 218;
    EXPECT_EQ(u32(toc, e), offsets[i]);
    EXPECT_EQ(u32(toc, e + 4), lengths[i]);
    EXPECT_EQ(u32(toc, e + 8), want[i].seconds);
    // These fixed values hold for the inbox; the outbox test expects 8 at offset 12 and 30 at
    // offset 14.
    EXPECT_EQ(u16(toc, e + 12), 1);
    EXPECT_EQ(toc[e + 14], 14);
    EXPECT_EQ(toc[e + 15], 0);
    EXPECT_EQ(u16(toc, e + 16), 3);
    EXPECT_EQ(text(toc, e + 18, 32), want[i].date);
    EXPECT_EQ(text(toc, e + 50, 64), want[i].party);
    EXPECT_EQ(text(toc, e + 114, 64), want[i].subject);
    EXPECT_EQ(toc.substr(e + 178, 8), std::string(8, '\xFF'));
    EXPECT_EQ(toc.substr(e + 186, 6), std::string(6, '\0'));
    // Entries are numbered from 1 at offset 192.
    EXPECT_EQ(u16(toc, e + 192), i + 1);
    EXPECT_EQ(toc.substr(e + 194, 24), std::string(24, '\0'));
  }
  // Each entry's offset plus length is the next offset; the last ends a byte short.
  EXPECT_EQ(offsets[0] + lengths[0], offsets[1]);
  EXPECT_EQ(offsets[2] + lengths[2], kMailbox.size() - 1);
}

TEST_F(EudoraTocTest, OutboxTakesTheReceiver) {
  writeAll(dir / "OutBox.mbx",
           "From ???@??? Fri Sep 14 09:05:33 2001\r\n"
           "To: Alice Archer <alice@example.org>\r\n"
           "From: Owen <owner@home.example>\r\n"
           "Subject: Out\r\n\r\nText\r\n");
  // The result is not checked here; the file's contents are.
  CreateTOC(*s, kTocOutbox, "OutBox.mbx");
  const std::string toc = readAll(dir / "OutBox.TOC");
  // One message gives the header plus one entry: 104 + 218 = 322 bytes.
  ASSERT_EQ(toc.size(), 104u + 218u);
  EXPECT_EQ(u16(toc, 40), 1);
  EXPECT_EQ(u16(toc, 70), 2);
  EXPECT_EQ(u16(toc, 104 + 12), 8);
  EXPECT_EQ(toc[104 + 14], 30);
  // In the outbox the party is taken from the To line, not the From line.
  EXPECT_EQ(text(toc, 104 + 50, 64), "Alice Archer");
}

// Only mailbox names ending in ".MBX", in any letter case, get a TOC. Other names and missing
// files still return true but write nothing.
TEST_F(EudoraTocTest, OtherNamesAndMissingMailboxesWriteNothing) {
  writeAll(dir / "CISMAIL.IN", kMailbox);
  EXPECT_TRUE(CreateTOC(*s, kTocInbox, "CISMAIL.IN"));
  EXPECT_TRUE(CreateTOC(*s, kTocInbox, "Missing.MBX"));
  EXPECT_FALSE(fs::exists(dir / "CISMAIL.TOC"));
  EXPECT_FALSE(fs::exists(dir / "Missing.TOC"));
  // A mailbox without a separator gives the header alone, with counts 0.
  writeAll(dir / "Empty.MBX", "no separator here\r\n");
  // With no separator the file is only the 104-byte header, and the message count is 0.
  CreateTOC(*s, kTocInbox, "Empty.MBX");
  const std::string toc = readAll(dir / "Empty.TOC");
  ASSERT_EQ(toc.size(), 104u);
  EXPECT_EQ(u16(toc, 72), 0);
}

TEST(EudoraToc, DateValues) {
  struct Case {
    std::string date, separator;
    std::string hm;
    int32_t day;
  } cases[] = {
      {"Fri, 14 Sep 2001 09:05:33 +0200", "", "09:05", dateFromYmd(2001, 9, 14)},
      {"  4 Sep 2001 9:05:33", "", "", dateFromYmd(2001, 9, 4)},  // blank day filled with 0
      {"Mon, 5 Jan 98 10:00:00 GMT", "", "10:00", dateFromYmd(1998, 1, 5)},
      {"14 Okt 2001 23:59:00", "", "23:59", dateFromYmd(2001, 10, 14)},  // German month
      {"", "From ???@??? Tue Sep 04 17:45:00 2001", "17:45", dateFromYmd(2001, 9, 4)},
  };
  for (const Case& c : cases) {
    TocEntry e;
    // tocDate fills the entry's dateText and seconds from the Date header, or from the separator
    // line when the header is empty.
    tocDate(c.date, c.separator, e);
    SCOPED_TRACE(c.date + c.separator);
    const std::string shortDate = formatDate(c.day, "@D17");
    ASSERT_FALSE(e.dateText.empty());
    EXPECT_NE(e.dateText.find(" " + shortDate + " +0000"), std::string::npos) << e.dateText;
    // The case with a one-digit hour has no time to compare, so only its date is checked.
    if (!c.hm.empty()) {
      EXPECT_EQ(e.dateText.substr(0, 5), c.hm);
    }
  }
  // A blank date with no separator leaves the text empty and the seconds at 0.
  TocEntry none;
  tocDate("   ", "", none);
  EXPECT_EQ(none.dateText, "");
  EXPECT_EQ(none.seconds, 0u);
}

TEST(EudoraToc, OtherParty) {
  // The result is trimmed and keeps the name in front of '<'. A bare address is kept whole, even
  // inside brackets.
  EXPECT_EQ(tocParty("  Alice Archer <alice@example.org>  "), "Alice Archer");
  EXPECT_EQ(tocParty("alice@example.org"), "alice@example.org");
  EXPECT_EQ(tocParty("<alice@example.org>"), "<alice@example.org>");
}

TEST_F(EudoraTocTest, FolderMap) {
  // The inbox line comes first even though the outbox is passed first. The map is padded with
  // spaces to 500 bytes.
  ASSERT_TRUE(CreateDeskMap(*s, "OutBox.Mbx", "InBox.Mbx"));
  const std::string map = readAll(dir / "descmap.pce");
  const std::string lines = "InBox,InBox.Mbx,M,N\r\nOutBox,OutBox.Mbx,M,N\r\n";
  ASSERT_EQ(map.size(), 500u);
  EXPECT_EQ(map.substr(0, lines.size()), lines);
  EXPECT_EQ(map.substr(lines.size()), std::string(500 - lines.size(), ' '));
  // A name without the ".Mbx" extension gives an empty folder name in front of the first comma.
  EXPECT_EQ(deskMapText("CISMAIL.OUT", "CISMAIL.IN").substr(0, 35),
            ",CISMAIL.IN,M,N\r\n,CISMAIL.OUT,M,N\r\n");
  // A directory that does not exist makes the call return false.
  EXPECT_FALSE(CreateDeskMap(*s, "a.MBX", "b.MBX", dir / "no/such/dir"));
}

}  // namespace
}  // namespace qv
