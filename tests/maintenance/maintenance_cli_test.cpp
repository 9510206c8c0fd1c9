// quorvane count, dedup, purge and merge-persons on a mail database imported from a small
// mailbox, in-process.
#include <gtest/gtest.h>

#include <sstream>

#include "runtime/headless_runtime.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::runCli;

// Each test starts from a fresh root with one mail database named Home, holding the four messages
// imported from the small mailbox.
class MaintenanceCliTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string root = dir.path().string();

  void SetUp() override {
    ASSERT_EQ(runCli(root, {"init"}).status, 0);
    ASSERT_EQ(runCli(root, {"db", "create", "--type", "mail", "--name", "Home", "--address",
                            "me@home.example"})
                  .status,
              0);
    test::CliRun imp = runCli(root, {"import", "--format", "Generic Mail Type 2", "--db", "Home",
                                     std::string(QV_TEST_DATA) + "/maintenance/small.mbox"});
    ASSERT_EQ(imp.status, 0) << imp.err;
    // Later counts depend on exactly four messages arriving from the import.
    ASSERT_NE(imp.out.find("New messages imported: 4"), std::string::npos) << imp.out;
  }
};

// Count reports on stdout and its timing on stderr, and it marks the database as counted. Merging
// finds one duplicate person, and purging removes one message, leaving three.
TEST_F(MaintenanceCliTest, CountDedupPurgeAndMergeWorkTheMailbox) {
  test::CliRun count = runCli(root, {"count", "--db", "Home"});
  EXPECT_EQ(count.status, 0) << count.err;
  EXPECT_NE(count.out.find("Number of messages: 4\n"), std::string::npos) << count.out;
  EXPECT_NE(count.err.find("The time for completion was: "), std::string::npos) << count.err;
  EXPECT_NE(runCli(root, {"db", "list"}).out.find("counted: Yes"), std::string::npos);

  test::CliRun merge = runCli(root, {"merge-persons", "--db", "Home"});
  EXPECT_EQ(merge.status, 0) << merge.err;
  EXPECT_NE(merge.out.find("Number of duplicate persons: 1\n"), std::string::npos) << merge.out;

  test::CliRun purge = runCli(root, {"purge", "--db", "Home"});
  EXPECT_EQ(purge.status, 0) << purge.err;
  EXPECT_EQ(purge.out,
            "Messages before purging: 4\n"
            "Deleted during this session: 1\n"
            "Messages after purging: 3\n");
  // The purge keeps the counted flag and updates the listed message count to 3.
  EXPECT_NE(runCli(root, {"db", "list"}).out.find("(3 messages, counted: Yes"), std::string::npos);
  // A second purge and a second merge change nothing.
  EXPECT_NE(runCli(root, {"purge", "--db", "Home"}).out.find("Deleted during this session: 0"),
            std::string::npos);
  EXPECT_NE(
      runCli(root, {"merge-persons", "--db", "Home"}).out.find("Number of duplicate persons: 0"),
      std::string::npos);
}

// Sets status 2 on the first Forums record in key order, which is Home, through a direct session.
// The session is closed before the CLI runs.
TEST_F(MaintenanceCliTest, ADatabaseMarkedDeleteIsRemovedOnlyWhenConfirmed) {
  {
    HeadlessRuntime rt;
    Session s(root, rt);
    OP_CLOSE(s, kOpOpenShared, {kForums});
    StoreFile& f = *s.file(kForums);
    f.set(Forums::ForumKey);
    ASSERT_EQ(f.next(), kStoreOk);
    f.rec<Forums>().DUMMY = 2;
    ASSERT_EQ(f.put(), kStoreOk);
    OP_CLOSE(s, kOpClose, {kForums});
  }
  test::CliRun refused = runCli(root, {"purge", "--db", "Home"});
  // Without --yes the purge exits with status 1 and reports that nothing was removed. With --yes
  // the database disappears from the list.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("nothing removed"), std::string::npos) << refused.err;
  test::CliRun removed = runCli(root, {"purge", "--db", "Home", "--yes"});
  EXPECT_EQ(removed.status, 0) << removed.err << removed.out;
  EXPECT_EQ(runCli(root, {"db", "list"}).out.find("Home"), std::string::npos);
}

// Exit status 2 marks an argument error, such as non-numeric weeks or an extra word. Status 1
// marks an unknown database.
TEST_F(MaintenanceCliTest, BadArgumentsAndMissingDatabasesAreRefused) {
  EXPECT_EQ(runCli(root, {"purge", "--aged-weeks", "x", "--db", "Home"}).status, 2);
  EXPECT_EQ(runCli(root, {"count", "--db", "Nowhere"}).status, 1);
  EXPECT_EQ(runCli(root, {"dedup", "--db", "Home", "extra"}).status, 2);
  test::CliRun dedup = runCli(root, {"dedup", "--db", "Home"});
  EXPECT_EQ(dedup.status, 0) << dedup.err;
  // Dedup only marks copies; the one marked here matches the one message the purge test deletes.
  EXPECT_NE(dedup.out.find("Marked for deletion: 1"), std::string::npos) << dedup.out;
}

}  // namespace
}  // namespace qv
