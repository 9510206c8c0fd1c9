// The start-up wizard and the Preferences tabs under the offscreen Qt platform: controls carry
// their texts and reach the stores through the logic, on OK (Start) only.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "app/qt/shell_fixture.h"
#include "app/ui/preferences_dialog.h"
#include "app/ui/startup_wizard_dialog.h"
#include "storage/settings_table.h"
#include "storage/text.h"

namespace qv {
namespace {

using test::ShellWindowsTest;

TEST_F(ShellWindowsTest, WizardPagesAndStart) {
  // Created so that the import directory typed on the second page exists.
  std::filesystem::create_directories(dir / "in");
  StartUpWizardDialog wizard(*s, events);
  EXPECT_EQ(wizard.windowTitle(), QStringLiteral(" StartUp Wizard"));
  // The runtime records the wizard's window as open while the dialog lives; the cancel test checks
  // that it is closed once the dialog is gone.
  EXPECT_TRUE(runtime.windowOpen("StartUpWizard"));
  EXPECT_EQ(wizard.title()->text(), QStringLiteral(" Welcome to the StartUpWizard!"));
  EXPECT_TRUE(wizard.backButton()->isHidden());
  EXPECT_EQ(wizard.nextButton()->text(), QStringLiteral("&Next"));
  EXPECT_EQ(wizard.nextButton()->toolTip(), QStringLiteral("Proceed to next step"));
  EXPECT_EQ(wizard.cancelButton()->toolTip(), QStringLiteral("Quit the StartUpWizard"));

  wizard.nextButton()->click();
  EXPECT_EQ(wizard.title()->text(), QStringLiteral(" Instructions for setting import defaults "));
  EXPECT_FALSE(wizard.backButton()->isHidden());
  EXPECT_EQ(wizard.backButton()->toolTip(), QStringLiteral("Go back to previous step"));
  // The index of the entry whose item data is file type 4, or -1 if there is none, hence the
  // assert.
  int eudora = wizard.fileTypes()->findData(4);
  ASSERT_GE(eudora, 0);
  wizard.fileTypes()->setCurrentIndex(eudora);
  wizard.importDirectory()->setText(QString::fromStdString(dir / "in"));

  wizard.nextButton()->click();
  EXPECT_EQ(wizard.title()->text(),
            QStringLiteral(" Instructions for setting up your mail database "));
  // Replaces the mail setup with a function that returns 0, which the wizard takes as a cancelled
  // setup.
  wizard.mailSetup = [] { return uint32_t{0}; };  // cancelled
  wizard.mailDatabaseName()->setText(QStringLiteral("stale"));
  wizard.mailButton()->click();
  // A cancelled setup clears the name left in the field.
  EXPECT_EQ(wizard.mailDatabaseName()->text(), QString());

  wizard.nextButton()->click();
  EXPECT_EQ(wizard.title()->text(),
            QStringLiteral(" Instructions for starting your first import "));
  EXPECT_EQ(wizard.nextButton()->text(), QStringLiteral("S&tart"));
  EXPECT_EQ(wizard.nextButton()->toolTip(), QStringLiteral("Start the ImportWizard"));
  // 17 is the value a fresh session reads before Start, so the chosen file type and path are still
  // held only by the wizard.
  EXPECT_EQ(stored(kSetDefaultFileType).number, 17);  // nothing stored before Start

  wizard.nextButton()->click();
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  EXPECT_EQ(stored(kSetDefaultFileType).number, 4);
  // The stored text is compared after trimming its trailing characters.
  EXPECT_EQ(std::string(trimRight(stored(kSetImportPath).text)), dir / "in");
  // Delivers the queued events to the frame handler that the fixture registered, which records
  // their codes; Start queues exactly one, kImportNow.
  events.deliverAll();
  EXPECT_EQ(frameEvents, std::vector<int>{frame_event::kImportNow});
}

// Cancel after a change must leave both the stores and the event queue untouched.
TEST_F(ShellWindowsTest, WizardCancelStoresNothing) {
  {
    StartUpWizardDialog wizard(*s, events);
    wizard.nextButton()->click();
    wizard.fileTypes()->setCurrentIndex(wizard.fileTypes()->findData(4));
    wizard.cancelButton()->click();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
  }
  EXPECT_FALSE(runtime.windowOpen("StartUpWizard"));
  EXPECT_EQ(stored(kSetDefaultFileType).number, 17);
  events.deliverAll();
  EXPECT_TRUE(frameEvents.empty());
}

// Sets the controls of the tabs to values other than their defaults.
void changeNewTabs(PreferencesDialog& prefs, uint32_t database) {
  // The colour, font and database pickers are replaced so that clicking their buttons opens no
  // modal window; each stub returns true as if the user chose something.
  prefs.chooseColor = [](int32_t& rgb) {
    rgb = 0x00FF00;
    return true;
  };
  prefs.chooseFont = [](SettingValue& font) {
    font = {12, "Courier"};
    return true;
  };
  // Gives the id passed in together with the name "Second", which the reopened window later shows.
  prefs.chooseDatabase = [database](uint32_t& id, std::string& name) {
    id = database;
    name = "Second";
    return true;
  };
  // The typed null pointer only carries the widget type; the child is looked up by the object name
  // "setting<N>", and a miss reports N.
  auto find = [&prefs](auto* type, int setting) {
    auto* w = prefs.findChild<std::remove_pointer_t<decltype(type)>*>(
        QStringLiteral("setting%1").arg(setting));
    EXPECT_NE(w, nullptr) << setting;
    return w;
  };
  // Clicking the lookup button runs chooseDatabase, which picks the second forum.
  prefs.findChild<QPushButton*>(QStringLiteral("defaultDatabaseLookup"))->click();
  find((QComboBox*)nullptr, 38)->setCurrentIndex(0);  // "Name"
  QComboBox* type = find((QComboBox*)nullptr, kSetDefaultFileType);
  type->setCurrentIndex(type->findData(4));
  find((QLineEdit*)nullptr, kSetImportPath)->setText(QStringLiteral("/var/mail"));
  // Both colour buttons run the same stub, so settings 22 and 25 each get 0x00FF00.
  for (int color : {22, 25}) find((QPushButton*)nullptr, color)->click();
  find((QPushButton*)nullptr, kSetTreeFont)->click();
  // Row 4 is stored as 5, as checked after OK.
  find((QListWidget*)nullptr, kSetThreadTreeFormat)->setCurrentRow(4);
  find((QButtonGroup*)nullptr, 40)->button(1)->click();
  find((QCheckBox*)nullptr, 37)->setChecked(true);
  // The times are stored as hundredths of a second since midnight plus 1: 22:30 gives
  // (22*3600+30*60)*100+1 = 8100001, and 06:00 gives 2160001.
  find((QLineEdit*)nullptr, kSetTaskFrom)->setText(QStringLiteral("22:30"));
  find((QLineEdit*)nullptr, kSetTaskTo)->setText(QStringLiteral("06:00"));
  find((QButtonGroup*)nullptr, 32)->button(1)->click();
}

TEST_F(ShellWindowsTest, NewPreferencesTabsSaveOnOkOnly) {
  addForum("First");
  const uint32_t second = addForum("Second");
  // Read before the dialog opens, so the cancelled run can be compared against it.
  const int defaultDb = stored(kSetDefaultDatabase).number;
  {
    PreferencesDialog prefs(*s);
    ASSERT_TRUE(prefs.opened());
    QTabWidget* tabs = prefs.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i) names << tabs->tabText(i);
    // The tab texts keep their padding spaces; only "Tasks" has none.
    EXPECT_EQ(names, (QStringList{" Defaults ", " Directories ", " Colors ", " Fonts ",
                                  " Thread Tree ", "Tasks", " Optimize ", " Miscellaneous "}));
    changeNewTabs(prefs, second);
    // Cancel must discard every change, so the values below are the ones stored before the dialog
    // opened.
    static_cast<QDialog&>(prefs).reject();
  }
  EXPECT_EQ(stored(kSetDefaultDatabase).number, defaultDb);
  EXPECT_EQ(stored(38).number, 2);
  EXPECT_EQ(stored(kSetDefaultFileType).number, 17);
  EXPECT_EQ(stored(22).number, 255);
  EXPECT_EQ(std::string(trimRight(stored(kSetTreeFont).text)), "Arial");
  EXPECT_EQ(stored(kSetThreadTreeFormat).number, 2);
  EXPECT_EQ(stored(40).number, 0);
  EXPECT_EQ(stored(kSetTaskFrom).number, 0);
  EXPECT_EQ(stored(32).number, 0);

