// The search engine and the word lookup on a small indexed database.
#include "wordindex/search.h"

#include "archive_fixture.h"
#include "wordindex/indexer.h"
#include "wordindex/stop_list.h"

namespace qv {
namespace {

// Each test gets one database with six messages named by their words and 25 ECHO messages, all
// indexed before the test body runs, so every search here reads a complete index.
class SearchTest : public test::ArchiveFixture {
 protected:
  // Maps a key to the message number addMessage returned; the key spells the first letters of the
  // message's words, so "abd" is the message with ALPHA, BRAVO and DELTA.
  std::map<std::string, uint32_t> msg;

  // Messages 1-6 over the words ALPHA, BRAVO, CHARLIE, DELTA; then indexed.
  void SetUp() override {
    ArchiveFixture::SetUp();
    makeDatabase();
    setWordSetting(kSetNoFootersForum, 0);
    beginBatch();
    msg["ab"] = addMessage("alpha bravo");
    msg["a"] = addMessage("alpha only");
    msg["ac"] = addMessage("alpha charlie");
    msg["bc"] = addMessage("bravo charlie");
    msg["d"] = addMessage("delta the quick brown fox");
    msg["abd"] = addMessage("alpha bravo delta brown quick");
    // The 25 ECHO messages give one word enough hits for the pause test; there is no space before
    // the number, so the second word of each is NUMBER0 to NUMBER24, a different word per message.
    for (int i = 0; i < 25; ++i) addMessage("echo number" + std::to_string(i));
    endBatch();
    IndexBookkeeping book;
    IndexRun run(*s, true, 40, book);
    // Ticks the run until it stops; the assertion below then makes a run that ends any other way
    // fail every test.
    while (run.tick()) {
    }
    ASSERT_EQ(run.result(), IndexRun::kDone);
    // Clears the messages shown while indexing, so tests that read runtime.shown() see only what
    // the search itself showed.
    runtime.clearShown();
  }

