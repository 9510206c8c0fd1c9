// The forum readers of the CompuServe clients' binary files and tables, imported end to end:
// the fixture files of tests/data/forum (written by make_fixtures.py there) and tables made
// here go through the import run into forum and mail databases, checked in the archive files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "databases/databases.h"
#include "import/formats.h"
#include "import/import_run.h"
#include "readers/forum_fixtures.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/dates.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// QV_TEST_DATA is given at compile time. The trailing slash lets fixture names be appended
// directly, both for reading and in the expected messages.
const std::string kFixtures = std::string(QV_TEST_DATA) + "/forum/";

// Each test gets a new archive holding one forum database and one mail database, and each import
// names them through forumDb and mailDb.
class ForumImportTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
  uint32_t forumDb = 0;
  uint32_t mailDb = 0;

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
    // The session's tempDir must exist before a run uses it.
    fs::create_directories(s.tempDir);
    AddForumDatabase add(s);
    ASSERT_TRUE(add.save("Chosen Forum"));
    forumDb = add.lastId();
    // The mail database takes the next directory number after the forum database. UpDateBox writes
    // its id into mailDb and must return kSaved.
    uint32_t dirNumber = add.nextDirNumber();
    MailSetupFields f;
    f.name = "My Mail";
    f.address = "owner@home.example";
    ASSERT_EQ(UpDateBox(s, 1, dirNumber, f, &mailDb), MailSetupResult::kSaved);
  }
  // Closes what the helper reads and the runs left open before the temporary directory is removed.
  void TearDown() override { s.closeAllFiles(); }

  // Imports `files` of `format` (0: none set) with the given kinds; the run's new messages.
  uint32_t import(uint8_t format, std::vector<std::string> files, bool mail, bool forum,
                  const std::string& directory = kFixtures) {
    ImportSettings st;
    st.format = format;
    // With format 0 both the number and the name stay empty, so the run falls back to its default
    // reader.
    st.formatName = format == 0 ? "" : formatName(format);
    st.selMethod = kSelFiles;
    st.directory = directory;
    st.files = std::move(files);
    st.mail = mail;
    st.forum = forum;
    st.mailDatabase = mailDb;
    st.forumDatabase = forumDb;
    ImportRun run(s, nullptr, st);
    // tick runs the import one step at a time. The cap of 10000 steps turns a run that never ends
    // into a failed expectation rather than a hang.
    for (int i = 0; i < 10000 && run.running(); ++i) run.tick();
    EXPECT_FALSE(run.running());
    return run.newMessages();
  }

  // A name that is not found records a failure and returns whatever id the lookup holds.
  uint32_t databaseId(const std::string& name) {
    ForumLookup l = ForumLup(s, name);
    EXPECT_TRUE(l.found) << name;
    return l.id;
  }

  // Reads every record of file `number` in database `db`, in file order. When texts is given, it
  // also collects each record's text at the same index.
  template <class R>
  std::vector<R> records(uint32_t db, int number, std::vector<std::string>* texts = nullptr) {
    std::vector<R> out;
    EXPECT_TRUE(SelectDatabase(s, db));
    // set(-1) places the file before its first record, so next walks from the start until it
    // returns anything but kStoreOk.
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

  // A linear search of the person file. When no person has the id, it records a failure and
  // returns a default Person.
  Person person(uint32_t db, uint32_t id) {
    for (const Person& p : records<Person>(db, kPerson))
      if (p.PERSONID == id) return p;
    ADD_FAILURE() << "no person " << id;
    return Person{};
  }

  // texts[i] belongs to stored[i], because records pushes both in the same step.
  std::string textOf(uint32_t db, uint32_t number) {
    std::vector<std::string> texts;
    std::vector<MsgText> stored = records<MsgText>(db, kMsgText, &texts);
    for (size_t i = 0; i < stored.size(); ++i)
      if (stored[i].MSGNUMBER == number) return texts[i];
    ADD_FAILURE() << "no text of " << number;
    return {};
  }
};

