// Database merge: databases are filled the way an import fills them, then merged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "databases/databases.h"
#include "databases/redirection.h"
#include "import/merge.h"
#include "import/redirect_newsgroups.h"
#include "storage/control.h"
#include "import/posting_pass.h"
#include "import/read_phase.h"
#include "readers/internet/headers.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/dates.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Fills databases the way an import does, through a read phase and a posting pass, and then runs
// DatabaseMerge between them. The date and the clock are fixed so that posted records come out the
// same on every run.
class MergeTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
  ImportSettings settings;
  // The open read phase between startRun and post; it is reset after posting so that the next
  // startRun begins a fresh run.
  std::unique_ptr<ReadPhase> read;

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
    s.today = [] { return dateFromYmd(2001, 5, 6); };
    s.clockTime = [] { return timeFromHms(10, 0, 0); };
  }

  void TearDown() override {
    // The read phase goes first, because it may still hold files that closeAllFiles would
    // otherwise close under it.
    read.reset();
    s.closeAllFiles();
  }

  // Text fields are padded with spaces over their full widths (100, 60 and 2 bytes), and every
  // numeric field stays zero from value initialisation.
  static NHR blankNhr() {
    NHR nhr{};
    for (auto* f : {nhr.FOR_DESCRIPTION, nhr.SEC_DESCRIPTION, nhr.HEADING})
      std::memset(f, ' ', 100);
    for (auto* f : {nhr.S_CISADRESS, nhr.S_NAME, nhr.R_CISADRESS, nhr.R_NAME})
      std::memset(f, ' ', 60);
    std::memset(nhr.RECIPTYPE, ' ', 2);
    return nhr;
  }

  // Must precede forumMessage, article and mail; begin has to succeed or the fixture stops the
  // test.
  void startRun() {
    read = std::make_unique<ReadPhase>(s, settings);
    ASSERT_TRUE(read->begin());
  }

  // Reading is finished first, then every database the run touched is posted in slices of 50
  // records until its step reports databaseDone; a failed step ends the test. The read phase is
  // dropped afterwards, so the next startRun starts over.
  void post() {
    ASSERT_TRUE(read->finishReading());
    ASSERT_TRUE(read->keepReceiving());
    PostingPass pass(s, *read, s.today(), s.clockTime());
    while (pass.nextDatabase()) {
      for (;;) {
        PostingPass::StepResult r = pass.step(50);
        ASSERT_FALSE(r.failed);
        if (r.databaseDone) break;
      }
    }
    pass.finish();
    read.reset();
  }

  // The sender's address comes from the length of the name: "Ann Smith" (9 characters) gives
  // "70000,9", and an empty sender gets an empty address. lookupTarget has to accept the message
  // under the settings before it is written.
  void forumMessage(const std::string& forum, uint32_t number, uint32_t ref,
                    const std::string& heading, const std::string& sender, const std::string& text,
                    uint32_t section = 1, const std::string& sectionName = "General") {
    NHR nhr = blankNhr();
    setField(nhr.FOR_DESCRIPTION, forum);
    nhr.MSGNUMBER = number;
    nhr.REFNUMBER = ref;
    nhr.SECTIONNUMBER = section;
    setField(nhr.SEC_DESCRIPTION, sectionName);
    setField(nhr.HEADING, heading);
    setField(nhr.S_NAME, sender);
    setField(nhr.S_CISADRESS, sender.empty() ? "" : "70000," + std::to_string(sender.size()));
    setField(nhr.R_NAME, "All");
    nhr.DATE = dateFromYmd(1999, 3, 4);
    ASSERT_TRUE(read->lookupTarget(nhr, kDbForum).takes(settings));
    ASSERT_TRUE(read->writeMessage(nhr, text));
  }

  // The message number comes from the run counter and is tied to the article's id string. A
  // reference takes its own counter number tied to refId, so a reply's REFNUMBER points at the
  // parent through the id string rather than through a fixed number.
  void article(const std::string& group, const std::string& id, const std::string& refId,
               const std::string& heading, const std::string& sender) {
    NHR nhr = blankNhr();
    setField(nhr.FOR_DESCRIPTION, SelectNewsgroup(group, *read));
    nhr.MSGNUMBER = read->runCounter()++;
    read->addIdString(id, nhr.MSGNUMBER);
    if (!refId.empty()) {
      nhr.REFNUMBER = read->runCounter()++;
      read->addIdString(refId, nhr.REFNUMBER);
    }
    setField(nhr.HEADING, heading);
    setField(nhr.S_NAME, sender);
    setField(nhr.S_CISADRESS, "someone@news.example");
    nhr.DATE = dateFromYmd(2000, 1, 2);
    ASSERT_TRUE(read->lookupTarget(nhr, kDbNewsgroup).takes(settings));
    ASSERT_TRUE(read->writeMessage(nhr, "body of " + id));
  }

  uint32_t mailDatabase(const std::string& name) {
    uint32_t dir = ForumLup(s, name).nextDirNumber;
    MailSetupFields f;
    f.name = name;
    f.address = "me@home.example";
    uint32_t id = 0;
    EXPECT_EQ(UpDateBox(s, 1, dir, f, &id), MailSetupResult::kSaved);
    return id;
  }

  std::string mailName;  // the name of settings.mailDatabase

  // A mail into settings.mailDatabase, in or out by the owner's address.
  void mail(const std::string& from, const std::string& to, const std::string& subject,
            const std::string& text, int32_t time) {
    NHR nhr = blankNhr();
    // One counter value serves as both the number and the reference, so each mail refers only to
    // itself.
    nhr.MSGNUMBER = nhr.REFNUMBER = read->runCounter()++;
    setField(nhr.FOR_DESCRIPTION, mailName);
    std::string f = from, t = to;
    // classifyMail works on copies and may rewrite them; when it returns 2 the owner is the
    // sender, so the owner's name goes in S_NAME.
    nhr.MAILTYPE = read->classifyMail(f, t);
    setField(nhr.S_CISADRESS, f);
    setField(nhr.S_NAME, nhr.MAILTYPE == 2 ? read->ownerName() : "Ann Lee");
    setField(nhr.R_CISADRESS, t);
    setField(nhr.R_NAME, nhr.MAILTYPE == 2 ? "Ann Lee" : "Me");
    setField(nhr.HEADING, subject);
    setField(nhr.RECIPTYPE, "TO");
    nhr.DATE = dateFromYmd(2002, 7, 8);
    nhr.TIME = time;
    ASSERT_TRUE(read->lookupTarget(nhr, kDbMail).takes(settings));
    ASSERT_TRUE(read->writeMessage(nhr, text));
  }

  uint32_t databaseId(const std::string& name) {
    ForumLookup l = ForumLup(s, name);
    EXPECT_TRUE(l.found) << name;
    return l.id;
  }

  // Leaves database id selected. When texts is given it fills in step with the records, so
  // texts[i] belongs to the i-th record returned.
  template <class R>
  std::vector<R> records(uint32_t id, int number, std::vector<std::string>* texts = nullptr) {
    std::vector<R> out;
    EXPECT_TRUE(SelectDatabase(s, id));
    OP_CLOSE(s, kOpOpenShared, {number});
    StoreFile& f = *s.file(number);
    f.set(-1);
    while (f.next() == kStoreOk) {
      out.push_back(f.rec<R>());
      if (texts) texts->push_back(f.text());
    }
    OP_CLOSE(s, kOpClose, {number});
    return out;
  }

  // Reads the list entry whose ID matches by the ForumKey; EXPECT_EQ flags an id that is not
  // found.
  Forums listEntry(uint32_t id) {
    OP_CLOSE(s, kOpOpenShared, {kForums});
    StoreFile& f = *s.file(kForums);
    f.clear();
    f.rec<Forums>().ID = id;
    EXPECT_EQ(f.get(Forums::ForumKey), kStoreOk);
    Forums r = f.rec<Forums>();
    OP_CLOSE(s, kOpClose, {kForums});
    return r;
  }

  // Setting the mark to 0 lets a later check show that the merge set it back to 1.
  void clearIndexMark(uint32_t id) {
    OP_CLOSE(s, kOpOpenShared, {kForums});
    StoreFile& f = *s.file(kForums);
    f.clear();
    f.rec<Forums>().ID = id;
    ASSERT_EQ(f.get(Forums::ForumKey), kStoreOk);
    f.rec<Forums>().WORDLISTINDEXNEEDSUPDATE = 0;
    ASSERT_EQ(f.put(), kStoreOk);
    OP_CLOSE(s, kOpClose, {kForums});
  }

  // Every file of a database's directory, by name, byte for byte.
  std::map<std::string, std::string> directoryBytes(uint32_t id) {
    // Reads the selected database's own directory, dbTopDir/dbDirName, keyed by file name only.
    EXPECT_TRUE(SelectDatabase(s, id));
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(s.dbTopDir) / s.dbDirName)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream b;
      b << in.rdbuf();
      out[e.path().filename().string()] = b.str();
    }
    return out;
  }

  struct Outcome {
    bool failed = false;
    uint32_t existing = 0, skipped = 0, converted = 0, posted = 0;
    std::string status;
  };

  // All files are closed first so the merge opens its own. The small default slice of 7 records
  // makes a merge cross many step boundaries; step returns false once the merge is done or has
  // failed.
  Outcome merge(uint32_t from, uint32_t into, uint32_t slice = 7) {
    s.closeAllFiles();
    MergeRequest req;
    req.sourceId = from;
    req.targetId = into;
    DatabaseMerge m(s, req);
    while (m.step(slice)) {
    }
    return {m.failed(), m.existing(), m.skipped(), m.converted(), m.posted(), m.status()};
  }
};

