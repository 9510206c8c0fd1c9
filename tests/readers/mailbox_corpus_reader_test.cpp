// Real mailboxes and news articles from the shared corpora read through the readers, checked
// against what the files hold, counted independently of the readers' cutting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "readers/fake_sink.h"
#include "readers/internet/headers.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::corpus;
using testing::FakeSink;
using testing::readFile;

constexpr uint8_t kNetscapeMail = 22;
constexpr uint8_t kGravity = 29;
constexpr uint8_t kGenericMail2 = 35;
constexpr uint8_t kPoco = 39;

class MailboxCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(QV_CORPORA)) GTEST_SKIP() << "no corpora";
  }
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// mbox "From " lines: a sender, and a date that ends in a four-digit year.
size_t countFromLines(const std::string& text) {
  static const std::regex fromLine(R"(^From \S+.* \d{4}$)");
  size_t n = 0;
  for (const std::string& line : linesOf(text))
    if (std::regex_match(line, fromLine)) ++n;
  return n;
}

// The Subject value of the header block at the start of `text`, as the subject is stored.
std::string headerSubject(const std::string& text) {
  for (const std::string& line : linesOf(text)) {
    if (line.empty()) break;
    if (line.rfind("Subject:", 0) == 0) return StripRe(std::string(trimRight(line.substr(8))));
  }
  return "";
}

std::string withCrLf(const std::string& text) {
  return std::regex_replace(text, std::regex("\r?\n"), "\r\n");
}

TEST_F(MailboxCorpus, MailingListMboxMatchesItsExpectedSplitMessages) {
  FakeSink sink;
  readFile(kGenericMail2, sink, corpus("mime4j/mbox-test-1/mbox.rlug"));
  EXPECT_EQ(sink.skipped, 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) {
    std::string part = test::readFile(corpus("mime4j/mbox-test-1/mbox.rlug-" + std::to_string(i)));
    expected.push_back(headerSubject(part));
  }
  EXPECT_EQ(sink.subjects(), expected);
}

TEST_F(MailboxCorpus, LfAndCrLfCopiesOfOneMboxGiveTheSameMails) {
  std::string src = test::readFile(corpus("perl-mail-box/mbox.src"));
  FakeSink lf, crlf;
  readFile(kGenericMail2, lf, corpus("perl-mail-box/mbox.src"));
  readFile(kPoco, crlf, corpus("perl-mail-box/mbox.win"));
  EXPECT_EQ(lf.written.size(), countFromLines(src));
  ASSERT_EQ(lf.written.size(), crlf.written.size());
  EXPECT_EQ(lf.skipped, crlf.skipped);
  for (size_t i = 0; i < lf.written.size(); ++i) {
    EXPECT_EQ(lf.written[i].subject(), crlf.written[i].subject());
    EXPECT_EQ(lf.written[i].text, crlf.written[i].text) << i;
    EXPECT_EQ(+lf.written[i].nhr.DATE, +crlf.written[i].nhr.DATE);
  }
}

TEST_F(MailboxCorpus, SmallMboxFiles) {
  struct Case {
    std::string file;
    size_t mails;
  } cases[] = {
      {"npm-node-mbox/test-0-message.mbox", 0},
      {"npm-node-mbox/test-1-message.mbox", 1},
      {"npm-node-mbox/test-2-message.mbox", 2},
      {"npm-node-mbox/test-3-message.mbox", 3},
      {"npm-node-mbox/test-4-message.mbox", 4},
      {"npm-node-mbox/test-not-an.mbox", 0},
      // The prose before the mailbox belongs to no mail.
      {"npm-node-mbox/test-attached.mbox", 1},
  };
  for (const Case& c : cases) {
    FakeSink sink;
    readFile(kGenericMail2, sink, corpus(c.file));
    EXPECT_EQ(sink.written.size(), c.mails) << c.file;
    EXPECT_EQ(sink.skipped, 0) << c.file;
  }
  FakeSink attached;
  readFile(kGenericMail2, attached, corpus("npm-node-mbox/test-attached.mbox"));
  ASSERT_EQ(attached.written.size(), 1u);
  EXPECT_EQ(attached.written[0].subject(), "mail 1");
  EXPECT_EQ(attached.written[0].text, "The mail content...\r\n\r\n");
}

TEST_F(MailboxCorpus, MailmanArchiveWithMungedAddresses) {
  // The "From " lines hold "@" only as part of a munged address; each still separates a mail
  // whose header has From, Date and Subject.
  std::string path = corpus("r-mailing-lists/r-devel/2020-January.txt");
  FakeSink sink;
  readFile(kGenericMail2, sink, path);
  size_t separators = countFromLines(test::readFile(path));
  ASSERT_GT(separators, 50u);
  EXPECT_EQ(sink.written.size(), separators);
}

