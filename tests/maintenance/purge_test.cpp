// Counting and purging of forum and newsgroup databases on archives written as posting
// leaves them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "browse/browse_fixture.h"
#include "maintenance/maintenance_texts.h"
#include "maintenance/maintenance_windows.h"
#include "maintenance/purge_run.h"
#include "wordindex/index_files.h"

namespace qv {
namespace {

// kToday pins the session's date, so the dates below are fixed offsets from it.
class PurgeTest : public test::BrowseFixture {
 protected:
  static constexpr int32_t kToday = 80000;

  void SetUp() override {
    BrowseFixture::SetUp();
    // The lambda replaces the session's date source for every test in this fixture.
    s->today = [] { return kToday; };
  }

  // freeSpace is set to nullptr for these runs; the low-space test supplies a function returning a
  // small figure instead.
  PurgeRun::Result purge(PurgeOptions o = {}) {
    PurgeRun run(*s, o);
    run.freeSpace = nullptr;
    return run.runToEnd();
  }
  // A count is the same PurgeRun with purge turned off.
  PurgeRun::Result count() {
    PurgeOptions o;
    o.purge = false;
    return purge(o);
  }

  // Only the id field for the given file is set; a file not listed in the switch is looked up with
  // an entirely cleared record.
  bool exists(int file, uint32_t id) {
    OP_CLOSE(*s, kOpOpenShared, {file});
    StoreFile& f = *s->file(file);
    f.clear();
    int key = 0;
    // Every file is read through key 0, with the id field set below.
    switch (file) {
      case kMsgNmbr:
        f.rec<MsgNmbr>().MSGNUMBER = id;
        break;
      case kMsgText:
        f.rec<MsgText>().MSGNUMBER = id;
        break;
      case kThreads:
        f.rec<Threads>().THREADNUMBER = id;
        break;
      case kSections:
        f.rec<Sections>().SECSYSID = id;
        break;
      case kPerson:
        f.rec<Person>().PERSONID = id;
        break;
    }
    bool found = f.get(key) == kStoreOk;
    OP_CLOSE(*s, kOpClose, {file});
    return found;
  }
  // if constexpr picks which id field to set from R, so R must be one of these four record types.
  // A miss fails the test non-fatally and returns the buffer as it is.
  template <class R>
  R read(int file, uint32_t id) {
    OP_CLOSE(*s, kOpOpenShared, {file});
    StoreFile& f = *s->file(file);
    f.clear();
    if constexpr (std::is_same_v<R, Threads>) f.rec<Threads>().THREADNUMBER = id;
    if constexpr (std::is_same_v<R, Sections>) f.rec<Sections>().SECSYSID = id;
    if constexpr (std::is_same_v<R, Person>) f.rec<Person>().PERSONID = id;
    if constexpr (std::is_same_v<R, MsgNmbr>) f.rec<MsgNmbr>().MSGNUMBER = id;
    EXPECT_EQ(f.get(0), kStoreOk);
    R r = f.rec<R>();
    OP_CLOSE(*s, kOpClose, {file});
    return r;
  }
  // Counts the rows of the file, whether or not they are reachable through any key.
  int64_t records(int file) {
    OP_CLOSE(*s, kOpOpenShared, {file});
    int64_t n = s->file(file)->records();
    OP_CLOSE(*s, kOpClose, {file});
    return n;
  }
  // Reads the forum-list entry of the current database by s->dbId.
  Forums entry() {
    OP_CLOSE(*s, kOpOpenShared, {kForums});
    StoreFile& f = *s->file(kForums);
    f.clear();
    f.rec<Forums>().ID = s->dbId;
    EXPECT_EQ(f.get(Forums::ForumKey), kStoreOk);
    Forums r = f.rec<Forums>();
    OP_CLOSE(*s, kOpClose, {kForums});
    return r;
  }
  // Every header must keep its text, whatever happened to the run.
  void expectEveryHeaderHasItsText() {
    // Walks the headers in id order and looks up the text of each one by the same message number.
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr, kMsgText});
    StoreFile& m = *s->file(kMsgNmbr);
    StoreFile& t = *s->file(kMsgText);
    m.set(MsgNmbr::IdKey);
    while (m.next() == kStoreOk) {
      t.clear();
      t.rec<MsgText>().MSGNUMBER = m.rec<MsgNmbr>().MSGNUMBER;
      // The failing message number is streamed so the report names the header that lost its text.
      EXPECT_EQ(t.get(MsgText::IdKey), kStoreOk) << m.rec<MsgNmbr>().MSGNUMBER;
    }
    OP_CLOSE(*s, kOpClose, {kMsgNmbr, kMsgText});
  }
  // The status byte goes into the header's DUMMY field by a keyed get followed by put.
  void setStatus(uint32_t msg, uint8_t status) {
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr});
    StoreFile& m = *s->file(kMsgNmbr);
    m.clear();
    m.rec<MsgNmbr>().MSGNUMBER = msg;
    ASSERT_EQ(m.get(MsgNmbr::IdKey), kStoreOk);
    m.rec<MsgNmbr>().DUMMY = status;
    ASSERT_EQ(m.put(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kMsgNmbr});
  }
  // The stored entry and s->dbStatus are set together, so the session's copy of the status agrees
  // with the file.
  void setDatabaseStatus(uint8_t status) {
    OP_CLOSE(*s, kOpOpenShared, {kForums});
    StoreFile& f = *s->file(kForums);
    f.clear();
    f.rec<Forums>().ID = s->dbId;
    ASSERT_EQ(f.get(Forums::ForumKey), kStoreOk);
    f.rec<Forums>().DUMMY = status;
    ASSERT_EQ(f.put(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kForums});
    s->dbStatus = status;
  }
};

