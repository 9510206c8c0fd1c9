// The message viewer's widgets under the offscreen Qt platform: paging a long message and
// marking a hit in a converted text.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/qt/shell_fixture.h"
#include "browse/ui/message_viewer_widget.h"
#include "storage/file_access.h"
#include "storage/records.h"

namespace qv {
namespace {

// Each test starts with a new forum selected. addText stores raw bytes as a message text under a
// given number.
class MessageViewerWidgetTest : public test::ShellWindowsTest {
 protected:
  void SetUp() override {
    ShellWindowsTest::SetUp();
    ASSERT_TRUE(SelectDatabase(*s, addForum("Forum")));
  }
  void addText(uint32_t number, const std::string& text) {
    OP_CLOSE(*s, kOpOpenShared, {kMsgText});
    StoreFile& t = *s->file(kMsgText);
    t.clear();
    t.rec<MsgText>().MSGNUMBER = number;
    t.text() = text;
    EXPECT_EQ(t.add(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kMsgText});
  }
};

// A text of at least 30000 characters is shown in two pages. The first ends with the more marker,
// with carriage returns removed. The second starts with the continued marker and has next
// disabled, so there is no third page. The hit counter stays hidden because no search was given.
TEST_F(MessageViewerWidgetTest, LongMessagePagesByTheButtons) {
  std::string text;
  while (text.size() < 30000) text += "A line of an old forum message.\r\n";
  addText(1, text);
  MessageViewerWidget w(*s);
  w.show();
  ASSERT_TRUE(w.viewer().showMessage(1));
  EXPECT_TRUE(w.textBox()->toPlainText().endsWith(QStringLiteral(" ..........<MORE>>")));
  EXPECT_FALSE(w.textBox()->toPlainText().contains(QLatin1Char('\r')));
  ASSERT_TRUE(w.nextPageButton()->isVisible());
  EXPECT_FALSE(w.previousPageButton()->isEnabled());
  EXPECT_TRUE(w.hitCounter()->isHidden());
  w.nextPageButton()->click();
  EXPECT_TRUE(w.textBox()->toPlainText().startsWith(QStringLiteral("<CONTINUED>> \n")));
  EXPECT_FALSE(w.nextPageButton()->isEnabled());
  EXPECT_TRUE(w.previousPageButton()->isEnabled());
  w.previousPageButton()->click();
  EXPECT_EQ(w.viewer().currentPage(), 1);

  // A one-page message hides both page buttons instead of disabling them.
  addText(2, "short");
  ASSERT_TRUE(w.viewer().showMessage(2));
  EXPECT_TRUE(w.nextPageButton()->isHidden());
  EXPECT_TRUE(w.previousPageButton()->isHidden());

  // A browse window places the buttons in its own bottom row; they stay bound, and the window
  // may delete them first.
  {
    // The row adopts the two buttons, and they still page the viewer. When the row is destroyed at
    // the end of the scope, it deletes them, the widget's accessor then returns null, and showing
    // a message still works.
    QWidget bottomRow;
    auto* row = new QHBoxLayout(&bottomRow);
    row->addWidget(w.previousPageButton());
    row->addWidget(w.nextPageButton());
    ASSERT_TRUE(w.viewer().showMessage(1));
    EXPECT_EQ(w.nextPageButton()->parentWidget(), &bottomRow);
    w.nextPageButton()->click();
    EXPECT_EQ(w.viewer().currentPage(), 2);
  }
  EXPECT_EQ(w.nextPageButton(), nullptr);
  ASSERT_TRUE(w.viewer().showMessage(2));
}

TEST_F(MessageViewerWidgetTest, HitsAreHighlightedInTheConvertedText) {
  // Code page 1252 letters and CR LF line ends before the hits must not shift the mark.
  addText(1, "Caf\xE9 \x80 prices\r\n\r\nLens talk:\r\nthe lens, and \x93lens\x94 again.");
  MessageViewerWidget w(*s);
  w.show();
  // The subject is shown above the body as "Subject: Lenses" and a blank line, and the keyword
  // matches regardless of case.
  ASSERT_TRUE(w.viewer().showMessage(1, std::string("Lenses"), HitSource::fromKeyWord("LENS")));
  EXPECT_TRUE(w.textBox()->toPlainText().startsWith(
      QStringLiteral("Subject: Lenses\n\nCaf\u00E9 \u20AC prices\n")));
  EXPECT_EQ(w.hitCounter()->text(), QStringLiteral("3"));
  EXPECT_TRUE(w.previousHitButton()->isVisible());
  EXPECT_FALSE(w.previousHitButton()->isEnabled());
  EXPECT_TRUE(w.nextHitButton()->isEnabled());
  EXPECT_EQ(w.textBox()->textCursor().selectedText(), QStringLiteral("Lens"));
  // Only the current hit carries an extra selection.
  EXPECT_EQ(w.textBox()->extraSelections().size(), 1);
  w.nextHitButton()->click();
  w.nextHitButton()->click();
  const QTextCursor c = w.textBox()->textCursor();
  EXPECT_EQ(c.selectedText(), QStringLiteral("lens"));
  // The third hit is the one between the curly quotes, checked by reading one character on each
  // side of it.
  EXPECT_EQ(w.textBox()->toPlainText().mid(c.selectionStart() - 1, 6),
            QStringLiteral("\u201Clens\u201D"));
  EXPECT_FALSE(w.nextHitButton()->isEnabled());

  // Showing the message without a hit source clears the counter, the hit buttons, the selection
  // and the marks.
  ASSERT_TRUE(w.viewer().showMessage(1));
  EXPECT_TRUE(w.hitCounter()->isHidden());
  EXPECT_TRUE(w.nextHitButton()->isHidden());
  EXPECT_FALSE(w.textBox()->textCursor().hasSelection());
  EXPECT_TRUE(w.textBox()->extraSelections().isEmpty());
}

}  // namespace
}  // namespace qv