// The three fixture files give four new messages: three forum messages and one mail.
TEST_F(ForumImportTest, WinCimIsTheDefaultFormatAndImportsThreadsMessagesAndMail) {
  // No format set: the run reads WinCIM files.
  EXPECT_EQ(import(0, {"wincim_thread.thd", "wincim_forum.msg", "wincim_mail.msg"}, true, true),
            4u);

  uint32_t win = databaseId("WINFORUM");
  std::vector<MsgNmbr> msgs = records<MsgNmbr>(win, kMsgNmbr);
  ASSERT_EQ(msgs.size(), 3u);
  std::vector<Threads> threads = records<Threads>(win, kThreads);
  std::vector<Sections> sections = records<Sections>(win, kSections);
  ASSERT_EQ(sections.size(), 2u);  // Printers of the thread, Macros of the message file
  for (const MsgNmbr& m : msgs) {
    if (m.MSGNUMBER == 51002) {
      // The unary plus reads the record field as a plain number for the comparison.
      EXPECT_EQ(+m.REFNUMBER, 51000u);
      EXPECT_EQ(+m.DATE, dateFromYmd(1997, 2, 4));
      EXPECT_EQ(trimmed(person(win, m.FROMID).LASTNAME), "Jones");
    }
  }
  // Both messages of the thread file are in one thread named by its subject.
  auto inThread = [&](uint32_t number) {
    for (const MsgNmbr& m : msgs)
      if (m.MSGNUMBER == number) return m.THREADNUMBER;
    return 0u;
  };
  // The thread file's two messages share a thread, and message 8800 from the forum message file is
  // in a different one.
  EXPECT_EQ(inThread(51000), inThread(51002));
  EXPECT_NE(inThread(51000), inThread(8800));
  bool named = false;
  for (const Threads& t : threads)
    if (t.THREADNUMBER == inThread(51000)) named = trimmed(t.HEADING) == "Laser jams";
  EXPECT_TRUE(named);
  EXPECT_EQ(textOf(win, 51000), "First line\r\nsecond line");
  // The reply's source lines end in LF alone, yet its stored text is joined with CRLF like the
  // first message.
  EXPECT_EQ(textOf(win, 51002), "Reply text\r\nwith LF ends");

  std::vector<Mail> mails = records<Mail>(mailDb, kMail);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(trimmed(mails[0].SUBJECT), "Quarterly figures");
  EXPECT_EQ(+mails[0].DATE, dateFromYmd(1997, 3, 14));
  EXPECT_EQ(+mails[0].TIME, timeFromHms(9, 30, 0));  // the archive keeps minutes
  ASSERT_TRUE(SelectDatabase(s, mailDb));
  // The mail's TOID is the person id that SelectDatabase loads into dbPersonId for the mail
  // database.
  EXPECT_EQ(+mails[0].TOID, s.dbPersonId);
  EXPECT_EQ(trimmed(person(mailDb, mails[0].FROMID).ADDRESS), "pat@example.org");

  // Again: the forum messages are in the imported-message log.
  EXPECT_EQ(import(17, {"wincim_thread.thd", "wincim_forum.msg"}, false, true), 0u);
}

TEST_F(ForumImportTest, FilingCabinetInTwoPasses) {
  // FCABINET.DAT gives one forum message and one mail, two new messages in all.
  EXPECT_EQ(import(3, {"FCABINET.DAT"}, true, true), 2u);
  std::vector<MsgNmbr> msgs = records<MsgNmbr>(databaseId("modemforum"), kMsgNmbr);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(+msgs[0].MSGNUMBER, 77001u);
  std::vector<Mail> mails = records<Mail>(mailDb, kMail);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(trimmed(mails[0].SUBJECT), "Lunch");
  EXPECT_EQ(records<CCR>(mailDb, kCCR).size(), 1u);  // Gus; the owner is the receiver

  // Another file is refused with its message.
  runtime.clearShown();
  // A WinCIM mail file fails the CompuServe 3 or 4 check, so nothing is imported.
  EXPECT_EQ(import(3, {"wincim_mail.msg"}, true, true), 0u);
  ASSERT_GE(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text, kFixtures + "wincim_mail.msg is not a CompuServe 3 or 4 "
                                                 "file!\r\nThis file will be skipped!");
}