// ---- counting

TEST_F(PurgeTest, CountRepairsCountsAndRemovesWhatHasNoMessagesThenChangesNothing) {
  makeDatabase(kDbForum);
  // idle never sends or receives.
  const uint32_t ann = person("Ann", "A", "1,1"), bob = person("Bob", "B", "2,2");
  const uint32_t idle = person("Idle", "I", "3,3");
  const uint32_t sec = section(1, "Lobby"), emptySec = section(2, "Empty");
  // t2 in emptySec holds only m3.
  const uint32_t t1 = newThread("Hello", sec), t2 = newThread("Gone", emptySec);
  const uint32_t m1 = message(t1, ann, bob, 70000);
  message(t1, bob, ann, 70001);
  const uint32_t m3 = message(t2, ann, bob, 70002);
  // Messages removed behind the counts' back: their thread and section counts are stale.
  OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr});
  // Only the header records are erased, so the thread, section, person and database counts still
  // include m1 and m3.
  for (uint32_t id : {m1, m3}) {
    StoreFile& m = *s->file(kMsgNmbr);
    m.clear();
    m.rec<MsgNmbr>().MSGNUMBER = id;
    ASSERT_EQ(m.get(0), kStoreOk);
    ASSERT_EQ(m.erase(), kStoreOk);
  }
  OP_CLOSE(*s, kOpClose, {kMsgNmbr});

  // After the count, idle, t2 and emptySec have no messages and are gone. t1 and Lobby hold only
  // the second message. Bob sent that message and no longer receives any.
  ASSERT_EQ(count(), MaintenanceRun::kDone);
  EXPECT_FALSE(exists(kPerson, idle));
  EXPECT_FALSE(exists(kThreads, t2));
  EXPECT_FALSE(exists(kSections, emptySec));
  EXPECT_EQ(+read<Threads>(kThreads, t1).MSGCOUNT, 1u);
  EXPECT_EQ(+read<Sections>(kSections, sec).MSGCOUNT, 1u);
  const Person b = read<Person>(kPerson, bob);
  EXPECT_EQ(+b.FROMCOUNT, 1u);
  EXPECT_EQ(+b.TOCOUNT, 0u);
  // Ann only receives now and stays.
  EXPECT_EQ(+read<Person>(kPerson, ann).TOCOUNT, 1u);
  const Forums f = entry();
  EXPECT_EQ(+f.MSGCOUNT, 1u);
  // The count clears COUNTFLAG on the database entry.
  EXPECT_EQ(+f.COUNTFLAG, 0);

  PurgeOptions o;
  o.purge = false;
  PurgeRun again(*s, o);
  again.freeSpace = nullptr;
  s->store().stats() = {};
  ASSERT_EQ(again.runToEnd(), MaintenanceRun::kDone);
  // The second count removes nothing more: the two persons and one thread are left.
  EXPECT_EQ(records(kPerson), 2);
  EXPECT_EQ(records(kThreads), 1);
  EXPECT_EQ(+read<Threads>(kThreads, t1).MSGCOUNT, 1u);
}

