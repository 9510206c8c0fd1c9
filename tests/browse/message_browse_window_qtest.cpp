// The message browse's widgets under the offscreen Qt platform: the list shows the stored
// messages, and tabs and keys reach the browse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "browse/ui/browse_layout_keeper.h"
#include "browse/ui/message_browse_window.h"
#include "browse/ui/message_viewer_widget.h"
#include "browse_fixture.h"
#include "runtime/events.h"
#include "wordindex/indexer.h"
#include "wordindex/search.h"
#include "wordindex/ui/search_dialogs.h"

namespace qv {
namespace {

// Drives MessageBrowseWindow under Qt, defaulting to the offscreen platform when QT_QPA_PLATFORM
// is unset, checking that the list shows the stored messages and that tabs, keys, the search
// dialog and the splitter reach the browse. The suite creates one QApplication for all tests, and
// SetUp builds a two-thread forum where the second message replies to the first and is set to
// delete. Each test creates the window, calls start to open the browse, and deletes the window at
// the end, which also stores its layout. press sends a synthetic key press straight to a widget,
// so the handling finishes before press returns.
void press(QWidget* w, int key, Qt::KeyboardModifiers mods) {
  QKeyEvent e(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &e);
}

class MessageBrowseWindowTest : public test::BrowseFixture {
 protected:
  static void SetUpTestSuite() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its lifetime, so they are static; the
    // application is created once and never deleted.
    static int argc = 1;
    static char name[] = "qv_qt_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  EventQueue events;
  uint32_t first = 0, second = 0, third = 0;