  // Builds a query entry from the index's own record of the word, so its count and id are real; a
  // word missing from the index fails the test with the word printed.
  QueryEntry entry(SearchEngine& e, const std::string& word, bool isNot = false) {
    IndexFiles::Word w;
    EXPECT_EQ(e.files().findWord(word, w), IndexFiles::kOk) << word;
    return {isNot, w.word, w.count, w.id, false};
  }
  // Sorted highest first because search returns message numbers newest first, and the expected
  // list must match that order.
  std::vector<uint32_t> ids(std::initializer_list<const char*> names) {
    std::vector<uint32_t> out;
    for (const char* n : names) out.push_back(msg.at(n));
    std::sort(out.begin(), out.end(), std::greater<>());
    return out;
  }
};

// Each case fills the AND and OR lists directly. In the first, ALPHA is in ab, a, ac and abd and
// BRAVO is in ab, bc and abd, so ALPHA without BRAVO leaves a and ac.
TEST_F(SearchTest, QueryLists) {
  struct Case {
    std::vector<std::pair<const char*, bool>> andWords;  // word, NOT
    std::vector<const char*> orWords;
    std::vector<const char*> want;
  } cases[] = {
      {{{"ALPHA", false}, {"BRAVO", true}}, {}, {"a", "ac"}},
      {{{"ALPHA", false}}, {"BRAVO", "CHARLIE"}, {"ab", "ac", "abd"}},
      {{}, {"BRAVO", "CHARLIE"}, {"ab", "ac", "bc", "abd"}},
      {{{"DELTA", false}, {"ALPHA", false}}, {}, {"abd"}},  // the rarer word drives
      {{{"BRAVO", false}, {"CHARLIE", false}, {"ALPHA", true}}, {}, {"bc"}},
      // OR words rarer than the AND words: the scan reads the OR words, and the AND words
      // must still be tested on what it finds.
      {{{"ALPHA", false}}, {"DELTA"}, {"abd"}},
      {{{"ALPHA", false}, {"BRAVO", false}}, {"DELTA"}, {"abd"}},
      {{{"BRAVO", false}, {"DELTA", true}}, {"CHARLIE"}, {"bc"}},
  };
  // In the fourth case DELTA has 2 messages and ALPHA has 4, so DELTA leads. In the sixth, the OR
  // word DELTA gives d and abd, and of these only abd also has ALPHA.
  for (const Case& c : cases) {
    SearchEngine e(*s);
    ASSERT_TRUE(e.open());
    for (auto& [w, n] : c.andWords) e.andQ.push_back(entry(e, w, n));
    for (const char* w : c.orWords) e.orQ.push_back(entry(e, w));
    std::vector<uint32_t> found;
    std::vector<std::string> hits;
    ASSERT_TRUE(e.search(found, hits));
    std::vector<uint32_t> want;
    for (const char* n : c.want) want.push_back(msg.at(n));
    std::sort(want.begin(), want.end(), std::greater<>());
    EXPECT_EQ(found, want) << c.want.size();
    for (auto& [w, n] : c.andWords) {
      // Plain words are hit words; NOT words never are.
      EXPECT_EQ(std::count(hits.begin(), hits.end(), w), n ? 0 : 1) << w;
    }
  }
}

// Here add gets a third argument of true, and each case checks that an AND entry from a pattern
// needs any one of its words: br* covers BRAVO (ab, bc, abd) and BROWN (d, abd), so on its own it
// finds ab, bc, d and abd.
TEST_F(SearchTest, ExpandedAndWordNeedsAnyOneOfItsWords) {
  // "br*" finds BRAVO and BROWN; "?lpha" finds ALPHA.
  struct Case {
    std::vector<const char*> andTyped, orTyped;
    std::vector<const char*> want;
  } cases[] = {
      {{"br*"}, {}, {"ab", "bc", "d", "abd"}},
      {{"br*", "?lpha"}, {}, {"ab", "abd"}},
      {{"br* ch*"}, {}, {"bc"}},                // two typed words: one of each
      {{"br* bra*"}, {}, {"ab", "bc", "abd"}},  // BRAVO stands for both typed words
      {{"br*"}, {"delta"}, {"d", "abd"}},
  };
  for (const Case& c : cases) {
    SearchEngine e(*s);
    ASSERT_TRUE(e.open());
    LookupResult r;
    // Each typed entry goes through lookupWords and then into the AND list; with ?lpha added as
    // well, only ab and abd have ALPHA along with a br* word.
    for (const char* w : c.andTyped) {
      ASSERT_TRUE(lookupWords(*s, e.files(), w, LookupMode::kExact, 0, r)) << w;
      e.add(r, false, true);
    }
    for (const char* w : c.orTyped) {
      ASSERT_TRUE(lookupWords(*s, e.files(), w, LookupMode::kExact, 0, r)) << w;
      e.add(r, true, true);
    }
    std::vector<uint32_t> found;
    std::vector<std::string> hits;
    ASSERT_TRUE(e.search(found, hits)) << c.andTyped[0];
    std::vector<uint32_t> want;
    for (const char* n : c.want) want.push_back(msg.at(n));
    std::sort(want.begin(), want.end(), std::greater<>());
    EXPECT_EQ(found, want) << c.andTyped[0];
  }
  // The search window lists each word once and needs every AND word, as the user sees them.
  SearchEngine e(*s);
  ASSERT_TRUE(e.open());
  LookupResult r;
  ASSERT_TRUE(lookupWords(*s, e.files(), "br* b*", LookupMode::kExact, 0, r));
  e.add(r, false);
  ASSERT_EQ(e.andQ.size(), 2u);
  std::vector<uint32_t> found;
  std::vector<std::string> hits;
  ASSERT_TRUE(e.search(found, hits));
  EXPECT_EQ(found, ids({"abd"}));
}

// Fifty numbers go in and fifty records come out. Then a failed third write must leave the file
// with no records at all: neither the two written before the failure nor the earlier fifty remain.
TEST_F(SearchTest, SearchFileIsWrittenWhole) {
  std::vector<uint32_t> numbers(50);
  for (uint32_t i = 0; i < 50; ++i) numbers[i] = 300000 + i;
  ASSERT_TRUE(writeSearchFile(*s, numbers));
  OP_CLOSE(*s, kOpOpenShared, {kSearch});
  EXPECT_EQ(s->file(kSearch)->records(), 50);
  OP_CLOSE(*s, kOpClose, {kSearch});
  // A write that fails part way leaves no half list behind.
  int writes = 0;
  // The && short-circuit counts only writes to the search file, so the failure hits its third
  // record and every other write returns 0.
  s->store().writeFault = [&](const StoreFile& f) {
    return f.def().number == kSearch && ++writes == 3 ? int{kStoreFailure} : 0;
  };
  EXPECT_FALSE(writeSearchFile(*s, {1, 2, 3, 4, 5}));
  // Removed before reopening, so later writes in this test are not failed.
  s->store().writeFault = nullptr;
  OP_CLOSE(*s, kOpOpenShared, {kSearch});
  EXPECT_EQ(s->file(kSearch)->records(), 0);
  OP_CLOSE(*s, kOpClose, {kSearch});
}

TEST_F(SearchTest, WordsCountedZeroAreStillRead) {
  // A run that was cut short can leave words whose count is not updated yet: such a word is
  // still a positive word, never a query of negated words only.
  struct Case {
    std::vector<const char*> andWords, orWords;
    std::vector<const char*> want;
  } cases[] = {
      {{"ALPHA"}, {}, {"ab", "a", "ac", "abd"}},
      {{}, {"BRAVO", "CHARLIE"}, {"ab", "ac", "bc", "abd"}},
      {{"DELTA"}, {"CHARLIE", "BRAVO"}, {"abd"}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the final check sees only this case's messages.
    runtime.clearShown();
    SearchEngine e(*s);
    ASSERT_TRUE(e.open());
    for (const char* w : c.andWords) e.andQ.push_back(entry(e, w));
    for (const char* w : c.orWords) e.orQ.push_back(entry(e, w));
    // Counts are set to 0 after the entries are built, which is the state such a run leaves; the
    // results must still match the true ones and no question may appear.
    for (QueryEntry& q : e.andQ) q.count = 0;
    for (QueryEntry& q : e.orQ) q.count = 0;
    std::vector<uint32_t> found;
    std::vector<std::string> hits;
    ASSERT_TRUE(e.search(found, hits));
    std::vector<uint32_t> want;
    for (const char* n : c.want) want.push_back(msg.at(n));
    std::sort(want.begin(), want.end(), std::greater<>());
    EXPECT_EQ(found, want);
    EXPECT_TRUE(runtime.shown().empty());  // no "Too Many Matches" question
  }
}

// ECHO is in 25 messages and pause is 10, so the search stops to ask after 10 and after 20 hits,
// which makes two questions. All 25 are found, so the default answer lets it go on each time.
TEST_F(SearchTest, PauseAsksAndResumes) {
  SearchEngine e(*s);
  ASSERT_TRUE(e.open());
  e.pause = 10;
  e.andQ.push_back(entry(e, "ECHO"));
  std::vector<uint32_t> found;
  std::vector<std::string> hits;
  ASSERT_TRUE(e.search(found, hits));
  EXPECT_EQ(e.pauseQuestions(), 2);
  EXPECT_EQ(found.size(), 25u);
  EXPECT_EQ(runtime.shown()[0].text,
            "10 search hits found!|But there are more records to search.|Would you like to "
            "search more records now?");
  EXPECT_EQ(hits, std::vector<std::string>{"ECHO"});
  // Everything was read: a repeated search has nothing more.
  EXPECT_FALSE(e.search(found, hits));
  EXPECT_EQ(runtime.shown().back().text, "Nothing (More) to Search for!");

  // Stopping at the first question keeps what was found and goes on next time.
  SearchEngine stop(*s);
  ASSERT_TRUE(stop.open());
  stop.pause = 10;
  stop.andQ.push_back(entry(stop, "ECHO"));
  // The queued No answers the first question, so the first call stops at 10. The second call
  // resumes from there and returns 15, so found holds only the new numbers and not all 25.
  runtime.answer(kButtonNo);
  ASSERT_TRUE(stop.search(found, hits));
  EXPECT_EQ(found.size(), 10u);
  ASSERT_TRUE(stop.search(found, hits));
  EXPECT_EQ(found.size(), 15u);
}

TEST_F(SearchTest, NotOnlyQueryTakesTheNewestThousandAtATime) {
  beginBatch();
  // Even i gets golf and odd i gets foxtrot, 1500 of each, so the last message added (i = 2999) is
  // FOXTROT.
  for (int i = 0; i < 3000; ++i) addMessage(i % 2 ? "foxtrot" : "golf");
  endBatch();
  IndexBookkeeping book;
  // The database was already indexed in SetUp, so the fixup advises a partial run rather than a
  // full one.
  ASSERT_EQ(WSIndexFixup(*s, book), kAdvicePartial);
  IndexRun run(*s, false, 40, book);
  while (run.tick()) {
  }
  SearchEngine e(*s);
  ASSERT_TRUE(e.open());
  // A query of one NOT word matches every message without GOLF: the 1500 FOXTROT messages plus the
  // 31 from SetUp, 1531 in all.
  e.andQ.push_back(entry(e, "GOLF", true));
  std::vector<uint32_t> first, second, third;
  std::vector<std::string> hits;
  ASSERT_TRUE(e.search(first, hits));
  EXPECT_EQ(runtime.shown()[0].title, "Too Many Matches");
  ASSERT_EQ(first.size(), 1000u);
  EXPECT_EQ(first[0], nextNumber - 1);  // the newest message, FOXTROT
  ASSERT_TRUE(e.search(second, hits));
  EXPECT_EQ(runtime.shown().size(), 1u);  // asked once only
  // The second call returns the rest, 1531 minus the first 1000, which is 531, all older than the
  // last of the first batch; the third call then finds nothing.
  ASSERT_EQ(second.size(), 1500u + 31u - 1000u);
  EXPECT_LT(second[0], first.back());
  EXPECT_FALSE(e.search(third, hits));
}

TEST_F(SearchTest, PhraseAndMessages) {
  SearchEngine e(*s);
  ASSERT_TRUE(e.open());
  LookupResult r;
  ASSERT_TRUE(lookupWords(*s, e.files(), "quick brown", LookupMode::kPhrase, 0, r));
  EXPECT_TRUE(r.phrase);
  e.add(r, false);
  std::vector<uint32_t> found;
  std::vector<std::string> hits;
  ASSERT_TRUE(e.search(found, hits));
  EXPECT_EQ(found, ids({"d"}));  // "brown quick" in the other message is no phrase

  SearchEngine none(*s);
  ASSERT_TRUE(none.open());
  // No message has BROWN directly before DELTA: d has DELTA first and abd has DELTA BROWN, so the
  // phrase search fails with its own message.
  ASSERT_TRUE(lookupWords(*s, none.files(), "brown delta", LookupMode::kPhrase, 0, r));
  none.add(r, false);
  EXPECT_FALSE(none.search(found, hits));
  EXPECT_EQ(runtime.shown().back().text, "No documents contain the phrase. Sorry!");

  // An engine with both lists empty refuses to search and says so.
  SearchEngine empty(*s);
  ASSERT_TRUE(empty.open());
  EXPECT_FALSE(empty.search(found, hits));
  EXPECT_EQ(runtime.shown().back().title, "No Search Words");
}

// The lookup runs on its own IndexFiles, without a SearchEngine; THE is made a stop word first,
// for the last cases.
TEST_F(SearchTest, LookupModesAndBadInput) {
  IndexFiles files;
  ASSERT_EQ(files.open(*s, false), IndexFiles::kOk);
  ASSERT_TRUE(addStopWord(*s, "the"));
  // Returns the found words joined by spaces, or an empty string when lookupWords fails.
  auto found = [&](const std::string& typed, LookupMode mode, int diff = 0) {
    LookupResult r;
    std::string out;
    if (lookupWords(*s, files, typed, mode, diff, r))
      for (const QueryEntry& w : r.words) out += (out.empty() ? "" : " ") + w.word;
    return out;
  };
  EXPECT_EQ(found("alpha", LookupMode::kExact), "ALPHA");
  EXPECT_EQ(found("ch*", LookupMode::kExact), "CHARLIE");
  EXPECT_EQ(found("?ravo d*", LookupMode::kExact), "BRAVO DELTA");
  EXPECT_EQ(found("braevo", LookupMode::kSoundex), "BRAVO");
  // ALFA differs from ALPHA by an F for the P and a missing H, two changes, so a difference of 2
  // finds ALPHA and a difference of 1 finds nothing.
  EXPECT_EQ(found("alfa", LookupMode::kApprox, 2), "ALPHA");
  EXPECT_EQ(found("alfa", LookupMode::kApprox, 1), "");
  EXPECT_EQ(runtime.shown().back().text, "No matches");
  // Typed text is cut into words as the texts were for the index.
  struct Cut {
    const char* typed;
    const char* words;
  } cuts[] = {
      {"alpha.", "ALPHA"},  {"(bravo)", "BRAVO"},         {"alpha-bravo", "ALPHA BRAVO"},
      {"x-delta", "DELTA"}, {"charlie's", "CHARLIE"},     {"alpha,bravo", "ALPHA BRAVO"},
      {"_delta_", "DELTA"}, {"al*,ch*", "ALPHA CHARLIE"},
  };
  // The cuts follow the tokenizer: one-letter pieces such as X and the S of charlie's are dropped,
  // and hyphens, commas, brackets and underscores split or trim words.
  for (const Cut& c : cuts) EXPECT_EQ(found(c.typed, LookupMode::kExact), c.words) << c.typed;

  struct Bad {
    std::string typed;
    LookupMode mode;
    const char* title;
  } bad[] = {
      {"   ", LookupMode::kExact, "Blank Search"},
      {"br*", LookupMode::kSoundex, "Search Problem"},
      {"b?avo", LookupMode::kApprox, "Search Problem"},
      {"a", LookupMode::kSoundex, "Too Few Letters"},
      {"x", LookupMode::kApprox, "Too Few Letters"},
      {"two words", LookupMode::kSoundex, "Only Letters Please"},
      {"b52x", LookupMode::kSoundex, "Only Letters Please"},
      {"\xC9t\xC9", LookupMode::kSoundex, "Soundex Error"},
      {"the", LookupMode::kExact, "No valid searchwords"},
      {std::string(41, 'q'), LookupMode::kExact, "No valid searchwords"},
  };
  // Each bad input yields no words and shows a message whose title names the problem; the
  // 41-letter word is over the 40-letter length kept in the tokenizer tests, and THE is now a stop
  // word.
  for (const Bad& b : bad) {
    runtime.clearShown();
    EXPECT_EQ(found(b.typed, b.mode), "") << b.typed;
    ASSERT_FALSE(runtime.shown().empty()) << b.typed;
    EXPECT_EQ(runtime.shown().back().title, b.title) << b.typed;
  }
  runtime.clearShown();
  // A stop word among others is removed with a single notice, and the rest is still looked up.
  EXPECT_EQ(found("the alpha", LookupMode::kExact), "ALPHA");
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "The word: THE is a Non-Indexed Word.|It has been removed from the search.");
}

// American Soundex: ROBERT and RUPERT share R163, the H in ASHCRAFT does not separate S and C so
// they are coded once, PFISTER's F codes like its first letter P and is skipped, and LEE is padded
// with zeros.
TEST(SoundexTest, AmericanRule) {
  struct Case {
    const char* word;
    const char* code;
  } cases[] = {{"ROBERT", "R163"},  {"RUPERT", "R163"},   {"ASHCRAFT", "A261"}, {"TYMCZAK", "T522"},
               {"PFISTER", "P236"}, {"HONEYMAN", "H555"}, {"LEE", "L000"}};
  for (const Case& c : cases) EXPECT_EQ(soundex(c.word), c.code) << c.word;
}

}  // namespace
}  // namespace qv