// In a newsgroup database the receiver of a reply is taken from the author of the message it
// refers to, not from its stored TOID.
TEST_F(PurgeTest, NewsgroupReplyGetsTheAuthorOfItsReferenceAsReceiver) {
  makeDatabase(kDbNewsgroup);
  const uint32_t ann = person("Ann", "A", "a@x"), bob = person("Bob", "B", "b@x");
  const uint32_t cid = person("Cid", "C", "c@x");
  const uint32_t th = newThread("Topic");
  const uint32_t first = message(th, ann, 0, 70000);
  // A reply by Bob whose receiver was taken wrongly as Cid.
  const uint32_t reply = message(th, bob, cid, 70001, first);
  ASSERT_EQ(count(), MaintenanceRun::kDone);
  const MsgNmbr r = read<MsgNmbr>(kMsgNmbr, reply);
  // Both the id and the stored name of the receiver are replaced.
  EXPECT_EQ(+r.TOID, ann);
  EXPECT_EQ(trimmed(r.TOALPHA), "Ann");
  // Cid received nothing any more; a second count leaves the repaired reply alone.
  EXPECT_FALSE(exists(kPerson, cid));
  ASSERT_EQ(count(), MaintenanceRun::kDone);
  EXPECT_EQ(+read<MsgNmbr>(kMsgNmbr, reply).TOID, ann);
  // first has no reference, and its empty receiver stays 0.
  EXPECT_EQ(+read<MsgNmbr>(kMsgNmbr, first).TOID, 0u);
}

// ---- purging

TEST_F(PurgeTest, KeepMessageSurvivesItsDeleteThreadAndKeepsTheThread) {
  makeDatabase(kDbForum);
  const uint32_t ann = person("Ann", "A", "1,1");
  const uint32_t sec = section(1, "Lobby");
  // Both threads are created with status 2. held is saved only by its status-1 message.
  const uint32_t doomed = newThread("Doomed", sec, 2), held = newThread("Held", sec, 2);
  const uint32_t keep = message(held, ann, 0, 70000, 0, 1);
  const uint32_t normal = message(held, ann, 0, 70001);
  const uint32_t marked = message(held, ann, 0, 70002, 0, 2);
  const uint32_t d1 = message(doomed, ann, 0, 70003);
  const uint32_t other = newThread("Other", sec);
  // loose has status 2 inside a normal thread and is deleted alone, while stays keeps other alive.
  const uint32_t loose = message(other, ann, 0, 70004, 0, 2);
  const uint32_t stays = message(other, ann, 0, 70005);

  PurgeRun run(*s, {});
  run.freeSpace = nullptr;
  ASSERT_EQ(run.runToEnd(), MaintenanceRun::kDone);
  EXPECT_TRUE(exists(kMsgNmbr, keep));
  EXPECT_TRUE(exists(kMsgText, keep));
  EXPECT_TRUE(exists(kThreads, held));
  for (uint32_t gone : {normal, marked, d1, loose}) {
    EXPECT_FALSE(exists(kMsgNmbr, gone)) << gone;
    EXPECT_FALSE(exists(kMsgText, gone)) << gone;
  }
  EXPECT_FALSE(exists(kThreads, doomed));
  EXPECT_TRUE(exists(kMsgNmbr, stays));
  // held keeps only keep. Lobby keeps keep and stays.
  EXPECT_EQ(+read<Threads>(kThreads, held).MSGCOUNT, 1u);
  EXPECT_EQ(+read<Sections>(kSections, sec).MSGCOUNT, 2u);
  // Six messages before: keep, normal, marked, d1, loose and stays. Four are deleted and two are
  // left, as the forum entry also shows.
  EXPECT_EQ(run.messagesBefore(), 6);
  EXPECT_EQ(run.deletedThisSession(), 4);
  EXPECT_EQ(run.messagesAfter(), 2);
  EXPECT_EQ(+entry().MSGCOUNT, 2u);
  const std::vector<std::string> wanted = {
      mtexts::kObsoleteThreads, mtexts::kObsoleteMessages, mtexts::kObsoleteSections,
      mtexts::kTopicLinks,      mtexts::kTopicCounts,      mtexts::kNameLinks,
      mtexts::kPersonCounts,    mtexts::kThreadCounts,     mtexts::kSectionCounts};
  // For this database the log holds exactly these nine entries in this order.
  EXPECT_EQ(run.progressLog(), wanted);

  // A second purge finds nothing to delete.
  PurgeRun again(*s, {});
  again.freeSpace = nullptr;
  ASSERT_EQ(again.runToEnd(), MaintenanceRun::kDone);
  // Nothing is left to delete, so the second session deletes zero and still ends with two
  // messages.
  EXPECT_EQ(again.deletedThisSession(), 0);
  EXPECT_EQ(again.messagesAfter(), 2);
}

