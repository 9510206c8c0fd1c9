// The import run end to end with a reader registered by the test: closing texts, counts,
// cancel, the disk-space checks, one run at a time and the stored-definition entry point.
#include "import/import_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/semafore.h"
#include "databases/databases.h"
#include "import/definitions.h"
#include "import/fake_readers.h"
#include "runtime/events.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/config.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using test::TempDir;

// A mail-free format the test's reader takes over: Unix News reads newsgroups, but the
// scripted reader writes forum messages unless newsgroups are imported.
constexpr uint8_t kFormat = 28;

class ImportRunTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
  EventQueue events;
  std::vector<int> wizardEvents;

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
    fs::create_directories(s.tempDir);
    fs::create_directories(dir.path() / "in");
    test::writeFile(dir / "in/a.txt", "first file");
    test::writeFile(dir / "in/b.txt", "second");
    events.setHandler(kImportWizardName,
                      [this](int code, int64_t) { wizardEvents.push_back(code); });
  }
  void TearDown() override { s.closeAllFiles(); }

  ImportSettings settings(bool news = false) {
    ImportSettings st;
    st.format = kFormat;
    st.forum = !news;
    st.news = news;
    st.selMethod = kSelDirectory;
    st.directory = dir / "in";
    st.masks = {"*.TXT"};
    return st;
  }

  // Ticks the run to its end (a bound keeps a fault from hanging the test).
  static void runToEnd(ImportRun& run) {
    for (int i = 0; i < 10000 && run.running(); ++i) run.tick();
    ASSERT_FALSE(run.running());
  }

  int64_t records(int file) {
    OP_CLOSE(s, kOpOpenShared, {file});
    int64_t n = s.file(file)->records();
    OP_CLOSE(s, kOpClose, {file});
    return n;
  }

  // The records of file `number` of database `db`, read straight from its file.
  template <class R>
  std::vector<R> dbRecords(uint32_t db, int number) {
    std::vector<R> out;
    EXPECT_TRUE(SelectDatabase(s, db));
    OP_CLOSE(s, kOpOpenShared, {number});
    StoreFile& f = *s.file(number);
    f.set(-1);
    while (f.next() == kStoreOk) out.push_back(f.rec<R>());
    OP_CLOSE(s, kOpClose, {number});
    ClearCurrentDatabase(s);
    return out;
  }

  // Every file of the archive outside its temporary directory, with its bytes.
  std::map<std::string, std::string> archiveFiles() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string path = e.path().string();
      if (!e.is_regular_file() || path.rfind(s.tempDir + "/", 0) == 0) continue;
      std::ifstream in(e.path(), std::ios::binary);
      out[path] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }

  std::vector<std::string> shownTexts() const {
    std::vector<std::string> out;
    for (const auto& m : runtime.shown()) out.push_back(m.text);
    return out;
  }
};

TEST_F(ImportRunTest, PostsEveryMessageAndReportsTheCounts) {
  // Two files of two messages each, into two forums found by name.
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG", "CIS:IBMPRO"});
  ImportRun run(s, &events, settings());
  EXPECT_TRUE(runtime.windowOpen(kImportRunName));
  EXPECT_EQ(run.heading(), "Unix News Import Processing");
  runToEnd(run);
  events.deliverAll();

  EXPECT_EQ(run.result(), 1);
  EXPECT_FALSE(run.aborted());
  EXPECT_EQ(run.convertedMessages(), 4u);
  EXPECT_EQ(run.newMessages(), 4u);
  EXPECT_EQ(run.closingText(), "The import process has finished!");
  EXPECT_EQ(records(kForums), 2);
  EXPECT_EQ(wizardEvents, (std::vector<int>{kEventImportFinished}));
  EXPECT_FALSE(runtime.windowOpen(kImportRunName));
  EXPECT_TRUE(runtime.shown().empty()) << shownTexts()[0];
  // The temporary files were posted and are gone, journals and all.
  for (const auto& e : fs::directory_iterator(s.tempDir))
    ADD_FAILURE() << e.path() << " was left in the temporary directory";

  // Run again: everything is there already.
  reader.restart();
  ImportRun again(s, &events, settings());
  runToEnd(again);
  EXPECT_EQ(again.convertedMessages(), 4u);
  EXPECT_EQ(again.newMessages(), 0u);
  EXPECT_EQ(again.closingText(), "No messages to import!")
      << again.replacedMessages() << " replaced, " << again.duplicatesSkipped() << " duplicates";
  EXPECT_EQ(records(kForums), 2);
}

