// Source files of every format imported end to end: the import run reads each fixture with its
// format's reader and posts it into forum, mail and newsgroup databases, checked in the
// archive files. The binary mailbox formats are built byte by byte here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "databases/databases.h"
#include "import/formats.h"
#include "import/import_run.h"
#include "readers/internet/dbx_reader.h"
#include "readers/internet/eudora_reader.h"
#include "readers/internet/thebat_reader.h"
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

const std::string kFixtures = std::string(QV_TEST_DATA) + "/capture/";

class FormatImportTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  HeadlessRuntime runtime;
  Session s{dir.path().string(), runtime};
  uint32_t forumDb = 0;
  uint32_t mailDb = 0;
  std::string closing;     // the closing text of the last run
  uint32_t converted = 0;  // the messages the last run's reader delivered

  void SetUp() override {
    runtime.setThrowOnStop(true);
    std::string error;
    ASSERT_EQ(initArchive(s, error), kStoreOk) << error;
    fs::create_directories(s.tempDir);
    AddForumDatabase add(s);
    ASSERT_TRUE(add.save("Chosen Forum"));
    forumDb = add.lastId();
    uint32_t dirNumber = add.nextDirNumber();
    MailSetupFields f;
    f.name = "My Mail";
    f.address = "owner@home.example";
    f.alternatives[0] = "alt@work.example";
    ASSERT_EQ(UpDateBox(s, 1, dirNumber, f, &mailDb), MailSetupResult::kSaved);
  }
  void TearDown() override { s.closeAllFiles(); }

  // Imports one fixture file of `format` as mail or forum messages; returns the run's count of
  // new messages.
  uint32_t import(uint8_t format, const std::string& file, bool mail,
                  const std::string& directory = kFixtures, bool news = false) {
    ImportSettings st;
    st.format = format;
    st.formatName = formatName(format);
    st.selMethod = kSelFiles;
    st.directory = directory;
    st.files = {file};
    st.mail = mail;
    st.forum = !mail && !news;
    st.news = news;
    st.mailDatabase = mail ? mailDb : 0;
    st.forumDatabase = mail ? 0 : forumDb;
    ImportRun run(s, nullptr, st);
    for (int i = 0; i < 10000 && run.running(); ++i) run.tick();
    EXPECT_FALSE(run.running());
    if (run.newMessages() > 0) {
      EXPECT_EQ(run.result(), 1) << file;
    }
    closing = run.closingText();
    converted = run.convertedMessages();
    return run.newMessages();
  }

  uint32_t databaseId(const std::string& name) {
    ForumLookup l = ForumLup(s, name);
    EXPECT_TRUE(l.found) << name;
    return l.id;
  }

  template <class R>
  std::vector<R> records(uint32_t db, int number, std::vector<std::string>* texts = nullptr) {
    std::vector<R> out;
    EXPECT_TRUE(SelectDatabase(s, db));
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

  Person person(uint32_t db, uint32_t id) {
    for (const Person& p : records<Person>(db, kPerson))
      if (p.PERSONID == id) return p;
    ADD_FAILURE() << "no person " << id;
    return Person{};
  }
};

TEST_F(FormatImportTest, ForumCapturesOfEveryFormatArePosted) {
  EXPECT_EQ(import(15, "tapcis5_forum.msg", false), 1u);
  EXPECT_EQ(import(19, "tapcis6_forum.msg", false), 2u);
  EXPECT_EQ(import(1, "autosig_forum.ato", false), 1u);
  EXPECT_EQ(import(13, "ozwin1_forum.msg", false), 1u);
  EXPECT_EQ(import(14, "ozwin2_forum.msg", false), 1u);
  EXPECT_EQ(import(25, "navcis_forum.sav", false), 1u);

  std::vector<std::string> texts;
  std::vector<MsgNmbr> chosen = records<MsgNmbr>(forumDb, kMsgNmbr);
  ASSERT_EQ(chosen.size(), 4u);  // TAPCIS 5.x, two of TAPCIS 6.x and AUTOSIG
  std::vector<MsgText> chosenTexts = records<MsgText>(forumDb, kMsgText, &texts);
  ASSERT_EQ(chosenTexts.size(), 4u);
  bool sawReply = false, sawGerman = false;
  for (size_t i = 0; i < chosenTexts.size(); ++i) {
    if (chosenTexts[i].MSGNUMBER != 12400) continue;
    // Code page 850 umlauts arrive as code page 1252.
    EXPECT_EQ(texts[i],
              "Gr\xFC\xDF"
              "e aus K\xF6ln, 9600 baud l\xE4uft.\r\n");
  }
  for (const MsgNmbr& m : chosen) {
    if (m.MSGNUMBER == 12400) {
      sawReply = true;
      EXPECT_EQ(+m.REFNUMBER, 12345u);
      EXPECT_EQ(+m.DATE, dateFromYmd(1995, 1, 5));
      EXPECT_EQ(trimmed(person(forumDb, m.FROMID).LASTNAME), "Smith");
    }
    if (m.MSGNUMBER == 50000) {
      sawGerman = true;
      EXPECT_EQ(+m.REFNUMBER, 0u);
      EXPECT_EQ(+m.DATE, dateFromYmd(1996, 12, 5));  // "Dez"
    }
  }
  EXPECT_TRUE(sawReply);
  EXPECT_TRUE(sawGerman);

  // OzWin I named its forum "CIS:PRINTFORUM"; OzWin II and NavCIS both named WINFORUM.
  EXPECT_EQ(records<MsgNmbr>(databaseId("PRINTFORUM"), kMsgNmbr).size(), 1u);
  std::vector<MsgNmbr> win = records<MsgNmbr>(databaseId("WINFORUM"), kMsgNmbr);
  ASSERT_EQ(win.size(), 2u);
  EXPECT_EQ(+win[0].REFNUMBER, 399u);    // OzWin II's "Par:" line
  EXPECT_EQ(+win[1].REFNUMBER, 98765u);  // NavCIS "#98765"

  // The same files again: every message is in the imported-message log.
  EXPECT_EQ(import(19, "tapcis6_forum.msg", false), 0u);
}