TEST_F(PurgeTest, AgedThreadsGoByTheDateOfTheirNewestMessage) {
  makeDatabase(kDbForum);
  const uint32_t ann = person("Ann", "A", "1,1");
  // keptOld is created with status 1.
  const uint32_t old = newThread("Old"), lively = newThread("Lively");
  const uint32_t keptOld = newThread("Kept old", 0, 1);
  // old's newest message is at kToday-30 and lively's at kToday-20. With agedWeeks 4 only old is
  // listed, so the cut falls between those offsets. lively stays whole, including its message at
  // kToday-40.
  message(old, ann, 0, kToday - 40);
  message(old, ann, 0, kToday - 30);
  message(lively, ann, 0, kToday - 40);
  const uint32_t recent = message(lively, ann, 0, kToday - 20);
  message(keptOld, ann, 0, kToday - 50);

  PurgeOptions o;
  o.agedThreads = true;
  o.agedWeeks = 4;
  PurgeRun run(*s, o);
  run.freeSpace = nullptr;
  ASSERT_EQ(run.runToEnd(), MaintenanceRun::kDone);
  EXPECT_EQ(run.agedThreads(), std::vector<uint32_t>{old});
  EXPECT_FALSE(exists(kThreads, old));
  EXPECT_TRUE(exists(kThreads, lively));
  EXPECT_TRUE(exists(kMsgNmbr, recent));
  EXPECT_EQ(+read<Threads>(kThreads, lively).MSGCOUNT, 2u);
  // keptOld stays although its only message is at kToday-50.
  EXPECT_TRUE(exists(kThreads, keptOld));
  // Marking and setting the aged threads are the first two logged steps.
  EXPECT_EQ(run.progressLog()[0], mtexts::kMarkingAged);
  EXPECT_EQ(run.progressLog()[1], mtexts::kSettingAged);
}