// The target holds 100 and 50, and the source holds 100 to 103. Only 100 is already there, so 4
// are converted, 1 is skipped and 3 are posted, which gives the target 5.
TEST_F(MergeTest, ForumMergeSkipsKnownNumbersRemapsAndLeavesTheSourceAlone) {
  startRun();
  forumMessage("Target Forum", 100, 0, "Engines", "Ann Smith", "target's own 100");
  forumMessage("Target Forum", 50, 0, "Wings", "Dan Old", "old wings", 2, "Wings club");
  forumMessage("Source Forum", 100, 0, "Engines", "Ann Smith", "source's 100");
  forumMessage("Source Forum", 101, 100, "Re: Engines", "Bob Jones", "reply to 100");
  forumMessage("Source Forum", 102, 50, "Re: Wings", "Carl Fly", "reply to 50", 2, "Wings club");
  forumMessage("Source Forum", 103, 0, "Tails", "", "no sender", 3, "Tails");
  post();
  const uint32_t src = databaseId("Source Forum"), dst = databaseId("Target Forum");
  // The mark is cleared so that the later value of 1 can come only from the merge.
  clearIndexMark(dst);
  s.closeAllFiles();
  // A snapshot taken now lets the test prove the merge writes nothing into the source.
  const auto before = directoryBytes(src);

  Outcome o = merge(src, dst);
  ASSERT_FALSE(o.failed);
  EXPECT_EQ(o.converted, 4u);
  EXPECT_EQ(o.skipped, 1u);
  EXPECT_EQ(o.posted, 3u);
  EXPECT_EQ(o.existing, 5u);
  EXPECT_EQ(o.status, texts::kMergeFinished);

  std::vector<std::string> texts;
  std::map<uint32_t, std::string> text;
  auto txts = records<MsgText>(dst, kMsgText, &texts);
  // Texts come back in the same order as their records, so the pairs are joined index by index
  // into a map keyed by message number.
  for (size_t i = 0; i < txts.size(); ++i) text[+txts[i].MSGNUMBER] = texts[i];
  std::map<uint32_t, MsgNmbr> msg;
  for (const MsgNmbr& m : records<MsgNmbr>(dst, kMsgNmbr)) msg[+m.MSGNUMBER] = m;
  ASSERT_EQ(msg.size(), 5u);
  ASSERT_EQ(text.size(), 5u);
  EXPECT_EQ(text[100], "target's own 100");  // never overwritten
  EXPECT_EQ(text[101], "reply to 100");
  // Replies whose parents the target holds join the parents' threads.
  EXPECT_EQ(+msg[101].THREADNUMBER, +msg[100].THREADNUMBER);
  EXPECT_EQ(+msg[102].THREADNUMBER, +msg[50].THREADNUMBER);
  // Sections by number and description: "Wings club" reused, "Tails" added with a new id.
  std::map<std::string, Sections> sec;
  for (const Sections& x : records<Sections>(dst, kSections)) sec[trimmed(x.DESCRIPTION)] = x;
  // The three sections are General, Wings club and the newly added Tails.
  ASSERT_EQ(sec.size(), 3u);
  EXPECT_EQ(+msg[102].SECSYSID, +sec["Wings club"].SECSYSID);
  EXPECT_EQ(+msg[103].SECSYSID, +sec["Tails"].SECSYSID);
  EXPECT_EQ(+sec["Tails"].SECTIONNUMBER, 3u);
  // Persons are the target's own.
  std::map<uint32_t, Person> per;
  for (const Person& p : records<Person>(dst, kPerson)) per[+p.PERSONID] = p;
  // The person id points at the target's Jones, and FROMALPHA carries that same last name.
  EXPECT_EQ(trimmed(per[+msg[101].FROMID].LASTNAME), "Jones");
  EXPECT_EQ(trimmed(msg[101].FROMALPHA), "Jones");
  EXPECT_TRUE(per.count(+msg[103].FROMID));

  const Forums entry = listEntry(dst);
  EXPECT_EQ(+entry.MSGCOUNT, 5u);
  EXPECT_EQ(+entry.WORDLISTINDEXNEEDSUPDATE, 1);
  s.closeAllFiles();
  EXPECT_EQ(directoryBytes(src), before);

  // Everything is there now: a second merge posts nothing.
  Outcome again = merge(src, dst);
  EXPECT_FALSE(again.failed);
  EXPECT_EQ(again.posted, 0u);
  // All four source numbers now exist in the target, so each one is skipped.
  EXPECT_EQ(again.skipped, 4u);
  EXPECT_EQ(again.status, texts::kNoMessagesToMerge);
}

