// quorvane import with the readers of VirtualAccess, Agent News, Unix News, IE News, Outlook
// Express 4 News, AOL, CompuServe 2000 and Outlook Mail, on the readers' fixtures.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Directory of the reader fixtures, built from the QV_TEST_DATA macro given at build time; each
// case adds one file name to it.
const std::string kFixtures = std::string(QV_TEST_DATA) + "/readers/";

// Each test gets its own empty archive in a temporary directory, set up with init and one mail
// database before the test body runs.
class CatalogueImportCliTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  struct Run {
    int status;
    std::string out, err;
  };

  // Puts --archive and the test's directory in front of the arguments, so every run works on this
  // test's archive, and captures stdout and stderr in string streams instead of the console.
  Run cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--archive", dir.path().string()});
    std::ostringstream out, err;
    int status = cli::run(args, out, err);
    return {status, out.str(), err.str()};
  }

  void SetUp() override {
    // init has to come first: the database creation after it needs an existing archive.
    ASSERT_EQ(cli({"init"}).status, 0);
    // The mail database Home, with its owner address, is the one that the --mail-db Home cases
    // below import into.
    ASSERT_EQ(
        cli({"db", "create", "--type", "mail", "--name", "Home", "--address", "owner@home.example"})
            .status,
        0);
  }
};

// All cases run one after another on the same archive. The three runs after the loop depend on the
// articles that these cases imported.
TEST_F(CatalogueImportCliTest, EveryNewFormatImports) {
  struct Case {
    std::vector<std::string> args;
    const char* summary;
  } cases[] = {
      {{"--format", "VirtualAccess", "--kinds", "mail,forum,news", "--mail-db", "Home",
        kFixtures + "virtual_access.txt"},
       "Messages converted: 4\nMessages skipped: 2\nNew messages imported: 4\n"
       "Duplicates skipped while posting: 0\nMessages replaced: 0\n"},
      {{"--format", "Agent News", kFixtures + "agent_news.txt"},
       "Messages converted: 2\nMessages skipped: 0\nNew messages imported: 2\n"
       "Duplicates skipped while posting: 0\nMessages replaced: 0\n"},
      {{"--format", "IE News", kFixtures + "ie_news.nch"},
       "Messages converted: 4\nMessages skipped: 0\nNew messages imported: 4\n"
       "Duplicates skipped while posting: 0\nMessages replaced: 0\n"},
      {{"--format", "AOL", "--mail-db", "Home", kFixtures + "aol.pfc"},
       "Messages converted: 2\nMessages skipped: 2\nNew messages imported: 2\n"
       "Duplicates skipped while posting: 0\nMessages replaced: 0\n"},
  };
  // Every case starts with --format and its name, so c.args[1] names the format in a failure
  // message.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Run run = cli(args);
    EXPECT_EQ(run.status, 0) << c.args[1] << run.err;
    // The whole summary is compared. For the VirtualAccess file that is 4 converted and 2 skipped,
    // with all 4 new and no duplicates or replacements.
    EXPECT_EQ(run.out, std::string("The import process has finished!\n") + c.summary) << c.args[1];
  }
  // The same articles through the other formats of their readers are known already.
  Run oe4 = cli({"import", "--format", "24", kFixtures + "ie_news.nch"});
  // Only the first line is checked: the counters after it are not part of this expectation.
  EXPECT_EQ(oe4.out.substr(0, oe4.out.find('\n')), "No messages to import!");
  Run cs2000 = cli({"import", "--format", "38", "--mail-db", "Home", kFixtures + "aol.pfc"});
  EXPECT_EQ(cs2000.out.substr(0, cs2000.out.find('\n')), "No messages to import!");
  Run unix = cli({"import", "--format", "Unix News", kFixtures + "agent_news.txt"});
  EXPECT_EQ(unix.out.substr(0, unix.out.find('\n')), "No messages to import!");
}

// The Outlook Mail format is given by number, with a folder path instead of a file. The run has to
// fail with the fatal error about Outlook and not with the refusal that the format cannot be read.
TEST_F(CatalogueImportCliTest, OutlookMailWithoutOutlookEndsWithItsMessage) {
  Run run = cli({"import", "--format", "33", "--mail-db", "Home", "Personal Folders::Inbox"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("Fatal error. Outlook cannot be initialized."), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("cannot be read by this version"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qv
