// The setup wizard, the word list with marking for deletion, and the Ignore List.
#include "wordindex/word_windows.h"

#include <filesystem>

#include "archive_fixture.h"
#include "wordindex/indexer.h"
#include "wordindex/stop_list.h"

namespace qv {
namespace {

// Each test starts from one database holding three messages that all contain ALPHA, fully indexed,
// with the shown-dialog log cleared so a test sees only the dialogs its own steps raise.
class WordWindowsTest : public test::ArchiveFixture {
 protected:
  // Shared by every index run and every WSIndexFixup call in a test, so advice computed after one
  // run reflects what earlier runs recorded.
  IndexBookkeeping book;

  void SetUp() override {
    ArchiveFixture::SetUp();
    makeDatabase();
    beginBatch();
    addMessage("alpha bravo");
    addMessage("alpha charlie");
    addMessage("alpha delta");
    endBatch();
    index(true);
    runtime.clearShown();
  }
  // Drives the run to completion by calling tick until it returns false, then requires kDone; full
  // chooses a full run, false a partial one.
  void index(bool full) {
    IndexRun run(*s, full, 40, book);
    while (run.tick()) {
    }
    ASSERT_EQ(run.result(), IndexRun::kDone);
  }
  // Returns an empty vector both when the word is not in the index and when it has no postings, so
  // an empty result cannot tell the two apart.
  std::vector<uint32_t> postingsOf(const std::string& word) {
    IndexFiles f;
    EXPECT_EQ(f.open(*s, false), IndexFiles::kOk);
    IndexFiles::Word w;
    if (f.findWord(word, w) != IndexFiles::kOk) return {};
    return f.postings(w.id);
  }
};

TEST_F(WordWindowsTest, SaveAndReindexAsksThenRemovesEveryIndex) {
  // A second database, not indexed, must not be counted.
  uint32_t first = s->dbId;
  makeDatabase(kDbForum, "Other");
  addMessage("zulu");

  // After makeDatabase the new, unindexed database is the selected one, so the check only passes
  // again once the first database is selected back.
  EXPECT_FALSE(databaseIsIndexed(*s));
  ASSERT_TRUE(SelectDatabase(*s, first));
  EXPECT_TRUE(databaseIsIndexed(*s));
  SetupWizard wz(*s);
  EXPECT_EQ(wz.indexedCount(), 1);
  EXPECT_FALSE(wz.rulesChanged());
  wz.setRule('-', true, true, true);  // hyphens join words from now on
  ASSERT_TRUE(wz.rulesChanged());

  // The queued No answers the reindex warning, so save returns false and neither the rule nor the
  // fixup advice changes.
  runtime.answer(kButtonNo);
  EXPECT_FALSE(wz.save());
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "Are you SURE you want to save and REINDEX?|It may take hours!|Searching will not "
            "work until you reindex.");
  EXPECT_NE(s->config.inWordHash['-'], 0);  // nothing saved
  EXPECT_EQ(WSIndexFixup(*s, book), kAdviceNone);

  runtime.answer(kButtonYes);
  // 200 is below the lowest allowed pause, so a successful save raises it to 1000.
  wz.searchPause = 200;
  ASSERT_TRUE(wz.save());
  EXPECT_EQ(s->config.inWordHash['-'], 0);
  EXPECT_EQ(wz.searchPause, 1000);  // raised to the lowest pause
  // Accepting the new rules drops the index of every database, so fixup now asks for a full run.
  EXPECT_EQ(WSIndexFixup(*s, book), kAdviceFull);
  EXPECT_TRUE(indexedDatabases(*s).empty());
  EXPECT_FALSE(databaseIsIndexed(*s));

  // The definition was stored: a fresh load sees it.
  s->config.inWordHash['-'] = 1;
  ASSERT_TRUE(WSVars(*s, 1));
  EXPECT_EQ(s->config.inWordHash['-'], 0);
  SettingValue v;
  ASSERT_TRUE(WSVars(*s, 3, kSetSearchPause, v));
  EXPECT_EQ(v.number, 1000);

