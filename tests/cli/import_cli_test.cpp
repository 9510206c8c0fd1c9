// quorvane import and quorvane definitions, in-process, with a reader registered by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "import/fake_readers.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

using test::CliRun;

// Tests pass this code as "28" and register a ScriptedFormat for it.
constexpr uint8_t kFormat = 28;  // Unix News, read by the test's reader
constexpr uint8_t kTapcis = 19;  // TAPCIS 6.x: its files do not name the forum

// SetUp writes two files with one character each; b.TXT has an upper-case extension.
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
    return test::runCli(dir.path().string(), std::move(args));
  }
};

TEST_F(ImportCliTest, ImportsThenFindsNothingNew) {
  // The scripted reader turns each file it is given into one message of CIS:AVSIG.
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  // The mask *.txt matches both a.txt and b.TXT (2 converted), so masks here match without regard
  // to case. *.none matches nothing.
  CliRun first = cli({"import", "--format", "Unix News", "--masks", "*.txt;*.none", dir / "in"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "The import process has finished!\n"
            "Messages converted: 2\n"
            "Messages skipped: 0\n"
            "New messages imported: 2\n"
            "Duplicates skipped while posting: 0\n"
            "Messages replaced: 0\n");
  // rfind with start position 0 can only match at the very beginning, so this checks that stderr
  // starts with the heading.
  EXPECT_EQ(first.err.rfind("Unix News Import Processing\n", 0), 0u) << first.err;
  // Not a terminal: each state once, on a line of its own, and no bar redrawn with \r.
  EXPECT_NE(first.err.find("\nPre-import message conversion\n"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("\nImporting messages\n"), std::string::npos) << first.err;
  // The error stream is a string stream, so progress is written without carriage returns or
  // percentage bars.
  EXPECT_EQ(first.err.find('\r'), std::string::npos) << first.err;
  EXPECT_EQ(first.err.find("%  "), std::string::npos) << first.err;

  // restart lets the reader give the same messages again.
  reader.restart();
  // The same two messages again are counted as duplicates. Nothing is new, so the run ends with
  // status 1.
  CliRun again = cli({"import", "--format", "28", dir / "in/a.txt", dir / "in/b.TXT"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out,
            "No messages to import!\n"
            "Messages converted: 2\n"
            "Messages skipped: 0\n"
            "New messages imported: 0\n"
            "Duplicates skipped while posting: 2\n"
            "Messages replaced: 0\n");

  // Allowed to import them again, the run replaces them: it did import, and says so.
  reader.restart();
  // With --reimport the two duplicates are replaced (Messages replaced: 2), and the run counts as
  // a success with status 0.
  CliRun replaced =
      cli({"import", "--format", "28", "--reimport", dir / "in/a.txt", dir / "in/b.TXT"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.out,
            "The import process has finished!\n"
            "Messages converted: 2\n"
            "Messages skipped: 0\n"
            "New messages imported: 0\n"
            "Duplicates skipped while posting: 0\n"
            "Messages replaced: 2\n");
}

// Each file that gave no message is named with the reason, also in a run that found others.
TEST_F(ImportCliTest, FilesThatGaveNoMessageAreNamedWithTheReason) {
  // A directory whose name ends in .txt, so it is named like an input file but is not one.
  std::filesystem::create_directories(dir.path() / "in/sub.txt");
  {
    // This reader is in its own block, and it gives no messages.
    test::ScriptedFormat none(kFormat, {});
    CliRun r = cli({"import", "--format", "28", dir / "in/a.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Files that gave no message: 1\n  " + (dir / "in/a.txt") +
                         ": no message of this format was found in it"),
              std::string::npos)
        << r.out;
  }
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  {
    // --method dir on a directory that does not exist gives status 1 with that reason.
    CliRun r = cli({"import", "--format", "28", "--method", "dir", dir / "nowhere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  " + (dir / "nowhere") + ": the directory to search does not exist\n"),
              std::string::npos)
        << r.out;
  }
  // One file gives a message and the directory gives none. The run still succeeds, and the
  // directory is listed with its reason.
  CliRun r = cli({"import", "--format", "28", dir / "in/a.txt", dir / "in/sub.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("New messages imported: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Files that gave no message: 1\n  " + (dir / "in/sub.txt") +
                       ": it is a directory, not a file\n"),
            std::string::npos)
      << r.out;
}

// A run that finds nothing fails; with --create-only it only makes the databases.
TEST_F(ImportCliTest, EmptyRunsFailAndCreateOnlyMakesTheDatabases) {
  {
    test::ScriptedFormat none(kFormat, {});
    // The reader finds no message in any file of the directory, so the run reports that none were
    // found and fails.
    CliRun r = cli({"import", "--format", "28", "--method", "dir", dir / "in"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find("Messages")),
              "No messages found in selected file(s)!\nImport unsuccessful!\n");
  }
  test::ScriptedFormat reader(kFormat, {"comp.lang.c"});
  // --create-only makes the newsgroup database named by the reader but imports nothing, so 0
  // messages are new and comp.lang.c appears in the list.
  CliRun r = cli({"import", "--format", "28", "--kinds", "news", "--create-only", "--dir",
                  dir / "in", "--mask", "*.TXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("New messages imported: 0\n"), std::string::npos);
  EXPECT_NE(cli({"db", "list"}).out.find("comp.lang.c"), std::string::npos);
}

// The formats whose files do not name the forum take a forum database or a mail database.
TEST_F(ImportCliTest, ForumDatabaseOfAFormatThatDoesNotNameIt) {
  // Forum and mail databases are created first, so that --forum-db and --mail-db have targets of
  // each type.
  ASSERT_EQ(cli({"db", "create", "--type", "forum", "--name", "CIS:AVSIG"}).status, 0);
  ASSERT_EQ(
      cli({"db", "create", "--type", "mail", "--name", "Post", "--address", "me@x.example"}).status,
      0);
  test::ScriptedFormat reader(kTapcis, {"CIS:AVSIG"});
  CliRun r = cli({"import", "--format", "TAPCIS 6.x", "--forum-db", "CIS:AVSIG", "--kinds", "forum",
                  dir / "in/a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("New messages imported: 1\n"), std::string::npos) << r.out;

  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each case is run with format 19 and the file a.txt. The text says which combination of kinds
  // and databases is refused.
  const Case cases[] = {
      {{"--kinds", "mail,forum", "--mail-db", "Post", "--forum-db", "CIS"}, "separate runs"},
      {{"--kinds", "news"}, "hold no news messages"},
      {{"--kinds", "letters"}, "not 'letters'"},
      {{"--mail-db", "CIS:AVSIG"}, "takes a Mail database"},
      {{"--forum-db", "Post"}, "takes a Forum database"},
      {{"--kinds", "forum"}, "does not name its forum"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"import", "--format", "19"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir / "in/a.txt");
    CliRun bad = cli(args);
    SCOPED_TRACE(c.says);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(c.says), std::string::npos) << bad.err;
  }
}

TEST_F(ImportCliTest, RefusalsAndBadArguments) {
  // registered=false leaves the format without a reader, so an import of it is refused with status
  // 1.
  test::ScriptedFormat none(kFormat, {}, /*registered=*/false);
  CliRun refused = cli({"import", "--format", "28", "--dir", dir / "in"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Unix News cannot be read"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Malformed calls of batch and of --definition give status 2; every other refusal gives 1.
  const Case cases[] = {
      {{"import", "--format", "Reserv", "--dir", "."}, 1, "unknown format"},
      {{"import", "--format", "NavCIS 1.7x", "--dir", "."}, 1, "unknown format"},
      {{"import", "--format", "28"}, 1, "name the files"},
      {{"import", "--format", "28", "--method", "dir", "a", "b"}, 1, "one directory"},
      {{"import", "--format", "28", "--method", "list", "."}, 1, "files, dir or tree"},
      {{"import", "--format", "28", "--masks", "*.TXT", "--method", "files", "a"}, 1, "not both"},
      {{"import", "--format", "28", "--forum-db", "1", "."}, 1, "name their forums"},
      {{"import", "--format", "28", "--topic", "x", "."}, 1, "needs the mail database"},
      {{"batch", "run"}, 2, "usage"},
      {{"batch", "show", "0"}, 2, "usage"},
      {{"batch", "run", "777"}, 1, "no import definition 777"},
      {{"import", "--format", "28", "--dir", ".", "--mask", "*.VERYLONGEXT"}, 1, "longer than 12"},
      {{"import", "--format", "TAPCIS 6.x", "--dir", "."}, 1, "chosen one by one"},
      {{"import", "--definition", "x"}, 2, "usage"},
      {{"import", "--definition", "777"}, 1, "no import definition 777"},
  };
  for (const Case& c : cases) {
    CliRun r = cli(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(ImportCliTest, DefinitionsSaveShowRunAndRemove) {
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  CliRun saved = cli({"definitions", "save", "--description", "nightly", "--format", "28", "--dir",
                      dir / "in", "--mask", "*.TXT", "--tree"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  // The output starts "Saved import definition ", and the id runs up to the first colon after it.
  std::string id = saved.out.substr(std::string("Saved import definition ").size());
  id = id.substr(0, id.find(':'));

  CliRun list = cli({"definitions", "list"});
  EXPECT_EQ(list.out, id + "  nightly\n");
  CliRun show = cli({"--json", "definitions", "show", id});
  EXPECT_NE(show.out.find("\"method\": \"tree\""), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"specs\": \"*.TXT\""), std::string::npos);
  EXPECT_NE(show.out.find("\"directory\": \"" + (dir / "in") + "\""), std::string::npos);

  // batch list and batch show print exactly what the definitions commands print.
  EXPECT_EQ(cli({"batch", "list"}).out, list.out);
  EXPECT_EQ(cli({"batch", "show", id}).out, cli({"definitions", "show", id}).out);
  CliRun run = cli({"batch", "run", id});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("New messages imported: 2\n"), std::string::npos);
  // The older spelling runs it too; nothing is new the second time.
  reader.restart();
  // The definition run through import --definition finds only duplicates, so it ends with status 1
  // and 0 new messages.
  CliRun again = cli({"import", "--definition", id});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("New messages imported: 0\n"), std::string::npos);

  EXPECT_EQ(cli({"definitions", "remove", id}).status, 0);
  // show fails with status 1 once the definition has been removed.
  EXPECT_EQ(cli({"definitions", "show", id}).status, 1);
  EXPECT_EQ(cli({"definitions", "list"}).out, "There are no import definitions yet.\n");
}

}  // namespace
}  // namespace qv