TEST_F(ImportRunTest, FilesWithoutMessagesCreateNoDatabase) {
  test::ScriptedFormat reader(kFormat, {});
  ImportRun run(s, &events, settings());
  runToEnd(run);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "No messages found in selected file(s)!\r\nImport unsuccessful!");
  EXPECT_EQ(runtime.shown()[0].title, "Warning!");
  EXPECT_EQ(records(kForums), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "F1"));
}

TEST_F(ImportRunTest, DatabaseCreationOnlyCreatesTheDatabasesAndPostsNothing) {
  test::ScriptedFormat reader(kFormat, {"comp.lang.c", "comp.os.linux"});
  ImportSettings st = settings(/*news=*/true);
  st.msgFilter = 2;
  ImportRun run(s, &events, st);
  runToEnd(run);
  EXPECT_EQ(run.result(), 1);
  EXPECT_EQ(run.convertedMessages(), 0u);
  EXPECT_EQ(run.newMessages(), 0u);
  EXPECT_EQ(run.closingText(), "No messages to import!");
  EXPECT_EQ(records(kForums), 2);
  EXPECT_TRUE(fs::is_directory(dir.path() / "F1"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "F2"));
}

TEST_F(ImportRunTest, CancelWhileReadingAsksNothingAndChangesNothing) {
  {
    // An archive that has seen an import before.
    test::ScriptedFormat earlier(kFormat, {"CIS:OLD"});
    ImportRun first(s, &events, settings());
    runToEnd(first);
    ASSERT_EQ(first.newMessages(), 2u);
  }
  events.deliverAll();
  wizardEvents.clear();
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG", "CIS:NEW"});
  s.closeAllFiles();
  const std::map<std::string, std::string> before = archiveFiles();
  ImportRun run(s, &events, settings());
  while (run.running() && run.state() != ImportRun::kRead) run.tick();
  run.tick();
  ASSERT_EQ(run.state(), ImportRun::kRead);
  EXPECT_TRUE(run.cancel());
  events.deliverAll();
  EXPECT_FALSE(run.running());
  EXPECT_TRUE(run.aborted());
  EXPECT_TRUE(runtime.shown().empty());
  EXPECT_EQ(wizardEvents, (std::vector<int>{kEventImportAborted}));
  // Byte for byte: no file of the archive outside its temporary directory was made or
  // changed (no database, no list entry, no log record, no identifier taken).
  s.closeAllFiles();
  const std::map<std::string, std::string> after = archiveFiles();
  for (const auto& [path, bytes] : after) EXPECT_TRUE(before.count(path)) << path << " is new";
  for (const auto& [path, bytes] : before) {
    auto it = after.find(path);
    EXPECT_TRUE(it != after.end() && it->second == bytes) << path << " changed";
  }
  // The Control file was let go: another run can start and post.
  ImportRun next(s, &events, settings());
  runToEnd(next);
  EXPECT_EQ(next.newMessages(), 4u);
  EXPECT_EQ(records(kForums), 3);
}

TEST_F(ImportRunTest, CancelWhilePostingAsksAndNoGoesOn) {
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  ImportRun run(s, &events, settings());
  while (run.running() && run.state() != ImportRun::kPost) run.tick();
  ASSERT_EQ(run.state(), ImportRun::kPost);
  runtime.answer(kButtonNo);
  EXPECT_FALSE(run.cancel());
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].title, "Import process interrupted");
  EXPECT_EQ(runtime.shown()[0].buttons, kButtonYes | kButtonNo);
  EXPECT_TRUE(run.running());
  runtime.answer(kButtonYes);
  EXPECT_TRUE(run.cancel());
  EXPECT_FALSE(run.running());
  EXPECT_TRUE(run.aborted());

  // Unattended, the question's default (No) would keep the run going for ever; the command
  // line's interrupt stops it without asking, committing what was posted.
  runtime.clearShown();
  s.taskMode = 2;
  ImportRun quiet(s, &events, settings());
  while (quiet.running() && quiet.state() != ImportRun::kPost) quiet.tick();
  ASSERT_EQ(quiet.state(), ImportRun::kPost);
  EXPECT_FALSE(quiet.cancel());
  EXPECT_TRUE(quiet.cancel(/*ask=*/false));
  EXPECT_FALSE(quiet.running());
  EXPECT_TRUE(runtime.shown().empty());
}