// Each refused merge fails before it converts anything and shows exactly one message. Mail into a
// forum is reported as an illegal selection; a merge into itself or with an unknown id (9999,
// which no database here has) is reported as interrupted.
TEST_F(MergeTest, RefusedRequests) {
  startRun();
  forumMessage("A Forum", 1, 0, "x", "Ann Smith", "x");
  post();
  const uint32_t forum = databaseId("A Forum");
  const uint32_t mailDb = mailDatabase("My Mail");
  s.closeAllFiles();
  struct Case {
    uint32_t from, into;
    std::string text, title;
  } cases[] = {
      {mailDb, forum, texts::kMergeKindsDiffer, texts::kMergeIllegalSelection},
      {forum, forum, texts::kMergeIntoItself, texts::kMergeInterruptedTitle},
      {9999, forum, texts::kMergeSourceUnknown, texts::kMergeInterruptedTitle},
      {forum, 9999, texts::kMergeTargetUnknown, texts::kMergeInterruptedTitle},
  };
  for (const Case& c : cases) {
    const size_t shown = runtime.shown().size();
    Outcome o = merge(c.from, c.into);
    EXPECT_TRUE(o.failed) << c.text;
    EXPECT_EQ(o.converted, 0u);
    ASSERT_EQ(runtime.shown().size(), shown + 1);
    EXPECT_EQ(runtime.shown().back().text, c.text);
    EXPECT_EQ(runtime.shown().back().title, c.title);
  }
  // The forum still holds only its one message after all four refusals.
  EXPECT_EQ(records<MsgNmbr>(forum, kMsgNmbr).size(), 1u);
}

