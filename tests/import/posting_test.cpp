// Posting of forum, newsgroup and mail messages, driven the way the import run drives it: the
// temporary files are filled through ReadPhase, then PostingPass posts them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "databases/databases.h"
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

using test::TempDir;

// Each test starts with an empty archive and a fixed date and clock. It fills ReadPhase's
// temporary files through the helpers below, then posts them with postAll().
class PostingTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
  ImportSettings settings;
  std::unique_ptr<ReadPhase> read;

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
    // A fixed date and time make the import date and time stamped on posted texts exactly
    // comparable.
    s.today = [] { return dateFromYmd(2001, 5, 6); };
    s.clockTime = [] { return timeFromHms(10, 0, 0); };
  }

  void TearDown() override {
    // Any message shown during a test fails it, unless the test cleared the messages itself.
    for (const auto& m : runtime.shown()) ADD_FAILURE() << m.title << ": " << m.text;
    // The ReadPhase is released while the session's files are still open.
    read.reset();
    s.closeAllFiles();
  }

  // A new ReadPhase takes a copy of the current settings. Tests change settings (reimport,
  // mailTopic, the mail database) before calling this.
  void startRun() {
    read = std::make_unique<ReadPhase>(s, settings);
    ASSERT_TRUE(read->begin());
  }

  // A forum message as a capture reader writes it.
  void forumMessage(const std::string& forum, uint32_t number, uint32_t ref,
                    const std::string& heading, const std::string& sender, const std::string& text,
                    uint32_t section = 1, const std::string& sectionName = "General") {
    // The message must be accepted by its target under the current settings before it is written
    // to the temporary files.
    NHR nhr = blankNhr();
    setField(nhr.FOR_DESCRIPTION, forum);
    nhr.MSGNUMBER = number;
    nhr.REFNUMBER = ref;
    nhr.SECTIONNUMBER = section;
    setField(nhr.SEC_DESCRIPTION, sectionName);
    setField(nhr.HEADING, heading);
    setField(nhr.S_NAME, sender);
    // Every forum sender gets the same address; senders differ only by name.
    setField(nhr.S_CISADRESS, "70000,1");
    setField(nhr.R_NAME, "All");
    nhr.DATE = dateFromYmd(1999, 3, 4);
    TargetResult t = read->lookupTarget(nhr, kDbForum);
    ASSERT_TRUE(t.takes(settings));
    ASSERT_TRUE(read->writeMessage(nhr, text));
  }

  // A newsgroup article: temporary numbers from the run counter, each with its ID string.
  void article(const std::string& groups, const std::string& id, const std::string& refId,
               const std::string& heading, const std::string& sender) {
    // SelectNewsgroup chooses one group from the Newsgroups line. The cross-post test shows that
    // an already known group is chosen.
    NHR nhr = blankNhr();
    setField(nhr.FOR_DESCRIPTION, SelectNewsgroup(groups, *read));
    // Articles get temporary numbers from the run counter. The ID string is registered against
    // that number, so posting can map IDs to real message numbers.
    nhr.MSGNUMBER = read->runCounter()++;
    read->addIdString(id, nhr.MSGNUMBER);
    if (!refId.empty()) {
      // The reference gets its own temporary number tied to the parent's ID. A reply written
      // before its parent can therefore still be linked once the parent's ID arrives.
      nhr.REFNUMBER = read->runCounter()++;
      read->addIdString(refId, nhr.REFNUMBER);
    }
    setField(nhr.HEADING, heading);
    setField(nhr.S_NAME, sender);
    setField(nhr.S_CISADRESS, "someone@news.example");
    nhr.DATE = dateFromYmd(2000, 1, 2);
    TargetResult t = read->lookupTarget(nhr, kDbNewsgroup);
    ASSERT_TRUE(t.takes(settings));
    ASSERT_TRUE(read->writeMessage(nhr, "body of " + id));
  }

  // The text fields are blank-filled to their widths of 100, 60 and 2 characters. The remaining
  // fields stay zero from `NHR nhr{}`.
  static NHR blankNhr() {
    NHR nhr{};
    for (auto* f : {nhr.FOR_DESCRIPTION, nhr.SEC_DESCRIPTION, nhr.HEADING})
      std::memset(f, ' ', 100);
    for (auto* f : {nhr.S_CISADRESS, nhr.S_NAME, nhr.R_CISADRESS, nhr.R_NAME})
      std::memset(f, ' ', 60);
    std::memset(nhr.RECIPTYPE, ' ', 2);
    return nhr;
  }

  // The end of reading and the whole posting; returns the pass's failure flag.
  bool postAll(uint32_t slice = 7) {
    EXPECT_TRUE(read->finishReading());
    if (!read->keepReceiving()) return true;
    PostingPass pass(s, *read, s.today(), s.clockTime());
    while (pass.nextDatabase()) {
      for (;;) {
        PostingPass::StepResult r = pass.step(slice);
        if (r.failed) return false;
        if (r.databaseDone) break;
      }
    }
    if (pass.failed()) return false;
    newMessages = pass.newMessages();
    pass.finish();
    read.reset();
    return true;
  }

  // Set only by a successful postAll(); a failed one leaves the previous value.
  uint32_t newMessages = 0;

  // The records of file `number` of database `id`, read straight from its file.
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

  uint32_t databaseId(const std::string& name) {
    ForumLookup l = ForumLup(s, name);
    EXPECT_TRUE(l.found) << name;
    return l.id;
  }

  // clear() empties the record buffer, so the keyed get() looks up by ID alone.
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

  // Reads the imported-message log, which spans all databases.
  std::vector<IMP> importedLog() {
    std::vector<IMP> out;
    OP_CLOSE(s, kOpOpenShared, {kIMP});
    StoreFile& f = *s.file(kIMP);
    f.set(-1);
    while (f.next() == kStoreOk) out.push_back(f.rec<IMP>());
    OP_CLOSE(s, kOpClose, {kIMP});
    return out;
  }

  // A mail database with one alternative owner address; the run's mails go to it.
  uint32_t mailDatabase() {
    uint32_t dir = 1;
    MailSetupFields f;
    f.name = "My Mail";
    f.address = "me@home.example";
    f.alternatives[0] = "me@work.example";
    uint32_t id = 0;
    EXPECT_EQ(UpDateBox(s, 1, dir, f, &id), MailSetupResult::kSaved);
    settings.mailDatabase = id;
    return id;
  }

  // Holds one mail's fields; the time defaults to 08:00.
  struct MailIn {
    std::string from, fromName, to, toName, subject, text;
    int32_t time = timeFromHms(8, 0, 0);
    std::vector<std::string> copies;  // addresses of further receivers
  };

  // A mail as a mailbox reader writes it: in or out decided from the owner's addresses.
  uint32_t mail(const MailIn& m) {
    NHR nhr = blankNhr();
    const uint32_t id = read->runCounter()++;
    nhr.MSGNUMBER = nhr.REFNUMBER = id;
    setField(nhr.FOR_DESCRIPTION, "My Mail");
    std::string from = m.from, to = m.to;
    nhr.MAILTYPE = read->classifyMail(from, to);
    setField(nhr.S_CISADRESS, from);
    setField(nhr.S_NAME, nhr.MAILTYPE == 2 ? read->ownerName() : m.fromName);
    setField(nhr.R_CISADRESS, to);
    setField(nhr.R_NAME, m.toName);
    setField(nhr.HEADING, m.subject);
    setField(nhr.RECIPTYPE, "TO");
    nhr.DATE = dateFromYmd(2002, 7, 8);
    nhr.TIME = m.time;
    TargetResult t = read->lookupTarget(nhr, kDbMail);
    EXPECT_TRUE(t.takes(settings));
    EXPECT_TRUE(read->writeMessage(nhr, m.text));
    for (const std::string& c : m.copies) EXPECT_TRUE(read->addReceiver(id, "Copy", c, "CC"));
    return id;
  }

  // Finds a person by a linear scan of the register; if the person is missing, the test fails.
  Person person(uint32_t db, uint32_t id) {
    for (const Person& p : records<Person>(db, kPerson))
      if (p.PERSONID == id) return p;
    ADD_FAILURE() << "no person " << id;
    return Person{};
  }
};

