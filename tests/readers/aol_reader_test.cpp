// The reader of AOL and CompuServe 2000 mail containers.
#include "readers/internet/aol_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/fake_sink.h"
#include "storage/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;
using testing::readToEnd;
using testing::testData;

// Only the short-date pattern differs from the ISO formats.
LocaleFormats withShortDate(const char* pattern) {
  LocaleFormats f = LocaleFormats::iso();
  f.shortDate = pattern;
  return f;
}

// The sink gathers the written mails and the count of skipped headers; the reader is expected to
// report that it ended.
FakeSink readContainer(const std::string& path, int format, const LocaleFormats& locale) {
  FakeSink sink;
  std::unique_ptr<ReaderFrame> reader = makeAolReader(sink, path, format, locale);
  EXPECT_TRUE(readToEnd(*reader).ended);
  return sink;
}

TEST(AolReader, HeaderRecordsAndBodyChunksMakeMails) {
  // The same container is read in both formats, and SCOPED_TRACE tags any failure with the format.
  for (int format : {source_format::kAol, source_format::kCompuServe2000}) {
    SCOPED_TRACE(format);
    FakeSink sink = readContainer(testData("aol.pfc"), format, withShortDate("%d/%m/%Y"));
    ASSERT_EQ(sink.subjects(), (std::vector<std::string>{"First message", "Second"}));
    // The header with a field of an unexpected type, the header without body records.
    EXPECT_EQ(sink.skipped, 2);

    const auto& first = sink.written[0];
    EXPECT_EQ(first.nhr.MAILTYPE, 2);
    // Field 9 replaces field 7; field 17 is not needed when a receiver was found.
    EXPECT_EQ(trimmed(first.nhr.R_CISADRESS), "to9@aol.example");
    EXPECT_EQ(+first.nhr.DATE, dateFromYmd(2000, 3, 13));
    EXPECT_EQ(+first.nhr.TIME, timeFromHms(22, 15, 0));
    // Text chunks are joined with CRLF line ends, and the byte \xE9 passes through unchanged.
    EXPECT_EQ(first.text, "Para one\r\nPara two continues\xE9 a > b end\r\nLast\r\nline\r\n");
    EXPECT_EQ(first.group(), "Home Mail");

    // A name chunk is a line of its own between the text chunks.
    const auto& second = sink.written[1];
    EXPECT_EQ(trimmed(second.nhr.R_CISADRESS), "to17@aol.example");
    EXPECT_EQ(second.text, "Before\r\npicture.jpg\r\nAfter\r\n");
    EXPECT_EQ(+second.nhr.DATE, dateFromYmd(1999, 2, 1));
  }
}

// Each text is read in the day, month and year order of the pattern. Two-digit years 99 and 00
// become 1999 and 2000, and 12 AM becomes hour 00.
TEST(AolReader, DateOrderFollowsTheShortDateForm) {
  struct Case {
    const char* text;
    const char* pattern;
    std::string value;
  } cases[] = {
      {"01/02/99", "%d/%m/%Y", "1 Feb 1999"},
      {"01/02/99", "%m/%d/%Y", "2 Jan 1999"},
      {"01/02/1999 9:05 AM", "%m/%d/%y", "2 Jan 1999 09:05:00"},
      {"12-31-2000 12:30:15 AM", "%Y-%m-%d", "31 Dec 2000 00:30:15"},
      {"31.12.00 23:59:59", "%d.%m.%Y", "31 Dec 2000 23:59:59"},
      // Month 13 in a month-first form, no separators: the text stays as it is.
      {"13/03/2000", "%m/%d/%Y", "13/03/2000"},
      {"yesterday", "%d/%m/%Y", "yesterday"},
  };
  for (const Case& c : cases) EXPECT_EQ(AolDateValue(c.text, c.pattern), c.value) << c.text;
}

// A 16-byte record starting with the AOLH tag, with the other set bytes fixed as written.
std::string headerRecord() {
  std::string h = "AOLH" + std::string(12, '\0');
  h[8] = 1;
  h[10] = h[13] = h[15] = 2;
  return h;
}

// A 7-byte prefix with the type first and the value length in one byte at index 3, so a value can
// be at most 255 bytes, followed by the value.
std::string field(int type, const std::string& value) {
  return std::string{char(type), 0, 5, char(value.size()), 0, 0, 0} + value;
}

// A 16-byte record starting with AOLFAOLH, with the chunk length stored low byte first at bytes 12
// to 15; 1000 is stored as E8 03 00 00.
std::string bodyRecord(uint32_t length, const std::string& chunk) {
  std::string b = "AOLFAOLH" + std::string(8, '\0');
  for (int i = 0; i < 4; ++i) b[12 + i] = char((length >> (8 * i)) & 0xFF);
  return b + chunk;
}

TEST(AolReader, DamagedContainers) {
  // One complete mail with a date, a sender, the subject "Whole" and a five-byte body.
  const std::string mail = headerRecord() + field(5, "01/02/99") + field(6, "a@b.example") +
                           field(10, "Whole") + bodyRecord(5, "Text.");
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> subjects;
    int skipped;
  } cases[] = {
      {"no header record", bodyRecord(5, "Text.") + bodyRecord(5, "More."), {}, 0},
      {"chunk past the end",
       mail + headerRecord() + field(10, "Cut") + bodyRecord(1000, "abc"),
       {"Whole"},
       1},
      {"chunk of length zero only",
       headerRecord() + field(10, "Empty") + bodyRecord(0, "") + mail,
       {"Whole"},
       1},
      {"field length past the end",
       mail + headerRecord() + field(5, "x").substr(0, 4) + "\xff",
       {"Whole"},
       1},
      {"a huge chunk length",
       headerRecord() + field(10, "Huge") + bodyRecord(0xFFFFFFFF, "ab"),
       {},
       1},
  };
  // Each case gets its own temporary directory and file; the name labels failures.
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeFile(dir / "c.pfc", c.file);
    FakeSink sink = readContainer(dir / "c.pfc", source_format::kAol, withShortDate("%d/%m/%Y"));
    EXPECT_EQ(sink.subjects(), c.subjects) << c.name;
    EXPECT_EQ(sink.skipped, c.skipped) << c.name;
  }
}

}  // namespace
}  // namespace qv
