// The frame's logic: start-up, the active database, enabling, tool starts and exit.
#include "app/frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/semafore.h"
#include "databases/databases.h"
#include "runtime/events.h"
#include "runtime/headless_runtime.h"
#include "storage/config.h"
#include "storage/session.h"
#include "storage/settings_table.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using test::TempDir;

// Each test gets a fresh temporary root, a headless runtime and a session over them. The frame is
// built only by start().
class FrameTest : public ::testing::Test {
 protected:
  TempDir dir;
  // root is initialized from dir, which works because members initialize in declaration order and
  // dir comes first.
  std::string root = dir.path().string();
  HeadlessRuntime runtime;
  std::unique_ptr<Session> s;
  EventQueue events;
  // frame is declared after s, so it is destroyed before the session it was built on.
  std::unique_ptr<Frame> frame;
  std::vector<std::string> started;  // windows the frame asked to start
  // The window starter answers true only for these names, so any other tool the frame asks for
  // behaves as one this program does not have.
  std::set<std::string> existing = {"ChangeForum", "UserPanel", "StartUpWizard"};
  bool closedDown = false;
  bool firstRun = false;

  void SetUp() override {
    runtime.setThrowOnStop(true);
    newSession();
  }

  void newSession() {
    // The frame goes first because it was built on the old session, which the next line replaces.
    frame.reset();
    s = std::make_unique<Session>(root, runtime);
  }

  // Runs the start-up and opens the frame.
  bool start(std::function<std::string(int)> pathDialog = nullptr) {
    // startUp sets firstRun. The frame is created only when start-up succeeded, so a failed start
    // leaves frame null.
    if (!startUp(*s, pathDialog, firstRun)) return false;
    frame = std::make_unique<Frame>(*s, events);
    // Every name the frame asks to start is recorded, whether or not it exists.
    frame->setWindowStarter([this](const std::string& name, int) {
      started.push_back(name);
      return existing.count(name) != 0;
    });
    frame->onCloseDown = [this] { closedDown = true; };
    frame->open(firstRun);
    // The frame defers some work, such as starting the wizard, through the queue. Delivering it
    // here lets tests see the settled state.
    events.deliverAll();
    return true;
  }

  uint32_t addForum(const std::string& name) {
    AddForumDatabase add(*s);
    EXPECT_TRUE(add.save(name));
    return add.lastId();
  }

  void setSetting(int number, int32_t value) {
    SettingValue v{value, ""};
    // ASSERT in a void helper only ends this helper on failure, not the test. The value is set and
    // then saved in two separate calls.
    ASSERT_TRUE(Konfig(*s, kKonfigSet, number, v));
    ASSERT_TRUE(Konfig(*s, kKonfigSave));
  }
};

// Menu ids must be negative and unique across the menu and the toolbar together. A toolbar button
// with a menuId must name an existing menu entry.
TEST(FrameMenus, ControlNumbersAreUniqueAndButtonsActAsExistingItems) {
  std::set<int> ids;
  for (const MenuEntry& e : frameMenus()) {
    EXPECT_LT(e.id, 0) << e.text;
    EXPECT_TRUE(ids.insert(e.id).second) << e.text;
  }
  for (const ToolButton& b : frameToolbar()) {
    EXPECT_TRUE(ids.insert(b.id).second) << b.status;
    if (b.menuId != 0) {
      EXPECT_NE(findMenuEntry(b.menuId), nullptr) << b.status;
    }
  }
  EXPECT_STREQ(findMenuEntry(menu::kExit)->text, "E&xit Quorvane");
  EXPECT_STREQ(findMenuEntry(menu::kStatus)->text, "Message Stat&us");
  EXPECT_STREQ(findToolButton(-103)->tooltip, "User defineable settings");
}

