// The maintenance and duplicate person windows under the offscreen Qt platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/qt/shell_fixture.h"
#include "maintenance/ui/maintenance_dialogs.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"

namespace qv {
namespace {

// Builds on the shell window fixture, which supplies the session s, the runtime whose shown
// messages are checked, and addForum.
class MaintenanceDialogsTest : public test::ShellWindowsTest {
 protected:
  // Writes one message across three files: a thread numbered like the message with a count of 1,
  // the number record carrying the status in DUMMY, and its text.
  void addMessage(uint32_t number, uint8_t status) {
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr, kThreads, kMsgText});
    StoreFile& th = *s->file(kThreads);
    th.clear();
    th.rec<Threads>().THREADNUMBER = number;
    setField(th.rec<Threads>().HEADING, "topic");
    th.rec<Threads>().MSGCOUNT = 1;
    EXPECT_EQ(th.add(), kStoreOk);
    StoreFile& m = *s->file(kMsgNmbr);
    m.clear();
    m.rec<MsgNmbr>().MSGNUMBER = number;
    m.rec<MsgNmbr>().THREADNUMBER = number;
    setField(m.rec<MsgNmbr>().THREADALPHA, "topic");
    m.rec<MsgNmbr>().DUMMY = status;
    EXPECT_EQ(m.add(), kStoreOk);
    StoreFile& t = *s->file(kMsgText);
    t.clear();
    t.rec<MsgText>().MSGNUMBER = number;
    t.text() = "text";
    EXPECT_EQ(t.add(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kMsgNmbr, kThreads, kMsgText});
  }
  // Pumps Qt events while the run reports itself running, but at most 2000 times, so a stuck run
  // ends the loop instead of hanging. The assertions after it decide the result.
  void runUntilIdle(const std::function<bool()>& running) {
    for (int i = 0; i < 2000 && running(); ++i) QApplication::processEvents();
  }
};

// Message 1 is plain and message 2 has Delete status. The weeks edit is enabled only while the
// aged box is checked, and typing in it updates logic().agedWeeks directly.
TEST_F(MaintenanceDialogsTest, PurgeWindowBindsItsControlsAndRuns) {
  ASSERT_TRUE(SelectDatabase(*s, addForum("Forum")));
  addMessage(1, 0);
  addMessage(2, 2);
  PurgeMessDialog w(*s, PurgeMess::kPurge);
  EXPECT_EQ(w.windowTitle(), QStringLiteral(" Message Purging "));
  EXPECT_EQ(w.startButton()->text(), QStringLiteral("Start the purging process"));
  EXPECT_EQ(w.endButton()->text(), QStringLiteral("End this session"));
  EXPECT_EQ(w.countLabel(1)->text(), QStringLiteral("Deleted during this session"));
  ASSERT_NE(w.agedBox(), nullptr);
  EXPECT_FALSE(w.weeksEdit()->isEnabled());
  w.agedBox()->setChecked(true);
  EXPECT_TRUE(w.weeksEdit()->isEnabled());
  w.weeksEdit()->setText(QStringLiteral("4"));
  EXPECT_EQ(w.logic().agedWeeks, "4");
  w.startButton()->click();
  // While running, the start button is disabled and the title changes. Both revert when the run
  // finishes.
  EXPECT_FALSE(w.startButton()->isEnabled());
  EXPECT_EQ(w.windowTitle(), QStringLiteral(" Purging Messages .. Please Wait!"));
  runUntilIdle([&] { return w.logic().running(); });
  EXPECT_FALSE(w.logic().running());
  // 2 messages before, 1 deleted (message 2), 1 left afterwards.
  EXPECT_EQ(w.countValue(0)->text(), QStringLiteral("2"));
  EXPECT_EQ(w.countValue(1)->text(), QStringLiteral("1"));
  EXPECT_EQ(w.countValue(2)->text(), QStringLiteral("1"));
  EXPECT_EQ(runtime.shown().back().title, " Obsolete Message Purging ");
  EXPECT_TRUE(w.startButton()->isEnabled());
}

// Count mode has no aged box, and it fills both counts when the window is built, before start is
// clicked.
TEST_F(MaintenanceDialogsTest, CountWindowShowsTheDatabaseCounts) {
  ASSERT_TRUE(SelectDatabase(*s, addForum("Forum")));
  addMessage(1, 0);
  PurgeMessDialog w(*s, PurgeMess::kCount);
  EXPECT_EQ(w.windowTitle(), QStringLiteral(" Message Counting "));
  EXPECT_EQ(w.agedBox(), nullptr);
  EXPECT_EQ(w.countLabel(0)->text(), QStringLiteral("Number of messages:"));
  EXPECT_EQ(w.countValue(0)->text(), QStringLiteral("1"));
  EXPECT_EQ(w.countValue(1)->text(), QStringLiteral("1"));
  w.startButton()->click();
  runUntilIdle([&] { return w.logic().running(); });
  EXPECT_EQ(runtime.shown().back().title, " Count Messages ");
}

TEST_F(MaintenanceDialogsTest, DuplicatesWindowRunsAndShowsItsCounts) {
  ASSERT_TRUE(SelectDatabase(*s, addForum("Forum")));
  addMessage(1, 0);
  DuplicatesDialog w(*s);
  // The window title ends with the selected database's name in brackets.
  EXPECT_EQ(w.windowTitle(), QStringLiteral(" Duplicate Merging [Forum]"));
  EXPECT_EQ(w.startButton()->text(), QStringLiteral("Start the duplicate elimination process"));
  EXPECT_EQ(w.countLabel(3)->text(), QStringLiteral("Number of remaining persons"));
  w.startButton()->click();
  runUntilIdle([&] { return w.logic().running(); });
  // The progress line shows the finished text once the run stops, and the closing message carries
  // the window's title.
  EXPECT_EQ(w.progressLine()->text(),
            QStringLiteral("The Duplicate Removal Process has finished!"));
  EXPECT_EQ(runtime.shown().back().title, " Duplicate Elimination ");
}

}  // namespace
}  // namespace qv