// A run stopped while it posts leaves the database marked not counted (the counts it stored
// are out of date); a run that ends marks it counted again.
TEST_F(ImportRunTest, AnInterruptedRunLeavesTheDatabaseNotCounted) {
  auto countFlag = [&] {
    OP_CLOSE(s, kOpOpenShared, {kForums});
    StoreFile& f = *s.file(kForums);
    f.set(-1);
    int flag = f.next() == kStoreOk ? f.rec<Forums>().COUNTFLAG : -1;
    OP_CLOSE(s, kOpClose, {kForums});
    return flag;
  };
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG", "CIS:AVSIG"});
  {
    ImportRun first(s, &events, settings());
    runToEnd(first);
  }
  EXPECT_EQ(countFlag(), 0);
  ImportRun run(s, &events, settings());
  while (run.running() && run.state() != ImportRun::kPost) run.tick();
  ASSERT_EQ(run.state(), ImportRun::kPost);
  EXPECT_TRUE(run.cancel(/*ask=*/false));
  EXPECT_EQ(countFlag(), 1);
  ImportRun again(s, &events, settings());
  runToEnd(again);
  EXPECT_EQ(countFlag(), 0);
}

TEST_F(ImportRunTest, DiskSpaceBelowTheLimitWarnsAtTheLimitNot) {
  struct Case {
    int64_t free;
    bool warned;
  };
  for (Case c : {Case{4999999, true}, Case{5000000, false}}) {
    SCOPED_TRACE(c.free);
    runtime.clearShown();
    // More messages than one posting slice, so that posting checks between slices.
    test::ScriptedFormat reader(kFormat, std::vector<std::string>(40, "CIS:AVSIG"));
    ImportRun run(s, &events, settings());
    // Plenty in the temporary directory; the database drive is what is measured.
    run.freeSpace = [&](const std::string& d) { return d == s.dbTopDir ? c.free : 1LL << 40; };
    runtime.answer(kButtonOk);  // go on
    runToEnd(run);
    std::vector<std::string> texts = shownTexts();
    std::string expected =
        "You have only 4,999,999 bytes free on disk  " + driveOf(s.dbTopDir) +
        " This may be too little to allow import. Running out of diskspace may corrupt the "
        "currently accessed data file(s).Press OK if you want to continue and Cancel if you want "
        "to abort the import!";
    if (c.warned) {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts[0], expected);
      EXPECT_EQ(runtime.shown()[0].title, "Warning");
      EXPECT_EQ(runtime.shown()[0].buttons, kButtonOk | kButtonAbort);
      EXPECT_GT(runtime.beeps(), 0);
    } else {
      EXPECT_TRUE(texts.empty());
    }
    EXPECT_EQ(run.result(), 1);
  }
}

TEST_F(ImportRunTest, DiskWarningAbortEndsTheRun) {
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  ImportRun run(s, &events, settings());
  run.freeSpace = [&](const std::string& d) { return d == s.tempDir ? 100 : 1LL << 40; };
  runtime.answer(kButtonAbort);
  runToEnd(run);
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_NE(runtime.shown()[0].text.find("This may be too little for the temporary importfile."),
            std::string::npos);
  EXPECT_EQ(runtime.shown()[0].text.rfind("You have only 100 bytes free on disk  ", 0), 0u);
  EXPECT_EQ(run.newMessages(), 0u);
  EXPECT_EQ(records(kForums), 0);

  // Unattended, the run ends without asking.
  runtime.clearShown();
  s.taskMode = 2;
  ImportRun quiet(s, &events, settings());
  quiet.freeSpace = [](const std::string&) { return 0; };
  runToEnd(quiet);
  EXPECT_TRUE(runtime.shown().empty());
  EXPECT_EQ(quiet.heading(), "Scheduled import Import Processing");
  EXPECT_TRUE(quiet.endedForDiskSpace());
  EXPECT_EQ(quiet.result(), 2);
}

