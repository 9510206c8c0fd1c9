// quorvane merge: refusals, the question, and the counters of a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Fixture: each test gets a fresh temporary root holding an initialised archive with two forum
// databases and one mail database, so every merge below has a source and a target.
class MergeCliTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  // The ASSERTs end the test at the first failed setup command. The names "Old Forum" and "New
  // Forum" are later typed only as "Old" and "New", so the merge command must accept the start of
  // a name.
  void SetUp() override {
    ASSERT_EQ(cli({"init"}).status, 0);
    ASSERT_EQ(cli({"db", "create", "--type", "forum", "--name", "Old Forum"}).status, 0);
    ASSERT_EQ(cli({"db", "create", "--type", "forum", "--name", "New Forum"}).status, 0);
    ASSERT_EQ(cli({"db", "create", "--type", "mail", "--name", "Mail", "--address", "me@x.org"})
                  .status,
              0);
  }

  // Runs the command line against this test's root. `input`, when given, is fed to the command as
  // its answers to questions; with nullptr there is none.
  test::CliRun cli(std::vector<std::string> args, const std::string* input = nullptr) {
    return test::runCli(dir.path().string(), std::move(args), input);
  }
};

TEST_F(MergeCliTest, RefusalsQuestionAndRun) {
  // A mail database cannot go into a forum: status 1 and the reason on stderr.
  test::CliRun r = cli({"merge", "--from", "Mail", "--into", "New Forum", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("You cannot merge different kinds of databases"), std::string::npos);

  // Merging a database into itself and naming an unknown source are refused with status 1. Leaving
  // out --into is a usage error with status 2.
  r = cli({"merge", "--from", "Old", "--into", "Old", "--yes"});
  EXPECT_EQ(r.status, 1);
  r = cli({"merge", "--from", "Nowhere", "--into", "Old", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(cli({"merge", "--from", "Old"}).status, 2);

  // Without --yes the command asks first. Answering "n" ends with status 3 and changes nothing.
  const std::string no = "n\n";
  r = cli({"merge", "--from", "Old", "--into", "New"}, &no);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("nothing merged"), std::string::npos);

  // Answering "y" runs the merge. Old Forum is empty, so it succeeds with zero counters and says
  // so.
  const std::string yes = "y\n";
  r = cli({"merge", "--from", "Old", "--into", "New"}, &yes);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("New messages imported: 0"), std::string::npos);
  EXPECT_NE(r.out.find("No messages to merge!"), std::string::npos);
}

}  // namespace
}  // namespace qv
