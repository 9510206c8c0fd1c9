// The word index status and the Next ID check windows under the offscreen Qt platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "app/qt/shell_fixture.h"
#include "app/ui/word_index_status_dialog.h"
#include "storage/control.h"
#include "storage/ui/next_id_check_dialog.h"

namespace qv {
namespace {

using test::ShellWindowsTest;

// The forum must be the selected database, because the status window reports on and toggles the
// index of the current one.
TEST_F(ShellWindowsTest, WordIndexStatusTogglesOnOk) {
  const uint32_t id = addForum("Forum");
  ASSERT_TRUE(SelectDatabase(*s, id));
  // Records the starting index state, so the check at the end expects a flip instead of a fixed
  // value.
  const bool before = s->dbIndexType == 1;
  {
    // The block's end destroys the dialog, so the check below sees whether its window is still
    // recorded as open.
    WordIndexStatusDialog status(*s);
    EXPECT_EQ(status.windowTitle(), QStringLiteral(" Word Index Status"));
    EXPECT_EQ(status.indexedLine()->text(), QStringLiteral("The database is not word indexed"));
    status.toggle()->setChecked(true);
    // Calls accept through the QDialog base, as the OK button would, so the toggle is applied.
    static_cast<QDialog&>(status).accept();
  }
  EXPECT_FALSE(runtime.windowOpen("SetIndex"));
  // Selecting again reloads the type from the stored list, so what is checked is the saved value,
  // not the one in memory.
  ASSERT_TRUE(SelectDatabase(*s, id));  // read back from the list
  EXPECT_EQ(s->dbIndexType == 1, !before);
}

TEST_F(ShellWindowsTest, NextIdCheckRunsAndShowsItsEnd) {
  addForum("Forum");
  NextIdCheckDialog check(*s);
  EXPECT_EQ(check.windowTitle(), QStringLiteral(" Next ID check"));
  // OK stays disabled until the check has finished.
  EXPECT_FALSE(check.okButton()->isEnabled());
  check.show();
  // The check runs on the event loop; at most 50 passes let it finish without letting the test
  // hang.
  for (int i = 0; i < 50 && !check.finished(); ++i) QApplication::processEvents();
  ASSERT_TRUE(check.finished());
  EXPECT_TRUE(check.result().done) << check.result().error;
  EXPECT_EQ(check.progressLine()->text(),
            QStringLiteral("Checking for highest existing ID ...OK!"));
  EXPECT_TRUE(check.okButton()->isEnabled());
  EXPECT_EQ(check.result().nextId, NextNr(*s));
}

}  // namespace
}  // namespace qv