TEST_F(FormatImportTest, CapturedMailsGoInAndOut) {
  EXPECT_EQ(import(15, "tapcis5_mail.msg", true), 2u);
  EXPECT_EQ(import(19, "tapcis6_mail.msg", true), 1u);
  EXPECT_EQ(import(12, "ozcis_mail.msg", true), 2u);
  EXPECT_EQ(import(25, "navcis_mail.sav", true), 1u);

  std::vector<Mail> mails = records<Mail>(mailDb, kMail);
  ASSERT_EQ(mails.size(), 6u);
  ASSERT_TRUE(SelectDatabase(s, mailDb));
  const uint32_t owner = s.dbPersonId;
  int sent = 0, received = 0;
  for (const Mail& m : mails) {
    if (m.FROMID == owner) ++sent;
    if (m.TOID == owner) ++received;
    std::string subject = trimmed(m.SUBJECT);
    if (subject == "Report") {
      // Sent from the alternative owner address: the owner is the sender.
      EXPECT_EQ(+m.FROMID, owner);
      EXPECT_EQ(trimmed(person(mailDb, m.TOID).ADDRESS), "boss@x.example");
      EXPECT_EQ(+m.TIME, timeFromHms(12, 34, 0));
    }
  }
  EXPECT_EQ(sent, 3);      // TAPCIS 5.x outbox, TAPCIS 6.x, OzCIS MgTo
  EXPECT_EQ(received, 3);  // TAPCIS 5.x inbox, OzCIS From, NavCIS from Pat
}

TEST_F(FormatImportTest, GoldenCompassFilesLoseTheirMarkers) {
  EXPECT_EQ(import(7, "golden_forum.msg", false), 2u);
  std::vector<std::string> texts;
  std::vector<MsgText> stored = records<MsgText>(forumDb, kMsgText, &texts);
  ASSERT_EQ(stored.size(), 2u);
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i].MSGNUMBER == 3001) {
      EXPECT_EQ(texts[i], "First line\r\nsecond line\r\nthird line\r\n");
    }
  }
  for (const MsgNmbr& m : records<MsgNmbr>(forumDb, kMsgNmbr)) {
    if (m.MSGNUMBER != 3001) continue;
    EXPECT_EQ(+m.REFNUMBER, 2999u);
    EXPECT_EQ(+m.DATE, 0);  // the date line holds only blanks
  }

  EXPECT_EQ(import(7, "golden_mail.msg", true), 1u);
  std::vector<Mail> mails = records<Mail>(mailDb, kMail);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(+mails[0].FROMID, s.dbPersonId);
  EXPECT_EQ(trimmed(mails[0].SUBJECT), "Note");
  EXPECT_EQ(+mails[0].TIME, timeFromHms(17, 30, 0));
}