// The messages are traced as follows. 100 starts the thread Engines and 101 joins it through its
// reference. 102 refers to the unknown 99, so it starts Wings by heading and keeps REFNUMBER 99;
// 103 joins Wings by heading. 104 refers to itself, so its reference becomes 0 and it starts Tails
// alone. Jones sends 101, 103 and 104, and Smith sends 100 and 102.
TEST_F(PostingTest, ForumMessagesFormThreadsAndCountOnce) {
  startRun();
  forumMessage("Aviation", 100, 0, "Engines", "Ann Smith", "first");
  forumMessage("Aviation", 101, 100, "Re: Engines", "Bob Jones", "reply");
  // A reply whose parent was never imported starts a thread by its heading, which the next
  // message of that heading joins.
  forumMessage("Aviation", 102, 99, "Wings", "Ann Smith", "orphan");
  forumMessage("Aviation", 103, 0, "Wings", "Bob Jones", "same heading");
  forumMessage("Aviation", 104, 104, "Tails", "Bob Jones", "refers to itself");
  ASSERT_TRUE(postAll());
  EXPECT_EQ(newMessages, 5u);

  const uint32_t db = databaseId("Aviation");
  std::vector<std::string> texts;
  auto msgs = records<MsgNmbr>(db, kMsgNmbr);
  auto txts = records<MsgText>(db, kMsgText, &texts);
  ASSERT_EQ(msgs.size(), 5u);
  ASSERT_EQ(txts.size(), 5u);
  std::map<uint32_t, MsgNmbr> byNumber;
  for (const MsgNmbr& m : msgs) byNumber[+m.MSGNUMBER] = m;
  EXPECT_EQ(+byNumber[101].THREADNUMBER, +byNumber[100].THREADNUMBER);
  EXPECT_EQ(+byNumber[103].THREADNUMBER, +byNumber[102].THREADNUMBER);
  EXPECT_NE(+byNumber[102].THREADNUMBER, +byNumber[100].THREADNUMBER);
  EXPECT_EQ(+byNumber[102].REFNUMBER, 99u);
  EXPECT_EQ(+byNumber[104].REFNUMBER, 0u);
  // FROMALPHA holds the sender's last name.
  EXPECT_EQ(trimmed(byNumber[101].FROMALPHA), "Jones");
  for (const MsgText& t : txts) {
    // Texts carry the import date and time from SetUp, not the 1999 message date.
    EXPECT_EQ(+t.DATE, s.today());
    EXPECT_EQ(+t.TIME, s.clockTime());
  }

  // Counts: Engines 2, Wings 2, Tails 1; the one section 5; each sender its own messages.
  auto threads = records<Threads>(db, kThreads);
  ASSERT_EQ(threads.size(), 3u);
  for (const Threads& t : threads) {
    const std::string h = trimmed(t.HEADING);
    EXPECT_EQ(+t.MSGCOUNT, h == "Tails" ? 1u : 2u) << h;
  }
  auto sections = records<Sections>(db, kSections);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(+sections[0].MSGCOUNT, 5u);
  uint32_t from = 0, to = 0;
  for (const Person& p : records<Person>(db, kPerson)) {
    from += p.FROMCOUNT;
    to += p.TOCOUNT;
    if (trimmed(p.LASTNAME) == "Smith") {
      EXPECT_EQ(+p.FROMCOUNT, 2u);
    }
    if (trimmed(p.LASTNAME) == "Jones") {
      EXPECT_EQ(+p.FROMCOUNT, 3u);
    }
  }
  EXPECT_EQ(from, 5u);
  // Each message counts once for its receiver "All".
  EXPECT_EQ(to, 5u);
  EXPECT_EQ(+listEntry(db).MSGCOUNT, 5u);
  EXPECT_EQ(importedLog().size(), 5u);
}