  // Unchanged rules save without asking.
  runtime.clearShown();
  // Only indexNumbers differs here, and rulesChanged stays false, so save goes through without
  // showing any dialog.
  SetupWizard again(*s);
  again.indexNumbers = true;
  ASSERT_TRUE(again.save());
  EXPECT_TRUE(runtime.shown().empty());
}

TEST_F(WordWindowsTest, SavedSetsAskBeforeTheyAreTaken) {
  SetupWizard wz(*s);
  // Saved before any change, "Same" matches the current rules, so choosing it later only reports
  // that nothing changed and returns false.
  ASSERT_TRUE(wz.saveSet("Same"));
  wz.setRule('@', true, true, true);
  ASSERT_TRUE(wz.saveSet("Mail addresses"));
  SetupWizard fresh(*s);

  EXPECT_FALSE(fresh.chooseSet("Same"));
  EXPECT_EQ(runtime.shown().back().text, "Nothing has changed!|No save needed.");
  EXPECT_EQ(runtime.shown().back().title, "No Changes");

  // Refusing the confirmation leaves the wizard's rules as they were.
  runtime.answer(kButtonNo);
  EXPECT_FALSE(fresh.chooseSet("Mail addresses"));
  EXPECT_FALSE(fresh.rulesChanged());
  EXPECT_EQ(runtime.shown().back().text,
            "This will save the set: |Mail addresses|as your current word definition.|Is that "
            "what you want to do?");
  runtime.answer(kButtonYes);
  EXPECT_TRUE(fresh.chooseSet("Mail addresses"));
  EXPECT_TRUE(fresh.rulesChanged());
  EXPECT_EQ(fresh.ruleRows()['@'].insideWord, "yes");
  EXPECT_EQ(fresh.ruleRows()['-'].insideWord, "");
}

TEST_F(WordWindowsTest, MarkedWordGoesToTheIgnoreListAndLosesItsLinks) {
  WordListWindow wl(*s);
  ASSERT_TRUE(wl.open());
  ASSERT_EQ(wl.rows().size(), 6u);  // ALPHA BRAVO CHARLIE DELTA LINE SUBJECT
  EXPECT_EQ(wl.rows()[0].word, "ALPHA");
  // Sorting by count puts ALPHA (in all three messages) first; sorting back puts BRAVO at row 1.
  wl.sortByCount(true);
  EXPECT_EQ(wl.rows()[0].count, 3);
  wl.sortByCount(false);
  size_t bravo = 1;
  ASSERT_EQ(wl.rows()[bravo].word, "BRAVO");
  ASSERT_TRUE(wl.markForDeletion(bravo));
  // A second mark of the same row still returns true but does not mark it twice.
  ASSERT_TRUE(wl.markForDeletion(bravo));  // once only
  EXPECT_TRUE(wl.isMarked(bravo));
  EXPECT_FALSE(wl.isMarked(0));

  // A marked word makes fixup advise a partial purge; the partial run then removes BRAVO's links,
  // adds it to the stop list, and the advice returns to none.
  EXPECT_EQ(WSIndexFixup(*s, book), kAdvicePartialPurge);
  index(false);
  EXPECT_TRUE(postingsOf("BRAVO").empty());
  EXPECT_EQ(postingsOf("ALPHA").size(), 3u);
  EXPECT_EQ(loadStopList(*s).count("BRAVO"), 1u);
  EXPECT_EQ(WSIndexFixup(*s, book), kAdviceNone);

  // A new message with the word does not bring it back.
  addMessage("bravo echo");
  // BRAVO is now on the stop list, so the partial run indexes ECHO but skips BRAVO.
  index(false);
  EXPECT_TRUE(postingsOf("BRAVO").empty());
  EXPECT_EQ(postingsOf("ECHO").size(), 1u);
}

TEST_F(WordWindowsTest, IgnoreListEditsTheStopList) {
  IgnoreListWindow il(*s);
  const size_t before = il.words().size();
  // Added words are trimmed and uppercased, which is why FOXTROT is then refused as a duplicate
  // and a blank entry is refused outright.
  ASSERT_TRUE(il.add("  foxtrot  "));
  EXPECT_FALSE(il.add("FOXTROT"));  // already listed
  EXPECT_FALSE(il.add("   "));
  ASSERT_EQ(il.words().size(), before + 1);
  // When the word is missing, find yields end and the row equals the size, which the next
  // assertion rejects.
  auto row = static_cast<size_t>(std::find(il.words().begin(), il.words().end(), "FOXTROT") -
                                 il.words().begin());
  ASSERT_LT(row, il.words().size());
  ASSERT_TRUE(il.update(row, "golf"));
  EXPECT_EQ(loadStopList(*s).count("GOLF"), 1u);
  EXPECT_EQ(loadStopList(*s).count("FOXTROT"), 0u);
  row = static_cast<size_t>(std::find(il.words().begin(), il.words().end(), "GOLF") -
                            il.words().begin());
  ASSERT_TRUE(il.remove(row));
  EXPECT_EQ(il.words().size(), before);
  // A row one past the end is refused rather than removing anything.
  EXPECT_FALSE(il.remove(il.words().size()));
}

}  // namespace
}  // namespace qv
