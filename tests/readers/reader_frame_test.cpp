// The reader frame: input window over blocks, line assembly with quoted-printable decoding,
// line-end style, slices and read errors.
#include "readers/internet/reader_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "readers/fake_sink.h"

namespace qv {
namespace {

using testing::FakeSink;

// File bytes from memory; reads fail from `failAt` on.
class StringSource : public BlockSource {
 public:
  explicit StringSource(std::string data, size_t failAt = std::string::npos)
      : data_(std::move(data)), failAt_(failAt) {}
  bool open() override {
    offset_ = 0;
    return true;
  }
  uint64_t size() const override { return data_.size(); }
  long read(char* buffer, size_t count) override {
    if (offset_ >= failAt_) return -1;
    size_t n = std::min({count, data_.size() - offset_, failAt_ - offset_});
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string data_;
  size_t failAt_;
  size_t offset_ = 0;
};

// Reads one line per message call and keeps every entry, to look at the line assembly alone.
class LineProbe : public ReaderFrame {
 public:
  LineProbe(ReadSink& sink, LineRules rules) : ReaderFrame(sink, "", 0, false), rules_(rules) {}
  LineList lines;
  bool lfStyle = false;

 private:
  void startFile() override { lfStyle = detectLfStyle(); }
  bool readMessage() override {
    if (window().atEnd()) return false;
    readLine(lines, rules_);
    return true;
  }
  LineRules rules_;
};

// The entries as text, a split entry followed by "+" instead of a line break.
std::string entries(const LineList& lines) {
  std::string out;
  for (size_t i = 1; i <= lines.size(); ++i) out += lines.line(i) + (lines.isSplit(i) ? "+" : "|");
  return out;
}

LineProbe& probe(FakeSink& sink, const std::string& data, LineRules rules,
                 std::unique_ptr<LineProbe>& holder, size_t failAt = std::string::npos) {
  holder = std::make_unique<LineProbe>(sink, rules);
  holder->useSource(std::make_unique<StringSource>(data, failAt));
  testing::readToEnd(*holder);
  return *holder;
}

TEST(ReaderFrame, LineAssembly) {
  LineRules crlf;
  LineRules lf;
  lf.lfStyle = true;
  LineRules encodedBlank;
  encodedBlank.encodedBlankEnds = true;
  LineRules plain;
  plain.quotedPrintable = false;
  const std::string x400(400, 'x');
  struct Case {
    std::string input;
    LineRules rules;
    std::string expected;
  } cases[] = {
      {"abc\r\ndef", crlf, "abc|def|"},
      {"abc\r\n\r\ndef\r\n", crlf, "abc||def|"},
      // A line of exactly 400 characters is one entry; one more character splits it.
      {x400 + "\r\nnext", crlf, x400 + "|next|"},
      {x400 + "y\r\n", crlf, x400 + "+y|"},
      {std::string(1000, 'z'), crlf,
       std::string(400, 'z') + "+" + std::string(400, 'z') + "+" + std::string(200, 'z') + "|"},
      // Soft line breaks join lines, except after "?" (the end of an encoded word).
      {"soft=\r\nbreak\r\n", crlf, "softbreak|"},
      {"word?=\r\nnext", crlf, "word?=|next|"},
      {"a=\nb\n", lf, "ab|"},
      {"a=\r\nb", lf, "a=\r|b|"},
      // Escapes that QpPair knows are decoded; others stay as they are.
      {"caf=E9 =41 =3D=\r\n", crlf, "caf\xE9 =41 =|"},
      {"end=E", crlf, "end=E|"},
      // "=20" before a line end: a trailing blank, or (IE Mail, Outlook Express 4) nothing.
      {"blank=20\r\nnext", crlf, "blank |next|"},
      {"blank=20\r\nnext", encodedBlank, "blank|next|"},
      {"soft=\r\nbreak", plain, "soft=|break|"},
      // In CR LF files a lone LF is a character of the line.
      {"a\nb\r\nc", crlf, "a\nb|c|"},
  };
  for (const Case& c : cases) {
    FakeSink sink;
    std::unique_ptr<LineProbe> holder;
    EXPECT_EQ(entries(probe(sink, c.input, c.rules, holder).lines), c.expected) << c.input;
  }
}

TEST(ReaderFrame, LinesAcrossBlocksAndPosition) {
  // Lines of every length around the block size, with soft breaks and escapes falling on the
  // block boundaries, read back unchanged.
  std::string data;
  std::string expected;
  for (int i = 0; data.size() < 45000; ++i) {
    std::string line(static_cast<size_t>(i * 37 % 390), static_cast<char>('a' + i % 26));
    data += line + "=3D" + "=\r\n" + "tail" + std::to_string(i) + "\r\n";
    expected += line + "=tail" + std::to_string(i) + "|";
  }
  FakeSink sink;
  std::unique_ptr<LineProbe> holder;
  LineProbe& p = probe(sink, data, LineRules{}, holder);
  EXPECT_EQ(entries(p.lines), expected);

  // The position reported at the end is the size of the file.
  LineProbe again(sink, LineRules{});
  again.useSource(std::make_unique<StringSource>(data));
  testing::ReadRun run = testing::readToEnd(again);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.position, static_cast<double>(data.size()));
}

TEST(ReaderFrame, LineEndStyleFromTheFirstLineFeed) {
  struct Case {
    std::string start;
    bool lf;
  } cases[] = {
      {"one\ntwo\r\n", true},
      {"one\r\ntwo\n", false},
      {"\nfirst", true},
      {"no line feed at all", false},
      // Only the first 10000 characters count.
      {std::string(10000, 'a') + "\n", false},
      {std::string(9999, 'a') + "\n", true},
  };
  for (const Case& c : cases) {
    FakeSink sink;
    std::unique_ptr<LineProbe> holder;
    EXPECT_EQ(probe(sink, c.start, LineRules{}, holder).lfStyle, c.lf) << c.start.substr(0, 20);
  }
}

TEST(ReaderFrame, ReadErrorEndsTheFile) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += "line " + std::to_string(i) + "\r\n";
  FakeSink sink;
  std::unique_ptr<LineProbe> holder;
  LineProbe& p = probe(sink, data, LineRules{}, holder, 10000);
  // Only the readable first block arrives, and the file still ends.
  ASSERT_GT(p.lines.size(), 100u);
  EXPECT_LT(p.lines.size(), 1500u);
  EXPECT_EQ(p.lines.line(1), "line 0");
  EXPECT_EQ(p.lines.line(p.lines.size() - 1), "line " + std::to_string(p.lines.size() - 2));

  // A source that cannot be opened ends at the start.
  FakeSink other;
  LineProbe missing(other, LineRules{});
  testing::ReadRun run = testing::readToEnd(missing);  // no source and no path
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.calls, 0);
}

}  // namespace
}  // namespace qv
