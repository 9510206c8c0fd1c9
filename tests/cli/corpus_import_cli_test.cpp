// quorvane import with the real readers on real files: a mailbox of 45 mails and a set of news
// articles, imported into a fresh archive and imported again.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

const std::string kCorpora = QV_CORPORA;

class CorpusImportCliTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  using Run = test::CliRun;

  Run cli(std::vector<std::string> args) {
    return test::runCli(dir.path().string(), std::move(args));
  }

  void SetUp() override { ASSERT_EQ(cli({"init"}).status, 0); }
};

TEST_F(CorpusImportCliTest, AMailboxIsImportedOnceAndItsMailsAreNotDuplicated) {
  const std::string mbox = kCorpora + "/perl-mail-box/mbox.src";
  if (!std::filesystem::exists(mbox)) GTEST_SKIP() << "corpus not present: " << mbox;
  ASSERT_EQ(
      cli({"db", "create", "--type", "mail", "--name", "Lists", "--address", "me@home.example"})
          .status,
      0);
  Run first = cli({"import", "--format", "Generic Mail Type 2", "--db", "Lists", mbox});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "The import process has finished!\n"
            "Messages converted: 45\nMessages skipped: 0\nNew messages imported: 45\n"
            "Duplicates skipped while posting: 0\nMessages replaced: 0\n");
  Run list = cli({"db", "list"});
  EXPECT_NE(list.out.find("Lists  (45 messages"), std::string::npos) << list.out;

  // A mail without a sender address ("Resize with Transparency" has only a From_ line) was
  // received: its sender is not the owner.
  auto number = [](const std::string& line, const std::string& field) {
    const size_t at = line.find("\"" + field + "\": ");
    return at == std::string::npos ? std::string() : line.substr(at + field.size() + 4, 6);
  };
  Run forums = cli({"dump", "Forums"});
  const std::string owner = number(forums.out, "FOR:PERSONID");
  ASSERT_FALSE(owner.empty()) << forums.out;
  Run mails = cli({"dump", "Mail", "--db", "Lists"});
  const size_t at = mails.out.find("Resize with Transparency");
  ASSERT_NE(at, std::string::npos) << mails.err;
  const size_t start = mails.out.rfind('\n', at) + 1;
  const std::string line = mails.out.substr(start, mails.out.find('\n', at) - start);
  EXPECT_NE(number(line, "MAI:FROMID"), owner) << line;
  EXPECT_EQ(number(line, "MAI:TOID"), owner) << line;

  // The same mailbox again: every mail is recognised as a duplicate of a stored one.
  Run again = cli({"import", "--format", "Generic Mail Type 2", "--db", "Lists", mbox});
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_EQ(again.out.substr(0, again.out.find('\n')), "No messages to import!");
  EXPECT_NE(cli({"db", "list"}).out.find("Lists  (45 messages"), std::string::npos);
}

TEST_F(CorpusImportCliTest, NewsArticlesFileThemselvesUnderTheirNewsgroups) {
  // Seven articles of a news spool, joined into one file with CR LF line ends.
  std::string joined;
  for (int n = 1; n <= 7; ++n) {
    const std::string path = kCorpora + "/inn/articles/" + std::to_string(n);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not present: " << path;
    std::string text = test::readFile(path);
    for (char c : text) {
      if (c == '\n') joined += '\r';
      joined += c;
    }
  }
  test::writeFile(dir / "spool.grv", joined);
  Run run = cli({"import", "--format", "Gravity", dir / "spool.grv"});
  EXPECT_EQ(run.status, 0) << run.err;
  Run list = cli({"db", "list"});
  // One newsgroup database per group named first in each article's Newsgroups line.
  EXPECT_NE(list.out.find("Newsgroup"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("example.test"), std::string::npos) << list.out;
  Run again = cli({"import", "--format", "Gravity", dir / "spool.grv"});
  EXPECT_EQ(again.out.substr(0, again.out.find('\n')), "No messages to import!");
}

}  // namespace
}  // namespace qv
