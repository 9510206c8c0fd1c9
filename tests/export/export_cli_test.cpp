// quorvane export on archives filled by the project's own readers: each format's files, the
// round trips back through the readers, the dBase tables in dbfread, the clipboard copy of both
// browses, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/frame.h"
#include "browse/mail_browse.h"
#include "browse/message_browse.h"
#include "databases/databases.h"
#include "export/copy_msg.h"
#include "export/eudora_toc.h"
#include "runtime/headless_runtime.h"
#include "storage/config.h"
#include "storage/dates.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "support/cli_run.h"
#include "support/dbfread_dump.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::runCli;

// kData is the test data directory fixed at build time through QV_TEST_DATA; makeForumDb reads its
// captured forum file from the capture subdirectory.
const fs::path kData = QV_TEST_DATA;

// Two mails received and one sent by the owner, "From "-separated.
const std::string kMailbox =
    "From alice@example.org Fri Sep 14 09:05:33 2001\r\n"
    "From: Alice Archer <alice@example.org>\r\n"
    "To: Owen Owner <owner@home.example>\r\n"
    "Date: Fri, 14 Sep 2001 09:05:33 +0200\r\n"
    "Subject: Caf\xE9 meeting\r\n"
    "\r\n"
    "Shall we meet at the caf\xE9?\r\n"
    "A second line.\r\n"
    "\r\n"
    "From owner@home.example Sat Sep 15 10:00:00 2001\r\n"
    "From: Owen Owner <owner@home.example>\r\n"
    "To: Alice Archer <alice@example.org>\r\n"
    "Date: Sat, 15 Sep 2001 10:00:00 +0200\r\n"
    "Subject: Re: Caf\xE9 meeting\r\n"
    "\r\n"
    "Yes, at noon.\r\n"
    "\r\n"
    "From bob@example.org Mon Oct 01 08:30:00 2001\r\n"
    "From: Bob Baker <bob@example.org>\r\n"
    "To: Owen Owner <owner@home.example>\r\n"
    "Date: Mon, 1 Oct 2001 08:30:00 +0000\r\n"
    "Subject: Invoice\r\n"
    "\r\n"
    "Please pay.\r\n";

// What a message is, for comparing two databases.
struct Seen {
  // Date and time hold the integer forms that loadExportMessage fills in, so two databases agree
  // only if both readers stored the same minute and second.
  int32_t date, time;
  std::string subject, from, to, text;
  bool sent;
  std::string messageId, refMessageId;  // newsgroups
  // The defaulted equality compares every member, so a round trip passes only when the dates,
  // times, subject, persons, trimmed text, sent flag and both newsgroup identifiers all match.
  bool operator==(const Seen&) const = default;
};
// Subject and text go through cp1252ToUtf8 so that gtest's output for a mismatched vector shows
// the stored single-byte text readably; messageId and refMessageId are compared but not printed.
std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << "\n"
           << s.date << " " << s.time << " [" << cp1252ToUtf8(s.subject) << "] " << s.from << " -> "
           << s.to << (s.sent ? " sent" : "") << " {" << cp1252ToUtf8(s.text) << "}";
}