TEST_F(ForumImportTest, TablesOfTheDbaseClients) {
  const std::string tables = dir.path().string() + "/tables";
  fs::create_directories(tables);
  // CISCOMM into a forum database reads the forum table; into a mail database the mail table.
  testing::writeTable(tables + "/FORUM.DBF", testing::kCco,
                      {{{"MSG_NUMBER", "600"}, {"MSG_DATE", "19950630"}, {"MSG_SUBJEC", "Hello"},
                        {"MSG_SENDER", "Ann Smith"}, {"MSG_SENDID", "12345.678"},
                        {"MSG_SECTNO", "2"}, {"MSG_SECT", "General"}, {"MSG_TEXT", "Hi all"}},
                       {{"MSG_NUMBER", "601"}, {"MSG_PARENT", "600"}, {"MSG_SUBJEC", "Hello"},
                        {"MSG_SENDER", "Bob"}, {"MSG_SECTNO", "2"}, {"MSG_SECT", "General"}}});
  // Row 601 names 600 as MSG_PARENT, so both rows share a thread.
  EXPECT_EQ(import(2, {"FORUM.DBF"}, false, true, tables), 2u);
  std::vector<MsgNmbr> msgs = records<MsgNmbr>(forumDb, kMsgNmbr);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].THREADNUMBER, msgs[1].THREADNUMBER);
  EXPECT_EQ(+msgs[0].DATE, dateFromYmd(1995, 6, 30));
  // The period in the sender id 12345.678 is stored as a comma.
  EXPECT_EQ(trimmed(person(forumDb, msgs[0].FROMID).ADDRESS), "12345,678");
  EXPECT_EQ(textOf(forumDb, 600), "Hi all");

  testing::writeTable(tables + "/MAIL.DBF", testing::kCma,
                      {{{"MSG_DATE", "19980105"}, {"MSG_TIME", "14:05"}, {"MSG_SUBJEC", "Hi"},
                        {"MSG_SENDER", "Pat"}, {"MSG_SENDID", "pat@example.org"},
                        {"MSG_RECVID", "owner@home.example"}, {"MSG_TEXT", "Mail body"}}});
  // The table's MSG_TIME of 14:05 becomes the mail's TIME.
  EXPECT_EQ(import(2, {"MAIL.DBF"}, true, false, tables), 1u);
  std::vector<Mail> mails = records<Mail>(mailDb, kMail);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(+mails[0].TIME, timeFromHms(14, 5, 0));

  // NavCIS 1.7x: forum messages under their forum, mails into the mail database.
  testing::writeTable(tables + "/HRECV.DBF", testing::kHre,
                      {{{"FORUM_NAME", "macforum"}, {"INTERNAL", "1"}, {"SEC_NUMBER", "5"},
                        {"SEC_NAME", "Apps"}, {"SUBJECT", "Which app?"}, {"SEND_NAME", "Cy"},
                        {"SEND_ID", "70000,2"}, {"MSG_NUMBER", "31"}, {"MSG_DATE", "02-Mai-97"},
                        {"MSG_TEXT", "Question"}},
                       {{"INTERNAL", "0"}, {"SUBJECT", "Note"}, {"SEND_ID", "dee@example.org"},
                        {"MSG_DATE", "03-Jun-97"}, {"MSG_TIME", "10:11"},
                        {"MSG_TEXT", "a\nb"}}});
  // The row with INTERNAL 1 goes to the forum its FORUM_NAME gives, and the row with INTERNAL 0 is
  // a mail. "02-Mai-97" is read as 2 May 1997.
  EXPECT_EQ(import(11, {"HRECV.DBF"}, true, true, tables), 2u);
  uint32_t mac = databaseId("MACFORUM");
  std::vector<MsgNmbr> macMsgs = records<MsgNmbr>(mac, kMsgNmbr);
  ASSERT_EQ(macMsgs.size(), 1u);
  EXPECT_EQ(+macMsgs[0].DATE, dateFromYmd(1997, 5, 2));
  // Two mails: the one from MAIL.DBF and the NavCIS row with INTERNAL 0.
  ASSERT_EQ(records<Mail>(mailDb, kMail).size(), 2u);
}

TEST_F(ForumImportTest, FiveBadRecordsGiveANavCisTableUpWithItsMessage) {
  const std::string tables = dir.path().string() + "/tables";
  fs::create_directories(tables);
  std::vector<testing::Row> rows;
  for (int i = 1; i <= 10; ++i)
    rows.push_back({{"FORUM_NAME", "F"}, {"INTERNAL", "1"}, {"MSG_NUMBER", std::to_string(i)}});
  // writeTable's last argument marks rows 2 to 6 as bad. The fifth bad record comes at row 6 of
  // 10, and the message reports that as 60 %. The import still counts two new messages.
  testing::writeTable(tables + "/RECV.DBF", testing::kHre, rows, {2, 3, 4, 5, 6});
  EXPECT_EQ(import(10, {"RECV.DBF"}, false, true, tables), 2u);
  bool shown = false;
  for (const auto& m : runtime.shown())
    shown = shown || m.text.rfind("Quorvane has processed 60 % of this NavCIS file and have "
                                  "encountered 5 bad records!", 0) == 0;
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace qv
