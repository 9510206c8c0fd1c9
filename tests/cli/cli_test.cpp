// The command-line tool: init, db list and dump, in-process and as the built program.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/frame.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/config.h"
#include "storage/records.h"
#include "storage/text.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

using test::CliRun;

// Passes the arguments unchanged to runCliArgs, so each test here adds --archive itself.
CliRun cli(const std::vector<std::string>& args) {
  return test::runCliArgs(args);
}

// An archive with one forum database holding three messages.
void makeArchive(const std::string& root) {
  // The archive is created through the command line before a Session opens it directly.
  ASSERT_EQ(cli({"--archive", root, "init"}).status, 0);
  HeadlessRuntime rt;
  Session s(root, rt);
  std::string error;
  ASSERT_EQ(openNumbered(s, kForums, true, error), kStoreOk) << error;
  StoreFile& forums = *s.file(kForums);
  // clear() empties the record buffer, so the add() that follows writes only the fields set here.
  forums.clear();
  // 250001 is the database number that later runs pass as --db and that selectDatabase takes.
  forums.rec<Forums>().ID = 250001;
  forums.rec<Forums>().DIRNUMBER = 1;
  forums.rec<Forums>().TYPE = kDbForum;
  // The description holds the byte \xE9 and double quotes. The dumps below expect it as the UTF-8
  // pair \xC3\xA9 with the quotes escaped.
  setField(forums.rec<Forums>().DESCRIPTION, "Caf\xE9 \"Forum\"");
  ASSERT_EQ(forums.add(), kStoreOk);
  // The directory F1 goes with DIRNUMBER 1, and db list reports it as "directory": "F1".
  std::filesystem::create_directory(root + "/F1");
  // Selecting the database must come before the message files are opened, so that they are opened
  // inside it.
  ASSERT_EQ(selectDatabase(s, 250001, error), kStoreOk) << error;
  ASSERT_EQ(openNumbered(s, kMsgNmbr, true, error), kStoreOk) << error;
  ASSERT_EQ(openNumbered(s, kMsgText, true, error), kStoreOk) << error;
  StoreFile& msg = *s.file(kMsgNmbr);
  StoreFile& txt = *s.file(kMsgText);
  // The numbers are added out of order, so record order (250010, 250012, 250011) differs from the
  // key orders that the dumps check.
  for (uint32_t n : {250010, 250012, 250011}) {
    msg.clear();
    msg.rec<MsgNmbr>().MSGNUMBER = n;
    // For 250012 this gives 80000 - 12 = 79988, the DATE in the first dump line below.
    msg.rec<MsgNmbr>().DATE = static_cast<int32_t>(80000 - n % 250000);
    setField(msg.rec<MsgNmbr>().THREADALPHA, "Thread");
    ASSERT_EQ(msg.add(), kStoreOk);
    txt.clear();
    txt.rec<MsgText>().MSGNUMBER = n;
    // The CR LF in the text must come out as the JSON escapes \r\n in the --text dump.
    txt.text() = "Text of " + std::to_string(n) + "\r\nline two";
    ASSERT_EQ(txt.add(), kStoreOk);
  }
}

// init gives the configuration what the windowed program's start-up would: its first start is
// a first run, without the message meant for the control file of an older version.
TEST(Cli, InitLeavesAFirstRunWithoutTheUpgradeMessage) {
  TempDir dir;
  const std::string root = dir.path().string();
  // Each call opens a new Session on the same root, as one start of the windowed program. firstRun
  // is reset first, so only startUp sets it.
  auto windowedStart = [&root](bool& firstRun, std::vector<HeadlessRuntime::Shown>& shown) {
    HeadlessRuntime rt;
    rt.setThrowOnStop(true);
    Session s(root, rt);
    firstRun = false;
    ASSERT_TRUE(startUp(s, nullptr, firstRun));
    SettingValue version;
    ASSERT_TRUE(Konfig(s, kKonfigGet, kSetVersion, version));
    EXPECT_EQ(version.number, 462);
    // Records what the runtime displayed during start-up; the test expects nothing.
    shown = rt.shown();
  };
  ASSERT_EQ(cli({"--archive", root, "init"}).status, 0);
  bool firstRun = false;
  std::vector<HeadlessRuntime::Shown> shown;
  windowedStart(firstRun, shown);
  EXPECT_TRUE(firstRun);
  // The streamed shown[0] is evaluated only when the expectation fails, that is, when shown is not
  // empty.
  EXPECT_TRUE(shown.empty()) << shown[0].title;

  // The second start on the same archive no longer counts as a first run.
  windowedStart(firstRun, shown);
  EXPECT_FALSE(firstRun);
  // init on an archive in use changes nothing.
  ASSERT_EQ(cli({"--archive", root, "init"}).status, 0);
  // A start after a repeated init is still not a first run, and it shows nothing.
  windowedStart(firstRun, shown);
  EXPECT_FALSE(firstRun);
  EXPECT_TRUE(shown.empty());
}