// A write that fails while posting aborts the run at once: the ended event says so, the task
// log gets the failed result, and the rolled-back messages are not in the database.
TEST_F(ImportRunTest, FailedWriteAbortsTheRun) {
  test::ScriptedFormat reader(kFormat, std::vector<std::string>(30, "CIS:AVSIG"));
  int texts = 0;
  s.store().writeFault = [&](const StoreFile& f) {
    return &f == s.file(kMsgText) && ++texts == 45 ? kStoreFailure : 0;
  };
  runtime.answer(kButtonOk);
  ImportRun run(s, &events, settings());
  runToEnd(run);
  s.store().writeFault = nullptr;
  events.deliverAll();
  EXPECT_TRUE(run.aborted());
  EXPECT_EQ(run.result(), 2);
  EXPECT_EQ(wizardEvents, (std::vector<int>{kEventImportAborted}));
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_NE(runtime.shown()[0].text.find("The last transaction is rolled back."),
            std::string::npos);
  runtime.clearShown();
  // Nothing was committed before the failure (fewer than 400 records), so nothing stayed.
  const uint32_t db = ForumLup(s, "CIS:AVSIG").id;
  ASSERT_NE(db, 0u);
  EXPECT_TRUE(dbRecords<MsgNmbr>(db, kMsgNmbr).empty());
  EXPECT_TRUE(dbRecords<MsgText>(db, kMsgText).empty());
}

TEST_F(ImportRunTest, OneRunAtATime) {
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  std::unique_ptr<ImportRun> first = startImportRun(s, &events, settings());
  ASSERT_TRUE(first);
  std::unique_ptr<ImportRun> second = startImportRun(s, &events, settings());
  EXPECT_FALSE(second);
  runToEnd(*first);
  EXPECT_EQ(first->newMessages(), 2u);
  first.reset();
  EXPECT_TRUE(startImportRun(s, &events, settings()));
}

// Another program's run holds the temporary import file: a second run says so, and touches
// nothing, instead of failing on the file with "access denied".
TEST_F(ImportRunTest, AnImportOfAnotherProgramIsNamedAsSuch) {
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  HeadlessRuntime otherRuntime;
  Session other(dir.path().string(), otherRuntime);
  ImportRun running(other, nullptr, settings());
  running.tick();  // started: its temporary file is open
  ASSERT_TRUE(running.running());
  ImportRun second(s, &events, settings());
  runToEnd(second);
  EXPECT_TRUE(second.aborted());
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_EQ(runtime.shown()[0].text,
            "Another import is running on this archive.\r\nStart this one again when it has "
            "ended.");
  runToEnd(running);
  EXPECT_EQ(running.newMessages(), 2u);
}

TEST_F(ImportRunTest, TimeUsedIsShownWhenThePreferenceAsks) {
  std::string error;
  ASSERT_TRUE(setSetting(s, 32, {1, ""}, error)) << error;
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  ImportRun run(s, &events, settings());
  runToEnd(run);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "The time for completion was: " + std::to_string(run.seconds()) + " seconds");
  EXPECT_EQ(runtime.shown()[0].title, " Import Processing ");
}

TEST_F(ImportRunTest, FormatWithoutReaderIsRefused) {
  test::ScriptedFormat none(kFormat, {}, /*registered=*/false);
  ImportRun run(s, &events, settings());
  runToEnd(run);
  EXPECT_TRUE(run.aborted());
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_NE(runtime.shown()[0].text.find("Unix News"), std::string::npos);
}