TEST_F(MailboxCorpus, NetscapeMailboxes) {
  // Netscape on Windows wrote CR LF; the corpus copies have LF line ends.
  test::TempDir dir;
  std::string text = test::readFile(corpus("mimekit/mbox/content-length.mbox.txt"));
  test::writeFile(dir / "netscape.mbx", withCrLf(text));
  FakeSink sink;
  readFile(kNetscapeMail, sink, dir / "netscape.mbx");
  size_t marks = 0;
  for (size_t at = text.find("From - "); at != std::string::npos; at = text.find("From - ", at + 1))
    ++marks;
  EXPECT_EQ(sink.written.size() + sink.skipped, marks);

  // Every mail of the summary that comes with the file, in its order.
  std::vector<std::string> summary;
  for (const std::string& line :
       linesOf(test::readFile(corpus("mimekit/mbox/content-length-summary.txt"))))
    if (line.rfind("Subject:", 0) == 0)
      summary.push_back(StripRe(std::string(trimRight(line.substr(8)))));
  // Every mail of the summary in its order, except two whose boundary parameter stands alone
  // on a folded line (the header parse finds no boundary and skips them). Each of the two
  // forwarded mails quotes a ">From - " line, which starts a mail of the quoted header there.
  std::vector<std::string> expected;
  for (const std::string& subject : summary) {
    if (subject == "Encrypted message" || subject == "multipart/signed test") continue;
    expected.push_back(subject);
    if (subject.starts_with("forwarded encrypted message"))
      expected.push_back("can you send me an encrypted message?");
  }
  EXPECT_EQ(sink.subjects(), expected);
  EXPECT_EQ(sink.skipped, 2);
}

TEST_F(MailboxCorpus, NewsArticlesThroughGravity) {
  // One spool file made of the articles in turn. An article starts a new message only when its
  // header has From, Date, Subject, Newsgroups and Message-ID; the others join the one before.
  test::TempDir dir;
  std::string spool;
  size_t complete = 0;
  std::vector<std::string> subjects;
  for (const char* name :
       {"inn/articles/1", "inn/articles/2", "inn/articles/bad-msgid", "inn/articles/3",
        "inn/articles/4", "inn/articles/5", "inn/articles/7", "inn/articles/6", "inn/articles/xref",
        "utzoo-samples/1654", "inn/articles/wire-no-body"}) {
    std::string article = withCrLf(test::readFile(corpus(name)));
    std::set<std::string> seen;
    for (const std::string& line : linesOf(article)) {
      if (line.empty()) break;
      seen.insert(upper1252(line.substr(0, line.find(':'))));
    }
    if (seen.count("FROM") && seen.count("DATE") && seen.count("SUBJECT") &&
        seen.count("NEWSGROUPS") && seen.count("MESSAGE-ID")) {
      ++complete;
      // An article whose header runs to the end of its file was cut short: it is skipped.
      if (article.find("\r\n\r\n") != std::string::npos) subjects.push_back(headerSubject(article));
    }
    spool += article;
  }
  test::writeFile(dir / "gravity.dat", spool);
  FakeSink sink;
  readFile(kGravity, sink, dir / "gravity.dat");
  EXPECT_GE(complete, 8u);
  EXPECT_EQ(sink.written.size() + sink.skipped, complete);
  EXPECT_EQ(sink.subjects(), subjects);
}

// Every file of the corpora that is a mailbox: its first line (after a byte order mark and
// blank lines) is a "From " separator.
std::vector<std::filesystem::path> corpusMailboxes() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(QV_CORPORA)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string head(200, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    size_t at = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < head.size() && (head[at] == '\r' || head[at] == '\n')) ++at;
    if (head.compare(at, 5, "From ") == 0) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The messages of a mailbox, counted by its separator lines: "From - " lines in a Netscape
// mailbox; elsewhere "From " lines followed by a header field. Separators before the first one
// that names an address ("@" in its first 100 characters) are left out: the reader starts only
// there, and what comes before belongs to no message.
size_t countSeparators(const std::string& text, bool netscape) {
  static const std::regex field(R"(^[!-9;-~]+:.*)");
  std::vector<std::string> lines = linesOf(text);
  size_t n = 0;
  bool started = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (netscape) {
      if (line.starts_with("From - ")) ++n;
      continue;
    }
    if (!line.starts_with("From ") || i + 1 == lines.size() ||
        !std::regex_match(lines[i + 1], field))
      continue;
    if (!started && line.substr(0, 100).find('@') != std::string::npos) started = true;
    if (started) ++n;
  }
  return n;
}

