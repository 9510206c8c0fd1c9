// The search window, its word lookup window and the setup wizard under the offscreen platform,
// and the frame's search command that opens the search window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "app/qt/shell_fixture.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"
#include "wordindex/indexer.h"
#include "wordindex/ui/search_dialogs.h"

namespace qv {
namespace {

class SearchDialogsTest : public test::ShellWindowsTest {
 protected:
  void SetUp() override {
    ShellWindowsTest::SetUp();
    ASSERT_TRUE(SelectDatabase(*s, addForum("Forum")));
    const char* texts[] = {"alpha bravo", "alpha charlie", "delta"};
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr, kThreads, kMsgText});
    for (uint32_t n = 1; n <= 3; ++n) {
      StoreFile& th = *s->file(kThreads);
      th.clear();
      th.rec<Threads>().THREADNUMBER = n;
      setField(th.rec<Threads>().HEADING, "topic");
      EXPECT_EQ(th.add(), kStoreOk);
      StoreFile& m = *s->file(kMsgNmbr);
      m.clear();
      m.rec<MsgNmbr>().MSGNUMBER = n;
      m.rec<MsgNmbr>().THREADNUMBER = n;
      setField(m.rec<MsgNmbr>().FROMALPHA, "Writer " + std::to_string(n));
      EXPECT_EQ(m.add(), kStoreOk);
      StoreFile& t = *s->file(kMsgText);
      t.clear();
      t.rec<MsgText>().MSGNUMBER = n;
      t.text() = texts[n - 1];
      EXPECT_EQ(t.add(), kStoreOk);
    }
    OP_CLOSE(*s, kOpClose, {kMsgNmbr, kThreads, kMsgText});
    IndexBookkeeping book;
    IndexRun run(*s, true, 40, book);
    while (run.tick()) {
    }
    ASSERT_EQ(run.result(), IndexRun::kDone);
  }
};

TEST_F(SearchDialogsTest, LookupThenSearchListsTheMessages) {
  SearchDialog search(*s);
  ASSERT_TRUE(search.opened());
  {
    WordLookupDialog lookup(*s, search.logic().files());
    lookup.typed()->setText(QStringLiteral("al*"));
    lookup.method()->setCurrentIndex(1);  // wildcard
    lookup.findButton()->click();
    ASSERT_EQ(lookup.results()->count(), 1);
    EXPECT_TRUE(lookup.results()->item(0)->text().startsWith(QStringLiteral("ALPHA")));
    lookup.orButton()->click();
    EXPECT_EQ(lookup.result(), QDialog::Accepted);
    EXPECT_TRUE(lookup.toOr());
    ASSERT_EQ(lookup.choice().words.size(), 1u);
  }
  // The Insert button runs the lookup window; here it hands over ALPHA for the AND list.
  search.lookup = [&](LookupResult& words, bool& toOr) {
    WordLookupWindow w(*s, search.logic().files());
    w.typed = "alpha";
    EXPECT_TRUE(w.find());
    words = w.choice();
    toOr = false;
    return true;
  };
  search.insertButton()->click();
  ASSERT_EQ(search.andList()->count(), 1);
  EXPECT_EQ(search.andList()->item(0)->text(), QStringLiteral("ALPHA  (2)"));
  search.searchButton()->click();
  ASSERT_EQ(search.results()->rowCount(), 2);
  EXPECT_EQ(search.results()->item(0, 0)->text(), QStringLiteral("2"));  // newest first
  EXPECT_EQ(search.results()->item(1, 2)->text(), QStringLiteral("Writer 1"));

  // A drop moves the selected entries to the other list.
  search.andList()->item(0)->setSelected(true);
  search.moveSelected(false);
  EXPECT_EQ(search.andList()->count(), 0);
  ASSERT_EQ(search.orList()->count(), 1);
  search.orList()->item(0)->setSelected(true);
  search.notButton()->click();  // a NOT entry belongs to the AND list
  ASSERT_EQ(search.andList()->count(), 1);
  EXPECT_EQ(search.andList()->item(0)->text(), QStringLiteral("NOT ALPHA  (2)"));
}

TEST_F(SearchDialogsTest, WizardSavesAndReindexesWhenTheRulesChange) {
  SetupWizardDialog wizard(*s);
  EXPECT_EQ(wizard.finishText(), QStringLiteral("Save"));
  ASSERT_EQ(wizard.rules()->item('-', 2)->text(), QString());  // a hyphen starts no word
  wizard.rules()->cellClicked('-', 2);
  EXPECT_EQ(wizard.rules()->item('-', 2)->text(), QStringLiteral("yes"));
  EXPECT_EQ(wizard.finishText(), QStringLiteral("Save && Reindex"));

  runtime.answer(kButtonNo);
  EXPECT_FALSE(wizard.save());
  EXPECT_TRUE(databaseIsIndexed(*s));
  runtime.answer(kButtonYes);
  ASSERT_TRUE(wizard.save());
  EXPECT_FALSE(databaseIsIndexed(*s));
  EXPECT_EQ(s->config.startWordHash['-'], 0);
  IndexBookkeeping book;
  EXPECT_EQ(WSIndexFixup(*s, book), kAdviceFull);
}

// The search window belongs to a browse: the frame's Professional Search is a browse command,
// usable only while a browse is open, and reaches the browse, which opens the window.
TEST_F(SearchDialogsTest, FrameSearchCommandGoesToTheOpenBrowse) {
  Frame frame(*s, events);
  std::vector<std::string> started;
  frame.setWindowStarter([&](const std::string& name, int) {
    started.push_back(name);
    return true;
  });
  frame.open(false);
  events.deliverAll();
  started.clear();
  EXPECT_FALSE(frame.enabled(menu::kProSearch));

  const char* browse = s->dbType == kDbMail ? "BrowseMail" : "BrowseMsgNmbr";
  std::vector<int> received;
  events.setHandler(browse, [&](int code, int64_t) { received.push_back(code); });
  s->runtime().registerWindow(browse, "NotToolsGroup");
  events.post(kFrameName, frame_event::kBrowseActive);
  events.deliverAll();
  ASSERT_TRUE(frame.enabled(menu::kProSearch));
  frame.command(menu::kProSearch);
  events.deliverAll();
  EXPECT_EQ(received, std::vector<int>{browse_command::kOpenSearch});
  EXPECT_TRUE(started.empty());
  s->runtime().unregisterWindow(browse);
}

}  // namespace
}  // namespace qv
