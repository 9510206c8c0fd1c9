// The start-up wizard without its widgets.
#include "app/frame_wizard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/frame.h"
#include "databases/databases.h"
#include "runtime/events.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/catalogue.h"
#include "storage/config.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/settings_table.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// This is the same set-up as the word index tests: a started session in a temporary directory and
// a record of the event codes sent to the frame.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.setThrowOnStop(true);
    s = std::make_unique<Session>(dir.path().string(), runtime);
    bool firstRun = false;
    ASSERT_TRUE(startUp(*s, nullptr, firstRun));
    events.setHandler(kFrameName, [this](int code, int64_t) { frameEvents.push_back(code); });
  }

  // A fresh session reads what was stored.
  SettingValue stored(int operation, int setting) {
    // Reading through a separate session shows whether a value reached storage, not just the live
    // session.
    HeadlessRuntime rt;
    Session other(dir.path().string(), rt);
    SettingValue v;
    Konfig(other, operation, setting, v);
    return v;
  }

  test::TempDir dir;
  HeadlessRuntime runtime;
  std::unique_ptr<Session> s;
  EventQueue events;
  std::vector<int> frameEvents;
};

TEST_F(WizardTest, WizardWalksItsFourPages) {
  StartUpWizard w(*s);
  const char* titles[] = {" Welcome to the StartUpWizard!",
                          " Instructions for setting import defaults ",
                          " Instructions for setting up your mail database ",
                          " Instructions for starting your first import "};
  // On page 1, back does nothing, and the first pass of the loop checks that.
  w.back();  // nothing before the first page
  // On each page, back is offered only after the first page, and only page 4 counts as the last.
  for (int page = 1; page <= 4; ++page) {
    EXPECT_EQ(w.page(), page);
    EXPECT_EQ(w.pageTitle(), titles[page - 1]);
    EXPECT_FALSE(w.instruction().empty());
    EXPECT_EQ(w.hasBack(), page > 1);
    EXPECT_EQ(w.isLastPage(), page == 4);
    w.next();
  }
  // Next on page 4 leaves the wizard on that page.
  EXPECT_EQ(w.page(), 4);
  w.back();
  EXPECT_EQ(w.page(), 3);
  // The file types offered are the catalogue's; none stored yet means format 17.
  EXPECT_EQ(w.fileType(), 17);
  EXPECT_FALSE(w.fileTypes().empty());
}

TEST_F(WizardTest, StartStoresTheDefaultsAndAsksForTheImportWizard) {
  struct Case {
    const char* name;
    bool directoryExists;
  } cases[] = {{"an existing directory is stored", true},
               {"a directory that cannot be entered is not", false}};
  // Both cases share one session, so the stored settings are put back at the start of each.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The import path is set blank and the default file type to 17, each then saved, so the second
    // case starts like the first.
    SettingValue blank{0, ""}, wincim{17, ""};
    ASSERT_TRUE(Konfig(*s, kKonfigImportPathSet, kSetImportPath, blank));
    ASSERT_TRUE(Konfig(*s, kKonfigImportPathSave));
    ASSERT_TRUE(Konfig(*s, kKonfigSet, kSetDefaultFileType, wincim));
    ASSERT_TRUE(Konfig(*s, kKonfigSave));
    frameEvents.clear();
    const std::string importDir = dir / "mail";
    // The missing directory is never created.
    if (c.directoryExists) std::filesystem::create_directories(importDir);

    StartUpWizard w(*s);
    w.setFileType(5);
    w.setImportDirectory(c.directoryExists ? importDir : dir / "missing");
    // Nothing is stored before Start.
    EXPECT_EQ(stored(3, kSetDefaultFileType).number, 17);
    // start only posts; kImportNow reaches the frame when deliverAll runs, and it is the only
    // event.
    ASSERT_TRUE(w.start(events));
    events.deliverAll();
    EXPECT_EQ(frameEvents, std::vector<int>{frame_event::kImportNow});
    EXPECT_EQ(stored(3, kSetDefaultFileType).number, 5);
    // The stored path is trimmed on the right before comparing, and a directory that does not
    // exist leaves it blank.
    EXPECT_EQ(std::string(trimRight(stored(25, kSetImportPath).text)),
              c.directoryExists ? importDir : std::string());
    // Removing the directory leaves the temporary directory as it was before this case.
    std::filesystem::remove_all(importDir);
  }
}

TEST_F(WizardTest, WizardShowsTheMailDatabaseTheSetUpAdded) {
  // The directory number comes from the forum-adding helper; the mail database is then saved under
  // it and its id returned.
  uint32_t dirNumber = AddForumDatabase(*s).nextDirNumber();
  MailSetupFields fields;
  fields.name = "Home mail";
  fields.address = "me@example.org";
  uint32_t id = 0;
  ASSERT_EQ(UpDateBox(*s, 1, dirNumber, fields, &id), MailSetupResult::kSaved);
  StartUpWizard w(*s);
  // Passing the new id makes the wizard show that database's name, while 0 clears it.
  w.mailDatabaseAdded(id);
  EXPECT_EQ(w.mailDatabaseName(), "Home mail");
  w.mailDatabaseAdded(0);  // the set-up was cancelled
  EXPECT_EQ(w.mailDatabaseName(), "");
}

}  // namespace
}  // namespace qv
