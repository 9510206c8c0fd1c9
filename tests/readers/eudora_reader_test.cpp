// The reader of Eudora mailboxes and their tables of contents.
#include "readers/internet/eudora_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "readers/fake_sink.h"
#include "storage/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readFile;

constexpr uint8_t kEudora = 6;

// A mailbox and the offsets of its messages' separator lines.
struct Mailbox {
  // The whole mailbox as it is written to disk.
  std::string bytes;
  // The offset of each message's separator line, in the order added; toc() turns a chosen subset
  // of them into a table.
  std::vector<uint32_t> offsets;

  // The offset is taken before appending, so it points at the "F" of the separator: the first
  // message is at 0, and each later one sits at the length the mailbox had before it.
  void add(const std::string& separatorDate, const std::string& text) {
    offsets.push_back(static_cast<uint32_t>(bytes.size()));
    bytes += "From ???@??? " + separatorDate + "\r\n" + text;
  }
};

// A table of contents that lists `offsets`, in the little-endian layout.
std::string toc(const std::vector<uint32_t>& offsets) {
  // A zero-filled header, then one entry per offset. Each entry is spaces except its first four
  // bytes, which hold the offset with the least significant byte first; for example, 0x12345 gives
  // 45 23 01 00.
  std::string out(kEudoraTocHeaderSize, '\0');
  for (uint32_t offset : offsets) {
    std::string entry(kEudoraTocEntrySize, '\x20');
    for (int i = 0; i < 4; ++i) entry[i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
    out += entry;
  }
  return out;
}

// Three messages: a received mail with Date and To headers, one that a later test leaves out of
// the table, and an HTML mail from the owner without a Date header.
Mailbox threeMails() {
  Mailbox box;
  box.add("Mon Jan 05 10:00:00 1998",
          "From: Ann <ann@example.org>\r\nTo: owner@home.example\r\nDate: Mon, 5 Jan 1998 "
          "09:59:00\r\nSubject: First\r\n\r\nFirst body.\r\n\r\n");
  box.add("Tue Jan 06 11:00:00 1998",
          "From: Bob <bob@example.org>\r\nDate: Tue, 6 Jan 1998 11:00:00\r\nSubject: "
          "Deleted\r\n\r\nDeleted body.\r\n");
  box.add("Wed Jan  7 12:34:56 1998",
          "From: owner@home.example\r\nTo: \"Carol\" <Carol@Example.org>\r\nSubject: Re: "
          "Sent\r\nContent-Type: text/html\r\n\r\n<p>Sent <b>here</b></p>\r\n");
  return box;
}

TEST(EudoraReader, TableOfContentsDecidesWhichMessagesExist) {
  test::TempDir dir;
  Mailbox box = threeMails();
  test::writeFile(dir / "In.mbx", box.bytes);
  // The second message was deleted: the table no longer lists it. The table's name differs
  // from the mailbox's in case only.
  test::writeFile(dir / "IN.toc", toc({box.offsets[0], box.offsets[2]}));
  FakeSink sink;
  readFile(kEudora, sink, dir / "In.mbx");
  EXPECT_EQ(sink.skipped, 0);
  ASSERT_EQ(sink.written.size(), 2u);
  const auto& received = sink.written[0];
  EXPECT_EQ(received.subject(), "First");
  // The deleted message's text is not added to the message before it either.
  EXPECT_EQ(received.text, "First body.\r\n\r\n");
  // Type 1 and the owner as receiver come from FakeSink::classifyMail; the receiver name is the
  // sink's databaseName.
  EXPECT_EQ(+received.nhr.MAILTYPE, 1);
  EXPECT_EQ(received.sender(), "ann@example.org");
  EXPECT_EQ(trimmed(received.nhr.R_CISADRESS), "owner@home.example");
  EXPECT_EQ(trimmed(received.nhr.R_NAME), "Home Mail");
  EXPECT_EQ(+received.nhr.DATE, dateFromYmd(1998, 1, 5));
  // The time comes from the Date header, 09:59, not from the separator's 10:00.
  EXPECT_EQ(+received.nhr.TIME, timeFromHms(9, 59, 0));

  // Without a Date header the message was sent, and dated from its separator line.
  const auto& sent = sink.written[1];
  EXPECT_EQ(sent.subject(), "Sent");
  EXPECT_EQ(+sent.nhr.MAILTYPE, 2);
  EXPECT_EQ(sent.sender(), "owner@home.example");
  EXPECT_EQ(trimmed(sent.nhr.S_NAME), "Home Mail");
  // FakeSink::classifyMail lower-cases the address, and the name loses its quotes.
  EXPECT_EQ(trimmed(sent.nhr.R_CISADRESS), "carol@example.org");
  EXPECT_EQ(trimmed(sent.nhr.R_NAME), "Carol");
  // The separator's day written as " 7", with two spaces, still parses to 1998-01-07 12:34:56.
  EXPECT_EQ(+sent.nhr.DATE, dateFromYmd(1998, 1, 7));
  EXPECT_EQ(+sent.nhr.TIME, timeFromHms(12, 34, 56));
  // The HTML body is reduced to text: no tag remains, but the word "Sent" does.
  EXPECT_EQ(sent.text.find('<'), std::string::npos) << sent.text;
  EXPECT_NE(sent.text.find("Sent"), std::string::npos) << sent.text;
}

// In each case the reader has no table it can use, and then it reads every message in the mailbox,
// the deleted one included.
TEST(EudoraReader, WithoutAUsableTableTheMailboxIsReadWhole) {
  std::string macToc = testing::corpus("eulcommon/In.toc");
  Mailbox box = threeMails();
  // The second offset lies ten bytes past the end of the mailbox.
  std::string beyondEnd = toc({box.offsets[0], static_cast<uint32_t>(box.bytes.size() + 10)});
  struct Case {
    const char* what;
    std::string tocName;
    std::string tocBytes;
  };
  const Case cases[] = {
      {"no table", "", ""},
      {"a big-endian table of another platform", "In.toc", test::readFile(macToc)},
      {"a table naming an offset past the mailbox", "IN.TOC", beyondEnd},
      {"a table without entries", "IN.TOC", toc({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::writeFile(dir / "IN.MBX", box.bytes);
    if (!c.tocName.empty()) test::writeFile(dir / c.tocName, c.tocBytes);
    FakeSink sink;
    readFile(kEudora, sink, dir / "IN.MBX");
    EXPECT_EQ(sink.skipped, 0);
    EXPECT_EQ(sink.subjects(), (std::vector<std::string>{"First", "Deleted", "Sent"}));
  }
}

// Text before the first separator is no message, and a separator string inside a line starts none.
// So exactly one message is written, and the quoted line stays in its body.
TEST(EudoraReader, SeparatorOnlyAtALineStart) {
  test::TempDir dir;
  std::string text =
      "junk before the first separator\r\nFrom ???@??? Mon Jan 05 10:00:00 1998\r\n"
      "From: ann@example.org\r\nDate: 5 Jan 1998 10:00\r\nSubject: Only\r\n\r\n"
      "Quoted: From ???@??? inside a line\r\n";
  test::writeFile(dir / "Only", text);
  FakeSink sink;
  readFile(kEudora, sink, dir / "Only");
  ASSERT_EQ(sink.written.size(), 1u);
  EXPECT_EQ(sink.written[0].text, "Quoted: From ???@??? inside a line\r\n");
}

// eudoraTocPath finds the table whatever its case, either in place of the .mbx extension or with
// .toc added to a name that has none. It returns an empty string when no such file exists.
TEST(EudoraReader, TableOfContentsName) {
  test::TempDir dir;
  test::writeFile(dir / "out.toc", "");
  test::writeFile(dir / "Trash.TOC", "");
  EXPECT_EQ(eudoraTocPath(dir / "OUT.MBX"), dir / "out.toc");
  EXPECT_EQ(eudoraTocPath(dir / "Trash"), dir / "Trash.TOC");
  EXPECT_EQ(eudoraTocPath(dir / "In.mbx"), "");
}

}  // namespace
}  // namespace qv
