// Damaged and foreign input through every mailbox and news reader: what cannot be read is
// skipped and counted, the readable messages around it are stored whole, and nothing is stored
// half.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "import/format_numbers.h"
#include "readers/fake_sink.h"
#include "readers/internet/thebat_reader.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using namespace source_format;
using testing::FakeSink;
using testing::readFile;

struct Format {
  uint8_t number;
  const char* name;
  bool news;
};

const Format kFormats[] = {
    {kEudora, "Eudora", false},
    {kIeNews, "IE News", true},
    {kVirtualAccess, "VirtualAccess", false},
    {kAgentNews, "Agent News", true},
    {kOutlookExpress4News, "Outlook Express 4 News", true},
    {kUnixNews, "Unix News", true},
    {kIeMail, "IE Mail", false},
    {kPegasus, "Pegasus", false},
    {kNetscapeNews, "Netscape News", true},
    {kNetscapeMail, "Netscape Mail", false},
    {kOutlookExpress4Mail, "Outlook Express 4 Mail", false},
    {kGenericMail1, "Generic Mail Type 1", false},
    {kBecky, "Becky Mail", false},
    {kGravity, "Gravity", true},
    {kAgentMail, "Agent Mail", false},
    {kGenericMail2, "Generic Mail Type 2", false},
    {kWinvn, "Winvn", true},
    {kPocoMail, "Poco Mail", false},
    {kTheBat, "TheBat", false},
};

std::string header(const std::string& subject, bool news) {
  std::string h =
      "From: Ann <ann@example.org>\r\nTo: owner@home.example\r\n"
      "Date: Mon, 5 Jan 1998 10:00:00 GMT\r\nSubject: " +
      subject + "\r\n";
  if (news) h += "Newsgroups: comp.test\r\nMessage-ID: <" + subject + "@example.org>\r\n";
  return h;
}

std::string mail(const std::string& subject, const std::string& body, bool news) {
  return header(subject, news) + "\r\n" + body;
}

void putLe(std::string& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The messages in the container of `format`, in order; `cutLast` cuts the file that many bytes
// before its end (after the container was written around the whole last message).
std::string container(uint8_t format, const std::vector<std::string>& messages,
                      size_t cutLast = 0) {
  std::string out;
  if (format == kTheBat) {
    out.assign(16, '\0');
    putLe(out, 0, kTheBatFileMagic, 4);
    putLe(out, 4, 16, 2);
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::string& m = messages[i];
    switch (format) {
      case kEudora:
        out += "From ???@??? Mon Jan 05 10:00:00 1998\r\n" + m;
        break;
      case kIeMail:
      case kOutlookExpress4Mail:
        out += std::string("\x7F\x00\x7F", 3) + m;
        break;
      case kIeNews:
      case kOutlookExpress4News: {
        std::string head(22, '\0');
        head[0] = '\xBC';
        out += head + "<" + std::to_string(i) + "@example.org>" + std::string(5, '\0') + "\r\n" + m;
        break;
      }
      case kVirtualAccess:
        out += "==========\r\nTitle line\r\n----------\r\n" + m;
        break;
      case kAgentNews:
      case kUnixNews:
        out += "========\r\n" + m;
        break;
      case kPegasus:
        out += m + (i + 1 < messages.size() ? "\x1A" : "");
        break;
      case kNetscapeNews:
        out += (i > 0 ? std::string(8, '\0') : "") + m;
        break;
      case kNetscapeMail:
        out += "From - Mon Jan 05 10:00:00 1998\r\n" + m;
        break;
      case kGenericMail2:
      case kWinvn:
      case kPocoMail:
        out += "From ann@example.org Mon Jan  5 10:00:00 1998\r\n" + m;
        break;
      case kTheBat: {
        std::string h(kTheBatMessageHeaderSize, '\0');
        putLe(h, 0, kTheBatMessageMagic, 4);
        putLe(h, 4, kTheBatMessageHeaderSize, 2);
        putLe(h, kTheBatTextLengthAt, m.size(), 4);
        out += h + m;
        break;
      }
      default:  // the header blocks themselves separate the messages
        out += m;
    }
  }
  out.resize(out.size() - std::min(cutLast, out.size()));
  return out;
}

struct Result {
  std::vector<std::string> subjects;
  std::vector<std::string> texts;
  int skipped = 0;
};

Result read(const Format& f, const std::string& bytes) {
  test::TempDir dir;
  test::writeFile(dir / "input", bytes);
  FakeSink sink;
  testing::ReadRun run = readFile(f.number, sink, dir / "input");
  EXPECT_TRUE(run.ended) << f.name;
  Result r;
  r.subjects = sink.subjects();
  for (const auto& w : sink.written) r.texts.push_back(w.text);
  r.skipped = sink.skipped;
  return r;
}

using Subjects = std::vector<std::string>;

TEST(BadInput, ALineOf100000CharactersIsCutAtTheTextLimit) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    std::string bytes =
        container(f.number, {mail("One", std::string(100000, 'A') + "\r\nEnd.\r\n", f.news),
                             mail("Two", "Second.\r\n", f.news)});
    Result r = read(f, bytes);
    EXPECT_EQ(r.subjects, (Subjects{"One", "Two"}));
    EXPECT_EQ(r.skipped, 0);
    if (r.texts.size() != 2) continue;
    EXPECT_EQ(r.texts[0], std::string(63998, 'A') + "\r\n");
    EXPECT_EQ(r.texts[1], "Second.\r\n");
  }
}

