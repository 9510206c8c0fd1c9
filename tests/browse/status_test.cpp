// Setting status codes: each choice reaches its record in the archive files, the popup's items
// map to the choices, and a held or missing record is left alone.
#include "browse/status.h"

#include "browse/mail_archive.h"
#include "support/cli_run.h"

namespace qv {
namespace {

// Each reader finds a record by its key and returns its DUMMY field, which these tests read as the
// status code.
class StatusTest : public test::MailArchive {
 protected:
  uint32_t messageStatus(uint32_t number) {
    return readBack<MsgNmbr>(kMsgNmbr, MsgNmbr::IdKey, [&](MsgNmbr& m) { m.MSGNUMBER = number; })
        .DUMMY;
  }
  uint32_t threadStatus(uint32_t number) {
    return readBack<Threads>(kThreads, Threads::ThreadKey,
                             [&](Threads& t) { t.THREADNUMBER = number; })
        .DUMMY;
  }
  uint32_t sectionStatus(uint32_t id) {
    return readBack<Sections>(kSections, Sections::SysIdKey, [&](Sections& r) { r.SECSYSID = id; })
        .DUMMY;
  }
  uint32_t mailStatus(uint32_t id) {
    return readBack<Mail>(kMail, Mail::IdKey, [&](Mail& m) { m.MAILID = id; }).DUMMY;
  }
  uint32_t personStatus(uint32_t id) {
    return readBack<Person>(kPerson, Person::PersonKey, [&](Person& p) { p.PERSONID = id; }).DUMMY;
  }
  // The database's own code lives in the Forums record whose ID is the session's dbId.
  uint32_t databaseStatus() {
    const uint32_t id = s->dbId;
    return readBack<Forums>(kForums, Forums::ForumKey, [&](Forums& f) { f.ID = id; }).DUMMY;
  }

  // A forum message in a section of its own; its thread is `thread`.
  uint32_t addForumMessage(uint32_t secSysId) {
    // The new message is moved into section secSysId. A section record numbered 1 is added only
    // when none exists for that id, so a second call with the same id reuses it.
    const uint32_t number = addMessage("text");
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr, kSections});
    StoreFile& m = *s->file(kMsgNmbr);
    m.clear();
    m.rec<MsgNmbr>().MSGNUMBER = number;
    EXPECT_EQ(m.get(MsgNmbr::IdKey), kStoreOk);
    m.rec<MsgNmbr>().SECSYSID = secSysId;
    EXPECT_EQ(m.put(), kStoreOk);
    StoreFile& sec = *s->file(kSections);
    sec.clear();
    sec.rec<Sections>().SECSYSID = secSysId;
    if (sec.get(Sections::SysIdKey) != kStoreOk) {
      sec.clear();
      sec.rec<Sections>().SECSYSID = secSysId;
      sec.rec<Sections>().SECTIONNUMBER = 1;
      EXPECT_EQ(sec.add(), kStoreOk);
    }
    OP_CLOSE(*s, kOpClose, {kMsgNmbr, kSections});
    return number;
  }
};

