// The word index status window without its widgets.
#include "app/frame_windows.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/frame.h"
#include "databases/databases.h"
#include "runtime/events.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/catalogue.h"
#include "storage/config.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/settings_table.h"
#include "storage/text.h"
#include "support/temp_dir.h"
#include "wordindex/index_files.h"

namespace qv {
namespace {

// Each test gets its own temporary directory, a session that has passed startUp, and a queue whose
// events to the frame are recorded.
class FrameWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.setThrowOnStop(true);
    s = std::make_unique<Session>(dir.path().string(), runtime);
    bool firstRun = false;
    ASSERT_TRUE(startUp(*s, nullptr, firstRun));
    // Only the event code is kept and the int64 argument is dropped, so tests compare just the
    // sequence of codes sent to the frame.
    events.setHandler(kFrameName, [this](int code, int64_t) { frameEvents.push_back(code); });
  }

  // A fresh session reads what was stored.
  SettingValue stored(int operation, int setting) {
    // A second runtime and session on the same directory see only what reached storage; Konfig's
    // result is ignored, so a failed read returns a default SettingValue.
    HeadlessRuntime rt;
    Session other(dir.path().string(), rt);
    SettingValue v;
    Konfig(other, operation, setting, v);
    return v;
  }

  // Members are destroyed in reverse order, so the session goes before the runtime and the
  // directory it uses.
  test::TempDir dir;
  HeadlessRuntime runtime;
  std::unique_ptr<Session> s;
  EventQueue events;
  std::vector<int> frameEvents;
};

TEST_F(FrameWindowsTest, WordIndexStatusShowsAndTurnsOverAutoIndexing) {
  AddForumDatabase add(*s);
  ASSERT_TRUE(add.save("Forum"));
  ASSERT_TRUE(SelectDatabase(*s, add.lastId()));
  std::filesystem::create_directories(s->dbTopDir + "/" + s->dbDirName);
  // The starting index type is not assumed; every expectation below branches on whether it was 1.
  const uint8_t initial = s->dbIndexType;

  WordIndexStatus before(*s);
  EXPECT_EQ(before.indexedLine(), "The database is not word indexed");
  EXPECT_EQ(before.autoIndexing(), initial == 1);
  EXPECT_EQ(before.checkBoxText(), initial == 1 ? " Deactivate auto word indexing (in Task Manager)"
                                                : " Activate auto word indexing (in Task Manager)");
  // ok(false) keeps the index type while ok(true) flips it: a start of 1 ends as 0, and anything
  // else ends as 1.
  ASSERT_TRUE(before.ok(false));
  EXPECT_EQ(s->dbIndexType, initial);
  ASSERT_TRUE(before.ok(true));
  EXPECT_EQ(s->dbIndexType, initial == 1 ? 0 : 1);

  // Index files without links are no index; a word-to-message link, written as an indexing
  // run writes it, makes the database indexed.
  {
    // Opening with true creates the index files, which close at the end of the scope still holding
    // no link.
    IndexFiles index;
    ASSERT_EQ(index.open(*s, true), IndexFiles::kOk) << index.errorText();
  }
  EXPECT_EQ(WordIndexStatus(*s).indexedLine(), "The database is not word indexed");
  {
    IndexFiles index;
    ASSERT_EQ(index.open(*s, true), IndexFiles::kOk) << index.errorText();
    ASSERT_EQ(index.begin(), IndexFiles::kOk);
    ASSERT_EQ(index.insertWord({7, "LINKED", 1}), IndexFiles::kOk);
    std::vector<std::pair<int32_t, uint32_t>> pairs = {{7, 250100}};
    ASSERT_EQ(index.appendRun(pairs, {250100}), IndexFiles::kOk);
    ASSERT_EQ(index.merge(), IndexFiles::kOk);
    ASSERT_EQ(index.commit(), IndexFiles::kOk);
  }
  // The open files are closed and the database is selected again before its status is read anew.
  s->closeAllFiles();
  ASSERT_TRUE(SelectDatabase(*s, add.lastId()));
  WordIndexStatus after(*s);
  EXPECT_EQ(after.indexedLine(), "The database is word indexed");
  // The auto line reflects the type after the flip above, so a start of 1 now reads deactivated.
  EXPECT_EQ(after.autoLine(), initial == 1 ? "Auto indexing (in Task Manager) is deactivated"
                                           : "Auto indexing (in Task Manager) is activated");
}

}  // namespace
}  // namespace qv
