// The message set window's logic: the choices per browse mode, the checks before a run, the
// status, classify, export and print runs, and the print report's line breaks and PDF.
#include "browse/message_set_run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "browse/browse_context.h"
#include "browse/browse_fixture.h"
#include "browse/mail_browse.h"
#include "browse/message_browse.h"
#include "browse/topics.h"
#include "export/address_export.h"
#include "storage/dates.h"
#include "support/cli_run.h"

namespace qv {
namespace {

// printLines keeps a line of up to 99 characters whole and breaks a longer one. If the 99th
// character is a blank, the first piece is the 98 characters before it. Otherwise the break falls
// at the last blank within the first 98, and that blank is dropped: 50 'a', a blank and 49 'b'
// give pieces of 50 and 49. With no blank at all, pieces of 97 are cut and no character is lost,
// so 250 gives 97 + 97 + 56.
TEST(PrintLines, LongLinesBreakByTheRule) {
  const std::string a98(98, 'a');
  const struct {
    std::string line;
    std::vector<std::string> pieces;
  } cases[] = {
      {std::string(99, 'x'), {std::string(99, 'x')}},  // 99 characters stay one line
      {a98 + " bc", {a98, "bc"}},                      // the 99th is a blank: 98 characters
      {std::string(50, 'a') + " " + std::string(49, 'b'),
       {std::string(50, 'a'), std::string(49, 'b')}},          // before the last blank in 98
      {std::string(100, 'z'), {std::string(97, 'z'), "zzz"}},  // no blank: 97 characters
      {std::string(250, 'z'), {std::string(97, 'z'), std::string(97, 'z'), std::string(56, 'z')}},
  };
  // The line's size is streamed so that a failing case can be told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(printLines(c.line), c.pieces) << c.line.size();
}

// forum() builds a forum database with one section, two people, two threads and four messages.
// browseAt publishes the browse context that readContext picks up. run drives a MessageSetRun from
// start through its ticks.
class MessageSetRunTest : public test::BrowseFixture {
 protected:
  // These ids stay zero until forum() has run, so every test calls it first.
  uint32_t sec = 0, thr1 = 0, thr2 = 0, alice = 0, bob = 0;
  std::vector<uint32_t> msgs;

