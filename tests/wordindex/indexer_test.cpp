// Building the word index: recommendations, full and partial runs, repairs after a lost
// resume point or a killed run, word counts and the common-word rule.
#include "wordindex/indexer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive_fixture.h"
#include "wordindex/stop_list.h"

namespace qv {
namespace {

class IndexerTest : public test::ArchiveFixture {
 protected:
  IndexBookkeeping book;

  uint8_t advise() { return WSIndexFixup(*s, book); }

  // Ticks the run to its end, failing the test after a million ticks, and keeps the processed
  // count and status log for the checks that follow.
  IndexRun::Result runIndex(bool full, int speed = 40) {
    IndexRun run(*s, full, speed, book);
    int guard = 0;
    while (run.tick()) EXPECT_LT(++guard, 1000000);
    lastProcessed = run.indexedThisRun();
    lastLog = run.statusLog();
    return run.result();
  }

  // Returns -1 when the word is not in the index; otherwise it also checks that the stored count
  // equals the length of the word's posting list.
  int32_t countOf(const std::string& word) {
    IndexFiles f;
    EXPECT_EQ(f.open(*s, false), IndexFiles::kOk);
    IndexFiles::Word w;
    if (f.findWord(word, w) != IndexFiles::kOk) return -1;
    EXPECT_EQ(static_cast<size_t>(w.count), f.postings(w.id).size()) << word;
    return w.count;
  }
  std::vector<uint32_t> messagesWith(const std::string& word) {
    IndexFiles f;
    EXPECT_EQ(f.open(*s, false), IndexFiles::kOk);
    IndexFiles::Word w;
    if (f.findWord(word, w) != IndexFiles::kOk) return {};
    return f.postings(w.id);
  }