// A first run shows no message boxes, uses the placeholder title and asks only for the start-up
// wizard.
TEST_F(FrameTest, FirstRunOpensWithoutDatabaseAndStartsTheWizard) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(firstRun);
  EXPECT_TRUE(runtime.shown().empty());
  EXPECT_EQ(frame->title(),
            " Quorvane Mail, Forum & Newsgroup Message Archiver [No Active Database]");
  EXPECT_EQ(started, std::vector<std::string>{"StartUpWizard"});
  SettingValue version;
  ASSERT_TRUE(Konfig(*s, kKonfigGet, kSetVersion, version));
  // The first run stores 462 as the configuration version. The upgrade test lowers it to 0 to make
  // the configuration look old.
  EXPECT_EQ(version.number, 462);

  // Without a database only the import, preferences, set-up and task items and exit work.
  for (int id :
       {menu::kImport, menu::kPreferences, menu::kRebuild, menu::kMailSetup, menu::kTaskManager,
        menu::kDefineBatches, menu::kShowTaskLog, menu::kSearchWizard, menu::kExit, -101, -103})
    EXPECT_TRUE(frame->enabled(id)) << id;
  for (int id :
       {menu::kChangeDb, menu::kMerge, menu::kRedirect, menu::kPrintSetup, menu::kPersonBrowse,
        menu::kBrowseMessages, menu::kCount, menu::kWordList, -102, -108, -121})
    EXPECT_FALSE(frame->enabled(id)) << id;

  // A second start is no first run and asks nothing.
  newSession();
  started.clear();
  // The configuration written by the first session makes this start an ordinary one.
  ASSERT_TRUE(start());
  EXPECT_FALSE(firstRun);
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(runtime.shown().empty());
}

// Window 5 is moved and saved, and the version is set to 0. The next start must show exactly one
// upgrade message and put window 5 back to its default place.
TEST_F(FrameTest, OldConfigurationIsUpgradedWithAMessage) {
  ASSERT_TRUE(start());
  WindowPlace moved{1, 2, 300, 400};
  ASSERT_TRUE(WindowPos(*s, 2, 5, moved));
  ASSERT_TRUE(WindowPos(*s, 4));
  setSetting(kSetVersion, 0);
  newSession();
  ASSERT_TRUE(start());
  EXPECT_FALSE(firstRun);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].title, "Upgrading to version 4.62");
  WindowPlace place{};
  ASSERT_TRUE(WindowPos(*s, 3, 5, place));
  EXPECT_EQ(place, s->config.windows.defaults[5]);
  EXPECT_NE(place, moved);
}

// The data directory is pointed at a path that does not exist and saved.
TEST_F(FrameTest, MissingDataPathAsksAndCancellingEndsTheStart) {
  ASSERT_TRUE(start());
  std::string gone = root + "/nowhere";
  ASSERT_TRUE(AutoPath(*s, 2, kSetDbTopDir, gone));
  ASSERT_TRUE(AutoPath(*s, 4));
  newSession();
  int asked = 0;
  // The path dialog is asked once with 1, and returning an empty string ends the start with "Path
  // not found!".
  EXPECT_FALSE(start([&](int which) {
    asked = which;
    return std::string();
  }));
  EXPECT_EQ(asked, 1);
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_EQ(runtime.shown()[0].title, "Path not found!");

  // Given a directory, the start goes on and keeps it.
  newSession();
  fs::create_directories(root + "/data");
  // Given an existing directory, the start succeeds and the session takes it as dbTopDir.
  ASSERT_TRUE(start([&](int) { return root + "/data"; }));
  EXPECT_EQ(s->dbTopDir, root + "/data");
}