// One mailbox of the corpora as a reader gets it: Netscape mailboxes (with "From - " marks)
// through Netscape Mail as a CR LF copy, all others through Generic Mail Type 2 as they are;
// and the number of messages that reading must post plus skip.
struct CorpusMailbox {
  std::string name;  // relative to the corpora
  bool netscape = false;
  std::string file;
  long messages = 0;
};

std::vector<CorpusMailbox> corpusMailboxCases(const test::TempDir& dir) {
  // Where the reader's rules give another number than the separators, on purpose:
  // name -> the difference (messages posted plus skipped, minus separators) and why.
  static const std::map<std::string, std::pair<int, const char*>> expectedDifference = {
      {"mimekit/mbox/content-length.mbox.txt",
       {2, "two forwarded mails quote a \">From - \" line: a mark anywhere starts a mail"}},
      {"thunderbird-mailnews/test-data/mbox_modern",
       {1, "\" From - \" in a body is a mark; with no header after it, it is skipped"}},
      {"perl-mbox-messageparser/separators1.sep",
       {-1,
        "a header opening with a field without value (\"X-VM-Message-Order:\") is not "
        "header-like: the block holds no main header, and the mail joins the one before"}},
      {"ruby-mail/rfc2822/example13.eml",
       {1,
        "one message whose first header line \"From  : ...@...\" reads as a separator; "
        "its fields have blanks before the colon"}},
  };
  std::vector<CorpusMailbox> out;
  for (const std::filesystem::path& path : corpusMailboxes()) {
    CorpusMailbox box;
    box.name = std::filesystem::relative(path, QV_CORPORA).string();
    std::string text = test::readFile(path);
    box.netscape = text.find("\nFrom - ") != std::string::npos || text.starts_with("From - ") ||
                   text.starts_with(
                       "\xEF\xBB\xBF"
                       "From - ");
    box.file = path.string();
    if (box.netscape) {
      // Netscape wrote CR LF line ends; most copies in the corpora have LF.
      box.file = dir / ("mailbox" + std::to_string(out.size()));
      test::writeFile(box.file, withCrLf(text));
    }
    box.messages = static_cast<long>(countSeparators(text, box.netscape));
    auto known = expectedDifference.find(box.name);
    if (known != expectedDifference.end()) box.messages += known->second.first;
    out.push_back(box);
  }
  return out;
}

std::string readerName(const CorpusMailbox& box) {
  return box.netscape ? "Netscape Mail" : "Generic Mail Type 2";
}

TEST_F(MailboxCorpus, EveryMailboxGivesOneMessagePerSeparator) {
  test::TempDir dir;
  std::vector<CorpusMailbox> boxes = corpusMailboxCases(dir);
  ASSERT_GT(boxes.size(), 100u);
  size_t netscapeFiles = 0;
  for (const CorpusMailbox& box : boxes) {
    netscapeFiles += box.netscape;
    FakeSink sink;
    testing::ReadRun run = readFile(box.netscape ? kNetscapeMail : kGenericMail2, sink, box.file);
    EXPECT_TRUE(run.ended) << box.name;
    long got = static_cast<long>(sink.written.size()) + sink.skipped;
    EXPECT_EQ(got, box.messages) << box.name << " (" << readerName(box)
                                 << "): " << sink.written.size() << " posted, " << sink.skipped
                                 << " skipped";
  }
  EXPECT_GT(netscapeFiles, 20u);
}

TEST_F(MailboxCorpus, EveryMailboxImportsIntoAFreshArchive) {
  // The same files end to end: the command-line import of each into a new mail database of a
  // new archive converts or skips every message the file holds.
  test::TempDir dir, archive;
  static const std::regex counts(
      R"(Messages converted: (\d+)\nMessages skipped: (\d+)\nNew messages imported: (\d+))");
  ASSERT_EQ(test::runCli(archive.path(), {"init"}).status, 0);
  int n = 0;
  for (const CorpusMailbox& box : corpusMailboxCases(dir)) {
    SCOPED_TRACE(box.name);
    std::string db = "Box " + std::to_string(++n);
    ASSERT_EQ(test::runCli(archive.path(), {"db", "create", "--type", "mail", "--name", db,
                                            "--address", "owner@home.example"})
                  .status,
              0);
    test::CliRun run =
        test::runCli(archive.path(), {"import", "--format", readerName(box), "--db", db, box.file});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, counts)) << run.out << run.err;
    long converted = std::stol(m[1]), skipped = std::stol(m[2]), added = std::stol(m[3]);
    EXPECT_EQ(converted + skipped, box.messages);
    EXPECT_LE(added, converted);
    EXPECT_EQ(run.status, added > 0 ? 0 : 1) << run.out << run.err;
  }
}

}  // namespace
}  // namespace qv