// Each test gets a fresh temporary directory as its archive root; SetUp initialises it and writes
// kMailbox to mail.txt, so every test can import the three mails without further setup.
class ExportCliTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Members are initialised in declaration order, so dir must stay declared before root, which
  // reads dir's path.
  std::string root = dir.path().string();

  void SetUp() override {
    // ASSERT here stops the test when init fails, since every later cli call needs an initialised
    // root.
    ASSERT_EQ(cli({"init"}).status, 0);
    test::writeFile(dir / "mail.txt", kMailbox);
  }

  // Every call runs against root; tests that need a second archive call runCli directly with
  // another directory.
  test::CliRun cli(std::vector<std::string> args) { return runCli(root, std::move(args)); }

  // The second mail in kMailbox comes from this address, and EudoraSplitsInAndOutAndRoundTrips
  // asserts that mail is marked sent after import.
  void makeMailDb(const std::string& name) {
    test::CliRun r =
        cli({"db", "create", "--type", "mail", "--name", name, "--address", "owner@home.example"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // format is the reader's number or name as the CLI takes it, kind is the option naming the
  // target (--mail-db, --forum-db or --kinds), and the files come last; both output streams go
  // into the failure message.
  void import(const std::string& format, const std::string& kind, const std::string& db,
              std::vector<std::string> files) {
    std::vector<std::string> args = {"import", "--format", format, kind, db};
    args.insert(args.end(), files.begin(), files.end());
    test::CliRun r = cli(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // The forum database is created empty, then filled from the captured forum file with reader 19.
  void makeForumDb(const std::string& name) {
    test::CliRun c = cli({"db", "create", "--type", "forum", "--name", name});
    ASSERT_EQ(c.status, 0) << c.err;
    import("19", "--forum-db", name, {(kData / "capture/tapcis6_forum.msg").string()});
  }
  // create_directories does nothing for an existing directory, so repeated calls with one name, as
  // in SetsAndDateRange, return and reuse the same directory.
  std::string out(const std::string& name) {
    fs::create_directories(dir.path() / name);
    return dir / name;
  }

  // Every message of a database, oldest first, as the export reads it.
  std::vector<Seen> messages(const std::string& db) { return messagesIn(root, db); }
  // Opens its own session on any archive and keeps the ID of the last forum record whose trimmed
  // DESCRIPTION equals db. If none matches, id stays 0, SelectDatabase is skipped by the short
  // circuit, and the failed EXPECT lets the function still return whatever the set holds.
  std::vector<Seen> messagesIn(const std::string& archive, const std::string& db) {
    HeadlessRuntime rt;
    Session s(archive, rt);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(AutoPath(s, 1));
    uint32_t id = 0;
    // The forum file is opened only for the scan and closed again before SelectDatabase runs.
    OP_CLOSE(s, kOpOpenShared, {kForums});
    StoreFile& f = *s.file(kForums);
    // With ForumKey set, next() walks the records in that key's order until it returns anything
    // other than kStoreOk.
    f.set(Forums::ForumKey);
    while (f.next() == kStoreOk)
      if (trimmed(f.rec<Forums>().DESCRIPTION) == db) id = f.rec<Forums>().ID;
    OP_CLOSE(s, kOpClose, {kForums});
    EXPECT_TRUE(id && SelectDatabase(s, id)) << db;
    std::vector<uint32_t> set;
    std::string error;
    EXPECT_TRUE(collectMessageSet(s, {kSetDatabase}, set, error)) << error;
    std::vector<Seen> seen;
    for (uint32_t n : set) {
      ExportMessage m;
      EXPECT_TRUE(loadExportMessage(s, n, m));
      // Trailing empty lines are the separators of the mailbox, not text.
      std::string text = m.text;
      // Every trailing CRLF pair is removed, so the stored body "Please pay.\r\n" compares as
      // "Please pay.", whatever number of separator lines a reader kept.
      while (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n")
        text.resize(text.size() - 2);
      // The owner of a mail database is the person named by the database.
      auto person = [&db](const ExportPerson& p) {
        const std::string t = personText(p);
        return t == db ? std::string("(owner)") : t;
      };
      seen.push_back({m.date, m.time, m.subject, person(m.sender), person(m.receiver), text, m.sent,
                      m.messageId, m.refMessageId});
    }
    // Closing every file before returning leaves nothing held open by this session when the next
    // CLI run opens the same archive.
    s.closeAllFiles();
    return seen;
  }
};

TEST_F(ExportCliTest, EudoraSplitsInAndOutAndRoundTrips) {
  makeMailDb("Mail One");
  import("35", "--mail-db", "Mail One", {dir / "mail.txt"});
  const std::vector<Seen> before = messages("Mail One");
  ASSERT_EQ(before.size(), 3u);
  ASSERT_TRUE(before[1].sent);

  const std::string o = out("eudora");
  test::CliRun r = cli({"export", "--db", "Mail One", "--format", "eudora", "--out", o});
  ASSERT_EQ(r.status, 0) << r.err;
  // The exact string pins the order: both mailboxes, then both tables of contents, then
  // descmap.pce, then the count line.
  EXPECT_EQ(r.out, o + "/InBox.MBX\n" + o + "/OutBox.MBX\n" + o + "/InBox.TOC\n" + o +
                       "/OutBox.TOC\n" + o + "/descmap.pce\nMessages exported: 3\n");
  const std::string in = test::readFile(o + "/InBox.MBX");
  const std::string outbox = test::readFile(o + "/OutBox.MBX");
  // rfind(x, 0) == 0 means the file starts with x. The source header said 09:05:33 with a zone,
  // but the separator and Date lines show 09:05:00 and no zone.
  EXPECT_EQ(in.rfind("From ???@??? Fri Sep 14 09:05:00 2001\r\nDate: Fri, 14 Sep 2001 09:05:00\r\n"
                     "From: Alice Archer <alice@example.org>\r\n",
                     0),
            0u)
      << in;
  EXPECT_NE(in.find("caf\xE9?"), std::string::npos);  // 233 stays 233 in Eudora
  EXPECT_NE(in.find("Subject: Invoice\r\n"), std::string::npos);
  // The sent mail goes to OutBox.MBX, and its To line follows the separator directly, with no Date
  // line, as MailHeaders expects for a sent mail.
  EXPECT_EQ(outbox.rfind("From ???@??? Sat Sep 15 10:00:00 2001\r\nTo: Alice Archer", 0), 0u)
      << outbox;
  // Each table of contents is 104 bytes plus 218 per message: two received mails give 104 + 436 =
  // 540 bytes, and one sent mail gives 322.
  EXPECT_EQ(fs::file_size(o + "/InBox.TOC"), 104u + 2 * 218);
  EXPECT_EQ(fs::file_size(o + "/OutBox.TOC"), 104u + 218);
  // The 44 bytes are the two lines given, 21 for InBox and 23 for OutBox.
  EXPECT_EQ(test::readFile(o + "/descmap.pce").substr(0, 44),
            "InBox,InBox.MBX,M,N\r\nOutBox,OutBox.MBX,M,N\r\n");

  makeMailDb("Mail Two");
  import("6", "--mail-db", "Mail Two", {o + "/InBox.MBX", o + "/OutBox.MBX"});
  // Reader 6 reads both mailboxes into a new database with the same owner address, and the Seen
  // lists, sent flags included, must match.
  EXPECT_EQ(messages("Mail Two"), before);

  // Appended to, the mailboxes get tables of contents over everything they hold.
  r = cli({"export", "--db", "Mail One", "--format", "eudora", "--out", o, "--append"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --append the same three mails are written again, and the tables are rebuilt over all that
  // the mailboxes hold: four inbox entries (104 + 872 bytes) and two outbox entries.
  EXPECT_EQ(fs::file_size(o + "/InBox.TOC"), 104u + 4 * 218);
  EXPECT_EQ(fs::file_size(o + "/OutBox.TOC"), 104u + 2 * 218);
}

TEST_F(ExportCliTest, GenericMailType2RoundTrips) {
  makeMailDb("Mail One");
  import("35", "--mail-db", "Mail One", {dir / "mail.txt"});
  const std::string o = out("generic2");
  test::CliRun r = cli({"export", "--db", "Mail One", "--format", "generic2", "--out", o, "--inbox",
                        "in.mbx", "--outbox", "out.mbx"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The names from --inbox and --outbox replace the defaults, and this format lists no table of
  // contents or descmap.pce.
  EXPECT_EQ(r.out, o + "/in.mbx\n" + o + "/out.mbx\nMessages exported: 3\n");
  makeMailDb("Mail Three");
  import("35", "--mail-db", "Mail Three", {o + "/in.mbx", o + "/out.mbx"});
  // Reader 35, which filled Mail One, reads the generic2 files back with the same result.
  EXPECT_EQ(messages("Mail Three"), messages("Mail One"));
}

TEST_F(ExportCliTest, TapcisConvertsToCodePage850AndKeepsAllMailInOneFile) {
  makeMailDb("Mail One");
  import("35", "--mail-db", "Mail One", {dir / "mail.txt"});
  const std::string o = out("tapcis");
  test::CliRun r = cli({"export", "--db", "Mail One", "--format", "tapcis", "--out", o});
  ASSERT_EQ(r.status, 0) << r.err;
  // All three mails, the sent one included, go to the single file SaveMail.Txt.
  EXPECT_EQ(r.out, o + "/SaveMail.Txt\nMessages exported: 3\n");
  const std::string text = test::readFile(o + "/SaveMail.Txt");
  // The subject's original byte must be absent everywhere; the Sb line shows it converted by
  // ansiToOem, as CodePage850 checks.
  EXPECT_EQ(text.find('\xE9'), std::string::npos);
  EXPECT_NE(text.find("Sb: Caf\x82 meeting\r\n"), std::string::npos) << text;
  // The mail date line has a short date, two blanks and hour:minute, with no seconds.
  EXPECT_NE(text.find("    14-Sep-01  09:05\r\n"), std::string::npos);
  EXPECT_NE(text.find("S0/CompuServe Mail  [MAIL]"), std::string::npos);

  r = cli({"export", "--db", "Mail One", "--format", "tapcis", "--out", o, "--hard-crs", "--wrap",
           "12"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --wrap 12, "Shall we meet" is 13 columns, so it breaks after "we"; "meet at the" is 11
  // and fits, and adding the next word would exceed 12.
  EXPECT_NE(test::readFile(o + "/SaveMail.Txt").find("\r\nShall we\r\nmeet at the\r\ncaf\x82?\r\n"),
            std::string::npos);
}

TEST_F(ExportCliTest, SetsAndDateRange) {
  makeMailDb("Mail One");
  import("35", "--mail-db", "Mail One", {dir / "mail.txt"});
  HeadlessRuntime rt;
  uint32_t alice = 0, bob = 0;
  // The identifiers of the mails, oldest first.
  std::vector<uint32_t> ids;
  {
    Session s(root, rt);
    ASSERT_TRUE(AutoPath(s, 1));
    OP_CLOSE(s, kOpOpenShared, {kForums});
    StoreFile& f = *s.file(kForums);
    f.set(Forums::ForumKey);
    uint32_t id = 0;
    while (f.next() == kStoreOk) id = f.rec<Forums>().ID;
    OP_CLOSE(s, kOpClose, {kForums});
    ASSERT_TRUE(SelectDatabase(s, id));
    std::string error;
    ASSERT_TRUE(collectMessageSet(s, {kSetDatabase}, ids, error));
    ASSERT_EQ(ids.size(), 3u);
    // ids are oldest first: ids[0] is the first received mail, ids[1] the sent reply and ids[2]
    // the last received mail.
    alice = ids[0];
    bob = ids[2];
    s.closeAllFiles();
  }
  struct Case {
    std::vector<std::string> args;
    // count is the N that must appear in "Messages exported: N".
    int count;
  } cases[] = {
      {{"--set", "message", "--message", std::to_string(bob)}, 1},
      {{"--set", "sender", "--message", std::to_string(alice)}, 1},
      {{"--set", "receiver", "--message", std::to_string(alice)}, 2},  // the owner's mails
      {{"--set", "partner", "--message", std::to_string(alice)}, 2},   // both ways with Alice
      {{"--set", "sender"}, 3},  // without a current message: the whole database
      {{"--from-date", "2001-09-15", "--to-date", "2001-10-01"}, 2},
      {{"--from-date", "2001-09-16", "--to-date", "2001-09-30"}, 0},
  };
  // The range 2001-09-15 to 2001-10-01 includes the reply of the 15th and the mail of the 1st, so
  // both ends are inclusive; 16 to 30 September holds no mail, and exporting none still exits 0.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export",   "--db",  "Mail One", "--format",
                                     "generic1", "--out", out("sets")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::CliRun r = cli(args);
    // Failures are labelled with the first and last extra argument, which tells the cases apart.
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Messages exported: " + std::to_string(c.count) + "\n"), std::string::npos)
        << r.out;
  }
  // A mail partner's set is oldest first.
  test::CliRun r = cli({"export", "--db", "Mail One", "--format", "generic1", "--out", out("order"),
                        "--set", "partner", "--message", std::to_string(alice)});
  // InBox.MBX is the default inbox name for generic1; its first mail must be the earlier received
  // one.
  const std::string in = test::readFile(out("order") + "/InBox.MBX");
  EXPECT_EQ(in.rfind("From: Alice Archer", 0), 0u) << in;
}

// The sets that follow an index: a topic's messages, the search results in their rank order,
// and a key word's messages from the word index.
TEST_F(ExportCliTest, TopicSearchAndKeyWordSets) {
  makeMailDb("Mail One");
  import("35", "--mail-db", "Mail One", {dir / "mail.txt"});
  // index builds the word index that the keyword set reads later.
  ASSERT_EQ(cli({"index", "--db", "Mail One"}).status, 0);
  HeadlessRuntime rt;
  Session s(root, rt);
  ASSERT_TRUE(AutoPath(s, 1));
  OP_CLOSE(s, kOpOpenShared, {kForums});
  s.file(kForums)->set(Forums::ForumKey);
  ASSERT_EQ(s.file(kForums)->next(), kStoreOk);
  const uint32_t db = s.file(kForums)->rec<Forums>().ID;
  OP_CLOSE(s, kOpClose, {kForums});
  ASSERT_TRUE(SelectDatabase(s, db));
  std::vector<uint32_t> ids, got;
  std::string error;
  ASSERT_TRUE(collectMessageSet(s, {kSetDatabase}, ids, error));
  ASSERT_EQ(ids.size(), 3u);

  // Topic 7 gets the first and last mail, added in that order, and topic 8 gets the reply; search
  // rank 1 is the last mail and rank 2 the reply.
  OP_CLOSE(s, kOpOpenShared, {kSIndex, kSearch});
  for (auto [topic, msg] : {std::pair{7u, ids[0]}, {7u, ids[2]}, {8u, ids[1]}}) {
    StoreFile& f = *s.file(kSIndex);
    f.clear();
    f.rec<SIndex>().ID = topic;
    f.rec<SIndex>().MSGNUMBER = msg;
    ASSERT_EQ(f.add(), kStoreOk);
  }
  for (auto [rank, msg] : {std::pair{1u, ids[2]}, {2u, ids[1]}}) {
    StoreFile& f = *s.file(kSearch);
    f.clear();
    f.rec<Search>().SORT = rank;
    f.rec<Search>().ID = msg;
    ASSERT_EQ(f.add(), kStoreOk);
  }
  OP_CLOSE(s, kOpClose, {kSIndex, kSearch});

  MessageSetChoice topic{kSetTopic};
  topic.topicId = 7;
  ASSERT_TRUE(collectMessageSet(s, topic, got, error)) << error;
  // ids[0] was added first but comes second.
  EXPECT_EQ(got, (std::vector<uint32_t>{ids[2], ids[0]}));  // the topic index's order
  ASSERT_TRUE(collectMessageSet(s, {kSetSearch}, got, error)) << error;
  // The search set follows SORT: rank 1 gives ids[2], rank 2 gives ids[1].
  EXPECT_EQ(got, (std::vector<uint32_t>{ids[2], ids[1]}));
  // The session's files are closed before the CLI exports from the same archive.
  s.closeAllFiles();

  test::CliRun r = cli({"export", "--db", "Mail One", "--format", "generic1", "--out", out("word"),
                        "--set", "keyword", "--word", "noon"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the sent reply contains "noon", so one mail is exported, and it goes to OutBox.MBX.
  EXPECT_NE(r.out.find("Messages exported: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(test::readFile(out("word") + "/OutBox.MBX").find("Yes, at noon."), std::string::npos);
  r = cli({"export", "--db", "Mail One", "--format", "generic1", "--out", out("word"), "--set",
           "keyword", "--word", "absent"});
  // A word missing from the index makes the export fail with status 1, unlike an empty date range.
  EXPECT_EQ(r.status, 1);
}

TEST_F(ExportCliTest, DbaseMailTableReadsInDbfread) {
  makeMailDb("Mail One");
  import("35", "--mail-db", "Mail One", {dir / "mail.txt"});
  const std::vector<Seen> mails = messages("Mail One");
  for (bool convert : {false, true}) {
    SCOPED_TRACE(convert);
    const std::string o = out(convert ? "dbase850" : "dbase");
    std::vector<std::string> args = {"export", "--db", "Mail One", "--format", "dbase", "--out", o};
    if (convert) args.push_back("--ansi-to-ascii");
    test::CliRun r = cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              o + "/Mail.DBF\n" + o + "/Mail.DBT\n" + o + "/Mail.NDX\nMessages exported: 3\n");
    // dbfread reads the table together with its memo file from directory o.
    test::DbfreadTable t = test::dbfread(o + "/Mail.DBF", o);
    ASSERT_TRUE(t.error.empty()) << t.error;
    std::vector<std::string> names;
    // Each field shows as name, type letter and length; for example SUBJECTC50 is a character
    // field of 50 and M_BODYM10 a memo field of 10.
    for (const auto& f : t.fields) names.push_back(f.name + f.type + std::to_string(f.length));
    EXPECT_EQ(names,
              (std::vector<std::string>{"IDN8", "SUBJECTC50", "MSG_DATEC10", "MSG_TIMEC5",
                                        "R_LNAMEC25", "R_FNAMEC25", "R_ADDRESSC60", "S_LNAMEC25",
                                        "S_FNAMEC25", "S_ADDRESSC60", "M_BODYM10"}));
    // Columns follow the field order: 1 subject, 2 date, 3 time, 7 to 9 sender last name, first
    // name and address, 10 body.
    ASSERT_EQ(t.records.size(), 3u);
    EXPECT_EQ(t.records[0][1], convert ? "Caf\x82 meeting" : "Caf\xE9 meeting");
    EXPECT_EQ(t.records[0][2], "2001-09-14");
    EXPECT_EQ(t.records[0][3], "09:05");
    EXPECT_EQ(t.records[0][7], "Archer");
    EXPECT_EQ(t.records[0][8], "Alice");
    EXPECT_EQ(t.records[0][9], "alice@example.org");
    // Record 1 is the sent reply, so its sender is the owner, and its last name field holds the
    // last word of the database name.
    EXPECT_EQ(t.records[1][7], "One");  // the owner, named by the database
    const std::string body = t.records[0][10];
    // 26 bytes cover the first body line up to and including the question mark, in converted or
    // unconverted form.
    EXPECT_EQ(body.substr(0, 26),
              convert ? "Shall we meet at the caf\x82?" : "Shall we meet at the caf\xE9?");
    // The first 11 bytes, "Please pay.", must match what the database holds.
    EXPECT_EQ(t.records[2][10].substr(0, 11), mails[2].text.substr(0, 11));
  }
}

TEST_F(ExportCliTest, ForumThroughTapcisRoundTrips) {
  makeForumDb("Telecom");
  const std::vector<Seen> before = messages("Telecom");
  ASSERT_FALSE(before.empty());
  const std::string o = out("forum");
  test::CliRun r = cli({"export", "--db", "Telecom", "--format", "tapcis", "--out", o});
  ASSERT_EQ(r.status, 0) << r.err;
  // Forum messages go to SaveMsg.Txt rather than SaveMail.Txt, one file for all of them.
  EXPECT_EQ(r.out, o + "/SaveMsg.Txt\nMessages exported: " + std::to_string(before.size()) + "\n");
  const std::string text = test::readFile(o + "/SaveMsg.Txt");
  EXPECT_NE(text.find("Sb: #12345-"), std::string::npos) << text;  // the reply prefix

  // As an Eudora mailbox each forum message gets its separator line and a table of contents
  // entry.
  r = cli({"export", "--db", "Telecom", "--format", "eudora", "--out", o});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string mbx = test::readFile(o + "/InBox.MBX");
  // Each separator is counted once, since every search starts one byte after the last hit.
  size_t separators = 0;
  for (size_t at = mbx.find("From ???@???"); at != std::string::npos;
       at = mbx.find("From ???@???", at + 1))
    ++separators;
  EXPECT_EQ(separators, before.size());
  {
    HeadlessRuntime rt;
    Session s(root, rt);
    // CreateTOC is called directly in a fresh session to build InBox.TOC; the block ends the
    // session before the next CLI run.
    CreateTOC(s, kTocInbox, "InBox.MBX", o);
  }
  EXPECT_EQ(fs::file_size(o + "/InBox.TOC"), 104 + 218 * before.size());

  test::CliRun c = cli({"db", "create", "--type", "forum", "--name", "Telecom Copy"});
  ASSERT_EQ(c.status, 0) << c.err;
  import("15", "--forum-db", "Telecom Copy", {o + "/SaveMsg.Txt"});
  // Reader 15 reads the tapcis text into a second forum database, and it must give the same Seen
  // list as the captured forum.
  EXPECT_EQ(messages("Telecom Copy"), before);
}

// The second article's References names the first's Message-ID, so its refMessageId is set.
const std::string kSpool =
    "From news@host.example Mon Jan  5 10:00:00 1998\r\n"
    "From: Alice <alice@example.org>\r\n"
    "Newsgroups: comp.test\r\n"
    "Subject: First article\r\n"
    "Date: Mon, 5 Jan 1998 10:00:00 GMT\r\n"
    "Message-ID: <a1@example.org>\r\n"
    "\r\n"
    "Body of the first article.\r\n"
    "\r\n"
    "From news@host.example Tue Jan  6 11:00:00 1998\r\n"
    "From: Bob <bob@example.org>\r\n"
    "Newsgroups: comp.test\r\n"
    "Subject: Re: First article\r\n"
    "Date: Tue, 6 Jan 1998 11:00:00 GMT\r\n"
    "Message-ID: <b2@example.org>\r\n"
    "References: <a1@example.org>\r\n"
    "\r\n"
    "Second body.\r\n";

// The newsgroup formats: the Unix News headers, read again by the "From "-separated news spool
// reader into a second archive, and the newsgroup dBase table.
TEST_F(ExportCliTest, NewsgroupThroughUnixNewsAndDbase) {
  test::writeFile(dir / "news.txt", kSpool);
  import("37", "--kinds", "news", {dir / "news.txt"});
  const std::vector<Seen> before = messages("comp.test");
  ASSERT_EQ(before.size(), 2u);
  const std::string o = out("news");
  test::CliRun r = cli({"export", "--db", "comp.test", "--format", "unixnews", "--out", o});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = test::readFile(o + "/SaveMsg.TXT");
  // The expected text has time 00:00:00 where the spool said 11:00:00, and the subject without
  // "Re: ".
  EXPECT_NE(text.find("From ???@??? Tue Jan 06 00:00:00 1998\r\nFrom: Bob <bob@example.org>\r\n"
                      "Newsgroups: comp.test\r\nDate: Tue, 6 Jan 1998 00:00:00\r\n"
                      "Subject: First article\r\nMessage-ID: <b2@example.org>\r\n"
                      "References: <a1@example.org>\r\n\r\nSecond body.\r\n"),
            std::string::npos)
      << text;

  const std::string other = out("other");
  // The second archive is initialised in its own directory, so importing there creates comp.test
  // afresh.
  ASSERT_EQ(runCli(other, {"init"}).status, 0);
  test::CliRun back =
      runCli(other, {"import", "--format", "37", "--kinds", "news", o + "/SaveMsg.TXT"});
  ASSERT_EQ(back.status, 0) << back.out << back.err;
  EXPECT_EQ(messagesIn(other, "comp.test"), before);

  r = cli({"export", "--db", "comp.test", "--format", "dbase", "--out", o});
  ASSERT_EQ(r.status, 0) << r.err;
  // The newsgroup table is SaveMsg.DBF; it has a 10-wide ID and message, reference and newsgroup
  // fields in place of the receiver fields.
  test::DbfreadTable t = test::dbfread(o + "/SaveMsg.DBF", o);
  ASSERT_TRUE(t.error.empty()) << t.error;
  std::vector<std::string> names;
  for (const auto& f : t.fields) names.push_back(f.name + f.type + std::to_string(f.length));
  EXPECT_EQ(names, (std::vector<std::string>{"IDN10", "MSGIDC100", "REFIDC100", "NEWSGROUPC100",
                                             "SUBJECTC60", "MSG_DATEC10", "S_LNAMEC25",
                                             "S_FNAMEC25", "S_ADDRESSC60", "M_BODYM10"}));
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[1][1], "<b2@example.org>");
  EXPECT_EQ(t.records[1][2], "<a1@example.org>");
  EXPECT_EQ(t.records[1][3], "comp.test");
  EXPECT_EQ(t.records[1][5], "1998-01-06");
  EXPECT_EQ(t.records[1][8], "bob@example.org");
  // The memo keeps its trailing CRLF, which Seen.text strips.
  EXPECT_EQ(t.records[1][9], "Second body.\r\n");
}

TEST_F(ExportCliTest, NewsgroupThroughTheUnixNewsReader) {
  // The Unix News export read back by the Unix News reader gives the same articles.
  test::writeFile(dir / "news.txt", kSpool);
  import("37", "--kinds", "news", {dir / "news.txt"});
  const std::vector<Seen> before = messages("comp.test");
  ASSERT_EQ(before.size(), 2u);
  const std::string o = out("news");
  test::CliRun r = cli({"export", "--db", "comp.test", "--format", "unixnews", "--out", o});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string other = out("other");
  ASSERT_EQ(runCli(other, {"init"}).status, 0);
  // This time the reader is chosen by the name "Unix News" rather than by number 37.
  test::CliRun back = runCli(other, {"import", "--format", "Unix News", o + "/SaveMsg.TXT"});
  ASSERT_EQ(back.status, 0) << back.out << back.err;
  EXPECT_EQ(messagesIn(other, "comp.test"), before);
}

TEST_F(ExportCliTest, FailuresSayWhyAndExitNonZero) {
  makeMailDb("Mail One");
  import("35", "--mail-db", "Mail One", {dir / "mail.txt"});
  const std::string o = out("bad");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--format", "eudora", "--out", dir / "no/such"}, "The export directory does not exist"},
      {{"--format", "eudora", "--out", o, "--inbox", "Box.MBX", "--outbox", "box.mbx"},
       "The inbox and the outbox must be written to files of different names."},
      {{"--format", "tapcis", "--out", o, "--inbox", "../x.txt"},
       "A file name may not contain a directory: ../x.txt"},
      {{"--format", "tapcis", "--out", o, "--set", "message", "--message", "1"},
       "The current message no longer exists."},
      {{"--format", "tapcis", "--out", o, "--set", "section", "--message", "1"},
       "A mail database has no sections."},
  };
  // Each case must exit 1, give its reason on stderr and print nothing on stdout. The outbox name
  // differs from the inbox name only in case, and message 1 does not exist in this archive.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export", "--db", "Mail One"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::CliRun r = cli(args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The directory must still be empty, so every rejected case stops before any file is created.
  EXPECT_TRUE(fs::is_empty(o));  // nothing was written

  // A full disk: the file is reported incomplete, never as exported.
  if (fs::exists("/dev/full")) {
    // A symlink with the tapcis output name that points at /dev/full makes the writes fail for
    // lack of space; the block is skipped where /dev/full does not exist.
    fs::create_symlink("/dev/full", o + "/SaveMail.Txt");
    test::CliRun r = cli({"export", "--db", "Mail One", "--format", "tapcis", "--out", o});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Writing the export file failed: " + o + "/SaveMail.Txt"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("The file is incomplete."), std::string::npos);
    // A failed write must not be followed by the count line.
    EXPECT_EQ(r.out.find("Messages exported"), std::string::npos);
  }
  // An unknown format exits with 2, which keeps it apart from the status 1 of failed exports.
  EXPECT_EQ(cli({"export", "--format", "rtf"}).status, 2);
}

// The runtime of a test that keeps what went to the clipboard.
class ClipRuntime : public HeadlessRuntime {
 public:
  // The override stores the text in clip, so the test can read what each browse copied.
  void setClipboard(std::string_view text) override { clip = text; }
  std::string clip;
};

TEST_F(ExportCliTest, ClipboardCopyFromBothBrowses) {
  makeMailDb("Mail One");
  import("35", "--mail-db", "Mail One", {dir / "mail.txt"});
  makeForumDb("Telecom");
  ClipRuntime rt;
  Session s(root, rt);
  ASSERT_TRUE(AutoPath(s, 1));
  ASSERT_TRUE(WSVars(s, 1));
  uint32_t mailDb = 0, forumDb = 0;
  OP_CLOSE(s, kOpOpenShared, {kForums});
  StoreFile& f = *s.file(kForums);
  f.set(Forums::ForumKey);
  // Each record's TYPE sends its ID to mailDb or forumDb; with one database of each type, each
  // variable gets its own.
  while (f.next() == kStoreOk)
    (f.rec<Forums>().TYPE == kDbMail ? mailDb : forumDb) = f.rec<Forums>().ID;
  OP_CLOSE(s, kOpClose, {kForums});

  ASSERT_TRUE(SelectDatabase(s, mailDb));
  {
    MailBrowse b(s);
    ASSERT_TRUE(b.open());
    // Row 0 is selected before copying, so copyToClipboard has a message to quote.
    b.select(0);
    ASSERT_TRUE(b.copyToClipboard());
    // The mail quote starts with a rule of 64 dashes and then the title line for mail.
    EXPECT_EQ(
        rt.clip.rfind(std::string(64, '-') + "\r\n" +
                          "         Mail retrieved by Quorvane Message Archiver            \r\n",
                      0),
        0u)
        << rt.clip;
    EXPECT_NE(rt.clip.find("End Of Quote"), std::string::npos);
    b.close();
  }
  ASSERT_TRUE(SelectDatabase(s, forumDb));
  {
    rt.clip.clear();
    MessageBrowse b(s);
    ASSERT_TRUE(b.open());
    ASSERT_NE(b.currentMessage(), 0u);
    // The message browse copies through its event handler with kCopy, where the mail browse used a
    // direct method.
    b.event(browse_command::kCopy, 0);
    EXPECT_NE(rt.clip.find("         Message retrieved by Quorvane Message Archiver         \r\n"),
              std::string::npos)
        << rt.clip;
    // The quoted header names the forum and the browse's current message number.
    EXPECT_NE(rt.clip.find("\r\nForum: Telecom\r\nMsgNo: " + std::to_string(b.currentMessage())),
              std::string::npos)
        << rt.clip;
    b.close();
  }
  s.closeAllFiles();
}

}  // namespace
}  // namespace qv