// The twelve choices cover four levels of three codes each, where the code is 0 normal, 1 keep or
// 2 delete: choice = level × 3 + code + 1. For example, 6 = 1 × 3 + 2 + 1 means thread delete and
// 11 means database keep. Every level holds its code until a choice names it again.
TEST_F(StatusTest, ForumChoicesReachTheirRecords) {
  makeDatabase(kDbForum, "Status Forum");
  const uint32_t a = addForumMessage(777);
  // The fixture's thread value is captured now, before the next message replaces it.
  const uint32_t threadOfA = thread;
  const uint32_t b = addForumMessage(777);  // a thread of its own, the same section

  struct Case {
    int choice;
    uint32_t message, threadOfA, section, database;
  };
  // Each row is the state after its choice, applied in order to message a.
  const Case cases[] = {
      {2, 1, 0, 0, 0},  {3, 2, 0, 0, 0}, {6, 2, 2, 0, 0},  {5, 2, 1, 0, 0},
      {8, 2, 1, 1, 0},  {9, 2, 1, 2, 0}, {12, 2, 1, 2, 2}, {11, 2, 1, 2, 1},
      {10, 2, 1, 2, 0}, {1, 0, 1, 2, 0}, {4, 0, 0, 2, 0},  {7, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    EXPECT_EQ(SetStatus(*s, a, c.choice), StatusResult::kSet);
    EXPECT_EQ(messageStatus(a), c.message);
    EXPECT_EQ(threadStatus(threadOfA), c.threadOfA);
    EXPECT_EQ(sectionStatus(777), c.section);
    EXPECT_EQ(databaseStatus(), c.database);
    // The session's copy of the database code follows the stored record.
    EXPECT_EQ(s->dbStatus, c.database);
    EXPECT_EQ(messageStatus(b), 0u);  // only what the choice names changes
  }
}

// b is moved into thread - 1, which the test takes as a's thread. A thread delete set through b
// and a message keep set on a are stored on separate records, so neither undoes the other. b's own
// code stays normal.
TEST_F(StatusTest, KeepInsideADeleteThreadKeepsBothCodes) {
  makeDatabase(kDbForum, "Status Forum");
  const uint32_t a = addForumMessage(5);
  // A second message in the same thread.
  const uint32_t b = addForumMessage(5);
  OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr});
  StoreFile& m = *s->file(kMsgNmbr);
  m.clear();
  m.rec<MsgNmbr>().MSGNUMBER = b;
  ASSERT_EQ(m.get(MsgNmbr::IdKey), kStoreOk);
  m.rec<MsgNmbr>().THREADNUMBER = thread - 1;
  ASSERT_EQ(m.put(), kStoreOk);
  OP_CLOSE(*s, kOpClose, {kMsgNmbr});

  EXPECT_EQ(SetStatus(*s, b, statusChoice(StatusLevel::kThread, kStatusDelete)),
            StatusResult::kSet);
  EXPECT_EQ(SetStatus(*s, a, statusChoice(StatusLevel::kMessage, kStatusKeep)), StatusResult::kSet);
  EXPECT_EQ(threadStatus(thread - 1), kStatusDelete);
  EXPECT_EQ(messageStatus(a), kStatusKeep);
  EXPECT_EQ(messageStatus(b), kStatusNormal);
}

// In a mail database, choices 4–6 name the partner person and 7–12 name the mailbox, which is the
// database record. Choice 9 stores delete and choice 10 stores normal.
TEST_F(StatusTest, MailMessagePartnerAndMailbox) {
  makeDatabase(kDbMail, "Status Mail");
  const uint32_t partner = addPerson("Partner");
  const uint32_t other = addPerson("Other");
  const uint32_t mail = addMail({.pair = partner, .pairAlpha = "Partner"});
  const uint32_t unpaired = addMail({});

  EXPECT_EQ(SetStatus(*s, mail, 3), StatusResult::kSet);
  EXPECT_EQ(mailStatus(mail), kStatusDelete);
  EXPECT_EQ(SetStatus(*s, mail, 5), StatusResult::kSet);
  EXPECT_EQ(personStatus(partner), kStatusKeep);
  EXPECT_EQ(personStatus(other), kStatusNormal);
  // Section and database choices both name the mailbox, the database itself.
  EXPECT_EQ(SetStatus(*s, mail, 9), StatusResult::kSet);
  EXPECT_EQ(databaseStatus(), kStatusDelete);
  EXPECT_EQ(s->dbStatus, kStatusDelete);
  EXPECT_EQ(SetStatus(*s, mail, 10), StatusResult::kSet);
  EXPECT_EQ(databaseStatus(), kStatusNormal);

  // A mail without a partner has no partner to set; a missing mail nothing at all.
  EXPECT_EQ(SetStatus(*s, unpaired, 6), StatusResult::kNoRecord);
  EXPECT_EQ(SetStatus(*s, 12345, 2), StatusResult::kNoRecord);
  EXPECT_EQ(SetStatus(*s, mail, 0), StatusResult::kNoChoice);
  EXPECT_EQ(SetStatus(*s, mail, 13), StatusResult::kNoChoice);
  EXPECT_EQ(mailStatus(mail), kStatusDelete);
}

