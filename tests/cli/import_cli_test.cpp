// quorvane import and quorvane definitions, in-process, with a reader registered by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "import/fake_readers.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

struct CliRun {
  int status;
  std::string out, err;
};

constexpr uint8_t kFormat = 28;  // Unix News, read by the test's reader

class ImportCliTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    ASSERT_EQ(cli({"init"}).status, 0);
    std::filesystem::create_directories(dir.path() / "in");
    test::writeFile(dir / "in/a.txt", "x");
    test::writeFile(dir / "in/b.TXT", "y");
  }

  CliRun cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--archive", dir.path().string()});
    std::ostringstream out, err;
    int status = cli::run(args, out, err);
    return {status, out.str(), err.str()};
  }
};

TEST_F(ImportCliTest, ImportsThenFindsNothingNew) {
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  CliRun first = cli({"import", "--format", "Unix News", "--dir", dir / "in", "--mask", "*.txt"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "The import process has finished!\n"
            "Messages converted: 2, skipped: 0, new messages imported: 2\n");
  EXPECT_NE(first.err.find("Unix News Import Processing: Importing messages"), std::string::npos);

  reader.restart();
  CliRun again = cli({"import", "--format", "28", dir / "in/a.txt", dir / "in/b.TXT"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out.substr(0, again.out.find('\n')), "No messages to import!");
}

TEST_F(ImportCliTest, RefusalsAndBadArguments) {
  test::ScriptedFormat none(kFormat, {}, /*registered=*/false);
  CliRun refused = cli({"import", "--format", "28", "--dir", dir / "in"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Unix News cannot be read"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"import", "--format", "Reserv", "--dir", "."}, 1, "unknown format"},
      {{"import", "--format", "NavCIS 1.7x", "--dir", "."}, 1, "unknown format"},
      {{"import", "--format", "28"}, 1, "name the files"},
      {{"import", "--format", "28", "--dir", ".", "--mask", "*.VERYLONGEXT"}, 1, "longer than 12"},
      {{"import", "--format", "TAPCIS 6.x", "--dir", "."}, 1, "chosen one by one"},
      {{"import", "--definition", "x"}, 2, "usage"},
      {{"import", "--definition", "777"}, 1, "no import definition 777"},
  };
  for (const Case& c : cases) {
    CliRun r = cli(c.args);
    SCOPED_TRACE(c.args[2]);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(ImportCliTest, DefinitionsSaveShowRunAndRemove) {
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  CliRun saved = cli({"definitions", "save", "--description", "nightly", "--format", "28", "--dir",
                      dir / "in", "--mask", "*.TXT", "--tree"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  std::string id = saved.out.substr(std::string("Saved import definition ").size());
  id = id.substr(0, id.find(':'));

  CliRun list = cli({"definitions", "list"});
  EXPECT_EQ(list.out, id + "  nightly\n");
  CliRun show = cli({"--json", "definitions", "show", id});
  EXPECT_NE(show.out.find("\"method\": \"tree\""), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"specs\": \"*.TXT\""), std::string::npos);
  EXPECT_NE(show.out.find("\"directory\": \"" + (dir / "in") + "\""), std::string::npos);

  CliRun run = cli({"import", "--definition", id});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("new messages imported: 2"), std::string::npos);

  EXPECT_EQ(cli({"definitions", "remove", id}).status, 0);
  EXPECT_EQ(cli({"definitions", "show", id}).status, 1);
  EXPECT_EQ(cli({"definitions", "list"}).out, "There are no import definitions yet.\n");
}

}  // namespace
}  // namespace qv