// Which sections a purge empties: Delete sections always, every section that is not Keep when
// the database itself is marked Delete.
TEST_F(PurgeTest, SectionsAreEmptiedByTheirStatusAndTheDatabaseStatus) {
  struct Case {
    uint8_t db;
    std::map<uint8_t, bool> emptied;  // section status: emptied?
  };
  // For databases of status 0 and 1 only status-2 sections are emptied. Status 2 also empties
  // status-0 sections, and status-1 sections stay in every case.
  const Case cases[] = {
      {0, {{0, false}, {1, false}, {2, true}}},
      {1, {{0, false}, {1, false}, {2, true}}},
      {2, {{0, true}, {1, false}, {2, true}}},
  };
  // All three rounds share one database and one person.
  makeDatabase(kDbForum);
  const uint32_t ann = person("Ann", "A", "1,1");
  int round = 0;
  for (const Case& c : cases) {
    setDatabaseStatus(c.db);
    std::map<uint8_t, uint32_t> msgs;
    uint32_t keepThreadMsg = 0;
    for (const auto& [status, emptied] : c.emptied) {
      // Ids of 100 times the round plus the status keep sections distinct across rounds, e.g. 202
      // for round 2, status 2.
      const uint32_t sec = section(static_cast<uint32_t>(100 * round + status), "S", status);
      msgs[status] = message(newThread("T", sec), ann, 0, 70000);
      // Only status-2 sections get a second thread, created with status 1.
      if (status == 2) keepThreadMsg = message(newThread("K", sec, 1), ann, 0, 70000);
    }
    // The run is what a scheduled purge does: no question for a database marked Delete.
    s->taskMode = 2;
    ASSERT_EQ(purge(), MaintenanceRun::kDone);
    // Reset so the next round's setup and this round's checks run with taskMode 0.
    s->taskMode = 0;
    for (const auto& [status, emptied] : c.emptied)
      EXPECT_EQ(exists(kMsgNmbr, msgs[status]), !emptied)
          << "database " << +c.db << " section " << +status;
    // A Keep thread inside a Delete section stays.
    EXPECT_TRUE(exists(kMsgNmbr, keepThreadMsg));
    ++round;
  }
}

// The purge must drop gone's postings from the word index, lower the word counts, and delete words
// left with no postings.
TEST_F(PurgeTest, PurgedLinksLeaveTheWordIndexAndWordsWithoutLinksDisappear) {
  makeDatabase(kDbForum);
  const uint32_t ann = person("Ann", "A", "1,1");
  const uint32_t th = newThread("T");
  const uint32_t gone = message(th, ann, 0, 70000, 0, 2);
  const uint32_t kept = message(th, ann, 0, 70001);
  {
    // The index is built in a block so it is closed before the purge opens the files.
    IndexFiles idx;
    ASSERT_EQ(idx.open(*s, true), IndexFiles::kOk);
    ASSERT_EQ(idx.begin(), IndexFiles::kOk);
    ASSERT_EQ(idx.insertWord({1, "ONLYGONE", 0}), IndexFiles::kOk);
    ASSERT_EQ(idx.insertWord({2, "SHARED", 0}), IndexFiles::kOk);
    // Pairs are word id and message: word 1 points only to gone, and word 2 points to both
    // messages.
    std::vector<std::pair<int32_t, uint32_t>> pairs = {{1, gone}, {2, gone}, {2, kept}};
    ASSERT_EQ(idx.appendRun(pairs, {gone, kept}), IndexFiles::kOk);
    ASSERT_EQ(idx.merge(), IndexFiles::kOk);
    ASSERT_EQ(idx.commit(), IndexFiles::kOk);
  }
  PurgeRun run(*s, {});
  run.freeSpace = nullptr;
  ASSERT_EQ(run.runToEnd(), MaintenanceRun::kDone);
  IndexFiles idx;
  ASSERT_EQ(idx.open(*s, false), IndexFiles::kOk);
  IndexFiles::Word w;
  // The word whose only link was to gone is no longer found; the test expects status 35 rather
  // than kOk.
  EXPECT_EQ(idx.findWord("ONLYGONE", w), 35);
  ASSERT_EQ(idx.findWord("SHARED", w), IndexFiles::kOk);
  // SHARED loses gone's posting: its count drops to 1 and only kept remains.
  EXPECT_EQ(w.count, 1);
  EXPECT_EQ(idx.postings(2), std::vector<uint32_t>{kept});
  EXPECT_FALSE(idx.hasMessage(gone));
  const auto& log = run.progressLog();
  // These steps must appear somewhere in the log; their order is not checked.
  for (const char* text :
       {mtexts::kWordLinks, mtexts::kWordCounts, mtexts::kFlushing, mtexts::kRebuildingWordList})
    EXPECT_NE(std::find(log.begin(), log.end(), text), log.end()) << text;
}

