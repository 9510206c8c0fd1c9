// Failed writes during an indexing run: the messages shown, and an index that stays usable and
// is completed by the next recommended run.
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "wordindex/indexer.h"
#include "wordindex/search.h"

namespace qv {
namespace {

class IndexFailureTest : public test::ArchiveFixture {
 protected:
  IndexBookkeeping book;

  // Clears the static fault hook before the base TearDown, so an assertion that ends a case early
  // cannot leave it set for the tests that follow.
  void TearDown() override {
    IndexFiles::writeFault = nullptr;
    ArchiveFixture::TearDown();
  }
  IndexRun::Result index(bool full) {
    IndexRun run(*s, full, 40, book);
    while (run.tick()) {
    }
    return run.result();
  }
  // Returns no hits when the word is not in the word list; otherwise it searches for that one word
  // as the only AND term.
  std::vector<uint32_t> find(const std::string& word) {
    SearchEngine e(*s);
    EXPECT_TRUE(e.open());
    IndexFiles::Word w;
    if (e.files().findWord(word, w) != IndexFiles::kOk) return {};
    e.andQ.push_back({false, w.word, w.count, w.id, false});
    std::vector<uint32_t> found;
    std::vector<std::string> hits;
    e.search(found, hits);
    return found;
  }
};

TEST_F(IndexFailureTest, FailedWriteRollsBackAndTheNextRunCompletesTheIndex) {
  struct Case {
    IndexFiles::Write fails;
    std::vector<std::pair<std::string, std::string>> shown;  // text (number cut), title
  };
  // One case per kind of write that fails. A failed merge is also expected to show a rollback
  // notice after its error.
  const Case cases[] = {
      {IndexFiles::Write::kRun,
       {{"Unexpected file error:MASIDX||on Message#", "Unexpected Error"}}},
      {IndexFiles::Write::kWord,
       {{"Unexpected file error:Wordlist||on Message#", "Unexpected Error"}}},
      {IndexFiles::Write::kMerge,
       {{"Unexpected file error:MASIDX(Build)||on Message#", "Unexpected Error"},
        {"Will try to rollback changes.", "Rollback"}}},
  };
  makeDatabase();
  uint32_t old = addMessage("kilo lima");
  ASSERT_EQ(WSIndexFixup(*s, book), kAdviceFull);
  ASSERT_EQ(index(true), IndexRun::kDone);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fails));
    // Each case adds a message with a word of its own and checks first that a partial run is
    // advised, so the failing run has exactly this message to index.
    uint32_t added = addMessage("kilo mike" + std::to_string(nextNumber));
    ASSERT_EQ(WSIndexFixup(*s, book), kAdvicePartial);
    runtime.clearShown();
    // The hook returns 90 for the write under test and 0 for every other write.
    IndexFiles::writeFault = [&](IndexFiles::Write w) { return w == c.fails ? 90 : 0; };
    EXPECT_EQ(index(false), IndexRun::kFailed);
    IndexFiles::writeFault = nullptr;

    ASSERT_EQ(runtime.shown().size(), c.shown.size());
    for (size_t i = 0; i < c.shown.size(); ++i) {
      const std::string& text = runtime.shown()[i].text;
      EXPECT_EQ(text.substr(0, c.shown[i].first.size()), c.shown[i].first);
      EXPECT_EQ(runtime.shown()[i].title, c.shown[i].second);
    }
    // The first message ends with the number of the message being indexed when the write failed.
    EXPECT_EQ(runtime.shown()[0].text, c.shown[0].first + std::to_string(added));
    // The resume point is cleared so that the next recommendation rebuilds it.
    EXPECT_EQ(book.lastMsgId, 0u);

    // The index still answers for what it held, and never twice for a message.
    std::vector<uint32_t> kilo = find("KILO");
    EXPECT_EQ(std::count(kilo.begin(), kilo.end(), old), 1);
    uint8_t advice = WSIndexFixup(*s, book);
    // Either advice is accepted; in both cases the checks that follow require that the added
    // message ends up indexed exactly once.
    EXPECT_TRUE(advice == kAdvicePartial || advice == kAdviceNone) << int{advice};
    if (advice == kAdvicePartial) {
      EXPECT_EQ(index(false), IndexRun::kDone);
    }
    kilo = find("KILO");
    EXPECT_EQ(std::count(kilo.begin(), kilo.end(), added), 1);
    // Every message added so far holds KILO and must be found exactly once, so the hit count
    // equals nextNumber minus 300000.
    EXPECT_EQ(kilo.size(), static_cast<size_t>(nextNumber - 300000));
    EXPECT_EQ(WSIndexFixup(*s, book), kAdviceNone);
  }
}

}  // namespace
}  // namespace qv