TEST_F(FrameTest, LastActiveDatabaseBecomesActiveElseTheFirstThatCanBeEntered) {
  ASSERT_TRUE(start());
  uint32_t a = addForum("Alpha");
  uint32_t b = addForum("Beta");
  // Beta is stored as the last active database, so the next start must pick Beta over Alpha.
  setSetting(kSetDefaultDatabase, static_cast<int32_t>(b));
  std::string betaDir = s->dbTopDir + "/" + s->dbDirName;

  newSession();
  ASSERT_TRUE(start());
  EXPECT_EQ(s->dbId, b);
  EXPECT_EQ(frame->title(), " Quorvane Mail, Forum & Newsgroup Message Archiver [Beta]");
  EXPECT_EQ(frame->text(menu::kPersons), "Forum Mem&bers");
  EXPECT_EQ(frame->toolTip(-105), "Browse Forum members");

  // Once Beta's directory is gone, the next start falls back to Alpha and stores Alpha as the new
  // default.
  fs::remove_all(betaDir);
  newSession();
  ASSERT_TRUE(start());
  EXPECT_EQ(s->dbId, a);
  EXPECT_EQ(frame->title(), " Quorvane Mail, Forum & Newsgroup Message Archiver [Alpha]");
  SettingValue last;
  ASSERT_TRUE(Konfig(*s, kKonfigGet, kSetDefaultDatabase, last));
  EXPECT_EQ(static_cast<uint32_t>(last.number), a);
}

TEST_F(FrameTest, MessageItemsFollowTheBrowseAndTaskModeOneIgnoresCommands) {
  ASSERT_TRUE(start());
  addForum("Alpha");
  // The database-changed event makes the frame take the new forum as active.
  events.post(kFrameName, frame_event::kDatabaseChanged);
  events.deliverAll();
  started.clear();  // the start-up wizard of the first run
  ASSERT_NE(s->dbId, 0u);
  // An active database turns these items on, while search waits for the browse.
  for (int id : {menu::kChangeDb, menu::kCount, menu::kWordList, menu::kBrowseMessages, -102, -121})
    EXPECT_TRUE(frame->enabled(id)) << id;
  EXPECT_FALSE(frame->enabled(menu::kStandardSearch));
  EXPECT_FALSE(frame->enabled(-116));
  // After kBrowseActive, search and the thread tree come on. kToolbarOff then turns only button
  // -116 off, and the search menu item stays on.
  events.post(kFrameName, frame_event::kBrowseActive);
  events.deliverAll();
  EXPECT_TRUE(frame->enabled(menu::kStandardSearch));
  EXPECT_TRUE(frame->enabled(menu::kThreadTree));
  EXPECT_TRUE(frame->enabled(-116));
  events.post(kFrameName, frame_event::kToolbarOff);
  events.deliverAll();
  EXPECT_FALSE(frame->enabled(-116));
  EXPECT_TRUE(frame->enabled(menu::kStandardSearch));

  // In task mode 1, a menu command starts nothing.
  s->taskMode = 1;
  frame->command(menu::kChangeDb);
  events.deliverAll();
  EXPECT_TRUE(started.empty());
}

TEST_F(FrameTest, ToolClosesConflictingWindowsFirstThenStarts) {
  ASSERT_TRUE(start());
  addForum("Alpha");
  events.post(kFrameName, frame_event::kDatabaseChanged);
  events.deliverAll();
  started.clear();  // the start-up wizard of the first run

  // Open windows close on request, in the order the frame asks.
  std::vector<std::string> closed;
  // Two open windows answer close requests by recording their name and unregistering. Find is in
  // its own group, BrowseMsgNmbr in "NotToolsGroup".
  for (auto [name, group] : {std::pair{"Find", "FindGroup"}, {"BrowseMsgNmbr", "NotToolsGroup"}}) {
    runtime.registerWindow(name, group);
    std::string n = name;
    events.setHandler(n, [this, n, &closed](int code, int64_t) {
      if (code != kEventCloseRequest) return;
      closed.push_back(n);
      runtime.unregisterWindow(n);
    });
  }
  // The start is deferred until the queue runs. It happens only after both windows closed, in the
  // order recorded below.
  frame->command(menu::kChangeDb);
  EXPECT_TRUE(started.empty());  // deferred until the menu has closed
  events.deliverAll();
  EXPECT_EQ(closed, (std::vector<std::string>{"Find", "BrowseMsgNmbr"}));
  EXPECT_EQ(started, std::vector<std::string>{"ChangeForum"});
  // While the tool runs only exit is usable.
  EXPECT_TRUE(frame->enabled(menu::kExit));
  EXPECT_FALSE(frame->enabled(menu::kImport));
  events.post(kFrameName, frame_event::kDatabaseChanged);
  events.deliverAll();
  EXPECT_TRUE(frame->enabled(menu::kImport));

  // A tool this program does not have leaves the frame as it was.
  started.clear();
  // ImportMeny is not in `existing`, so the starter reports it missing. The frame keeps its items
  // and title as they were.
  frame->command(menu::kImport);
  events.deliverAll();
  EXPECT_EQ(started, std::vector<std::string>{"ImportMeny"});
  EXPECT_TRUE(frame->enabled(menu::kCount));
  EXPECT_EQ(frame->title(), " Quorvane Mail, Forum & Newsgroup Message Archiver [Alpha]");

  // Browse commands go to the open browse only.
  frame->command(menu::kExportMessages);
  // With no browse open, the command posts nothing.
  EXPECT_EQ(events.pending(), 0u);
}