TEST_F(PostingTest, OneHeadingOneThreadWhateverItsTenthCharacter) {
  // The sort string is the heading's first ten characters; here they end in a blank, or are
  // the whole heading, or differ only in letter case.
  const std::vector<std::vector<std::string>> cases = {
      {"Hello you all", "Hello you all", "Hello you all"},
      {"Hello world", "Hello world", "Hello world"},
      {"Short", "Short", "Short"},
      {"A b c d e f", "A b c d e f", "A b c d e f"},
      {"Ninechar  tail", "Ninechar  tail", "Ninechar  tail"},
  };
  startRun();
  // Three messages per case, numbered 100 to 102, each case in its own forum database.
  for (size_t i = 0; i < cases.size(); ++i)
    for (size_t k = 0; k < cases[i].size(); ++k)
      forumMessage("Forum " + std::to_string(i), static_cast<uint32_t>(100 + k), 0, cases[i][k],
                   "Ann Smith", "text");
  ASSERT_TRUE(postAll());
  auto check = [&](const char* when) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const uint32_t db = databaseId("Forum " + std::to_string(i));
      auto threads = records<Threads>(db, kThreads);
      ASSERT_EQ(threads.size(), 1u) << cases[i][0] << " " << when;
      EXPECT_EQ(+threads[0].MSGCOUNT, 3u) << cases[i][0] << " " << when;
      for (const MsgNmbr& m : records<MsgNmbr>(db, kMsgNmbr))
        EXPECT_EQ(+m.THREADNUMBER, +threads[0].THREADNUMBER) << cases[i][0] << " " << when;
    }
  };
  check("first import");
  // Imported again, each message stays in its thread.
  settings.reimport = true;
  startRun();
  for (size_t i = 0; i < cases.size(); ++i)
    forumMessage("Forum " + std::to_string(i), 101, 0, cases[i][1], "Ann Smith", "again");
  ASSERT_TRUE(postAll());
  check("re-import");
}