TEST_F(ImportRunTest, StoredDefinitionRunsToItsEnd) {
  test::ScriptedFormat reader(kFormat, {"CIS:AVSIG"});
  ImportDefinition def;
  def.description = "nightly";
  def.settings = settings();
  ASSERT_TRUE(insertDefinition(s, def));
  std::vector<std::string> seen;
  EXPECT_EQ(runStoredDefinition(s, def.id, true, [&](const std::string& t) { seen.push_back(t); }),
            1);
  EXPECT_EQ(s.taskMode, 0);
  EXPECT_EQ(records(kForums), 1);
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "The import process has finished!");
  EXPECT_EQ(runStoredDefinition(s, 4242, true), 2);
}

// A run killed in the middle of posting (between a header and its text) leaves whole messages
// up to the last commit; the same import run again posts the rest once, and the person recount
// (code 213) mends the counts the killed run never applied.
TEST_F(ImportRunTest, KilledRunLeavesWholeMessagesAndARerunCompletesIt) {
  constexpr uint32_t kPerFile = 1500;  // two files: 3000 messages
  test::ScriptedFormat reader(kFormat, std::vector<std::string>(kPerFile, "CIS:AVSIG"));
  s.closeAllFiles();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HeadlessRuntime rt;
    Session cs(dir.path().string(), rt);
    int texts = 0;
    // The 430th text write is never made: the program stops for good just before it.
    cs.store().writeFault = [&](const StoreFile& f) {
      if (&f == cs.file(kMsgText) && ++texts == 430) {
        (void)!::write(ready[1], "x", 1);
        for (;;) pause();
      }
      return 0;
    };
    ImportRun run(cs, nullptr, settings());
    for (int i = 0; i < 100000 && run.running(); ++i) run.tick();
    _exit(3);  // not killed while posting: the parent sees no signal
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  ASSERT_TRUE(WIFSIGNALED(status));

  const uint32_t db = ForumLup(s, "CIS:AVSIG").id;
  ASSERT_NE(db, 0u);
  auto numbers = [&](auto records) {
    std::multiset<uint32_t> out;
    for (const auto& r : records) out.insert(+r.MSGNUMBER);
    return out;
  };
  std::multiset<uint32_t> headers = numbers(dbRecords<MsgNmbr>(db, kMsgNmbr));
  std::multiset<uint32_t> texts = numbers(dbRecords<MsgText>(db, kMsgText));
  EXPECT_EQ(headers, texts);
  EXPECT_GE(headers.size(), 400u);  // the commits before the kill stayed
  EXPECT_LT(headers.size(), 430u);  // the open transaction did not

  ImportRun again(s, &events, settings());
  runToEnd(again);
  EXPECT_EQ(again.result(), 1);
  EXPECT_EQ(again.newMessages(), 2 * kPerFile - headers.size());
  headers = numbers(dbRecords<MsgNmbr>(db, kMsgNmbr));
  texts = numbers(dbRecords<MsgText>(db, kMsgText));
  EXPECT_EQ(headers, texts);
  EXPECT_EQ(headers.size(), 2 * kPerFile);
  EXPECT_EQ(std::set<uint32_t>(headers.begin(), headers.end()).size(), 2 * kPerFile);
  // The killed run had appended to the imported-message log without its key; the rerun's
  // open found that out and rebuilt the key before asking the log.
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].title, "File Open Error - Bad keys");
  EXPECT_NE(runtime.shown()[0].text.find("IDX018.TPS"), std::string::npos);
  runtime.clearShown();

  // Every message came from one sender, but the killed run's share was never counted.
  auto sender = [&] {
    for (const Person& p : dbRecords<Person>(db, kPerson))
      if (trimmed(p.LASTNAME) == "Sender") return p;
    ADD_FAILURE() << "no sender";
    return Person{};
  };
  EXPECT_LT(+sender().FROMCOUNT, 2 * kPerFile);
  ASSERT_TRUE(SelectDatabase(s, db));
  EXPECT_EQ(SemaFore(SemaForeTable{}, s, kSemaRecountPersons), 1);
  ClearCurrentDatabase(s);
  EXPECT_EQ(+sender().FROMCOUNT, 2 * kPerFile);
  EXPECT_TRUE(runtime.shown().empty()) << shownTexts()[0];
}

}  // namespace
}  // namespace qv
