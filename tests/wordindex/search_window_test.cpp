// The search window's lists and buttons, and the phrase check, on a small indexed database.
#include "wordindex/search_window.h"

#include "archive_fixture.h"
#include "wordindex/indexer.h"
#include "wordindex/stop_list.h"

namespace qv {
namespace {

// Each test adds its own messages and then calls index().
class SearchWindowTest : public test::ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    makeDatabase();
    setWordSetting(kSetNoFootersForum, 0);
  }
  // Runs the fixup for its bookkeeping and ignores its advice, then ticks a run to kDone and
  // clears shown messages, so checks see only the search window's messages.
  void index() {
    IndexBookkeeping book;
    WSIndexFixup(*s, book);
    IndexRun run(*s, false, 40, book);
    while (run.tick()) {
    }
    ASSERT_EQ(run.result(), IndexRun::kDone);
    runtime.clearShown();
  }
  // Drives the lookup window without a screen: it sets the typed text and the method, requires
  // find to succeed and returns the chosen words for insert.
  LookupResult look(SearchWindow& w, const std::string& typed,
                    WordLookupWindow::Method m = WordLookupWindow::Method::kExact) {
    WordLookupWindow lookup(*s, w.files());
    lookup.typed = typed;
    lookup.method = m;
    EXPECT_TRUE(lookup.find()) << typed;
    return lookup.choice();
  }
  // NOT entries print with a leading minus, so a whole list compares as one string.
  std::string words(const std::vector<QueryEntry>& q) {
    std::string out;
    for (const QueryEntry& e : q) out += (out.empty() ? "" : " ") + (e.isNot ? "-" + e.word : e.word);
    return out;
  }
};

TEST_F(SearchWindowTest, ListsAndButtons) {
  uint32_t ab = addMessage("alpha bravo", "x");
  uint32_t ac = addMessage("alpha charlie", "x");
  uint32_t bc = addMessage("bravo charlie", "x");
  index();
  SearchWindow w(*s);
  ASSERT_TRUE(w.open());
  std::vector<uint32_t> found;
  std::vector<std::string> hits;

  // The buttons' messages on empty lists and without a selection.
  EXPECT_FALSE(w.search(found, hits));
  EXPECT_EQ(runtime.shown().back().title, "No Search Words");
  EXPECT_FALSE(w.deleteMarked());
  EXPECT_EQ(runtime.shown().back().title, "Nothing Selected");
  w.insert(look(w, "alpha"), false);
  w.insert(look(w, "bravo charlie"), true);
  EXPECT_EQ(words(w.andList()), "ALPHA");
  EXPECT_EQ(words(w.orList()), "BRAVO CHARLIE");
  EXPECT_FALSE(w.deleteMarked());
  EXPECT_EQ(runtime.shown().back().text,
            "Please Pick an Entry in one of the Lists Above to Delete and Try Again.");
  EXPECT_FALSE(w.toggleNot());
  EXPECT_EQ(runtime.shown().back().text,
            "Please Click on a Search Word in one of the Lists Above to NOT and Try Again.");

  // ALPHA with BRAVO or CHARLIE gives ac and ab, newest first.
  ASSERT_TRUE(w.search(found, hits));
  EXPECT_EQ(found, (std::vector<uint32_t>{ac, ab}));

  // NOT on an OR entry moves it to the AND list negated: ALPHA and not CHARLIE, or BRAVO.
  w.mark(true, 1, true);
  ASSERT_TRUE(w.toggleNot());
  EXPECT_EQ(words(w.andList()), "ALPHA -CHARLIE");
  EXPECT_EQ(words(w.orList()), "BRAVO");
  ASSERT_TRUE(w.search(found, hits));  // the changed lists search from the beginning
  EXPECT_EQ(found, std::vector<uint32_t>{ab});
  EXPECT_EQ(hits, (std::vector<std::string>{"ALPHA", "BRAVO"}));

  // Dragging: the NOT entry stays, ALPHA goes to the OR list.
  w.mark(false, 0, true);
  w.mark(false, 1, true);
  // Only ALPHA moves, so the count is 1; -CHARLIE stays because a NOT entry stays in the AND list.
  // Without CHARLIE and with BRAVO or ALPHA, only ab is left.
  EXPECT_EQ(w.moveMarked(false), 1u);
  EXPECT_EQ(words(w.andList()), "-CHARLIE");
  EXPECT_EQ(words(w.orList()), "BRAVO ALPHA");
  ASSERT_TRUE(w.search(found, hits));
  EXPECT_EQ(found, std::vector<uint32_t>{ab});

  // unmarkAll clears the earlier marks, so NOT acts on -CHARLIE alone; plain CHARLIE with BRAVO or
  // ALPHA then gives bc and ac.
  w.unmarkAll();
  w.mark(false, 0, true);
  ASSERT_TRUE(w.toggleNot());  // NOT again clears it
  ASSERT_TRUE(w.search(found, hits));
  EXPECT_EQ(found, (std::vector<uint32_t>{bc, ac}));
  w.mark(false, 0, true);
  w.mark(true, 0, true);
  // Deletes CHARLIE from the AND list and BRAVO from the OR list in one press, leaving ALPHA
  // alone.
  ASSERT_TRUE(w.deleteMarked());
  EXPECT_EQ(words(w.andList()), "");
  EXPECT_EQ(words(w.orList()), "ALPHA");
  w.clear();
  EXPECT_FALSE(w.search(found, hits));
  EXPECT_EQ(runtime.shown().back().title, "No Search Words");
}

// OF becomes a stop word before indexing, yet a phrase with OF inside still matches where the text
// has it. The return of search is not checked; only whether the message is among the found numbers
// counts.
TEST_F(SearchWindowTest, PhraseCheckReadsTheWordsInSequence) {
  ASSERT_TRUE(addStopWord(*s, "of"));
  struct Case {
    const char* text;
    const char* phrase;
    bool holds;
  } cases[] = {
      {"alpha alpha bravo", "alpha bravo", true},  // a repeated first word starts it again
      {"alpha charlie bravo", "alpha bravo", false},
      {"bravo alpha", "alpha bravo", false},
      {"alpha bravo alpha bravo charlie", "bravo alpha bravo charlie", true},
      {"the house of cards", "house of cards", true},  // a stop word inside the phrase
      {"the house with cards", "house of cards", false},
      {"Ends in alpha.\r\nBravo starts", "alpha bravo", true},  // words, not characters
  };
  std::vector<uint32_t> numbers;
  for (const Case& c : cases) numbers.push_back(addMessage(c.text, "x"));
  index();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SearchWindow w(*s);
    ASSERT_TRUE(w.open());
    w.insert(look(w, cases[i].phrase, WordLookupWindow::Method::kPhrase), false);
    ASSERT_TRUE(w.phrase()) << cases[i].phrase;
    std::vector<uint32_t> found;
    std::vector<std::string> hits;
    w.search(found, hits);
    bool holds = std::find(found.begin(), found.end(), numbers[i]) != found.end();
    EXPECT_EQ(holds, cases[i].holds) << cases[i].text << " / " << cases[i].phrase;
  }
}

}  // namespace
}  // namespace qv