  int64_t lastProcessed = 0;
  std::vector<std::string> lastLog;
};

TEST_F(IndexerTest, RecommendationsAndIncrementalRuns) {
  makeDatabase();
  EXPECT_EQ(advise(), kAdviceNone);  // no messages
  uint32_t a = addMessage("apple banana apple", "fruit talk");
  uint32_t b = addMessage("banana cherry", "more fruit");
  EXPECT_EQ(advise(), kAdviceFull);
  ASSERT_EQ(runIndex(true), IndexRun::kDone);
  EXPECT_EQ(lastProcessed, 2);
  EXPECT_EQ(book.recsLastTime, 2u);
  EXPECT_NE(book.lastMsgId, 0u);
  EXPECT_EQ(book.needsUpdate, 0);
  EXPECT_EQ(countOf("APPLE"), 1);  // twice in one message counts once
  EXPECT_EQ(countOf("BANANA"), 2);
  EXPECT_EQ(countOf("FRUIT"), 2);  // from the thread subjects
  EXPECT_EQ(messagesWith("CHERRY"), std::vector<uint32_t>{b});
  EXPECT_EQ(advise(), kAdviceNone);

  uint32_t c = addMessage("cherry date", "new");
  EXPECT_EQ(advise(), kAdvicePartial);
  ASSERT_EQ(runIndex(false), IndexRun::kDone);
  EXPECT_EQ(lastProcessed, 1);  // only the new message is read
  EXPECT_EQ(messagesWith("CHERRY"), (std::vector<uint32_t>{b, c}));
  EXPECT_EQ(countOf("APPLE"), 1);
  EXPECT_EQ(advise(), kAdviceNone);
  EXPECT_EQ(messagesWith("APPLE"), std::vector<uint32_t>{a});
}

// Thirty messages are indexed, then five more are added and the bookkeeping is wiped; the advice
// has to work out the resume point again from the index itself.
TEST_F(IndexerTest, LostResumePointIndexesNothingTwice) {
  makeDatabase();
  beginBatch();
  for (int i = 0; i < 30; ++i) addMessage("common word" + std::to_string(i));
  endBatch();
  ASSERT_EQ(runIndex(true), IndexRun::kDone);
  for (int i = 0; i < 5; ++i) addMessage("common later");
  book = {};  // the resume point is lost
  EXPECT_EQ(advise(), kAdvicePartial);
  EXPECT_EQ(book.recsLastTime, 30u);
  ASSERT_EQ(runIndex(false), IndexRun::kDone);
  // 30 indexed earlier plus 5 new: each message is counted once.
  EXPECT_EQ(countOf("COMMON"), 35);
  EXPECT_EQ(countOf("LATER"), 5);

  // Even a partial run from the first message skips what the index holds.
  book = {};
  ASSERT_EQ(runIndex(false), IndexRun::kDone);
  EXPECT_EQ(countOf("COMMON"), 35);
}

TEST_F(IndexerTest, BadIndexFilesAskForFullIndexing) {
  makeDatabase();
  addMessage("alpha beta");
  ASSERT_EQ(runIndex(true), IndexRun::kDone);
  s->closeAllFiles();
  // A master index of another layout: the generic store's file of the same name.
  {
    // Writes an empty file with the generic store's definition at the master index's path,
    // replacing the real one.
    StoreFile other(s->store(), *fileDef(kMasIdx));
    other.setPath(root + "/F1/IDX029.TPS");
    ASSERT_EQ(other.create(), kStoreOk);
  }
  EXPECT_EQ(advise(), kAdviceFull);
  EXPECT_EQ(book.lastMsgId, 0u);
  ASSERT_EQ(runIndex(true), IndexRun::kDone);
  EXPECT_EQ(countOf("ALPHA"), 1);
  // Not a database at all.
  test::writeFile(root + "/F1/IDX029.TPS", std::string(4096, 'x'));
  EXPECT_EQ(advise(), kAdviceFull);
}

TEST_F(IndexerTest, FullRunAsksBeforeDeletingAnIndex) {
  makeDatabase();
  addMessage("alpha beta");
  ASSERT_EQ(runIndex(true), IndexRun::kDone);
  // Answering no to the warning cancels the full run and leaves the old index in place, as the
  // ALPHA count shows.
  runtime.answer(kButtonNo);
  EXPECT_EQ(runIndex(true), IndexRun::kCancelled);
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_EQ(runtime.shown().back().title, "Warning");
  EXPECT_EQ(countOf("ALPHA"), 1);
  runtime.answer(kButtonYes);
  EXPECT_EQ(runIndex(true), IndexRun::kDone);
  EXPECT_EQ(countOf("ALPHA"), 1);
}

// Of 12000 messages, every one holds EVERYWHERE, those with i divisible by 3 (4000) also hold
// SOMETIMES, and each holds its own RAREn; with the automatic stop list turned on, both common
// words move there and lose their postings.
TEST_F(IndexerTest, CommonWordMovesToStopListAndLosesItsLinks) {
  makeDatabase();
  setWordSetting(kSetAutoStopForum, 1);
  setWordSetting(kSetNoFootersForum, 0);
  beginBatch();
  for (int i = 0; i < 12000; ++i)
    addMessage(i % 3 == 0 ? "everywhere rare" + std::to_string(i) + " sometimes"
                          : "everywhere rare" + std::to_string(i),
               "s");
  endBatch();
  ASSERT_EQ(runIndex(true), IndexRun::kDone);
  StopSet stop = loadStopList(*s);
  EXPECT_TRUE(stop.count("EVERYWHERE"));
  EXPECT_TRUE(stop.count("SOMETIMES"));  // in 4000 of 12000: more than a quarter
  EXPECT_FALSE(stop.count("RARE5"));
  EXPECT_EQ(countOf("EVERYWHERE"), -1);
  EXPECT_EQ(countOf("SOMETIMES"), -1);
  EXPECT_EQ(countOf("RARE11999"), 1);
  IndexFiles f;
  ASSERT_EQ(f.open(*s, false), IndexFiles::kOk);
  EXPECT_EQ(f.pairCount(), 12000);  // one RAREn per message is all that is left
  EXPECT_NE(std::find(lastLog.begin(), lastLog.end(), "Moving Word to Stop List..."),
            lastLog.end());
}

TEST_F(IndexerTest, LargeRunsReadTheSubjectsAhead) {
  // Above 2000 messages the run reads every header ahead; the subjects it finds so are
  // indexed with their texts, for mail as for forum messages.
  for (uint8_t type : {kDbMail, kDbForum}) {
    SCOPED_TRACE(int{type});
    makeDatabase(type, type == kDbMail ? "Mail" : "Forum");
    setWordSetting(kSetNoFootersForum, 0);
    // Mail keeps its subject in the header, so no thread file is opened and none joins the
    // transaction.
    const int header = type == kDbMail ? kMail : kMsgNmbr;
    const int thread = type == kDbMail ? 0 : kThreads;
    OP_CLOSE(*s, kOpOpenShared, {header, thread, kMsgText});
    std::vector<StoreFile*> files = {s->file(header), s->file(kMsgText)};
    if (thread) files.push_back(s->file(thread));
    ASSERT_EQ(s->store().begin(files), kStoreOk);
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 2100; ++i)
      numbers.push_back(addMessage("body" + std::to_string(i), "topic" + std::to_string(i)));
    ASSERT_EQ(s->store().commit(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {header, thread, kMsgText});
    ASSERT_EQ(runIndex(true), IndexRun::kDone);
    EXPECT_EQ(lastProcessed, 2100);
    // The first, a middle and the last message stand for all 2100.
    for (int i : {0, 1234, 2099}) {
      EXPECT_EQ(messagesWith("TOPIC" + std::to_string(i)),
                std::vector<uint32_t>{numbers[static_cast<size_t>(i)]});
      EXPECT_EQ(countOf("BODY" + std::to_string(i)), 1);
    }
  }
}

// Among 300 messages, RARE0, RARE1 and RARE2 each appear in 100. RARE1 is marked through addPur,
// and the next partial run must drop its postings, put it on the stop list and ignore it in the
// new message too.
TEST_F(IndexerTest, MarkedWordsAreDeletedAndIgnoredNextTime) {
  makeDatabase();
  beginBatch();
  for (int i = 0; i < 300; ++i) addMessage("often rare" + std::to_string(i % 3));
  endBatch();
  ASSERT_EQ(runIndex(true), IndexRun::kDone);
  {
    IndexFiles f;
    ASSERT_EQ(f.open(*s, false), IndexFiles::kOk);
    IndexFiles::Word w;
    ASSERT_EQ(f.findWord("RARE1", w), IndexFiles::kOk);
    ASSERT_EQ(f.begin(), IndexFiles::kOk);
    ASSERT_EQ(f.addPur(0, w.id), IndexFiles::kOk);
    ASSERT_EQ(f.commit(), IndexFiles::kOk);
  }
  EXPECT_EQ(advise(), kAdvicePartialPurge);
  addMessage("rare1 again");
  ASSERT_EQ(runIndex(false), IndexRun::kDone);
  EXPECT_EQ(countOf("RARE1"), -1);
  EXPECT_TRUE(loadStopList(*s).count("RARE1"));
  EXPECT_EQ(countOf("AGAIN"), 1);
  // Unmarked words keep their full counts.
  EXPECT_EQ(countOf("RARE2"), 100);
  // A third of the links went: the master index was rebuilt rather than picked over.
  EXPECT_NE(std::find(lastLog.begin(), lastLog.end(), "Rebuilding index file"), lastLog.end());
}

// A child process runs a full indexing of 3000 messages and kills itself once buffers have been
// flushed and more than 2000 messages are indexed. The parent then checks that the window
// recommends a partial run from a resume point inside the run, and that this run completes the
// index.
TEST_F(IndexerTest, KilledRunIsRepairedByTheNextRecommendation) {
  makeDatabase();
  beginBatch();
  for (int i = 0; i < 3000; ++i)
    addMessage("every message has these words plus word" + std::to_string(i) + " and " +
               "filler text to make many pairs: a1 b1 c1 d1 e1 f1 g1 h1 i1 j1 k1 l1 m1 n1 o1 "
               "p1 q1 r1 s1 t1 u1 v1 w1 x1 y1 z1 aa bb cc dd ee ff gg hh ii jj kk ll mm nn");
  endBatch();
  setWordSetting(kSetIndexNumbers, 1);
  ASSERT_TRUE(WSVars(*s, 4));
  // Files are closed before the fork, so the child opens its own through its own Session on the
  // same root.
  s->closeAllFiles();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HeadlessRuntime rt;
    Session cs(root, rt);
    AutoPath(cs, 1);
    WSVars(cs, 1);
    SelectDatabase(cs, s->dbId);
    IndexingWindow w(cs);
    w.open(false);
    w.start(true);
    bool flushed = false;
    while (w.tick()) {
      const auto& log = w.run()->statusLog();
      if (std::count(log.begin(), log.end(), "Flushing Buffers/Building Indexes") >= 1)
        flushed = true;
      if (flushed && w.run()->indexedThisRun() > 2000) raise(SIGKILL);
    }
    _exit(3);  // never reached: the run has more than 2000 messages
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Checks that the child was ended by the signal and did not exit normally.
  ASSERT_TRUE(WIFSIGNALED(status));

  IndexingWindow w(*s);
  ASSERT_TRUE(w.open());
  EXPECT_EQ(runtime.shown().back().title, "Recommended Action");
  EXPECT_EQ(runtime.shown().back().text, "Partial indexing recommended!");
  EXPECT_TRUE(w.partialEnabled());
  EXPECT_LT(w.bookkeeping().recsLastTime, 3000u);
  EXPECT_GT(w.bookkeeping().recsLastTime, 0u);
  w.start(false);
  // The flag stays set while the run ticks and is cleared when it ends.
  EXPECT_TRUE(s->indexingInProgress);
  while (w.tick()) {
  }
  EXPECT_FALSE(s->indexingInProgress);
  EXPECT_EQ(w.run()->result(), IndexRun::kDone);
  book = w.bookkeeping();
  // Every message is counted exactly once, both those before the kill and those after it.
  EXPECT_EQ(countOf("EVERY"), 3000);
  EXPECT_EQ(countOf("WORD2999"), 1);
  EXPECT_EQ(countOf("WORD0"), 1);
  EXPECT_EQ(advise(), kAdviceNone);
}

}  // namespace
}  // namespace qv