// The target gets one mail; the source gets three. The first source mail differs from it only in
// the subject's case, in 19 extra characters and in its seconds, so it is skipped. The second has
// new text and the third goes the other way, so both are posted.
TEST_F(MergeTest, MailDuplicatesAreSkippedAndASecondMergeAddsNothing) {
  const uint32_t dst = mailDatabase("Target Mail");
  const uint32_t src = mailDatabase("Source Mail");
  const std::string base = "Dear Ann,\r\nthe meeting is at noon.\r\n";
  const int32_t noon = timeFromHms(12, 34, 0);
  // settings.mailDatabase and mailName are switched before each startRun so that its mails land in
  // that database.
  settings.mailDatabase = dst;
  mailName = "Target Mail";
  startRun();
  mail("ann@example.org", "me@home.example", "Meeting", base, noon);
  post();
  settings.mailDatabase = src;
  mailName = "Source Mail";
  startRun();
  // Within 20 characters of the target's text: a duplicate; seconds fall to the minute.
  mail("ann@example.org", "me@home.example", "MEETING", base + std::string(19, 'x'),
       timeFromHms(12, 34, 56));
  mail("ann@example.org", "me@home.example", "Meeting", "Dear Ann,\r\nthe meeting moved.\r\n",
       noon);
  mail("me@home.example", "ann@example.org", "Re: Meeting", "fine", noon);
  post();

  Outcome o = merge(src, dst);
  ASSERT_FALSE(o.failed);
  EXPECT_EQ(o.converted, 3u);
  EXPECT_EQ(o.posted, 2u);
  EXPECT_EQ(o.skipped, 1u);
  // The owner's person id is taken from the target's list entry.
  const Forums owner = listEntry(dst);
  std::set<std::string> seen;
  for (const Mail& m : records<Mail>(dst, kMail)) {
    const std::string subject = trimmed(m.SUBJECT);
    seen.insert(subject);
    // The owner's side is the target's owner; the partner the other side.
    if (subject == "Re: Meeting") {
      EXPECT_EQ(+m.FROMID, +owner.PERSONID);
      EXPECT_EQ(+m.PAIRID, +m.TOID);
    } else {
      EXPECT_EQ(+m.TOID, +owner.PERSONID);
      EXPECT_EQ(+m.PAIRID, +m.FROMID);
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"Meeting", "Re: Meeting"}));
  EXPECT_EQ(records<Mail>(dst, kMail).size(), 3u);
  EXPECT_EQ(records<MsgText>(dst, kMsgText).size(), 3u);

  Outcome again = merge(src, dst);
  EXPECT_FALSE(again.failed);
  EXPECT_EQ(again.posted, 0u);
  EXPECT_EQ(records<Mail>(dst, kMail).size(), 3u);
}