TEST_F(PostingTest, ReimportOverwritesAndKeepsOneLogRecord) {
  startRun();
  forumMessage("Aviation", 100, 0, "Engines", "Ann Smith", "old text");
  ASSERT_TRUE(postAll());
  const uint32_t db = databaseId("Aviation");
  // Marked for deletion meanwhile: the overwrite makes it Normal again.
  {
    ASSERT_TRUE(SelectDatabase(s, db));
    OP_CLOSE(s, kOpOpenShared, {kMsgNmbr});
    StoreFile& f = *s.file(kMsgNmbr);
    f.set(-1);
    ASSERT_EQ(f.next(), kStoreOk);
    // DUMMY 2 is the value this test uses for "marked for deletion"; after the overwrite it is
    // checked to be 0.
    f.rec<MsgNmbr>().DUMMY = 2;
    ASSERT_EQ(f.put(), kStoreOk);
    OP_CLOSE(s, kOpClose, {kMsgNmbr});
  }

  settings.reimport = true;
  startRun();
  // The imported-message log from the first run makes message 100 known to the new run.
  EXPECT_TRUE(read->alreadyImported(db, 100));
  forumMessage("Aviation", 100, 0, "Engines", "Ann Smith", "new text");
  ASSERT_TRUE(postAll());
  // An overwrite is not counted as a new message.
  EXPECT_EQ(newMessages, 0u);

  std::vector<std::string> texts;
  auto msgs = records<MsgNmbr>(db, kMsgNmbr);
  auto txts = records<MsgText>(db, kMsgText, &texts);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(+msgs[0].DUMMY, 0u);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "new text");
  EXPECT_EQ(importedLog().size(), 1u);
  // The thread's count is not raised by an overwrite.
  auto threads = records<Threads>(db, kThreads);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(+threads[0].MSGCOUNT, 1u);
}

TEST_F(PostingTest, DeletedForumMessageStaysImported) {
  startRun();
  forumMessage("Aviation", 100, 0, "Engines", "Ann Smith", "text");
  ASSERT_TRUE(postAll());
  const uint32_t db = databaseId("Aviation");
  ASSERT_TRUE(SelectDatabase(s, db));
  OP_CLOSE(s, kOpOpenShared, {kMsgNmbr});
  StoreFile& f = *s.file(kMsgNmbr);
  f.set(-1);
  ASSERT_EQ(f.next(), kStoreOk);
  // The header is erased, but its entry in the imported-message log stays.
  ASSERT_EQ(f.erase(), kStoreOk);
  OP_CLOSE(s, kOpClose, {kMsgNmbr});

  startRun();
  EXPECT_TRUE(read->alreadyImported(db, 100));
  // The log is keyed by database and number, so another number or another database is not found.
  EXPECT_FALSE(read->alreadyImported(db, 101));
  EXPECT_FALSE(read->alreadyImported(db + 1, 100));
}

