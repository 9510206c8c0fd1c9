// The indexing, word list and Ignore List windows under the offscreen Qt platform.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "app/qt/shell_fixture.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"
#include "wordindex/stop_list.h"
#include "wordindex/ui/word_index_dialogs.h"

namespace qv {
namespace {

// Messages are added straight through the storage files, each with its own thread whose heading is
// topic, which is why TOPIC is indexed alongside the message words.
class WordIndexWindowsTest : public test::ShellWindowsTest {
 protected:
  void addMessage(uint32_t number, const std::string& text) {
    // The three files are opened shared together and closed after the three records are added.
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr, kThreads, kMsgText});
    StoreFile& th = *s->file(kThreads);
    th.clear();
    th.rec<Threads>().THREADNUMBER = number;
    setField(th.rec<Threads>().HEADING, "topic");
    EXPECT_EQ(th.add(), kStoreOk);
    StoreFile& m = *s->file(kMsgNmbr);
    m.clear();
    m.rec<MsgNmbr>().MSGNUMBER = number;
    m.rec<MsgNmbr>().THREADNUMBER = number;
    EXPECT_EQ(m.add(), kStoreOk);
    StoreFile& t = *s->file(kMsgText);
    t.clear();
    t.rec<MsgText>().MSGNUMBER = number;
    t.text() = text;
    EXPECT_EQ(t.add(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kMsgNmbr, kThreads, kMsgText});
  }
};

TEST_F(WordIndexWindowsTest, IndexThenMarkAWordAndEditTheIgnoreList) {
  ASSERT_TRUE(SelectDatabase(*s, addForum("Forum")));
  addMessage(1, "alpha bravo");
  addMessage(2, "alpha charlie");
  {
    IndexingDialog indexing(*s);
    ASSERT_TRUE(indexing.opened());
    EXPECT_EQ(indexing.windowTitle(), QStringLiteral(" Indexing of Forum database [Forum]"));
    EXPECT_EQ(runtime.shown().back().title, "Recommended Action");
    EXPECT_EQ(indexing.statusLine()->text(), QStringLiteral("Full indexing needed!"));
    EXPECT_FALSE(indexing.partialButton()->isEnabled());
    ASSERT_TRUE(indexing.fullButton()->isEnabled());
    // Only full indexing is offered, as the status line says; the click starts the run and sets
    // the in-progress flag at once.
    indexing.fullButton()->click();
    EXPECT_TRUE(s->indexingInProgress);
    // The run advances on the event loop, so events are processed until it stops, at most 1000
    // times.
    for (int i = 0; i < 1000 && indexing.running(); ++i) QApplication::processEvents();
    EXPECT_FALSE(indexing.running());
    EXPECT_FALSE(s->indexingInProgress);
    EXPECT_EQ(indexing.statusLine()->text(), QStringLiteral("Indexing finished!"));
  }
  {
    WordListDialog words(*s);
    ASSERT_TRUE(words.opened());
    ASSERT_EQ(words.table()->rowCount(), 4);  // ALPHA BRAVO CHARLIE TOPIC
    EXPECT_EQ(words.table()->item(1, 0)->text(), QStringLiteral("BRAVO"));
    words.sortOrder()->setCurrentIndex(1);
    // The second sort order puts a word found twice, ALPHA or TOPIC, in the first row.
    EXPECT_EQ(words.table()->item(0, 1)->text(), QStringLiteral("2"));
    words.sortOrder()->setCurrentIndex(0);
    words.table()->setCurrentCell(1, 0);
    // Marking BRAVO strikes it out and stores the mark: purCount read below is 1.
    words.markButton()->click();
    EXPECT_TRUE(words.table()->item(1, 0)->font().strikeOut());
  }
  IndexFiles files;
  ASSERT_EQ(files.open(*s, false), IndexFiles::kOk);
  EXPECT_EQ(files.purCount(), 1);
  files.close();

  IgnoreListDialog stop(*s);
  // askWord is replaced so that Add gets delta without a dialog; it also checks the title it is
  // asked with.
  stop.askWord = [](const QString& title, const QString&) {
    EXPECT_EQ(title, QStringLiteral(" Add New Non Index Word"));
    return QStringLiteral("delta");
  };
  const int before = stop.list()->count();
  stop.addButton()->click();
  ASSERT_EQ(stop.list()->count(), before + 1);
  // The word is stored upper-cased, and Delete removes it from both the list and the stored stop
  // list.
  EXPECT_EQ(loadStopList(*s).count("DELTA"), 1u);
  auto found = stop.list()->findItems(QStringLiteral("DELTA"), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  stop.list()->setCurrentItem(found[0]);
  stop.deleteButton()->click();
  EXPECT_EQ(stop.list()->count(), before);
  EXPECT_EQ(loadStopList(*s).count("DELTA"), 0u);
}

}  // namespace
}  // namespace qv
