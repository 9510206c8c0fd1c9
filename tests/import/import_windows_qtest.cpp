// The import windows' widgets: the wizard binds its pages and check boxes to its logic, and
// the run window ticks a run to its end and closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <filesystem>

#include "import/fake_readers.h"
#include "import/ui/import_windows.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/session.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// The wizard opens on its first page with Start disabled and WinCIM chosen; the test then picks
// one format, walks its pages and checks that the message kinds exclude one another.
TEST(ImportWizardDialog, PagesAndExclusiveKindsFollowTheFormat) {
  test::ensureQtApplication();
  test::TempDir dir;
  HeadlessRuntime runtime;
  runtime.setThrowOnStop(true);
  Session s(dir.path().string(), runtime);
  std::string error;
  ASSERT_EQ(initArchive(s, error), kStoreOk) << error;

  ImportWizardDialog wizard(s);
  auto* pages = wizard.findChild<QStackedWidget*>();
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_FALSE(wizard.button("start")->isEnabled());
  EXPECT_EQ(wizard.formats()->currentText(), QStringLiteral("WinCIM"));
  // The catalogue's forty formats and "Internet Mail (MIME)".
  EXPECT_EQ(wizard.formats()->count(), 41);
  EXPECT_NE(wizard.formats()->findText(QStringLiteral("Internet Mail (MIME)")), -1);

  // Choosing by text rather than by index keeps the test independent of the list's order; the
  // settings then read back format 19 for this entry.
  wizard.formats()->setCurrentIndex(wizard.formats()->findText(QStringLiteral("TAPCIS 6.x")));
  EXPECT_EQ(wizard.settings().format, 19);
  wizard.button("next")->click();
  wizard.button("next")->click();
  // The stack counts pages from 0 and the wizard's page constants are one higher, so two Next
  // clicks land on index kMsgTypes - 1.
  EXPECT_EQ(pages->currentIndex(), ImportWizard::kMsgTypes - 1);
  // Kind 1 starts checked; clicking kind 2 unchecks it, so the boxes act as one choice, and kind 3
  // is disabled for this format.
  EXPECT_TRUE(wizard.kindBox(1)->isChecked());
  wizard.kindBox(2)->click();  // mail
  EXPECT_TRUE(wizard.kindBox(2)->isChecked());
  EXPECT_FALSE(wizard.kindBox(1)->isChecked());
  EXPECT_FALSE(wizard.kindBox(3)->isEnabled());
  wizard.button("next")->click();  // the method page is skipped for this format
  EXPECT_EQ(pages->currentIndex(), ImportWizard::kFiles - 1);
  wizard.button("next")->click();
  // The Files page is the last one here: Start turns on and Next turns off.
  EXPECT_TRUE(wizard.button("start")->isEnabled());
  EXPECT_FALSE(wizard.button("next")->isEnabled());
}

TEST(ImportRunWindow, TicksTheRunToItsEndAndCloses) {
  test::ensureQtApplication();
  test::TempDir dir;
  HeadlessRuntime runtime;
  runtime.setThrowOnStop(true);
  Session s(dir.path().string(), runtime);
  std::string error;
  ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
  std::filesystem::create_directories(s.tempDir);
  std::filesystem::create_directories(dir.path() / "in");
  test::writeFile(dir / "in/a.txt", "x");

  // The reader yields two messages for one forum per file; with kSelFiles only a.txt is read, so
  // the run posts exactly 2.
  test::ScriptedFormat reader(28, {"CIS:AVSIG", "CIS:AVSIG"});
  ImportSettings st;
  st.format = 28;
  st.forum = true;
  st.selMethod = kSelFiles;
  st.directory = dir / "in";
  st.files = {"a.txt"};
  auto run = std::make_unique<ImportRun>(s, nullptr, st);
  ImportRun* r = run.get();
  // The window takes over the run; r stays valid only while the window lives, which covers the
  // checks below.
  ImportRunWindow window(std::move(run));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Unix News Import Processing"));
  // exec returns Accepted only after the window has ticked the run to its end and closed itself.
  EXPECT_EQ(window.exec(), QDialog::Accepted);
  EXPECT_FALSE(r->running());
  EXPECT_EQ(r->newMessages(), 2u);
  EXPECT_EQ(r->closingText(), "The import process has finished!");
}

}  // namespace
}  // namespace qv