TEST_F(FrameTest, ItemsWithoutTheirWindowAreOffAndCloseNothing) {
  ASSERT_TRUE(start());
  // With the window check installed, an item is on only when its window exists.
  frame->setWindowCheck([this](const std::string& name) { return existing.count(name) != 0; });
  addForum("Alpha");
  events.post(kFrameName, frame_event::kDatabaseChanged);
  events.deliverAll();
  started.clear();
  struct Case {
    int id;
    bool on;
  } cases[] = {
      {menu::kChangeDb, true},
      {menu::kPreferences, true},
      {-102, true},  // windows it has
      {menu::kMerge, false},
      {menu::kPurge, false},
      {-109, false},  // tools it has not
      {menu::kShowTaskLog, false},
      {menu::kBrowseMessages, false},  // windows it has not
      {menu::kExit, true},
      {menu::kExportMessages, false},  // no window; no browse open
  };
  // Each case checks one item against the expected state.
  for (const Case& c : cases) EXPECT_EQ(frame->enabled(c.id), c.on) << c.id;

  // A task that asks for a missing tool closes none of the user's windows.
  int requests = 0;
  runtime.registerWindow("BrowseMsgNmbr", "NotToolsGroup");
  // Each close request adds 1, since the comparison yields 0 or 1. A missing tool must cause none.
  events.setHandler("BrowseMsgNmbr",
                    [&](int code, int64_t) { requests += code == kEventCloseRequest; });
  events.post(kFrameName, frame_event::kTaskPurge);
  events.deliverAll();
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(frame->enabled(menu::kChangeDb));
}

TEST_F(FrameTest, RemovedDatabaseLeavesItsDirectoryOnlyWhenDataFilesRemain) {
  ASSERT_TRUE(start());
  addForum("Alpha");
  events.post(kFrameName, frame_event::kDatabaseChanged);
  events.deliverAll();
  std::string alphaDir = s->dbTopDir + "/" + s->dbDirName;
  ASSERT_TRUE(fs::is_directory(alphaDir));

  // Data files still there: the directory stays, the frame shows no database meanwhile.
  events.post(kFrameName, frame_event::kDatabaseRemoved);
  // deliverOne handles just the removal event, so the in-between state can be checked: no database
  // and import off.
  EXPECT_EQ(events.deliverOne(), true);
  EXPECT_FALSE(frame->enabled(menu::kImport));
  EXPECT_FALSE(frame->enabled(-101));
  events.deliverAll();
  // Data files still exist, so the directory must stay.
  EXPECT_TRUE(fs::is_directory(alphaDir));

  // Only other files left: the directory goes, and with it the database.
  for (const auto& e : fs::directory_iterator(alphaDir)) fs::remove(e.path());
  test::writeFile(alphaDir + "/notes.txt", "x");
  events.post(kFrameName, frame_event::kDatabaseRemoved);
  events.deliverAll();
  EXPECT_FALSE(fs::exists(alphaDir));
  EXPECT_EQ(s->dbId, 0u);
  EXPECT_EQ(frame->title(),
            " Quorvane Mail, Forum & Newsgroup Message Archiver [No Active Database]");
  EXPECT_TRUE(frame->enabled(menu::kImport));
}