// The header variants the files above do not show: an OzCIS forum capture in code page 850,
// OzWin II, AUTOSIG and GoldenCompass received mails, a NavCIS mail from an alternative address.
TEST_F(FormatImportTest, CaptureHeaderVariantsArePosted) {
  EXPECT_EQ(import(12, "ozcis_forum.msg", false), 1u);
  std::vector<std::string> texts;
  std::vector<MsgText> stored = records<MsgText>(forumDb, kMsgText, &texts);
  ASSERT_EQ(stored.size(), 1u);
  // The box drawn around a word becomes blanks (its blank top line goes as a leading one).
  EXPECT_EQ(texts[0], "  Men\xFC  \r\n         \r\nPreis = 10 DM.\r\n");
  std::vector<MsgNmbr> forum = records<MsgNmbr>(forumDb, kMsgNmbr);
  ASSERT_EQ(forum.size(), 1u);
  EXPECT_EQ(+forum[0].MSGNUMBER, 5120u);
  EXPECT_EQ(+forum[0].REFNUMBER, 5100u);
  EXPECT_EQ(+forum[0].DATE, dateFromYmd(1996, 3, 12));  // "M\x84r" in code page 850

  EXPECT_EQ(import(14, "ozwin2_mail.msg", true), 2u);
  EXPECT_EQ(import(1, "autosig_mail.ato", true), 1u);
  EXPECT_EQ(import(7, "golden_inbox.msg", true), 1u);
  EXPECT_EQ(import(25, "navcis_mail_alt.sav", true), 1u);
  texts.clear();
  std::vector<MsgText> mailTexts = records<MsgText>(mailDb, kMsgText, &texts);
  auto textOf = [&](uint32_t id) {
    for (size_t i = 0; i < mailTexts.size(); ++i)
      if (mailTexts[i].MSGNUMBER == id) return texts[i];
    return std::string("(none)");
  };
  ASSERT_TRUE(SelectDatabase(s, mailDb));
  const uint32_t owner = s.dbPersonId;
  std::vector<Mail> mails = records<Mail>(mailDb, kMail);
  ASSERT_EQ(mails.size(), 5u);
  int checked = 0;
  for (const Mail& m : mails) {
    std::string subject = trimmed(m.SUBJECT);
    if (subject == "Photos") {  // OzWin II received: the text starts a line later
      EXPECT_EQ(+m.TOID, owner);
      EXPECT_EQ(trimmed(person(mailDb, m.FROMID).ADDRESS), "bo@dahl.example");
      EXPECT_EQ(textOf(m.MAILID), "The photos are on their way.\r\n");
      ++checked;
    } else if (subject == "Re: Photos") {
      EXPECT_EQ(+m.FROMID, owner);
      EXPECT_EQ(textOf(m.MAILID), "Thanks!\r\n");
      ++checked;
    } else if (subject == "Invoice") {  // AUTOSIG: its Internet header block is dropped
      EXPECT_EQ(+m.TOID, owner);
      EXPECT_EQ(+m.TIME, timeFromHms(18, 40, 0));
      EXPECT_EQ(+m.DATE, dateFromYmd(1994, 3, 3));
      EXPECT_EQ(textOf(m.MAILID), "Please find the invoice below.\r\n");
      ++checked;
    } else if (subject == "Re: Note") {  // GoldenCompass received
      EXPECT_EQ(+m.TOID, owner);
      EXPECT_EQ(+m.DATE, dateFromYmd(1995, 2, 8));
      EXPECT_EQ(+m.TIME, timeFromHms(8, 5, 0));
      EXPECT_EQ(textOf(m.MAILID), "Thanks\r\nCarl\r\n");
      ++checked;
    } else if (subject == "Re: Hello") {  // NavCIS sent from the alternative address
      EXPECT_EQ(+m.FROMID, owner);
      EXPECT_EQ(trimmed(person(mailDb, m.TOID).ADDRESS), "pat@x.example");
      ++checked;
    }
  }
  EXPECT_EQ(checked, 5);
}

TEST_F(FormatImportTest, AFileOfNeitherKindIsSkippedWithItsMessage) {
  test::writeFile(dir / "not_capture.msg", "Just some text\r\nwith no header lines\r\n");
  ImportSettings st;
  st.format = 12;
  st.formatName = formatName(12);
  st.selMethod = kSelFiles;
  st.directory = dir.path().string();
  st.files = {"not_capture.msg"};
  st.forum = true;
  st.forumDatabase = forumDb;
  ImportRun run(s, nullptr, st);
  for (int i = 0; i < 1000 && run.running(); ++i) run.tick();
  ASSERT_GE(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text,
            "Not a Forum message or mail file!\r\nMessages will not be imported!");
  EXPECT_EQ(runtime.shown()[0].title, "Warning!");
  EXPECT_EQ(records<MsgNmbr>(forumDb, kMsgNmbr).size(), 0u);
}

