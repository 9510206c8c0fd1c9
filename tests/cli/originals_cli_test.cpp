// Originals through the real import: a mailbox imported with "Internet Mail (MIME)" comes back
// byte for byte from show --original and export, and a second import adds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

class OriginalsCliTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::CliRun cli(std::vector<std::string> args) { return test::runCli(dir.path().string(), args); }
  void SetUp() override {
    ASSERT_EQ(cli({"init"}).status, 0);
    ASSERT_EQ(cli({"db", "create", "--type", "mail", "--name", "Lists", "--address",
                   "me@home.example"})
                  .status,
              0);
  }
};

TEST_F(OriginalsCliTest, AMailboxComesBackByteForByte) {
  const std::string box =
      "From anna at example.org  Tue Aug 29 10:11:12 2006\n"
      "From: anna at example.org (Anna)\nTo: me@home.example\nSubject: one\n"
      "Date: Tue, 29 Aug 2006 10:11:12 +0000\n\ncaf\xC3\xA9\n>From quoted\n\n"
      "From bob@example.net  Wed Aug 30 10:11:12 2006\n"
      "From: Bob <bob@example.net>\nTo: me@home.example\nSubject: two\n"
      "Date: Wed, 30 Aug 2006 10:11:12 +0000\nContent-Type: text/plain; charset=utf-8\n"
      "Content-Transfer-Encoding: base64\n\nw6nDqMOq\n\n";
  const std::string path = dir / "box.mbox";
  test::writeFile(path, box);
  test::CliRun first = cli({"import", "--format", "Internet Mail (MIME)", "--db", "Lists", path});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "The import process has finished!\n"
            "Messages converted: 2\nMessages skipped: 0\nNew messages imported: 2\n"
            "Duplicates skipped while posting: 0\nMessages replaced: 0\n");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "F1" / "IDXORG.DAT"));

  test::CliRun mbox = cli({"export", "--format", "mbox", "--db", "Lists"});
  ASSERT_EQ(mbox.status, 0) << mbox.err;
  EXPECT_EQ(mbox.out, box);

  // The messages' numbers, from the export of each as eml.
  const std::string emls = dir / "eml";
  ASSERT_EQ(cli({"export", "--format", "eml", "--db", "Lists", "--out", emls}).status, 0);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(emls)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  const std::string number = std::filesystem::path(files[1]).stem().string();
  test::CliRun shown = cli({"show", number, "--db", "Lists", "--original"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, test::readFile(files[1]));
  EXPECT_EQ(shown.out.substr(0, 26), "From: Bob <bob@example.net");
  // The stored text is decoded; the page shows it.
  EXPECT_NE(cli({"show", number, "--db", "Lists"}).out.find("\xC3\xA9\xC3\xA8\xC3\xAA"),
            std::string::npos);

  // Again: every mail is a duplicate, and the originals it read are dropped with them.
  test::CliRun again = cli({"import", "--format", "Internet Mail (MIME)", "--db", "Lists", path});
  EXPECT_EQ(again.out.substr(0, again.out.find('\n')), "No messages to import!");
  EXPECT_EQ(cli({"export", "--format", "mbox", "--db", "Lists"}).out, box);

  EXPECT_EQ(cli({"show", "999999", "--db", "Lists", "--original"}).status, 1);
}

}  // namespace
}  // namespace qv
