// quorvane import of the CompuServe clients' files with their own readers, in-process.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Directory of the CompuServe fixtures, built from the QV_TEST_DATA macro.
const std::string kFixtures = std::string(QV_TEST_DATA) + "/forum/";

class ForumImportCliTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  // Creates the archive and then the mail database Post, which both imports name with --mail-db.
  void SetUp() override {
    ASSERT_EQ(cli({"init"}).status, 0);
    ASSERT_EQ(cli({"db", "create", "--type", "mail", "--name", "Post", "--address",
                   "owner@home.example"})
                  .status,
              0);
  }

  struct Run {
    int status;
    std::string out, err;
  };
  // Puts this test's archive in front of the arguments and captures both output streams.
  Run cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--archive", dir.path().string()});
    std::ostringstream out, err;
    int status = cli::run(args, out, err);
    return {status, out.str(), err.str()};
  }
};

// Three files of one format in one run give 4 new messages, and the run creates a forum database
// that db list shows as WINFORUM.
TEST_F(ForumImportCliTest, WinCimAndFilingCabinetFiles) {
  Run r = cli({"import", "--format", "WinCIM", "--mail-db", "Post", kFixtures + "wincim_thread.thd",
               kFixtures + "wincim_forum.msg", kFixtures + "wincim_mail.msg"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("New messages imported: 4\n"), std::string::npos) << r.out;
  EXPECT_NE(cli({"db", "list"}).out.find("WINFORUM"), std::string::npos);

  r = cli({"import", "--format", "CompuServe 3 and 4", "--mail-db", "Post",
           kFixtures + "FCABINET.DAT"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  // stderr is not a terminal, so each progress state is written out as plain text and can be
  // searched for.
  EXPECT_NE(r.err.find("Pre-import first pass"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Pre-import message conversion"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("New messages imported: 2\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qv