TEST_F(StatusTest, HeldRecordIsLeftUnchanged) {
  makeDatabase(kDbMail, "Status Mail");
  const uint32_t mail = addMail({});
  // The second session has a runtime of its own, so only the fixture's runtime should receive the
  // failure message.
  HeadlessRuntime rt;
  Session other(root, rt);
  ASSERT_TRUE(SelectDatabase(other, s->dbId));
  OP_CLOSE(other, kOpOpenShared, {kMail});
  StoreFile& f = *other.file(kMail);
  f.clear();
  f.rec<Mail>().MAILID = mail;
  ASSERT_EQ(f.get(Mail::IdKey), kStoreOk);
  ASSERT_EQ(f.hold(), kStoreOk);

  // While the other session holds the record, SetStatus fails and shows a message. After the hold
  // is released, the code is still normal.
  EXPECT_EQ(SetStatus(*s, mail, 3), StatusResult::kFailed);
  ASSERT_FALSE(runtime.shown().empty());
  f.release();
  OP_CLOSE(other, kOpClose, {kMail});
  EXPECT_EQ(mailStatus(mail), kStatusNormal);
}

// Answers every popup with one item and keeps the items offered.
struct PopupRuntime : HeadlessRuntime {
  int item = 0;
  std::string offered;
  // Every popup returns the preset item, and the offered text is kept for checking.
  int popupMenu(std::string_view items) override {
    offered = items;
    return item;
  }
};

// Separators do not count as items. Item 7 is the empty item and gives 0, and every later item
// maps to one choice lower: forum 8 → 7 and 13 → 12, mail 10 → 9. Items past the end, and item 0,
// give 0.
TEST(StatusPopupTest, ItemsMapToChoicesPastTheEmptyItem) {
  struct Case {
    uint8_t type;
    int item, choice;
  };
  const Case cases[] = {
      {kDbForum, 1, 1},   {kDbForum, 6, 6},  {kDbForum, 7, 0},      {kDbForum, 8, 7},
      {kDbForum, 13, 12}, {kDbForum, 14, 0}, {kDbNewsgroup, 10, 9}, {kDbMail, 3, 3},
      {kDbMail, 7, 0},    {kDbMail, 8, 7},   {kDbMail, 10, 9},      {kDbMail, 11, 0},
      {kDbMail, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(statusChoiceOfPopupItem(c.type, c.item), c.choice) << int(c.type) << " " << c.item;
}

TEST_F(StatusTest, PopupOffersTheMailTextsAndSetsTheChoice) {
  PopupRuntime rt;
  makeDatabase(kDbMail, "Status Mail");
  const uint32_t mail = addMail({});
  Session popupSession(root, rt);
  ASSERT_TRUE(SelectDatabase(popupSession, s->dbId));
  // Item 2 is "Keep Message", so the mail's code becomes keep.
  rt.item = 2;
  EXPECT_EQ(SetStatusByPopup(popupSession, mail), StatusResult::kSet);
  EXPECT_EQ(rt.offered,
            "Normal Message|Keep Message|Delete Message|-|Normal Partner|Keep Partner|Delete "
            "Partner|-||Normal MailBox|Keep MailBox|Delete MailBox");
  EXPECT_EQ(mailStatus(mail), kStatusKeep);
  rt.item = 0;  // the popup closed without a choice
  EXPECT_EQ(SetStatusByPopup(popupSession, mail), StatusResult::kNoChoice);
  EXPECT_EQ(mailStatus(mail), kStatusKeep);
}

// The command prints what it set, and --what picks the level. Thread on a mail database, an
// unknown code word or a non-numeric message gives exit 2. A number with no mail gives exit 1.
// Refused runs print nothing, and the code stays keep.
TEST_F(StatusTest, StatusCommand) {
  makeDatabase(kDbMail, "Status Mail");
  const uint32_t partner = addPerson("Partner");
  const uint32_t mail = addMail({.pair = partner, .pairAlpha = "Partner"});
  const std::string db = std::to_string(s->dbId), number = std::to_string(mail);

  test::CliRun r = test::runCli(root, {"status", number, "keep", "--db", db});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "message " + number + ": keep\n");
  EXPECT_EQ(mailStatus(mail), kStatusKeep);
  r = test::runCli(root, {"status", number, "delete", "--db", db, "--what", "partner"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "partner of message " + number + ": delete\n");
  EXPECT_EQ(personStatus(partner), kStatusDelete);

  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case refused[] = {
      {{"status", number, "keep", "--db", db, "--what", "thread"}, 2},  // mail has no threads
      {{"status", number, "kept", "--db", db}, 2},
      {{"status", "abc", "keep", "--db", db}, 2},
      {{"status", "99", "keep", "--db", db}, 1},
  };
  for (const Case& c : refused) {
    r = test::runCli(root, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2] << " " << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_EQ(mailStatus(mail), kStatusKeep);
}

}  // namespace
}  // namespace qv