// The target already holds <a@x>. The merge finds it by its id string and skips it, then posts
// <b@x> and <c@x>. Their target numbers differ from the source's, so the references are checked
// through the id strings.
TEST_F(MergeTest, NewsgroupArticlesResolveThroughTheirIdStrings) {
  startRun();
  article("comp.target", "<a@x>", "", "Question", "Dana Parent");
  article("comp.source", "<a@x>", "", "Question", "Dana Parent");
  article("comp.source", "<b@x>", "<a@x>", "Re: Question", "Carl Reply");
  article("comp.source", "<c@x>", "<b@x>", "Re: Question", "Eve Third");
  post();
  const uint32_t src = databaseId("comp.source"), dst = databaseId("comp.target");

  Outcome o = merge(src, dst);
  ASSERT_FALSE(o.failed);
  EXPECT_EQ(o.posted, 2u);
  EXPECT_EQ(o.skipped, 1u);
  std::map<std::string, uint32_t> number;
  for (const MsgString& m : records<MsgString>(dst, kMsgString))
    number[trimmed(m.IDSTRING)] = m.MSGNUMBER;
  ASSERT_EQ(number.size(), 3u);
  std::map<uint32_t, MsgNmbr> msg;
  for (const MsgNmbr& m : records<MsgNmbr>(dst, kMsgNmbr)) msg[+m.MSGNUMBER] = m;
  ASSERT_EQ(msg.size(), 3u);
  EXPECT_EQ(+msg[number["<b@x>"]].REFNUMBER, number["<a@x>"]);
  EXPECT_EQ(+msg[number["<c@x>"]].REFNUMBER, number["<b@x>"]);
  EXPECT_EQ(+msg[number["<b@x>"]].THREADNUMBER, +msg[number["<a@x>"]].THREADNUMBER);
  EXPECT_EQ(+msg[number["<c@x>"]].THREADNUMBER, +msg[number["<a@x>"]].THREADNUMBER);
  EXPECT_EQ(records<MsgText>(dst, kMsgText).size(), 3u);

  // Every id string is present now, so a second merge posts nothing.
  EXPECT_EQ(merge(src, dst).posted, 0u);
}