TEST_F(PurgeTest, TopicLinksOfGoneMessagesAndTopicsAreRemovedAndCountsSet) {
  makeDatabase(kDbForum);
  const uint32_t ann = person("Ann", "A", "1,1");
  const uint32_t th = newThread("T");
  const uint32_t gone = message(th, ann, 0, 70000, 0, 2);
  const uint32_t kept = message(th, ann, 0, 70001);
  // Topic 7 has a Codes record with a stale COUNT of 9. Topic 8 has links but no Codes record.
  OP_CLOSE(*s, kOpOpenShared, {kCodes, kSIndex});
  StoreFile& codes = *s->file(kCodes);
  codes.clear();
  codes.rec<Codes>().ID = 7;
  setField(codes.rec<Codes>().INDEX, "Topic");
  codes.rec<Codes>().COUNT = 9;
  ASSERT_EQ(codes.add(), kStoreOk);
  StoreFile& sin = *s->file(kSIndex);
  // Three links: topic 7 to both messages and topic 8 to kept.
  for (auto [topic, msg] : {std::pair<uint32_t, uint32_t>{7, gone}, {7, kept}, {8, kept}}) {
    sin.clear();
    sin.rec<SIndex>().ID = topic;
    sin.rec<SIndex>().MSGNUMBER = msg;
    ASSERT_EQ(sin.add(), kStoreOk);
  }
  OP_CLOSE(*s, kOpClose, {kCodes, kSIndex});
  ASSERT_EQ(purge(), MaintenanceRun::kDone);
  OP_CLOSE(*s, kOpOpenShared, {kCodes, kSIndex});
  // Only the link from topic 7 to kept is left. gone's link goes with the message, and topic 8's
  // link goes although kept remains.
  EXPECT_EQ(s->file(kSIndex)->records(), 1);
  s->file(kSIndex)->set(SIndex::IdKey);
  ASSERT_EQ(s->file(kSIndex)->next(), kStoreOk);
  EXPECT_EQ(+s->file(kSIndex)->rec<SIndex>().ID, 7u);
  EXPECT_EQ(+s->file(kSIndex)->rec<SIndex>().MSGNUMBER, kept);
  s->file(kCodes)->set(Codes::ClassKey);
  ASSERT_EQ(s->file(kCodes)->next(), kStoreOk);
  // COUNT is reset from 9 to the one remaining link.
  EXPECT_EQ(+s->file(kCodes)->rec<Codes>().COUNT, 1u);
  OP_CLOSE(*s, kOpClose, {kCodes, kSIndex});
}

// A write that fails in the middle of a batch (here: another program holds a header whose
// text was already deleted in the batch) rolls the batch back: no header loses its text, and
// the next purge completes the work.
TEST_F(PurgeTest, AFailedBatchLeavesEveryMessageWholeAndARerunCompletes) {
  makeDatabase(kDbForum);
  const uint32_t ann = person("Ann", "A", "1,1");
  const uint32_t th = newThread("T");
  std::vector<uint32_t> doomed;
  // Forty status-2 messages make a batch large enough to reach doomed[30], held below.
  for (int i = 0; i < 40; ++i) doomed.push_back(message(th, ann, 0, 70000 + i, 0, 2));
  const uint32_t stays = message(th, ann, 0, 71000);
  {
    // A second session with its own runtime on the same root stands in as the other program
    // holding the header.
    HeadlessRuntime otherRuntime;
    Session other(root, otherRuntime);
    ASSERT_TRUE(SelectDatabase(other, s->dbId));
    OP_CLOSE(other, kOpOpenShared, {kMsgNmbr});
    StoreFile& m = *other.file(kMsgNmbr);
    m.clear();
    m.rec<MsgNmbr>().MSGNUMBER = doomed[30];
    ASSERT_EQ(m.get(MsgNmbr::IdKey), kStoreOk);
    // The hold lasts for the whole purge and is released only after the run has failed.
    ASSERT_EQ(m.hold(), kStoreOk);
    runtime.clearShown();
    PurgeRun run(*s, {});
    run.freeSpace = nullptr;
    // The failed run shows a message on this session's runtime, which was cleared just before.
    EXPECT_EQ(run.runToEnd(), MaintenanceRun::kFailed);
    m.release();
    OP_CLOSE(other, kOpClose, {kMsgNmbr});
  }
  EXPECT_FALSE(runtime.shown().empty());
  expectEveryHeaderHasItsText();
  // The count is still 41, the 40 doomed messages plus stays: nothing in the batch is kept
  // deleted.
  EXPECT_TRUE(exists(kMsgNmbr, doomed[0]));  // the whole batch was rolled back
  EXPECT_EQ(+read<Threads>(kThreads, th).MSGCOUNT, 41u);

  // With the hold released, the rerun deletes all 40 and leaves stays with its text.
  ASSERT_EQ(purge(), MaintenanceRun::kDone);
  for (uint32_t id : doomed) EXPECT_FALSE(exists(kMsgNmbr, id));
  EXPECT_TRUE(exists(kMsgText, stays));
  EXPECT_EQ(+read<Threads>(kThreads, th).MSGCOUNT, 1u);
  expectEveryHeaderHasItsText();
}