  // The order of msgs matters to the date-filter test: msgs[0] starts thr1 on 1 March 2001,
  // msgs[1] replies on 5 March, msgs[2] replies on 1 April, and msgs[3] alone opens thr2 on 2
  // March.
  void forum() {
    makeDatabase(kDbForum, "Cooking Forum");
    sec = section(3, "Recipes");
    // The third argument is the address the print test expects after the name, as in "From: Alice
    // Smith 12345,678".
    alice = person("Smith", "Alice", "12345,678");
    bob = person("Jones", "Bob", "bob@example.org");
    thr1 = newThread("Bread", sec);
    thr2 = newThread("Soup", sec);
    // The trailing argument names the message replied to, which is what makes the print report
    // show "(reply to" for msgs[1].
    const uint32_t first = message(thr1, alice, bob, dateFromYmd(2001, 3, 1));
    msgs = {first, message(thr1, bob, alice, dateFromYmd(2001, 3, 5), first),
            message(thr1, alice, bob, dateFromYmd(2001, 4, 1), first),
            message(thr2, bob, alice, dateFromYmd(2001, 3, 2))};
  }
  // The context always points at thr1, the section and the alice/bob pair, whatever message number
  // is passed. The mode sets the sort order, and topic is the topic id. The value-initialised
  // Context leaves every other field zero.
  void browseAt(uint32_t number, uint8_t mode, uint32_t topic = 0) {
    Context c{};
    c.SORTORDER = mode;
    c.XMSGID = number;
    c.XTHREADNUMBER = thr1;
    c.XSECSYSID = sec;
    c.XSENDID = alice;
    c.XRECEIVEID = bob;
    c.XTOPICSID = topic;
    publishContext(*s, c);
  }
  // run returns -1 when start refuses the run, and otherwise the number of ticks that reported
  // more work. The remove flag start fills in is ignored here.
  int run(MessageSetRun& r) {
    bool remove = false;
    if (!r.start(remove)) return -1;
    int ticks = 0;
    while (r.tick()) ++ticks;
    return ticks;
  }
  // DUMMY is the field these tests read as a message's status code. The file is opened before the
  // read and closed after it, so each call stands alone, and a missing record fails the test.
  uint8_t messageStatus(uint32_t n) {
    OP_CLOSE(*s, kOpOpenShared, {kMsgNmbr});
    StoreFile& f = *s->file(kMsgNmbr);
    f.clear();
    f.rec<MsgNmbr>().MSGNUMBER = n;
    EXPECT_EQ(f.get(MsgNmbr::IdKey), kStoreOk);
    const uint8_t st = f.rec<MsgNmbr>().DUMMY;
    OP_CLOSE(*s, kOpClose, {kMsgNmbr});
    return st;
  }
  // This does the same for the thread record, keyed by thread number.
  uint8_t threadStatus(uint32_t t) {
    OP_CLOSE(*s, kOpOpenShared, {kThreads});
    StoreFile& f = *s->file(kThreads);
    f.clear();
    f.rec<Threads>().THREADNUMBER = t;
    EXPECT_EQ(f.get(Threads::ThreadKey), kStoreOk);
    const uint8_t st = f.rec<Threads>().DUMMY;
    OP_CLOSE(*s, kOpClose, {kThreads});
    return st;
  }
};

// Choices are indexed by position: 2 is the sender's name, 4 the thread subject, 5 the section
// name and 6 the forum label. In topic mode choice 8 (topic) is enabled while 7 is not. chooseSet
// refuses a set that is not offered, such as search.
TEST_F(MessageSetRunTest, ChoicesFollowTheBrowseMode) {
  forum();
  browseAt(msgs[0], kModeTopic, 0);
  MessageSetRun r(*s, kSetModeStatus);
  ASSERT_TRUE(r.readContext());
  EXPECT_EQ(messageSetModeTexts(kSetModeStatus).registryName, std::string("StatusProc"));
  EXPECT_EQ(r.choices().label[6], " Forum");
  EXPECT_EQ(r.choices().value[2], "Alice Smith");
  EXPECT_EQ(r.choices().value[4], "Bread");
  EXPECT_EQ(r.choices().value[5], "Recipes");
  EXPECT_TRUE(r.choices().enabled[8]);
  EXPECT_FALSE(r.choices().enabled[7]);
  EXPECT_FALSE(r.chooseSet(kSetSearch));
  EXPECT_TRUE(r.chooseSet(kSetTopic));
  // The browse turns to date order: the topic choice is gone and the set falls back.
  browseAt(msgs[0], kModeDate);
  ASSERT_TRUE(r.readContext());
  EXPECT_FALSE(r.choices().enabled[8]);
  EXPECT_EQ(r.setKind(), kSetMessage);
}

// Keep on a thread sets only the thread's code (1) and leaves all message codes at 0. A March
// delete filter then marks just msgs[0] and msgs[1] with 2: msgs[2] lies in April and msgs[3] sits
// in the other thread. The thread code stays 1 from the first run.
TEST_F(MessageSetRunTest, KeepOnAThreadWithAndWithoutTheDateFilter) {
  forum();
  browseAt(msgs[0], kModeDate);
  {
    MessageSetRun r(*s, kSetModeStatus);
    ASSERT_TRUE(r.readContext());
    ASSERT_TRUE(r.chooseSet(kSetThread));
    r.operation = kOpStatusKeep;
    EXPECT_GE(run(r), 0);
    EXPECT_EQ(r.statusText(), "Message status recoded!");
  }
  EXPECT_EQ(threadStatus(thr1), 1);
  for (uint32_t m : msgs) EXPECT_EQ(messageStatus(m), 0) << m;

  MessageSetRun r(*s, kSetModeStatus);
  ASSERT_TRUE(r.readContext());
  ASSERT_TRUE(r.chooseSet(kSetThread));
  r.operation = kOpStatusDelete;
  r.dateFilter = true;
  // The from-date 1 March is the date of msgs[0], and msgs[0] is marked, so the lower bound is
  // inclusive.
  r.fromDate = dateFromYmd(2001, 3, 1);
  r.toDate = dateFromYmd(2001, 3, 31);
  EXPECT_GE(run(r), 0);
  EXPECT_EQ(messageStatus(msgs[0]), 2);
  EXPECT_EQ(messageStatus(msgs[1]), 2);
  EXPECT_EQ(messageStatus(msgs[2]), 0);  // April: outside the range
  EXPECT_EQ(messageStatus(msgs[3]), 0);  // another thread
  EXPECT_EQ(threadStatus(thr1), 1);
}

// Deleting the whole database shows a question on every start, and start returns false either way.
// remove comes back true only on Yes. Since no tick ever runs, no message code changes.
TEST_F(MessageSetRunTest, DeletingTheWholeDatabaseAsksFirst) {
  forum();
  browseAt(msgs[0], kModeDate);
  MessageSetRun r(*s, kSetModeStatus);
  ASSERT_TRUE(r.readContext());
  ASSERT_TRUE(r.chooseSet(kSetDatabase));
  r.operation = kOpStatusDelete;
  for (int answer : {kButtonNo, kButtonYes}) {
    runtime.clearShown();
    runtime.answer(answer);
    // remove starts true, so the No case shows that start writes false into it.
    bool remove = true;
    EXPECT_FALSE(r.start(remove));
    EXPECT_EQ(remove, answer == kButtonYes);
    ASSERT_EQ(runtime.shown().size(), 1u);
    EXPECT_EQ(runtime.shown()[0].title, " Database marked for deletion!");
  }
  for (uint32_t m : msgs) EXPECT_EQ(messageStatus(m), 0);
}

// checkDateRange returns 0 for a usable range, 1 for a bad from-date, 2 for a bad to-date and 3
// when from is after to. The first of January 1965 is refused like a zero date. The year 2099 is
// refused as a to-date. 28 February to 1 March passes.
TEST_F(MessageSetRunTest, ChecksBeforeTheRun) {
  forum();
  browseAt(msgs[0], kModeDate);
  const int32_t mar1 = dateFromYmd(2001, 3, 1), feb28 = dateFromYmd(2001, 2, 28);
  const struct {
    int32_t from, to;
    int failure;
    const char* text;
  } cases[] = {
      {0, mar1, 1, "A valid From-date must be entered to apply a date range filter."},
      {dateFromYmd(1965, 1, 1), mar1, 1, nullptr},
      {mar1, dateFromYmd(2099, 1, 1), 2,
       "A valid To-date must be entered to apply a date range filter."},
      {mar1, feb28, 3, "A negative date range cannot be allowed."},
      {feb28, mar1, 0, nullptr},
  };
  for (const auto& c : cases) {
    runtime.clearShown();
    EXPECT_EQ(checkDateRange(*s, c.from, c.to), c.failure) << c.from << " " << c.to;
    // A null text means only the failure code is checked for that case.
    if (c.text) {
      ASSERT_EQ(runtime.shown().size(), 1u);
      EXPECT_EQ(runtime.shown()[0].text, c.text);
      EXPECT_EQ(runtime.shown()[0].title, "Date range filter error");
    }
  }
  // A classify run with no topic chosen is refused at start, with a single message shown.
  MessageSetRun r(*s, kSetModeClassify);
  ASSERT_TRUE(r.readContext());
  runtime.clearShown();
  bool remove = false;
  EXPECT_FALSE(r.start(remove));
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text, "No topic selected!");
  runtime.clearShown();
  // When the second argument is false, a name carrying a drive and directories is refused: the
  // result is empty and a "Filename error" is shown. A bare name comes back as given.
  EXPECT_EQ(r.acceptFileName("C:\\TEMP\\x.txt", false), "");
  EXPECT_EQ(runtime.shown().at(0).title, "Filename error");
  EXPECT_EQ(r.acceptFileName("x.txt", false), "x.txt");
}

// The first tick opens the run and each later tick links one message. An abort after the first
// message leaves the topic's count at 1, equal to its one link. Starting again attaches all three
// thr1 messages and the count is 3, so the message linked before the abort is not counted twice.
TEST_F(MessageSetRunTest, ClassifyKeepsCountsEqualToLinksAlsoAfterAbort) {
  forum();
  CodeEntry t;
  t.name = "Baking";
  // addCode fills in t.id, which the run takes as its topic.
  ASSERT_EQ(addCode(*s, t), CodeResult::kDone);
  browseAt(msgs[0], kModeDate);
  MessageSetRun r(*s, kSetModeClassify);
  ASSERT_TRUE(r.readContext());
  ASSERT_TRUE(r.chooseSet(kSetThread));
  r.topicId = t.id;
  bool remove = false;
  ASSERT_TRUE(r.start(remove));
  ASSERT_TRUE(r.tick());  // opens
  ASSERT_TRUE(r.tick());  // the first message
  r.abort();
  // After abort, the next tick reports nothing more to do and the status text tells of the abort.
  EXPECT_FALSE(r.tick());
  EXPECT_EQ(r.statusText(), "Process aborted!");
  CodeEntry e;
  ASSERT_TRUE(findCode(*s, t.id, e));
  EXPECT_EQ(e.count, topicMessages(*s, t.id).size());
  EXPECT_EQ(e.count, 1u);

  // run calls start again on the same object, so the aborted run is restarted from the beginning.
  EXPECT_GE(run(r), 0);
  EXPECT_EQ(r.statusText(), "Topics attached!");
  ASSERT_TRUE(findCode(*s, t.id, e));
  EXPECT_EQ(topicMessages(*s, t.id), (std::vector<uint32_t>{msgs[0], msgs[1], msgs[2]}));
  EXPECT_EQ(e.count, 3u);
  r.operation = kOpRemoveTopic;
  // Removing the topic from the single browsed message, msgs[0], drops both the links and the
  // count from 3 to 2.
  ASSERT_TRUE(r.chooseSet(kSetMessage));
  EXPECT_GE(run(r), 0);
  ASSERT_TRUE(findCode(*s, t.id, e));
  EXPECT_EQ(e.count, 2u);
  EXPECT_EQ(topicMessages(*s, t.id).size(), 2u);
}

// The runtime keeps each print job as pages of lines. The job is joined with newlines here so that
// plain substring searches can check it. Section 3 prints as "03", and a reply names its own
// number before "(reply to".
TEST_F(MessageSetRunTest, PrintsTheSetThroughTheRuntime) {
  forum();
  browseAt(msgs[0], kModeDate);
  MessageSetRun r(*s, kSetModePrint);
  ASSERT_TRUE(r.readContext());
  ASSERT_TRUE(r.chooseSet(kSetThread));
  EXPECT_GE(run(r), 0);
  EXPECT_EQ(r.statusText(), "Messages printed!");
  ASSERT_EQ(runtime.printed().size(), 1u);
  std::string all;
  for (const auto& page : runtime.printed()[0])
    for (const std::string& line : page) all += line + "\n";
  EXPECT_NE(all.find("Messages from the Quorvane Message Archiver Database"), std::string::npos);
  EXPECT_NE(all.find("From: Alice Smith 12345,678"), std::string::npos) << all;
  EXPECT_NE(all.find("Forum: Cooking Forum/03 Recipes"), std::string::npos) << all;
  EXPECT_NE(all.find("MsgNo: " + std::to_string(msgs[1]) + "  (reply to"), std::string::npos)
      << all;
}

// The archive fixture supplies addMessage and a mail database instead of the forum setup.
class MailSetRunTest : public test::ArchiveFixture {};

TEST_F(MailSetRunTest, EudoraExportEndsWithTablesOfContents) {
  makeDatabase(kDbMail, "Me");
  const uint32_t m1 = addMessage("Hello there");
  addMessage("Second mail");
  MailContext c;
  c.SORTORDER = mail_mode::kDate;
  c.XMAILID = m1;
  publishMailContext(*s, c);
  MessageSetRun r(*s, kSetModeExport);
  r.chooseFormat(kExportEudora);
  EXPECT_EQ(r.format(), kExportEudora);
  ASSERT_TRUE(r.readContext());
  ASSERT_TRUE(r.chooseSet(kSetDatabase));
  const std::string out = root + "/out";
  std::filesystem::create_directories(out);
  r.exportOptions().dir = out;
  bool remove = false;
  ASSERT_TRUE(r.start(remove));
  while (r.tick()) {
  }
  EXPECT_EQ(r.statusText(), "Messages exported!");
  EXPECT_EQ(r.done(), 2);
  int tocs = 0;
  for (const auto& f : std::filesystem::directory_iterator(out)) {
    std::string ext = f.path().extension().string();
    // The extension is lowercased so that ".TOC" and ".toc" count alike.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".toc") ++tocs;
  }
  EXPECT_EQ(tocs, 2);
  EXPECT_TRUE(std::filesystem::exists(out + "/descmap.pce"));
  // The chosen format is remembered for the next window of this database type.
  r.chooseFormat(kExportTapcis);
  EXPECT_EQ(MessageSetRun(*s, kSetModeExport).format(), kExportTapcis);
}

// The command-line print writes a PDF, which pdftotext turns back into text. keep99 is 89 + 10 =
// 99 characters and stays whole. break100 is 100 characters with no blank, so by printLines it
// splits into 97 'b' and "XYZ".
TEST_F(MessageSetRunTest, PrintCommandWritesAPdfThatReadsBack) {
  forum();
  // A long body: a line of 99 characters stays whole, one of 100 is broken.
  const std::string keep99 = std::string(89, 'k') + " endofline";
  const std::string break100 = std::string(97, 'b') + "XYZ";
  message(thr2, alice, bob, dateFromYmd(2001, 5, 1), 0, 0, keep99 + "\r\n" + break100);
  // The session's files are closed before the separate command opens the same database.
  s->closeAllFiles();
  const std::string pdf = root + "/set.pdf";
  test::CliRun r = test::runCli(root, {"print", "--db", "Cooking Forum", "--pdf", pdf});
  ASSERT_EQ(r.status, 0) << r.err;
  // The skip comes after the PDF write, so a missing pdftotext still leaves the write checked.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
  const std::string txt = root + "/set.txt";
  ASSERT_EQ(std::system(("pdftotext -layout " + pdf + " " + txt).c_str()), 0);
  std::ifstream in(txt);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Messages from the Quorvane Message Archiver Database"), std::string::npos);
  EXPECT_NE(text.find("Subject: Bread"), std::string::npos) << text;
  EXPECT_NE(text.find("To: Bob Jones bob@example.org"), std::string::npos);
  EXPECT_NE(text.find(keep99), std::string::npos);
  EXPECT_NE(text.find(std::string(97, 'b') + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("XYZ"), std::string::npos);
  // The page number stands alone on the footer line.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"((^|\n)[ ]*1[ ]*\n)"))) << text;

  // A PDF path inside a missing directory makes the command exit 1 with a "cannot be written"
  // error.
  r = test::runCli(root, {"print", "--db", "Cooking Forum", "--pdf", root + "/no/such/dir/x.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot be written"), std::string::npos);
}

}  // namespace
}  // namespace qv
