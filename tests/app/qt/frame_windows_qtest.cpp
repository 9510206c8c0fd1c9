// The frame with the program's windows under the offscreen Qt platform: every window that
// registers answers the frame's close request, every tool gives the frame its items back when
// it ends, and items whose windows the program does not have are disabled.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/frame.h"
#include "app/qt/main_window.h"
#include "app/qt/windows.h"
#include "browse/browse_fixture.h"
#include "runtime/events.h"
#include "support/qt_app.h"
#include "wordindex/indexer.h"

namespace qv {
namespace {

class FrameWindowsQtTest : public test::BrowseFixture {
 protected:
  static void SetUpTestSuite() { test::ensureQtApplication(); }

  void SetUp() override {
    BrowseFixture::SetUp();
    bool firstRun = false;
    ASSERT_TRUE(startUp(*s, nullptr, firstRun));
    makeDatabase(kDbForum, "Window Forum");
    setWordSetting(kSetNoFootersForum, 0);
    const uint32_t sec = section(1, "Lobby");
    const uint32_t ann = person("Adams", "Ann", "ann@x.org");
    const uint32_t hello = newThread("Hello there", sec);
    const uint32_t first = message(hello, ann, 0, 80000, 0, 0, "alpha bravo");
    message(hello, ann, 0, 80001, first, 0, "alpha charlie");
    IndexBookkeeping book;
    IndexRun run(*s, true, 40, book);
    while (run.tick()) {
    }
    ASSERT_EQ(run.result(), IndexRun::kDone);
    s->closeAllFiles();
    runtime.clearShown();
    window = std::make_unique<MainWindow>(*s, events);
    addWindows(*window, *s, events);
    window->frame().open(false);
    window->show();
  }

  void TearDown() override {
    window.reset();
    BrowseFixture::TearDown();
  }

  // Runs the event loop until `done` or `ms` milliseconds have passed.
  static bool waitFor(const std::function<bool()>& done, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  std::set<std::string> registered() const {
    std::set<std::string> out;
    for (const char* g : {"FindGroup", "NotToolsGroup", "ImportGroup"})
      for (const std::string& w : runtime.windowsInGroup(g)) out.insert(w);
    return out;
  }

  // Posts the close request to every registered window, as the frame does before a tool
  // starts, until none is left; returns the windows that never went.
  std::set<std::string> closeEveryGroup() {
    waitFor([&] {
      for (const std::string& w : registered()) events.post(w, kEventCloseRequest);
      return registered().empty();
    });
    return registered();
  }

  EventQueue events;
  std::unique_ptr<MainWindow> window;
};

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

TEST_F(FrameWindowsQtTest, EveryRegisteredWindowAnswersTheCloseRequest) {
  const char* names[] = {"ChangeForum", "UserPanel",  "BrowseBox",   "StartUpWizard",
                         "SetIndex",    "ImportMeny", "BrowseBatch", "AutoIndex",
                         "WordList",    "StopList",   "SearchWz",    "BrowseMsgNmbr"};
  for (const char* name : names) {
    std::set<std::string> seen;
    bool asked = false, forced = false;
    // A dialog runs its own loop: the request goes out from inside it.
    QTimer::singleShot(50, window.get(), [&] {
      seen = registered();
      for (const std::string& w : seen) events.post(w, kEventCloseRequest);
      asked = true;
    });
    // One that does not answer is closed here, so that the test goes on.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        forced = true;
        d->reject();
      }
    });
    watchdog.start(2000);
    window->openWindow(name);
    ASSERT_TRUE(waitFor([&] { return asked; })) << name;
    const std::set<std::string> left = closeEveryGroup();
    watchdog.stop();
    EXPECT_FALSE(seen.empty()) << name << " registered no window";
    EXPECT_FALSE(forced) << name << " did not close";
    EXPECT_TRUE(left.empty()) << name << ": " << joined(left) << "did not close";
    window->documents()->closeAllSubWindows();
    waitFor([&] { return registered().empty(); });
  }
}

TEST_F(FrameWindowsQtTest, ExitWithABrowseAndItsThreadTreeOpen) {
  window->frame().command(menu::kBrowseMessages);
  ASSERT_TRUE(runtime.windowOpen("BrowseMsgNmbr"));
  ASSERT_TRUE(runtime.windowOpen("ThreadTree"));  // opens with the browse
  window->frame().command(menu::kExit);
  EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
  EXPECT_TRUE(registered().empty()) << joined(registered());
}

TEST_F(FrameWindowsQtTest, EveryToolGivesTheItemsBackWhenItCloses) {
  // Whatever a tool opens is cancelled at once.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  cancel.start(30);
  int tools = 0;
  for (const MenuEntry& e : frameMenus()) {
    if (e.action != Action::kTool || !window->frame().enabled(e.id)) continue;
    ++tools;
    window->frame().command(e.id);
    waitFor([&] { return events.pending() == 0 && !QApplication::activeModalWidget(); });
    for (int id : {menu::kImport, menu::kChangeDb, menu::kWordList, menu::kBrowseMessages})
      EXPECT_TRUE(window->action(id)->isEnabled()) << e.target << " left " << id << " off";
    // The active database is shown again.
    EXPECT_EQ(window->frame().title(),
              " Quorvane Mail, Forum & Newsgroup Message Archiver [Window Forum]")
        << e.target;
  }
  EXPECT_GE(tools, 7);
}

TEST_F(FrameWindowsQtTest, ItemsWithoutWindowsAreOffAndCloseNothing) {
  // Items whose windows this program does not have yet.
  for (int id : {menu::kMerge, menu::kRedirect, menu::kRebuild, menu::kScheduleTasks,
                 menu::kShowTaskLog, menu::kPersonBrowse, menu::kTopics, menu::kAddressExport,
                 -104})
    EXPECT_FALSE(window->action(id)->isEnabled()) << id;
  for (int id : {menu::kImport, menu::kChangeDb, menu::kPreferences, menu::kAutoIndex,
                 menu::kSetIndex, menu::kWordList, menu::kBrowseMessages, menu::kAbout,
                 menu::kCount, menu::kPurge, menu::kPersonMerge, -101, -106, -108, -109})
    EXPECT_TRUE(window->action(id)->isEnabled()) << id;

  // A tool that is missing, started the way a task starts its tools, leaves the user's windows
  // open.
  window->frame().command(menu::kBrowseMessages);
  ASSERT_TRUE(runtime.windowOpen("BrowseMsgNmbr"));
  events.post(kFrameName, frame_event::kDeferred, menu::kMerge);
  waitFor([&] { return events.pending() == 0; });
  EXPECT_TRUE(runtime.windowOpen("BrowseMsgNmbr"));
  EXPECT_TRUE(runtime.windowOpen("ThreadTree"));
  EXPECT_TRUE(window->action(menu::kImport)->isEnabled());
}

}  // namespace
}  // namespace qv