TEST_F(PurgeTest, LowDiskSpaceAbortStopsTheRunAfterCommittedWork) {
  makeDatabase(kDbForum);
  const uint32_t ann = person("Ann", "A", "1,1");
  const uint32_t th = newThread("T");
  // More than 400 changes (a text and a header each) before the first commit.
  for (int i = 0; i < 210; ++i) message(th, ann, 0, 70000, 0, 2);
  PurgeRun run(*s, {});
  // 4,999,999 bytes is reported as free, and the question it raises is answered Abort.
  run.freeSpace = [](const std::string&) -> int64_t { return 4999999; };
  runtime.answer(kButtonAbort);
  EXPECT_EQ(run.runToEnd(), MaintenanceRun::kStopped);
  ASSERT_FALSE(runtime.shown().empty());
  // The message must start with the figure written with thousands separators; rfind with position
  // 0 tests the prefix.
  EXPECT_EQ(runtime.shown()[0].text.rfind("You have only 4,999,999 bytes free on disk  ", 0), 0u)
      << runtime.shown()[0].text;
  // The committed changes stay and the counts follow them; the rest waits for the next purge.
  EXPECT_EQ(run.deletedThisSession(), 201);
  // 210 messages minus 201 deleted leave 9, and the thread count agrees.
  EXPECT_EQ(records(kMsgNmbr), 9);
  EXPECT_EQ(+read<Threads>(kThreads, th).MSGCOUNT, 9u);
  expectEveryHeaderHasItsText();
}

// "End this session" stops the deleting after the running batch; the counts are still brought
// up to date, and a second request ends the run at once.
TEST_F(PurgeTest, EndThisSessionStopsAfterTheBatchWithCountsRight) {
  SettingValue fifty{1, ""};
  // With this setting and SpeedVal(*s, 2), batchSize() reports 50, which is asserted before the
  // numbers below rely on it.
  ASSERT_TRUE(Konfig(*s, 7, kSetSpeedCountPurge, fifty));
  SpeedVal(*s, 2);
  makeDatabase(kDbForum);
  const uint32_t ann = person("Ann", "A", "1,1");
  const uint32_t th = newThread("T");
  for (int i = 0; i < 120; ++i) message(th, ann, 0, 70000, 0, 2);
  PurgeRun run(*s, {});
  run.freeSpace = nullptr;
  ASSERT_EQ(run.batchSize(), 50);
  // Ticks until the first batch has been deleted.
  while (run.deletedThisSession() == 0 && run.tick()) {
  }
  // The request is made after the first batch, and runToEnd still completes the counting steps
  // before returning kStopped.
  run.stop();
  EXPECT_EQ(run.runToEnd(), MaintenanceRun::kStopped);
  // 120 minus 50 leaves 70 headers. The thread count and ann's sent count are both brought to 70.
  EXPECT_EQ(run.deletedThisSession(), 50);
  EXPECT_EQ(records(kMsgNmbr), 70);
  EXPECT_EQ(+read<Threads>(kThreads, th).MSGCOUNT, 70u);
  EXPECT_EQ(+read<Person>(kPerson, ann).FROMCOUNT, 70u);
  expectEveryHeaderHasItsText();
}