void putLe(std::string& out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string mailText(const std::string& from, const std::string& subject) {
  return "From: " + from + "\r\nTo: owner@home.example\r\nDate: Mon, 5 Jan 1998 10:00:00\r\n" +
         "Subject: " + subject + "\r\n\r\nBody of " + subject + ".\r\n";
}

TEST_F(FormatImportTest, MailboxesOfTheBinaryAndOtherMailFormats) {
  const std::string in = dir / "in";
  fs::create_directories(in);

  // TheBat: a base header, then each message text behind its 48-byte header.
  std::string tbb(16, '\0');
  putLe(tbb, 0, kTheBatFileMagic, 4);
  putLe(tbb, 4, 16, 2);
  for (const char* subject : {"Bat one", "Bat two"}) {
    std::string text = mailText("Ann <ann@example.org>", subject);
    std::string h(48, '\0');
    putLe(h, 0, kTheBatMessageMagic, 4);
    putLe(h, 4, 48, 2);
    putLe(h, kTheBatTextLengthAt, static_cast<uint32_t>(text.size()), 4);
    tbb += h + text;
  }
  test::writeFile(in + "/messages.tbb", tbb);
  EXPECT_EQ(import(40, "messages.tbb", true, in), 2u);

  // Eudora: three mails, of which the table of contents lists the first and the third.
  std::string mbx;
  std::vector<uint32_t> listed;
  int n = 0;
  for (const char* subject : {"Eudora one", "Eudora deleted", "Eudora three"}) {
    if (n++ != 1) listed.push_back(static_cast<uint32_t>(mbx.size()));
    mbx += "From ???@??? Mon Jan 05 10:00:00 1998\r\n" +
           mailText("Bob <bob@example.org>", subject) + "\r\n";
  }
  std::string toc(kEudoraTocHeaderSize, '\0');
  for (uint32_t offset : listed) {
    std::string entry(kEudoraTocEntrySize, ' ');
    putLe(entry, 0, offset, 4);
    toc += entry;
  }
  test::writeFile(in + "/In.mbx", mbx);
  test::writeFile(in + "/In.toc", toc);
  EXPECT_EQ(import(6, "In.mbx", true, in), 2u);

  // Pegasus: messages ended by Ctrl-Z after a line end.
  test::writeFile(in + "/folder.pmm", mailText("Cy <cy@example.org>", "Peg one") + "\x1A" +
                                          mailText("Cy <cy@example.org>", "Peg two") + "\x1A");
  EXPECT_EQ(import(20, "folder.pmm", true, in), 2u);

  // Outlook Express 5: one mail in a chain of two blocks.
  std::string dbx(4096, '\0');
  std::string text = mailText("Dee <dee@example.org>", "Chained");
  auto block = [&](uint32_t offset, const std::string& data, uint32_t next) {
    if (dbx.size() < offset + kDbxBlockHeaderSize + 512)
      dbx.resize(offset + kDbxBlockHeaderSize + 512, '\0');
    putLe(dbx, offset, offset, 4);
    putLe(dbx, offset + 4, 512, 4);
    putLe(dbx, offset + 8, static_cast<uint32_t>(data.size()), 4);
    putLe(dbx, offset + 12, next, 4);
    dbx.replace(offset + kDbxBlockHeaderSize, data.size(), data);
  };
  block(1024, text.substr(0, 60), 2048);
  block(2048, text.substr(60), 0);
  test::writeFile(in + "/Inbox.dbx", dbx);
  EXPECT_EQ(import(32, "Inbox.dbx", true, in), 1u);

  std::vector<std::string> subjects;
  for (const Mail& m : records<Mail>(mailDb, kMail)) subjects.push_back(trimmed(m.SUBJECT));
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Bat one", "Bat two", "Chained", "Eudora one",
                                                "Eudora three", "Peg one", "Peg two"}));

  // A TheBat file with a wrong first value imports nothing.
  putLe(tbb, 0, 0x12345678, 4);
  test::writeFile(in + "/broken.tbb", tbb);
  EXPECT_EQ(import(40, "broken.tbb", true, in), 0u);
  EXPECT_EQ(closing, "No messages found in selected file(s)!\r\nImport unsuccessful!");
  EXPECT_EQ(records<Mail>(mailDb, kMail).size(), 7u);
}

TEST_F(FormatImportTest, FixturesOfTheInternetReadersGoThroughTheRun) {
  const std::string readers = std::string(QV_TEST_DATA) + "/readers";
  struct Case {
    uint8_t format;
    const char* file;
    bool news;
  } cases[] = {
      {8, "ie_mail.mbx", false}, {22, "netscape_mail.txt", false}, {26, "generic_mail1.txt", false},
      {29, "gravity.txt", true}, {21, "netscape_news.snm", true},  {37, "winvn_spool.txt", true},
  };
  for (const Case& c : cases) {
    uint32_t posted = import(c.format, c.file, !c.news, readers, c.news);
    EXPECT_GT(posted, 0u) << c.file;
    EXPECT_EQ(posted, converted) << c.file;
  }
  // The same IE mailbox read as Outlook Express 4 mail: the same mails, all duplicates.
  EXPECT_EQ(import(23, "ie_mail.mbx", true, readers), 0u);
  EXPECT_GT(converted, 0u);
}

}  // namespace
}  // namespace qv