// A merge killed in the middle of a transaction leaves every header with its text; the rerun
// completes without duplicates.
TEST_F(MergeTest, KilledMergeLeavesTheTargetWholeAndARerunCompletes) {
  // The source is one thread of 1000 messages, 2 to 1001, each replying to the one before, with
  // alternating senders; the target's own message 1 stands apart.
  startRun();
  forumMessage("Target Forum", 1, 0, "Start", "Ann Smith", "first");
  for (uint32_t n = 2; n <= 1001; ++n)
    forumMessage("Source Forum", n, n - 1, "Long thread", n % 2 ? "Ann Smith" : "Bob Jones",
                 "message " + std::to_string(n));
  post();
  const uint32_t src = databaseId("Source Forum"), dst = databaseId("Target Forum");
  s.closeAllFiles();

  // The merge runs in a child so it can vanish mid-transaction. _exit skips destructors and any
  // commit, and status 9 proves the hook was reached.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HeadlessRuntime rt;
    Session cs(dir.path().string(), rt);
    std::string error;
    initArchive(cs, error);
    cs.today = s.today;
    cs.clockTime = s.clockTime;
    MergeRequest req;
    req.sourceId = src;
    req.targetId = dst;
    DatabaseMerge m(cs, req);
    // Gone without a word past the first commit and in the middle of the second transaction.
    m.afterRecord = [](uint32_t posted) {
      if (posted == 600) _exit(9);
    };
    while (m.step(50)) {
    }
    // Reached only if the merge ends before 600 records are posted, which the parent's status
    // check rejects.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);

  std::set<uint32_t> headers, withText;
  for (const MsgNmbr& m : records<MsgNmbr>(dst, kMsgNmbr)) headers.insert(+m.MSGNUMBER);
  for (const MsgText& t : records<MsgText>(dst, kMsgText)) withText.insert(+t.MSGNUMBER);
  // Every header has its text; the bounds show that an earlier commit stayed and the interrupted
  // transaction left nothing behind.
  EXPECT_EQ(headers, withText);
  EXPECT_GT(headers.size(), 400u);
  EXPECT_LT(headers.size(), 601u);

  Outcome o = merge(src, dst);
  ASSERT_FALSE(o.failed);
  // Together the posted and skipped counts cover each of the 1000 source messages exactly once.
  EXPECT_EQ(o.posted + o.skipped, 1000u);
  auto msgs = records<MsgNmbr>(dst, kMsgNmbr);
  EXPECT_EQ(msgs.size(), 1001u);
  EXPECT_EQ(records<MsgText>(dst, kMsgText).size(), 1001u);
  std::set<uint32_t> threads;
  for (const MsgNmbr& m : msgs)
    if (m.MSGNUMBER != 1) threads.insert(+m.THREADNUMBER);
  EXPECT_EQ(threads.size(), 1u);  // the one thread survives the interruption
}