TEST_F(PostingTest, NewsgroupReplyBeforeParentGetsLinked) {
  startRun();
  // <b@x> arrives before its parent <a@x>, so its reference is known only by ID string until
  // posting.
  article("comp.lang", "<b@x>", "<a@x>", "Question", "Carl Reply");
  article("comp.lang", "<a@x>", "", "Question", "Dana Parent");
  // A reply after its parent names the parent's sender as its receiver.
  article("comp.lang", "<c@x>", "<a@x>", "Question", "Eve Third");
  ASSERT_TRUE(postAll());
  EXPECT_EQ(newMessages, 3u);

  const uint32_t db = databaseId("comp.lang");
  auto strings = records<MsgString>(db, kMsgString);
  std::map<std::string, uint32_t> number;
  for (const MsgString& m : strings) number[trimmed(m.IDSTRING)] = m.MSGNUMBER;
  ASSERT_EQ(number.size(), 3u);
  std::map<uint32_t, MsgNmbr> byNumber;
  for (const MsgNmbr& m : records<MsgNmbr>(db, kMsgNmbr)) byNumber[+m.MSGNUMBER] = m;
  ASSERT_EQ(byNumber.size(), 3u);
  ASSERT_TRUE(byNumber.count(number["<a@x>"]));
  EXPECT_EQ(+byNumber[number["<b@x>"]].REFNUMBER, number["<a@x>"]);
  EXPECT_EQ(+byNumber[number["<c@x>"]].REFNUMBER, number["<a@x>"]);
  EXPECT_EQ(+byNumber[number["<c@x>"]].THREADNUMBER, +byNumber[number["<a@x>"]].THREADNUMBER);
  // TOALPHA is the parent sender's last name.
  EXPECT_EQ(trimmed(byNumber[number["<c@x>"]].TOALPHA), "Parent");

  // The same articles again without re-import are skipped.
  startRun();
  article("comp.lang", "<a@x>", "", "Question", "Dana Parent");
  ASSERT_TRUE(postAll());
  EXPECT_EQ(newMessages, 0u);
  EXPECT_EQ(records<MsgNmbr>(db, kMsgNmbr).size(), 3u);
}

TEST_F(PostingTest, CrossPostGoesToTheKnownGroupAndRenamedGroupKeepsItsSection) {
  AddForumDatabase add(s);
  ASSERT_TRUE(add.save("alt.two", kDbNewsgroup));
  const uint32_t two = add.lastId();
  startRun();
  // alt.two already exists and alt.one does not, so the article goes to alt.two and no alt.one
  // database is made.
  article("alt.one, alt.two", "<x@y>", "", "Cross", "Fay Poster");
  ASSERT_TRUE(postAll());
  EXPECT_EQ(records<MsgNmbr>(two, kMsgNmbr).size(), 1u);
  EXPECT_FALSE(ForumLup(s, "alt.one").found);

  // The group is renamed in the list: its section follows the name instead of a second one.
  OP_CLOSE(s, kOpOpenShared, {kForums});
  StoreFile& f = *s.file(kForums);
  f.clear();
  f.rec<Forums>().ID = two;
  ASSERT_EQ(f.get(Forums::ForumKey), kStoreOk);
  setField(f.rec<Forums>().DESCRIPTION, "alt.two.renamed");
  ASSERT_EQ(f.put(), kStoreOk);
  OP_CLOSE(s, kOpClose, {kForums});

  startRun();
  article("alt.two.renamed", "<z@y>", "", "Later", "Fay Poster");
  ASSERT_TRUE(postAll());
  // The existing section is renamed instead of a second one being added; SECSYSID still equals the
  // database id.
  auto sections = records<Sections>(two, kSections);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(trimmed(sections[0].DESCRIPTION), "alt.two.renamed");
  EXPECT_EQ(+sections[0].SECSYSID, two);
  EXPECT_EQ(records<MsgNmbr>(two, kMsgNmbr).size(), 2u);
}

TEST_F(PostingTest, EncodedWordsAreDecodedBeforePosting) {
  startRun();
  // RFC 2047 encoded words in the heading and the sender are stored as ISO-8859-1 bytes in the
  // thread heading and the person's first name.
  forumMessage("Aviation", 100, 0, "=?ISO-8859-1?Q?Gr=FC=DFe?=", "=?ISO-8859-1?Q?J=F6rg?= Weber",
               "text");
  ASSERT_TRUE(postAll());
  const uint32_t db = databaseId("Aviation");
  auto threads = records<Threads>(db, kThreads);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(trimmed(threads[0].HEADING),
            "Gr\xFC\xDF"
            "e");
  bool found = false;
  for (const Person& p : records<Person>(db, kPerson))
    if (trimmed(p.FIRSTNAME) == "J\xF6rg") found = true;
  EXPECT_TRUE(found);
}