TEST(Cli, DumpsRecordsInKeyOrderAsJson) {
  TempDir dir;
  std::string root = dir.path().string();
  makeArchive(root);

  // With IdKey the records come out from the highest number to the lowest, so the first line is
  // 250012.
  CliRun r = cli({"--archive", root, "dump", "MsgNmbr", "--db", "250001", "--key", "IdKey"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "{\"MSG:MSGNUMBER\": 250012, \"MSG:SECSYSID\": 0, \"MSG:REFNUMBER\": 0, "
            "\"MSG:THREADNUMBER\": 0, \"MSG:THREADALPHA\": \"Thread\", \"MSG:FROMID\": 0, "
            "\"MSG:FROMALPHA\": \"\", \"MSG:TOID\": 0, \"MSG:TOALPHA\": \"\", \"MSG:DATE\": 79988, "
            "\"MSG:DUMMY\": 0, \"MSG:FG\": 0}");

  // Collects the six characters after each `MSGNUMBER": `, which is 12 characters long. This works
  // because every number here has six digits.
  auto numbers = [](const std::string& out) {
    std::vector<std::string> v;
    size_t p = 0;
    while ((p = out.find("MSGNUMBER\": ", p)) != std::string::npos) {
      p += 12;
      v.push_back(out.substr(p, 6));
    }
    return v;
  };
  EXPECT_EQ(numbers(r.out), (std::vector<std::string>{"250012", "250011", "250010"}));
  // The same file, given by its number 3 and a key with the MSG: prefix. --reverse turns the key
  // order around, and --limit 2 keeps 250010 and 250011.
  r = cli({"--archive", root, "dump", "3", "--db", "250001", "--key", "MSG:IdKey", "--reverse",
           "--limit", "2"});
  EXPECT_EQ(numbers(r.out), (std::vector<std::string>{"250010", "250011"}));
  // The file given by its file name. Without --key the records come in the order they were added.
  r = cli({"--archive", root, "dump", "IDX003", "--db", "250001"});  // record order
  EXPECT_EQ(numbers(r.out), (std::vector<std::string>{"250010", "250012", "250011"}));

  // --text adds the message text. With --limit 1 only the first record, 250010, is printed.
  r = cli({"--archive", root, "dump", "MsgText", "--db", "250001", "--text", "--limit", "1"});
  EXPECT_NE(r.out.find("\"TXT:MSGTEXT\": \"Text of 250010\\r\\nline two\"}"), std::string::npos)
      << r.out;

  // Forums belongs to the archive itself, so it needs no --db.
  r = cli({"--archive", root, "dump", "Forums"});
  EXPECT_NE(r.out.find("\"FOR:DESCRIPTION\": \"Caf\xC3\xA9 \\\"Forum\\\"\""), std::string::npos)
      << r.out;
  // The ALTADDRESS field is dumped as a JSON array of strings.
  EXPECT_NE(r.out.find("\"FOR:ALTADDRESS\": [\"\", \"\", \"\""), std::string::npos);

  // --json comes before the command. The listing shows 0 messages after makeArchive's direct
  // writes.
  r = cli({"--archive", root, "--json", "db", "list"});
  EXPECT_EQ(r.out,
            "{\"description\": \"Caf\xC3\xA9 \\\"Forum\\\"\", \"type\": \"Forum\", "
            "\"directory\": \"F1\", \"messages\": 0, \"counted\": \"Yes\", \"import\": \"Yes\", "
            "\"id\": 250001}\n");
}

// The first cases run before any archive exists; the second set runs after makeArchive and hits
// one specific problem each.
TEST(Cli, ErrorsGoToStderrWithNonZeroStatus) {
  TempDir dir;
  std::string root = dir.path().string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } before[] = {
      {{"dump", "Forums"}, "no archive in"},
      {{"db", "list"}, "no archive in"},
  };
  for (auto& c : before) {
    std::vector<std::string> args = {"--archive", root};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun r = cli(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  makeArchive(root);
  Case after[] = {
      {{"dump", "Nonsense"}, "unknown file 'Nonsense'"},
      {{"dump", "MsgNmbr"}, "belongs to a database"},
      {{"dump", "MsgNmbr", "--db", "999"}, "has no database 999"},
      {{"dump", "MsgNmbr", "--db", "250001", "--key", "NoKey"}, "has no key 'NoKey'"},
      {{"dump", "HRE"}, "another program's file"},
      {{"dump", "Search"}, "does not exist"},
      {{"dump", "Forums", "--limit", "x"}, "--limit"},
      {{"frobnicate"}, "unknown command"},
  };
  for (auto& c : after) {
    std::vector<std::string> args = {"--archive", root};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun r = cli(args);
    // c.args[0] is the command word; it labels a failure.
    EXPECT_NE(r.status, 0) << c.args[0];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// Help is drawn from the command table, and a call that a command does not take prints the
// same usage as its help, whatever the command.
TEST(Cli, HelpListsEveryCommandAndEachRefusalPrintsItsUsage) {
  // Each command must appear in the list, indented by two spaces and followed by a space.
  CliRun list = cli({"help"});
  EXPECT_EQ(list.status, 0);
  for (const cli::Command& c : cli::commands())
    EXPECT_NE(list.out.find("  " + std::string(c.name) + " "), std::string::npos) << c.name;

  TempDir dir;
  ASSERT_EQ(cli({"--archive", dir.path().string(), "init"}).status, 0);
  // For each command in the table, help NAME gives "name: summary" and then its usage line. An
  // unknown option to the same command must fail and print that usage on stderr.
  for (const cli::Command& c : cli::commands()) {
    CliRun help = cli({"help", c.name});
    EXPECT_EQ(help.out, std::string(c.name) + ": " + c.summary + "\nusage: " + c.usage);
    CliRun refused = cli({"--archive", dir.path().string(), c.name, "--no-such-option", "x"});
    EXPECT_NE(refused.status, 0) << c.name << ": " << refused.err;
    EXPECT_NE(refused.err.find(std::string("usage: ") + c.usage), std::string::npos)
        << c.name << ": " << refused.err;
  }
  // Help for a command that does not exist ends with status 2.
  EXPECT_EQ(cli({"help", "frobnicate"}).status, 2);
}

TEST(Cli, TheBuiltProgramInitialisesAndListsAnArchive) {
  TempDir dir;
  // Both commands run through the shell, joined with &&, so db list runs only if init succeeded.
  // 2>&1 brings stderr into the same pipe.
  std::string cmd = std::string(QV_CLI_BINARY) + " --archive " + dir.path().string() + " init && " +
                    QV_CLI_BINARY + " --archive " + dir.path().string() + " db list 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 256> buf;
  while (fgets(buf.data(), buf.size(), p)) out += buf.data();
  // pclose gives the shell's exit status: 0 only if both commands succeeded.
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_NE(out.find("Archive ready in"), std::string::npos) << out;
  EXPECT_NE(out.find("The archive has no databases yet."), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "CFG/IDX008.TPS"));
  // The control file is encrypted: its counter record shows nothing in clear.
  EXPECT_EQ(test::readFile((dir.path() / "CFG/IDX008.TPS").string()).find("SQLite"),
            std::string::npos);
}

}  // namespace
}  // namespace qv