TEST_F(FrameTest, ExitIsRefusedWhileIndexing) {
  ASSERT_TRUE(start());
  s->indexingInProgress = true;  // the frame reads the session's flag
  // requestExit returns false at once and shows one "Exit Not Allowed" box, and closedDown stays
  // false.
  EXPECT_FALSE(frame->requestExit());
  events.deliverAll();
  EXPECT_FALSE(closedDown);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].title, "Exit Not Allowed");
  EXPECT_EQ(runtime.shown()[0].text,
            "You May NOT Exit until Indexing Is Done.|This is to Avoid Corruption.");

  // A finished task ends the program only when the Preferences say so.
  events.post(kFrameName, frame_event::kTaskEnded);
  events.deliverAll();
  EXPECT_FALSE(closedDown);
  std::string error;
  // The qualifier is needed: inside a TEST_F body, unqualified setSetting would find the fixture's
  // member of the same name.
  ASSERT_TRUE(qv::setSetting(*s, kSetExitAfterTask, {1, ""}, error)) << error;
  events.post(kFrameName, frame_event::kTaskEnded);
  events.deliverAll();
  // Even with exit-after-task on, an indexing session blocks the close-down.
  EXPECT_FALSE(closedDown);  // still indexing

  s->indexingInProgress = false;
  // An open import window must be closed through a close request before the frame closes down.
  runtime.registerWindow("ImportRun", "ImportGroup");
  events.setHandler("ImportRun", [this](int code, int64_t) {
    if (code == kEventCloseRequest) runtime.unregisterWindow("ImportRun");
  });
  frame->command(menu::kExit);
  events.deliverAll();
  EXPECT_FALSE(runtime.windowOpen("ImportRun"));
  EXPECT_TRUE(closedDown);
}

TEST_F(FrameTest, SemaForeStartsOnlyRegisteredProcedures) {
  SemaForeTable table;
  int calls = 0;
  table.add(kSemaTaskLog, [&](Session&) { ++calls; });
  // SemaFore returns 1 and runs the procedure for a registered number, and returns 0 without
  // calling anything otherwise.
  EXPECT_EQ(SemaFore(table, *s, kSemaTaskLog), 1);
  EXPECT_EQ(SemaFore(table, *s, kSemaIdentifierCheck), 0);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(FrameTest, FilterButtonsTakeTheTextsOfTheBrowseMode) {
  ASSERT_TRUE(start());
  addForum("Alpha");
  events.post(kFrameName, frame_event::kDatabaseChanged);
  events.deliverAll();
  // These are the toolbar ids of the previous, filter and next buttons.
  const int previous = -127, filter = -128, next = -129;
  ASSERT_TRUE(frame->enabled(filter));
  // The texts given here become the tooltips, and the last one becomes the filter button's status
  // text.
  frame->setFilterButtons(true, "Previous Thread within Section", "Filter Section",
                          "Next Thread within Section", "Filter Thread");
  EXPECT_EQ(frame->toolTip(previous), "Previous Thread within Section");
  EXPECT_EQ(frame->toolTip(filter), "Filter Section");
  EXPECT_EQ(frame->statusText(filter), "Filter Thread");
  EXPECT_EQ(frame->toolTip(next), "Next Thread within Section");
  EXPECT_TRUE(frame->enabled(next));
  // A mode without filter values turns off previous while leaving the other navigation buttons on.
  // Clearing afterwards re-enables the filter button with an empty tooltip.
  frame->setFilterButtons(false, "", "", "", "");  // a mode without filter values
  EXPECT_FALSE(frame->enabled(previous));
  EXPECT_TRUE(frame->enabled(-121));  // the other navigation buttons stay
  frame->clearFilterButtons();
  EXPECT_TRUE(frame->enabled(filter));
  EXPECT_EQ(frame->toolTip(filter), "");
}

}  // namespace
}  // namespace qv