// Case by case: 0 is stored and its time is cut to 12:34:00. 1 is the same minute with the subject
// in other letter case and the same text, so it is a duplicate. 2 adds 19 characters to the text
// and is still a duplicate. 3 adds 20 and is stored. 4 differs in one letter's case, so the text
// comparison respects case. 5 is a minute later and is stored.
TEST_F(PostingTest, MailDuplicatesByTheTwentyCharacterRule) {
  const uint32_t db = mailDatabase();
  startRun();
  const std::string base = "Dear Ann,\r\nthe meeting is at noon.\r\n";
  struct Case {
    std::string subject, text;
    int32_t time;
    bool stored;
  } cases[] = {
      {"Meeting", base, timeFromHms(12, 34, 56, 78), true},
      // Same minute, subject in other letters, same text: a duplicate.
      {"MEETING", base, timeFromHms(12, 34, 5), false},
      {"meeting", base + std::string(19, 'x'), timeFromHms(12, 34, 0), false},
      {"Meeting", base + std::string(20, 'x'), timeFromHms(12, 34, 0), true},
      {"Meeting", "Dear Ann,\r\nthe meeting is at nooN.\r\n", timeFromHms(12, 34, 0), true},
      {"Meeting", base, timeFromHms(12, 35, 0), true},
  };
  std::vector<uint32_t> ids;
  for (const Case& c : cases)
    ids.push_back(mail(
        {"ann@example.org", "Ann Lee", "me@home.example", "Me", c.subject, c.text, c.time, {}}));
  ASSERT_TRUE(postAll());

  std::map<uint32_t, Mail> stored;
  for (const Mail& m : records<Mail>(db, kMail)) stored[+m.MAILID] = m;
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(stored.count(ids[i]), cases[i].stored ? 1u : 0u) << "case " << i;
  ASSERT_TRUE(stored.count(ids[0]));
  EXPECT_EQ(+stored[ids[0]].TIME, timeFromHms(12, 34, 0));
  // Skipped duplicates leave no text behind and are not counted as new.
  EXPECT_EQ(records<MsgText>(db, kMsgText).size(), stored.size());
  EXPECT_EQ(newMessages, stored.size());
}

TEST_F(PostingTest, MailOwnerSidesReceiversAndCounts) {
  const uint32_t db = mailDatabase();
  const uint32_t owner = listEntry(db).PERSONID;
  // Set so the topic setting is in effect for the run; nothing below checks it.
  settings.mailTopic = 777;
  startRun();
  // Sent from the alternative address, copied to the owner and to someone else.
  const uint32_t out = mail({"ME@work.example",
                             "",
                             "bob@example.org",
                             "Bob Ray",
                             "Plans",
                             "a",
                             timeFromHms(9, 0, 0),
                             {"me@work.example", "carl@example.org"}});
  // Received under another name of the owner, copied only to owner addresses.
  const uint32_t in = mail({"ann@example.org",
                            "Ann Lee",
                            "me@home.example",
                            "Myself",
                            "Hi",
                            "b",
                            timeFromHms(9, 1, 0),
                            {"me@home.example"}});
  // Sent to a receiver without a name.
  const uint32_t unnamed =
      mail({"me@home.example", "", "dan@example.org", "", "Hello", "d", timeFromHms(9, 3, 0), {}});
  const uint32_t plain = mail({"ann@example.org",
                               "Ann Lee",
                               "me@home.example",
                               "Me",
                               "Again",
                               "c",
                               timeFromHms(9, 2, 0),
                               {}});
  ASSERT_TRUE(postAll());

  std::map<uint32_t, Mail> mails;
  for (const Mail& m : records<Mail>(db, kMail)) mails[+m.MAILID] = m;
  ASSERT_EQ(mails.size(), 4u);
  // Sent from the alternative address in other letter case, yet still the owner's mail. PAIRID
  // names the other side, here the receiver Bob Ray.
  const Mail& o = mails[out];
  EXPECT_EQ(+o.FROMID, owner);
  EXPECT_EQ(+o.PAIRID, +o.TOID);
  EXPECT_EQ(trimmed(o.PAIRALPHA), "Ray");
  EXPECT_EQ(trimmed(person(db, o.TOID).ADDRESS), "bob@example.org");
  // Of the two copies, the owner's own address is dropped; only carl's is kept as one CCR record.
  EXPECT_EQ(+o.CCR, 1u);

  const Mail& i = mails[in];
  EXPECT_EQ(+i.TOID, owner);
  // The owner's receiver name is taken from the database name "My Mail", not the "Myself" in the
  // mail.
  EXPECT_EQ(trimmed(i.TOALPHA), "Mail");
  // A receiver without a name gets a person string of NAME UNKNOWN followed by the address in
  // capitals.
  EXPECT_EQ(trimmed(person(db, mails[unnamed].TOID).PERSONSTRING), "NAME UNKNOWN DAN@EXAMPLE.ORG");
  EXPECT_EQ(+i.PAIRID, +i.FROMID);
  EXPECT_EQ(+i.CCR, 1u);
  EXPECT_EQ(+mails[plain].CCR, 0u);

  auto copies = records<CCR>(db, kCCR);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(+copies[0].MAILID, out);
  EXPECT_EQ(trimmed(copies[0].R_CISADRESS), "carl@example.org");

  // No alternative address reached the person register.
  for (const Person& p : records<Person>(db, kPerson))
    EXPECT_NE(trimmed(p.ADDRESS), "me@work.example");
  // Every posted mail counts once for its sender and its receiver.
  uint32_t from = 0, to = 0;
  for (const Person& p : records<Person>(db, kPerson)) {
    from += p.FROMCOUNT;
    to += p.TOCOUNT;
  }
  EXPECT_EQ(from, 4u);
  EXPECT_EQ(to, 4u);
  // The owner sent `out` and `unnamed` and received `in` and `plain`.
  EXPECT_EQ(+person(db, owner).FROMCOUNT, 2u);
  EXPECT_EQ(+person(db, owner).TOCOUNT, 2u);
  // One sort index record per posted mail.
  EXPECT_EQ(records<SIndex>(db, kSIndex).size(), 4u);
  EXPECT_EQ(+listEntry(db).MSGCOUNT, 4u);
}

