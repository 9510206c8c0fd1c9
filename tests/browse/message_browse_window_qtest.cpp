// The message browse's widgets under the offscreen Qt platform: the list shows the stored
// messages, and tabs and keys reach the browse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QKeyEvent>

#include "app/events.h"
#include "browse/ui/message_browse_window.h"
#include "browse/ui/message_viewer_widget.h"
#include "browse_fixture.h"

namespace qv {
namespace {

void press(QWidget* w, int key, Qt::KeyboardModifiers mods) {
  QKeyEvent e(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &e);
}

class MessageBrowseWindowTest : public test::BrowseFixture {
 protected:
  static void SetUpTestSuite() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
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
    third = message(other, ann, 0, 80002, 0, 0, "Third message text");
  }
};

TEST_F(MessageBrowseWindowTest, ShowsTheStoredMessagesAndTheCurrentText) {
  auto* w = new MessageBrowseWindow(*s, &events);
  w->resize(800, 600);
  w->show();
  ASSERT_TRUE(w->start());
  QTableWidget* list = w->list();
  ASSERT_EQ(list->rowCount(), 3);
  EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("Another subject"));
  EXPECT_EQ(list->item(1, 2)->text(), QStringLiteral("Baker,Bob <bob@x.org>"));
  EXPECT_EQ(list->item(0, 4)->text(), QStringLiteral("01 Lobby"));
  EXPECT_EQ(w->windowTitle(), QStringLiteral(" Forum database: Widget Forum Messages [3]"));
  EXPECT_EQ(w->viewerWidget()->textBox()->toPlainText(), QStringLiteral("Third message text"));
  // The message set to delete is drawn in the delete colour.
  EXPECT_EQ(list->item(1, 0)->foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(w->tabs()->tabText(0), QStringLiteral("&Date"));
  EXPECT_FALSE(w->tabs()->isTabVisible(kModeSearch - 1));
  delete w;
}

TEST_F(MessageBrowseWindowTest, TabsAndKeysReachTheBrowse) {
  auto* w = new MessageBrowseWindow(*s, &events);
  w->resize(800, 600);
  w->show();
  ASSERT_TRUE(w->start());
  w->tabs()->setCurrentIndex(kModeThread - 1);
  EXPECT_EQ(w->browse().mode(), kModeThread);
  EXPECT_EQ(w->modeLabel()->text(), QStringLiteral(" Filter Thread "));
  ASSERT_EQ(w->list()->rowCount(), 3);
  EXPECT_EQ(w->list()->item(0, 1)->text(), QStringLiteral("Another subject"));

  w->list()->setFocus();
  w->list()->setCurrentCell(1, 0);  // the first message of "Hello there"
  EXPECT_EQ(w->browse().currentMessage(), first);
  press(w->list(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(w->list()->rowCount(), 2);
  EXPECT_EQ(w->entryField()->text(), QStringLiteral("Hello there"));
  press(w->list(), Qt::Key_Up, Qt::ControlModifier);  // the thread before it
  EXPECT_EQ(w->list()->rowCount(), 1);
  EXPECT_EQ(w->browse().currentMessage(), third);
  delete w;
}

}  // namespace
}  // namespace qv
