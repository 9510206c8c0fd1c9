// The reader of TheBat message bases.
#include "readers/internet/thebat_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "readers/fake_sink.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readFile;

// Builds small TheBat message bases byte by byte and checks what the reader passes to a FakeSink
// when run with format value 40. Each message's text is cut only by the length its header
// announces, and damaged bases end the run without producing garbage. putLe, fileHeader and
// message lay out headers with little-endian fields, and mail supplies the header block the reader
// parses for subject and sender.
constexpr uint8_t kTheBat = 40;

void putLe(std::string& out, size_t at, uint64_t value, int bytes) {
  // Least significant byte first: value 0x1234 with bytes 2 puts 0x34 at out[at] and 0x12 at
  // out[at + 1].
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A base header of `length` bytes that begins with `magic`.
std::string fileHeader(uint32_t magic = kTheBatFileMagic, uint16_t length = 16) {
  // Every byte after the magic and the length field stays zero.
  std::string h(length, '\0');
  putLe(h, 0, magic, 4);
  putLe(h, 4, length, 2);
  return h;
}

// A message header followed by `text`; `textLength` is what the header announces.
std::string message(const std::string& text, uint32_t magic = kTheBatMessageMagic,
                    uint16_t headerLength = 48, int64_t textLength = -1) {
  // The string never shrinks below 48 bytes, while the length field may announce less, as the
  // short-header case below does with 20.
  std::string h(headerLength < 48 ? 48 : headerLength, '\x55');
  putLe(h, 0, magic, 4);
  putLe(h, 4, headerLength, 2);
  // A textLength of -1 announces the real text size; any other value is written as given, such as
  // 1u << 30 for a length past the end.
  putLe(h, kTheBatTextLengthAt, textLength < 0 ? text.size() : uint64_t(textLength), 4);
  return h + text;
}

std::string mail(const std::string& subject, const std::string& body) {
  return "From: Ann <ann@example.org>\r\nTo: owner@home.example\r\nDate: 5 Jan 1998 10:00:00\r\n"
         "Subject: " +
         subject + "\r\n\r\n" + body;
}

TEST(TheBatReader, ReadsEachMessageTextByItsLength) {
  test::TempDir dir;
  // The first text has no line end of its own: its length alone ends it. The second header is
  // longer than 48 bytes; the extra bytes are not text.
  std::string base = fileHeader(kTheBatFileMagic, 30) + message(mail("One", "Body one")) +
                     message(mail("Two", "Soft=\r\n break, caf=E9\r\n"), kTheBatMessageMagic, 64);
  test::writeFile(dir / "MESSAGES.TBB", base);
  FakeSink sink;
  readFile(kTheBat, sink, dir / "MESSAGES.TBB");
  EXPECT_EQ(sink.skipped, 0);
  ASSERT_EQ(sink.written.size(), 2u);
  EXPECT_EQ(sink.written[0].subject(), "One");
  EXPECT_EQ(sink.written[0].sender(), "ann@example.org");
  // The reader adds a line end to the unterminated last line.
  EXPECT_EQ(sink.written[0].text, "Body one\r\n");
  EXPECT_EQ(sink.written[1].subject(), "Two");
  // The soft line break "=\r\n" is joined and "=E9" becomes the byte 0xE9.
  EXPECT_EQ(sink.written[1].text, "Soft break, caf\xE9\r\n");
}

TEST(TheBatReader, DamagedBasesEndWithoutReadingGarbage) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t written;
    int skipped;
  };
  std::string good = message(mail("Good", "Fine.\r\n"));
  // Header length 60000 cut to 16 bytes yields nothing. A bad message magic stops the reader after
  // one message, with no skip and without reading the good message behind it. A text past the end
  // is skipped once. A header announcing 20 bytes is skipped, and reading stops. Two trailing
  // bytes are ignored without a skip.
  const Case cases[] = {
      {"wrong first value", fileHeader(0x19790621) + good, 0, 0},
      {"header longer than the file", fileHeader(kTheBatFileMagic, 60000).substr(0, 16) + good, 0,
       0},
      {"wrong message magic ends the file", fileHeader() + good + message("x", 0x12345678) + good,
       1, 0},
      {"text length past the end",
       fileHeader() + good + message(mail("Cut", "x"), kTheBatMessageMagic, 48, 1u << 30), 1, 1},
      {"message header shorter than its fields",
       fileHeader() + message(mail("Short", "x"), kTheBatMessageMagic, 20) + good, 0, 1},
      {"trailing bytes after the last message", fileHeader() + good + "\x21\x09", 1, 0},
      {"empty file", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::writeFile(dir / "BAD.TBB", c.bytes);
    FakeSink sink;
    testing::ReadRun run = readFile(kTheBat, sink, dir / "BAD.TBB");
    // Every case, including the empty file, must end the run.
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(sink.written.size(), c.written);
    EXPECT_EQ(sink.skipped, c.skipped);
    // Only the "Good" message may ever reach the sink.
    for (const auto& w : sink.written) EXPECT_EQ(w.subject(), "Good");
  }
}

}  // namespace
}  // namespace qv