TEST_F(PostingTest, MailWithoutSenderAddressIsNotTheOwners) {
  const uint32_t db = mailDatabase();
  const uint32_t owner = listEntry(db).PERSONID;
  startRun();
  // An empty sender address, and one of only blanks, must not match the owner, so both mails count
  // as received.
  const uint32_t blank = mail({"",
                               "Ann Lee",
                               "me@home.example",
                               "Me",
                               "Resize with Transparency",
                               "a",
                               timeFromHms(9, 0, 0),
                               {}});
  const uint32_t spaces =
      mail({"  ", "", "bob@example.org", "Bob", "Second", "b", timeFromHms(9, 1, 0), {}});
  ASSERT_TRUE(postAll());
  std::map<uint32_t, Mail> mails;
  for (const Mail& m : records<Mail>(db, kMail)) mails[+m.MAILID] = m;
  ASSERT_EQ(mails.size(), 2u);
  for (uint32_t id : {blank, spaces}) {
    EXPECT_NE(+mails[id].FROMID, owner) << id;
    EXPECT_EQ(+mails[id].TOID, owner) << id;  // received
  }
}

// A failed write in the middle of a database leaves the archive as at the last commit: every
// header has its text and no count was applied for the rolled-back messages.
TEST_F(PostingTest, FailedWriteRollsBackToTheLastCommit) {
  startRun();
  // 450 messages spread over 40 headings.
  for (uint32_t n = 1; n <= 450; ++n)
    forumMessage("Aviation", n, 0, "Topic " + std::to_string(n % 40), "Ann Smith", "text");
  int textAdds = 0;
  // Fails the 430th write to the text file; every other write goes through.
  s.store().writeFault = [&](const StoreFile& f) {
    return &f == s.file(kMsgText) && ++textAdds == 430 ? kStoreFailure : 0;
  };
  // A slice of 50 gives several commits before the failure point.
  EXPECT_FALSE(postAll(50));
  s.store().writeFault = nullptr;
  ASSERT_FALSE(runtime.shown().empty());
  EXPECT_NE(runtime.shown().back().text.find("The last transaction is rolled back."),
            std::string::npos);
  // Cleared so that TearDown does not report the expected error.
  runtime.clearShown();
  // postAll() returns on failure without releasing the ReadPhase.
  read.reset();

  const uint32_t db = databaseId("Aviation");
  std::set<uint32_t> headers, texts;
  for (const MsgNmbr& m : records<MsgNmbr>(db, kMsgNmbr)) headers.insert(+m.MSGNUMBER);
  for (const MsgText& t : records<MsgText>(db, kMsgText)) texts.insert(+t.MSGNUMBER);
  EXPECT_EQ(headers, texts);
  // Between 400 and 430 headers remain: the messages up to the last commit before the 430th text
  // write.
  EXPECT_GT(headers.size(), 400u);
  EXPECT_LT(headers.size(), 430u);
  // Even the messages that stayed have no sender counts applied.
  for (const Person& p : records<Person>(db, kPerson)) EXPECT_EQ(+p.FROMCOUNT, 0u);
  // The log holds exactly the messages that stayed.
  EXPECT_EQ(importedLog().size(), headers.size());
}

