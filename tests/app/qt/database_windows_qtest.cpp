// The database selection dialog's widgets: both tabs list the databases, and choosing a row
// gives the logic's choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "databases/databases.h"
#include "databases/ui/database_windows.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/session.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(DatabaseSelectionDialog, TabsListTheDatabasesAndSelectChooses) {
  test::ensureQtApplication();

  test::TempDir dir;
  HeadlessRuntime runtime;
  runtime.setThrowOnStop(true);
  Session s(dir.path().string(), runtime);
  std::string error;
  // The archive must be initialised before databases can be added to it.
  ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
  uint32_t ids[2] = {};
  // Zulu is added first and Alpha second, so the order by name and the order by directory differ,
  // and ids[1] is Alpha.
  for (int i = 0; i < 2; ++i) {
    AddForumDatabase add(s);
    ASSERT_TRUE(add.save(i == 0 ? "Zulu" : "Alpha"));
    ids[i] = add.lastId();
  }

  DatabaseSelectionDialog dialog(s, 0, kDbNone);
  QTreeWidget* byName = dialog.list(1);
  QTreeWidget* byDirectory = dialog.list(2);
  ASSERT_EQ(byName->topLevelItemCount(), 2);
  ASSERT_EQ(byDirectory->topLevelItemCount(), 2);
  // List 1 is sorted by name, so Alpha leads, while list 2 puts Zulu, added first, at the top.
  EXPECT_EQ(byName->topLevelItem(0)->text(0), QStringLiteral("Alpha"));
  EXPECT_EQ(byDirectory->topLevelItem(0)->text(0), QStringLiteral("Zulu"));
  // The second column holds the database type.
  EXPECT_EQ(byName->topLevelItem(0)->text(1), QStringLiteral("Forum"));

  byName->setCurrentItem(byName->topLevelItem(0));
  auto* select = dialog.findChild<QPushButton*>(QStringLiteral("select"));
  ASSERT_NE(select, nullptr);
  // Clicking select with Alpha's row current makes the dialog's choice Alpha's id.
  select->click();
  EXPECT_TRUE(dialog.choice().made);
  EXPECT_EQ(dialog.choice().id, ids[1]);
}

}  // namespace
}  // namespace qv