// Redirection: what a group holds moves into the target as a section, the group loses its
// directory, later imports follow the redirection until it is undone.
TEST_F(MergeTest, RedirectedNewsgroupBecomesASectionOfItsTarget) {
  // comp.main holds one article and comp.old holds a question and its reply.
  startRun();
  article("comp.main", "<m@x>", "", "Main topic", "Mia Main");
  article("comp.old", "<a@x>", "", "Old topic", "Olga Old");
  article("comp.old", "<b@x>", "<a@x>", "Re: Old topic", "Bert Reply");
  post();
  const uint32_t main = databaseId("comp.main"), old = databaseId("comp.old");
  EXPECT_TRUE(SelectDatabase(s, old));
  const fs::path oldDir = fs::path(s.dbTopDir) / s.dbDirName;
  ASSERT_TRUE(fs::exists(oldDir));
  s.closeAllFiles();

  std::string error;
  // After the redirection the old group loses its directory, the main group is marked as a target,
  // and the old entry records main both as its current redirection and as its earlier one.
  ASSERT_TRUE(RedirectNewsgroup(s, old, main, error)) << error;
  s.closeAllFiles();
  EXPECT_FALSE(fs::exists(oldDir));
  std::map<uint32_t, NewsgroupEntry> entry;
  for (const NewsgroupEntry& e : ListNewsgroups(s)) entry[e.id] = e;
  EXPECT_TRUE(entry[main].target);
  EXPECT_EQ(entry[old].redirNow, main);
  EXPECT_EQ(entry[old].redirBefore, main);
  EXPECT_TRUE(entry[old].noDir);

  // Finds the message number by its id string, then that header's section id, then the section's
  // description; it returns "(none)" when any link is missing.
  auto sectionOf = [&](const std::string& id) {
    uint32_t number = 0;
    for (const MsgString& m : records<MsgString>(main, kMsgString))
      if (trimmed(m.IDSTRING) == id) number = m.MSGNUMBER;
    for (const MsgNmbr& m : records<MsgNmbr>(main, kMsgNmbr))
      if (m.MSGNUMBER == number)
        for (const Sections& x : records<Sections>(main, kSections))
          if (x.SECSYSID == m.SECSYSID) return trimmed(x.DESCRIPTION);
    return std::string("(none)");
  };
  EXPECT_EQ(sectionOf("<a@x>"), "comp.old");
  EXPECT_EQ(sectionOf("<b@x>"), "comp.old");
  EXPECT_EQ(sectionOf("<m@x>"), "comp.main");

  // The selection list and the identifier check pass over the entry without a directory.
  DatabaseSelection selection(s, 0, 0);
  for (const SelectionRow& row : selection.rows(DatabaseSelection::kByName))
    EXPECT_NE(row.id, old);
  s.closeAllFiles();
  const IdCheckResult ids = CheckHighestId(s, {}, [](int32_t) {});
  EXPECT_TRUE(ids.done) << ids.error;
  EXPECT_TRUE(ids.removed.empty());

  // A new article of the group goes into the target, under the group's section.
  startRun();
  // The new article is posted into comp.main under the comp.old section, and no directory is
  // created for the old group.
  article("comp.old", "<c@x>", "", "Later topic", "Olga Old");
  post();
  EXPECT_EQ(sectionOf("<c@x>"), "comp.old");
  EXPECT_FALSE(fs::exists(oldDir));

  // Undone: the group has its own database again, and its next article goes there.
  ASSERT_TRUE(ClearRedirection(s, old, error)) << error;
  startRun();
  article("comp.old", "<d@x>", "", "Own topic", "Olga Old");
  post();
  auto own = records<MsgString>(old, kMsgString);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(trimmed(own[0].IDSTRING), "<d@x>");
  EXPECT_EQ(records<MsgNmbr>(main, kMsgNmbr).size(), 4u);
}

TEST_F(MergeTest, RedirectionRefusesChainsAndOtherKinds) {
  startRun();
  article("comp.a", "<a@x>", "", "A", "Ann");
  article("comp.b", "<b@x>", "", "B", "Bob");
  article("comp.c", "<c@x>", "", "C", "Cid");
  forumMessage("A Forum", 1, 0, "x", "Ann Smith", "x");
  post();
  const uint32_t a = databaseId("comp.a"), b = databaseId("comp.b"), c = databaseId("comp.c");
  const uint32_t forum = databaseId("A Forum");
  s.closeAllFiles();
  std::string error;
  // a is redirected into b first, so the cases below test the chain rules against a live
  // redirection.
  ASSERT_TRUE(SetRedirection(s, a, b, error)) << error;
  for (auto [group, target] : std::vector<std::pair<uint32_t, uint32_t>>{
           {c, a},      // a is redirected: it cannot take groups
           {b, c},      // groups are redirected into b: it cannot be redirected
           {c, c},      // into itself
           {forum, b},  // not a newsgroup
           {c, forum},  // not into a newsgroup
       }) {
    error.clear();
    EXPECT_FALSE(SetRedirection(s, group, target, error)) << group << " into " << target;
    EXPECT_FALSE(error.empty());
  }
  std::map<uint32_t, NewsgroupEntry> entry;
  for (const NewsgroupEntry& e : ListNewsgroups(s)) entry[e.id] = e;
  // None of the refused calls left a redirection behind, and c never became a target.
  EXPECT_EQ(entry[c].redirNow, 0u);
  EXPECT_EQ(entry[b].redirNow, 0u);
  EXPECT_FALSE(entry[c].target);
}

}  // namespace
}  // namespace qv