  {
    PreferencesDialog prefs(*s);
    changeNewTabs(prefs, second);
    // Accept stores each changed control; the settings not touched keep what was stored.
    static_cast<QDialog&>(prefs).accept();
    EXPECT_EQ(prefs.result(), QDialog::Accepted);
  }
  EXPECT_EQ(stored(kSetDefaultDatabase).number, static_cast<int32_t>(second));
  EXPECT_EQ(stored(38).number, 1);
  // Setting 39 has no control changed by changeNewTabs and keeps its stored 2.
  EXPECT_EQ(stored(39).number, 2);  // untouched
  EXPECT_EQ(stored(kSetDefaultFileType).number, 4);
  EXPECT_EQ(std::string(trimRight(stored(kSetImportPath).text)), "/var/mail");
  EXPECT_EQ(stored(22).number, 0x00FF00);
  EXPECT_EQ(stored(23).number, 12632256);  // untouched
  EXPECT_EQ(stored(25).number, 0x00FF00);
  SettingValue tree = stored(kSetTreeFont);
  EXPECT_EQ(std::string(trimRight(tree.text)), "Courier");
  EXPECT_EQ(tree.number, 12);
  // Only the tree font button was clicked, so the list font stays Arial.
  EXPECT_EQ(std::string(trimRight(stored(kSetListFont).text)), "Arial");
  // The list row 4 chosen above is stored as 5.
  EXPECT_EQ(stored(kSetThreadTreeFormat).number, 5);
  EXPECT_EQ(stored(40).number, 1);
  EXPECT_EQ(stored(37).number, 1);
  EXPECT_EQ(stored(kSetTaskFrom).number, (22 * 3600 + 30 * 60) * 100 + 1);
  EXPECT_EQ(stored(kSetTaskTo).number, 6 * 3600 * 100 + 1);
  EXPECT_EQ(stored(32).number, 1);

  // The window opens with what was stored.
  PreferencesDialog again(*s);
  // A new dialog reads its controls from the stores: the database name, file type 4 and list row 4
  // saved above.
  EXPECT_EQ(again.findChild<QLineEdit*>(QStringLiteral("setting6"))->text(),
            QStringLiteral("Second"));
  EXPECT_EQ(again.findChild<QComboBox*>(QStringLiteral("setting12"))->currentData().toInt(), 4);
  EXPECT_EQ(again.findChild<QListWidget*>(QStringLiteral("setting16"))->currentRow(), 4);
}

}  // namespace
}  // namespace qv