// A program killed while it posts leaves whole messages only; the same mails posted again
// complete the database, each mail once.
TEST_F(PostingTest, KilledPostingLeavesWholeMessagesAndARerunCompletesThem) {
  constexpr int kMails = 3000;
  const uint32_t db = mailDatabase();
  auto writeMails = [&](ReadPhase& rp) {
    for (int i = 0; i < kMails; ++i) {
      NHR nhr = blankNhr();
      // Each mail is distinct by its subject and date. The 50 senders repeat, so persons are
      // shared.
      nhr.MSGNUMBER = nhr.REFNUMBER = rp.runCounter()++;
      setField(nhr.FOR_DESCRIPTION, "My Mail");
      nhr.MAILTYPE = 1;
      setField(nhr.S_CISADRESS, "p" + std::to_string(i % 50) + "@example.org");
      setField(nhr.S_NAME, "Person " + std::to_string(i % 50));
      setField(nhr.R_CISADRESS, "me@home.example");
      setField(nhr.HEADING, "Subject " + std::to_string(i));
      nhr.DATE = 80000 + i;
      rp.lookupTarget(nhr, kDbMail);
      rp.writeMessage(nhr, std::string(500, 'x'));
    }
  };
  // Closed before fork(), so parent and child do not share open file handles.
  s.closeAllFiles();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HeadlessRuntime rt;
    Session cs(dir.path().string(), rt);
    std::string error;
    initArchive(cs, error);
    ReadPhase rp(cs, settings);
    // _exit skips destructors and gtest's exit handling in the child.
    if (!rp.begin()) _exit(2);
    writeMails(rp);
    rp.finishReading();
    rp.keepReceiving();
    PostingPass pass(cs, rp, cs.today(), cs.clockTime());
    pass.nextDatabase();
    bool signalled = false;
    for (;;) {
      PostingPass::StepResult r = pass.step(20);
      // The parent is signalled once, after more than 450 mails are posted.
      if (!signalled && pass.newMessages() > 450) {
        (void)!::write(ready[1], "x", 1);
        signalled = true;
      }
      if (r.failed || r.databaseDone) break;
    }
    _exit(0);
  }
  close(ready[1]);
  char c;
  // Blocks until the child has posted enough. The 30 ms pause lets it go further before the kill.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  usleep(30000);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);

  std::set<uint32_t> headers, texts;
  for (const Mail& m : records<Mail>(db, kMail)) headers.insert(+m.MAILID);
  for (const MsgText& t : records<MsgText>(db, kMsgText)) texts.insert(+t.MSGNUMBER);
  EXPECT_EQ(headers, texts);
  // At least 400 whole mails survive the kill, with every header matched by its text.
  EXPECT_GE(headers.size(), 400u);

  startRun();
  writeMails(*read);
  ASSERT_TRUE(postAll(50));
  // The rerun posts only the mails the killed run did not finish, so the total comes to exactly
  // 3000.
  EXPECT_EQ(newMessages, kMails - headers.size());
  headers.clear();
  texts.clear();
  std::set<std::string> subjects;
  const std::vector<Mail> mails = records<Mail>(db, kMail);
  for (const Mail& m : mails) {
    headers.insert(+m.MAILID);
    subjects.insert(trimmed(m.SUBJECT));
  }
  for (const MsgText& t : records<MsgText>(db, kMsgText)) texts.insert(+t.MSGNUMBER);
  EXPECT_EQ(headers, texts);
  EXPECT_EQ(mails.size(), static_cast<size_t>(kMails));
  EXPECT_EQ(subjects.size(), static_cast<size_t>(kMails));
}

}  // namespace
}  // namespace qv