TEST(BadInput, AMessageCutInItsHeaderIsSkippedAndCounted) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    // The file ends after the last message's header lines, before the empty line and body.
    const std::string body = "Second.\r\n";
    Result r =
        read(f, container(f.number, {mail("One", "First.\r\n", f.news), mail("Two", body, f.news)},
                          body.size() + 2));
    EXPECT_EQ(r.subjects, (Subjects{"One"}));
    if (!r.texts.empty()) {
      EXPECT_EQ(r.texts[0], "First.\r\n");
    }
    EXPECT_EQ(r.skipped, 1);
  }
}

TEST(BadInput, AHeaderThatNeverEndsIsSkippedAndTheNextMessageRead) {
  // The second message's header runs on, line after line, into the third message: no empty
  // line ever ends it.
  std::string endless;
  for (int i = 0; i < 3000; ++i) endless += "X-Filler-" + std::to_string(i) + ": more\r\n";
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    Result r = read(
        f, container(f.number, {mail("One", "First.\r\n", f.news), header("Two", f.news) + endless,
                                mail("Three", "Third.\r\n", f.news)}));
    EXPECT_EQ(r.subjects, (Subjects{"One", "Three"}));
    // Formats without separators cannot tell where such a header ends: it runs on into the
    // next message's header, and the two read as that one message.
    bool separated = f.number != kGenericMail1 && f.number != kBecky && f.number != kGravity &&
                     f.number != kAgentMail;
    EXPECT_EQ(r.skipped, separated ? 1 : 0);
    if (r.texts.size() == 2) {
      EXPECT_EQ(r.texts[1], "Third.\r\n");
    }
  }
}

TEST(BadInput, EmptyBinaryAndForeignFilesGiveNoMessages) {
  std::string binary;
  uint32_t x = 12345;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1103515245u + 12345u;
    binary.push_back(static_cast<char>(x >> 23));
  }
  const std::string table = testing::corpus("ruby-dbf/dbase_03.dbf");
  if (!std::filesystem::exists(table)) GTEST_SKIP() << "no corpora";
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(read(f, "").subjects, Subjects{});
    EXPECT_EQ(read(f, "").skipped, 0);
    EXPECT_EQ(read(f, binary).subjects, Subjects{});
    EXPECT_EQ(read(f, test::readFile(table)).subjects, Subjects{});
  }
  // A mailbox is a foreign file to the reader of a binary base.
  Result mbox =
      read(std::end(kFormats)[-1], container(kGenericMail2, {mail("One", "First.\r\n", false)}));
  EXPECT_EQ(mbox.subjects, Subjects{});
  EXPECT_EQ(mbox.skipped, 0);
}

}  // namespace
}  // namespace qv