  void SetUp() override {
    BrowseFixture::SetUp();
    makeDatabase(kDbForum, "Widget Forum");
    const uint32_t sec = section(1, "Lobby");
    const uint32_t ann = person("Adams", "Ann", "ann@x.org");
    const uint32_t bob = person("Baker", "Bob", "bob@x.org");
    const uint32_t hello = newThread("Hello there", sec);
    const uint32_t other = newThread("Another subject", sec);
    first = message(hello, ann, bob, 80000, 0, 0, "First message text");
    second = message(hello, bob, ann, 80001, first, 2, "Second message text");
    // The third message has no receiver.
    third = message(other, ann, 0, 80002, 0, 0, "Third message text");
  }
};

TEST_F(MessageBrowseWindowTest, ShowsTheStoredMessagesAndTheCurrentText) {
  auto* w = new MessageBrowseWindow(*s, &events);
  w->resize(800, 600);
  w->show();
  // start opens the browse; the window's widgets are filled only after it succeeds.
  ASSERT_TRUE(w->start());
  QTableWidget* list = w->list();
  ASSERT_EQ(list->rowCount(), 3);
  // Row 0 is the newest message, third, and column 1 holds the subject.
  EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("Another subject"));
  EXPECT_EQ(list->item(1, 2)->text(), QStringLiteral("Baker,Bob <bob@x.org>"));
  EXPECT_EQ(list->item(0, 4)->text(), QStringLiteral("01 Lobby"));
  EXPECT_EQ(w->windowTitle(), QStringLiteral(" Forum database: Widget Forum Messages [3]"));
  // The text box shows the current message, the newest.
  EXPECT_EQ(w->viewerWidget()->textBox()->toPlainText(), QStringLiteral("Third message text"));
  // The message set to delete is drawn in the delete colour.
  EXPECT_EQ(list->item(1, 0)->foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(w->tabs()->tabText(0), QStringLiteral("&Date"));
  // Tab indexes are the mode minus one.
  EXPECT_FALSE(w->tabs()->isTabVisible(kModeSearch - 1));
  delete w;
}

TEST_F(MessageBrowseWindowTest, TabsAndKeysReachTheBrowse) {
  auto* w = new MessageBrowseWindow(*s, &events);
  w->resize(800, 600);
  w->show();
  ASSERT_TRUE(w->start());
  // Changing the tab alone switches the browse's mode.
  w->tabs()->setCurrentIndex(kModeThread - 1);
  EXPECT_EQ(w->browse().mode(), kModeThread);
  EXPECT_EQ(w->modeLabel()->text(), QStringLiteral(" Filter Thread "));
  ASSERT_EQ(w->list()->rowCount(), 3);
  EXPECT_EQ(w->list()->item(0, 1)->text(), QStringLiteral("Another subject"));

  w->list()->setFocus();
  // Selecting a cell makes its message current in the browse.
  w->list()->setCurrentCell(1, 0);  // the first message of "Hello there"
  EXPECT_EQ(w->browse().currentMessage(), first);
  // Ctrl+F filters the list to the current message's thread.
  press(w->list(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(w->list()->rowCount(), 2);
  EXPECT_EQ(w->entryField()->text(), QStringLiteral("Hello there"));
  // Ctrl+Up steps to the thread before it, leaving only the third message.
  press(w->list(), Qt::Key_Up, Qt::ControlModifier);  // the thread before it
  EXPECT_EQ(w->list()->rowCount(), 1);
  EXPECT_EQ(w->browse().currentMessage(), third);
  delete w;
}

TEST_F(MessageBrowseWindowTest, KeepsColumnsAndSplitterForTheNextSessionAndOpensHelp) {
  auto* w = new MessageBrowseWindow(*s, &events);
  w->resize(900, 600);
  w->show();
  ASSERT_TRUE(w->start());
  // F1 opens the help topic for this window.
  press(w->list(), Qt::Key_F1, Qt::NoModifier);
  ASSERT_EQ(runtime.helpShown().size(), 1u);
  EXPECT_EQ(runtime.helpShown()[0], "~Browsing_Usenet_Newsgroup_Messages");

  w->list()->setColumnWidth(1, 333);
  w->splitter()->setSizes({150, 300});
  // Lets the splitter apply the new sizes before they are read back.
  QApplication::processEvents();
  const QList<int> sizes = w->splitter()->sizes();
  // Which stored layout the window used; the restore below reads the same one.
  const bool large = w->browse().layout().windowNumber() == 5;
  delete w;  // closing stores

  HeadlessRuntime rt;
  // A new session reads back what closing the window stored.
  Session other(root, rt);
  StoredLayout stored(kMessageBrowseLayout);
  ASSERT_TRUE(stored.restore(other, large));
  EXPECT_EQ(stored.layout().columns[1], 333);
  EXPECT_EQ(stored.layout().listHeight, sizes[0]);
  EXPECT_EQ(stored.layout().textHeight, sizes[1]);

  auto* again = new MessageBrowseWindow(*s, &events);
  again->resize(900, 600);
  again->show();
  ASSERT_TRUE(again->start());
  // A window opened again takes the stored column width.
  EXPECT_EQ(again->list()->columnWidth(1), 333);
  delete again;
}

TEST_F(MessageBrowseWindowTest, SearchWindowKeepsItsListsFromOneSearchToTheNext) {
  setWordSetting(kSetNoFootersForum, 0);
  {
    IndexBookkeeping book;
    IndexRun run(*s, true, 40, book);
    while (run.tick()) {
    }
    ASSERT_EQ(run.result(), IndexRun::kDone);
  }
  // Closes the session's files after indexing, before the window opens.
  s->closeAllFiles();
  auto* w = new MessageBrowseWindow(*s, &events);
  w->resize(800, 600);
  w->show();
  ASSERT_TRUE(w->start());
  // Each search window of the browse: `act` runs in it, then it closes.
  auto round = [&](const std::function<void(SearchDialog&)>& act) {
    bool ran = false;
    // The single shot runs once openSearch's modal loop is processing events, so the active modal
    // widget is the search dialog; `ran` reports that a dialog was found.
    QTimer::singleShot(0, w, [&] {
      auto* d = qobject_cast<SearchDialog*>(QApplication::activeModalWidget());
      if (d) {
        act(*d);
        d->reject();
      }
      ran = d != nullptr;
    });
    w->openSearch();
    return ran;
  };
  auto shown = [&] {
    std::vector<uint32_t> out;
    for (const BrowseLine& l : w->browse().lines()) out.push_back(l.MSGNUMBER);
    return out;
  };
  // Every message holds MESSAGE; the search stops after each index record it reads.
  ASSERT_TRUE(round([&](SearchDialog& d) {
    LookupResult r;
    ASSERT_TRUE(lookupWords(*s, d.logic().files(), "message", LookupMode::kExact, 0, r));
    d.logic().insert(r, false);
    // A pause after each index record, with onPause returning false, stops the search after the
    // first record.
    d.logic().engine().pause = 1;
    d.logic().engine().onPause = [](size_t) { return false; };
    d.searchButton()->click();
    EXPECT_EQ(d.found(), std::vector<uint32_t>{third});
  }));
  EXPECT_EQ(shown(), std::vector<uint32_t>{third});
  // The next search window of the browse shows the lists and goes on where the last stopped.
  // (A search from the search tab looks within its results: these start from the date tab.)
  w->tabs()->setCurrentIndex(kModeDate - 1);
  ASSERT_TRUE(round([&](SearchDialog& d) {
    // The AND list still holds MESSAGE from the previous window.
    EXPECT_EQ(d.andList()->count(), 1);
    d.searchButton()->click();
    EXPECT_EQ(d.found(), std::vector<uint32_t>{second});
  }));
  EXPECT_EQ(shown(), std::vector<uint32_t>{second});
  // A search that finds nothing more hands nothing to the browse, not what came before.
  w->tabs()->setCurrentIndex(kModeDate - 1);
  ASSERT_TRUE(round([&](SearchDialog& d) {
    d.searchButton()->click();
    EXPECT_EQ(d.found(), std::vector<uint32_t>{first});
    // The fourth record has nothing left, so this click shows the nothing-to-search message and
    // clears the found list.
    d.searchButton()->click();
    EXPECT_EQ(runtime.shown().back().text, "Nothing (More) to Search for!");
    EXPECT_TRUE(d.found().empty());
  }));
  EXPECT_EQ(w->browse().mode(), kModeDate);
  // The browse keeps date mode and its full list.
  EXPECT_EQ(shown(), (std::vector<uint32_t>{third, second, first}));
  delete w;
}

TEST_F(MessageBrowseWindowTest, DraggingTheSplitterBeyondTheListsLimitBeepsAndStops) {
  auto* w = new MessageBrowseWindow(*s, &events);
  w->resize(800, 600);
  w->show();
  ASSERT_TRUE(w->start());
  QSplitter* splitter = w->splitter();
  QWidget* handle = splitter->handle(1);
  // The limit the drag is tested against.
  const int minList = w->list()->minimumHeight();
  ASSERT_GT(minList, 0);
  // Maps a splitter y coordinate to the handle's local point; move events carry NoButton as the
  // button, with the left button still held.
  auto mouse = [&](QEvent::Type type, int splitterY, Qt::MouseButtons buttons) {
    const QPoint global = splitter->mapToGlobal(QPoint(10, splitterY));
    QMouseEvent e(type, handle->mapFromGlobal(global), global,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(handle, &e);
  };
  const int top = splitter->sizes()[0];
  const int beeps = runtime.beeps();
  mouse(QEvent::MouseButtonPress, top, Qt::LeftButton);
  // A move that keeps the list above its minimum does not beep.
  mouse(QEvent::MouseMove, minList + 20, Qt::LeftButton);
  EXPECT_EQ(runtime.beeps(), beeps);
  mouse(QEvent::MouseMove, 2, Qt::LeftButton);  // far above the limit
  mouse(QEvent::MouseMove, 1, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 1, Qt::NoButton);
  // Two moves past the limit give a single beep for the drag.
  EXPECT_EQ(runtime.beeps(), beeps + 1);
  // The list stops at its minimum height.
  EXPECT_EQ(splitter->sizes()[0], minList);
  delete w;
}

}  // namespace
}  // namespace qv