// ---- the window

TEST_F(PurgeTest, WindowAsksBeforeRemovingADatabaseMarkedDelete) {
  makeDatabase(kDbForum);
  setDatabaseStatus(2);
  PurgeMess w(*s, PurgeMess::kPurge);
  EXPECT_EQ(w.title(), " Message Purging ");
  uint32_t removed = 0;
  // The callback records the id it is given and reports success.
  w.removeDatabase = [&](uint32_t id) {
    removed = id;
    return true;
  };
  const uint32_t id = s->dbId;
  // Cancel refuses the start, and the callback is not called.
  runtime.answer(kButtonCancel);
  EXPECT_EQ(w.start(), StartResult::kRefused);
  EXPECT_EQ(removed, 0u);
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text, mtexts::kReallyDelete);
  EXPECT_EQ(runtime.shown()[0].title, " Database marked for deletion!");
  // OK removes the database through the callback, which receives the id read before the start.
  runtime.answer(kButtonOk);
  EXPECT_EQ(w.start(), StartResult::kDatabaseRemoved);
  EXPECT_EQ(removed, id);
}

TEST_F(PurgeTest, WindowShowsItsCountsTitlesAndTheCompletionMessage) {
  // The database is named Lobby here, and that name appears in the scheduled title below.
  makeDatabase(kDbForum, "Lobby");
  const uint32_t ann = person("Ann", "A", "1,1");
  const uint32_t th = newThread("T");
  message(th, ann, 0, 70000, 0, 2);
  message(th, ann, 0, 70001);
  PurgeMess count(*s, PurgeMess::kCount);
  EXPECT_EQ(count.title(), " Message Counting ");
  EXPECT_EQ(count.startLabel(), "Start the counting process");
  EXPECT_EQ(count.countLabels()[2], "Number of Forum members:");
  // The third value, labelled members, is 1 for ann alone.
  EXPECT_EQ(count.countValues(), (std::array<int64_t, 3>{2, 1, 1}));
  ASSERT_EQ(count.start(), StartResult::kStarted);
  // The title changes once the run is started.
  EXPECT_EQ(count.title(), " Counting Messages .. Please Wait!");
  while (count.tick()) {
  }
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_EQ(runtime.shown().back().title, " Count Messages ");
  // The completion message begins with the elapsed-time text.
  EXPECT_EQ(runtime.shown().back().text.rfind("The time for completion was: ", 0), 0u);

  PurgeMess purgeWindow(*s, PurgeMess::kPurge);
  // This window gets a freeSpace function that returns -1.
  purgeWindow.freeSpace = [](const std::string&) -> int64_t { return -1; };
  bool refreshed = false;
  // The window calls refreshLists during or after its run; the flag records that it did.
  purgeWindow.refreshLists = [&] { refreshed = true; };
  ASSERT_EQ(purgeWindow.start(), StartResult::kStarted);
  EXPECT_EQ(purgeWindow.title(), " Purging Messages .. Please Wait!");
  while (purgeWindow.tick()) {
  }
  EXPECT_TRUE(refreshed);
  // After the purge the window shows the same three values as the count window showed before it.
  EXPECT_EQ(purgeWindow.countValues(), (std::array<int64_t, 3>{2, 1, 1}));
  EXPECT_EQ(runtime.shown().back().title, " Obsolete Message Purging ");

  // In task mode 2 the title names the database, the window asks for its own close at the end, and
  // no message is shown.
  s->taskMode = 2;
  PurgeMess scheduled(*s, PurgeMess::kPurge);
  EXPECT_EQ(scheduled.title(), " Scheduled Message Purging [Lobby]");
  const size_t shown = runtime.shown().size();
  ASSERT_EQ(scheduled.start(), StartResult::kStarted);
  while (scheduled.tick()) {
  }
  EXPECT_TRUE(scheduled.closeRequested());
  EXPECT_EQ(runtime.shown().size(), shown);
}

}  // namespace
}  // namespace qv
