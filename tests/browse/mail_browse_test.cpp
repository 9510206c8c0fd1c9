// The mail browse's logic on a small mail database: orders and limits of every mode, counts
// and titles, choosing and stepping partners, locators, status colours, search results,
// the bookmark, and the lines the command-line tool lists.
#include "browse/mail_browse.h"

#include "app/frame.h"
#include "browse/mail_archive.h"
#include "runtime/events.h"
#include "wordindex/indexer.h"

namespace qv {
namespace {

class MailBrowseTest : public test::MailArchive {
 protected:
  void SetUp() override {
    MailArchive::SetUp();
    makeDatabase(kDbMail, "Home Mail");
    events.setHandler(kFrameName, [this](int code, int64_t) { frameEvents.push_back(code); });
  }

  // Four persons, the owner among them, and five mails:
  //   a1 Adams -> me "Alpha"   b1 me -> Baker ""   b2 Baker -> me "Beta"
  //   t1 Barton -> me "Gamma"  c1 me -> Clark "Delta"
  void addMails() {
    me = addPerson("Owner", "Olga", "me@example.org", 2, 3);
    adams = addPerson("Adams", "Ann", "ann@a.org", 1, 0);
    baker = addPerson("Baker", "Bob", "bob@b.org", 1, 1);
    barton = addPerson("Barton", "", "", 1, 0);
    clark = addPerson("Clark", "Cy", "cy@c.org", 0, 1);
    a1 = addMail({.date = 80001,
                  .subject = "Alpha",
                  .from = adams,
                  .to = me,
                  .pair = adams,
                  .fromAlpha = "Adams",
                  .toAlpha = "Owner",
                  .pairAlpha = "Adams"});
    b1 = addMail({.date = 80002,
                  .subject = "",
                  .from = me,
                  .to = baker,
                  .pair = baker,
                  .fromAlpha = "Owner",
                  .toAlpha = "Baker",
                  .pairAlpha = "Baker"});
    b2 = addMail({.date = 80003,
                  .subject = "Beta",
                  .from = baker,
                  .to = me,
                  .pair = baker,
                  .fromAlpha = "Baker",
                  .toAlpha = "Owner",
                  .pairAlpha = "Baker"});
    t1 = addMail({.date = 80004,
                  .subject = "Gamma",
                  .from = barton,
                  .to = me,
                  .pair = barton,
                  .fromAlpha = "Barton",
                  .toAlpha = "Owner",
                  .pairAlpha = "Barton"});
    c1 = addMail({.date = 80005,
                  .subject = "Delta",
                  .from = me,
                  .to = clark,
                  .pair = clark,
                  .fromAlpha = "Owner",
                  .toAlpha = "Clark",
                  .pairAlpha = "Clark"});
  }

  std::vector<uint32_t> shown() const {
    std::vector<uint32_t> out;
    for (const MailLine& l : browse->lines()) out.push_back(l.MAILID);
    return out;
  }
  uint32_t currentId() const { return browse->current() ? browse->current()->MAILID : 0; }
  void openBrowse() {
    browse = std::make_unique<MailBrowse>(*s, &events);
    ASSERT_TRUE(browse->open());
    events.deliverAll();
  }

  EventQueue events;
  std::vector<int> frameEvents;
  std::unique_ptr<MailBrowse> browse;
  uint32_t me = 0, adams = 0, baker = 0, barton = 0, clark = 0;
  uint32_t a1 = 0, b1 = 0, b2 = 0, t1 = 0, c1 = 0;
};

TEST_F(MailBrowseTest, MailDatabaseWithoutMail) {
  openBrowse();
  EXPECT_TRUE(browse->lines().empty());
  EXPECT_EQ(browse->current(), nullptr);
  EXPECT_EQ(browse->viewer().currentPage(), 0);  // the text box is clear
  EXPECT_EQ(browse->title(), " Mail database: Home Mail [0]");
  EXPECT_EQ(browse->label(), " Search Date ");
  // The frame never hears that the browse is active, so its browse buttons stay off.
  EXPECT_TRUE(std::find(frameEvents.begin(), frameEvents.end(), frame_event::kBrowseActive) ==
              frameEvents.end());
  ASSERT_TRUE(browse->setMode(mail_mode::kPartner));
  EXPECT_FALSE(browse->nextValue());
  EXPECT_EQ(runtime.beeps(), 1);
  EXPECT_FALSE(browse->setMode(mail_mode::kSearch));  // no result set, no tab
  browse->close();
  EXPECT_FALSE(runtime.windowOpen(kMailBrowseName));
}

TEST_F(MailBrowseTest, ModesOrderCountAndLabel) {
  addMails();
  openBrowse();
  EXPECT_TRUE(runtime.windowOpen(kMailBrowseName));
  EXPECT_EQ(frameEvents, std::vector<int>{frame_event::kBrowseActive});
  EXPECT_EQ(currentId(), c1);
  EXPECT_EQ(browse->viewer().messageNumber(), c1);
  struct Case {
    int mode;
    std::vector<uint32_t> order;
    const char* label;
  };
  const Case cases[] = {
      {mail_mode::kDate, {c1, t1, b2, b1, a1}, "Find Date"},
      {mail_mode::kSubject, {b1, a1, b2, c1, t1}, ""},  // the empty subject sorts first
      {mail_mode::kPartner, {a1, b2, b1, t1, c1}, "Filter Partner"},
      {mail_mode::kSender, {a1, b2, t1, c1, b1}, "Filter Sender"},
      {mail_mode::kReceiver, {b1, c1, t1, b2, a1}, "Filter Receiver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(browse->setMode(c.mode));
    EXPECT_EQ(shown(), c.order);
    EXPECT_EQ(browse->label(), c.label);
    EXPECT_EQ(browse->title(), " Mail database: Home Mail [5]");
    EXPECT_EQ(currentId(), c1);  // the current mail stays current across tabs
    EXPECT_EQ(mailFilterButtons(c.mode).enabled, c.mode >= 3);
  }
  EXPECT_STREQ(mailFilterButtons(mail_mode::kPartner).next, "Next Mail Partner");

  // A line: names and addresses by setting 39 (default Name+address).
  ASSERT_TRUE(browse->setMode(mail_mode::kDate));
  const MailLine& l = browse->lines()[3];
  EXPECT_EQ(l.SUBJECT, "");
  EXPECT_EQ(l.FROMSTRING, "Owner,Olga <me@example.org>");
  EXPECT_EQ(l.TOSTRING, "Baker,Bob <bob@b.org>");
  EXPECT_EQ(browse->lines()[1].FROMSTRING, "Barton");  // no first name, no address
}

TEST_F(MailBrowseTest, ChoosingAndSteppingPartners) {
  addMails();
  openBrowse();
  ASSERT_TRUE(browse->setMode(mail_mode::kPartner));
  // "ba" begins Baker and Barton: the lookup opens there.
  EXPECT_EQ(browse->chooseByText("ba"), MailBrowse::Choice::kLookup);
  ASSERT_GE(browse->lookupRows().size(), 2u);
  EXPECT_EQ(browse->lookupRows()[0].id, baker);
  EXPECT_EQ(browse->lookupRows()[1].id, barton);
  EXPECT_EQ(shown().size(), 5u);  // still unlimited

  EXPECT_EQ(browse->chooseByText("bak"), MailBrowse::Choice::kTaken);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{b2, b1}));
  EXPECT_EQ(browse->title(), " Mail database: Home Mail [2]");  // FROMCOUNT + TOCOUNT
  EXPECT_EQ(browse->chosenText(), "Baker");

  // Ctrl+Down: the next partner in partner order, only its mail.
  EXPECT_TRUE(browse->nextValue());
  EXPECT_EQ(shown(), std::vector<uint32_t>{t1});
  EXPECT_EQ(browse->context().XPAIRID, barton);
  EXPECT_TRUE(browse->nextValue());
  EXPECT_EQ(shown(), std::vector<uint32_t>{c1});
  EXPECT_FALSE(browse->nextValue());  // the last partner: a beep, nothing changes
  EXPECT_EQ(runtime.beeps(), 1);
  EXPECT_EQ(shown(), std::vector<uint32_t>{c1});
  EXPECT_TRUE(browse->previousValue());
  EXPECT_EQ(shown(), std::vector<uint32_t>{t1});

  // "(" counts as empty: the limit goes.
  EXPECT_EQ(browse->chooseByText("(none)"), MailBrowse::Choice::kCleared);
  EXPECT_EQ(shown().size(), 5u);
  // Ctrl+F limits to the current mail's partner; a lookup row is taken as chosen.
  browse->select(1);  // b2
  EXPECT_TRUE(browse->filter());
  EXPECT_EQ(shown(), (std::vector<uint32_t>{b2, b1}));
  EXPECT_EQ(currentId(), b2);
  browse->openLookup();
  ASSERT_EQ(browse->lookupRows().size(), 4u);
  EXPECT_EQ(browse->lookupRows()[0].text, "Adams,Ann <ann@a.org>");
  EXPECT_TRUE(browse->chooseLookupRow(0));
  EXPECT_EQ(shown(), std::vector<uint32_t>{a1});
  browse->openLookup();
  browse->cancelLookup();  // cancelling removes the limit
  EXPECT_EQ(shown().size(), 5u);

  // A sender by its identifier, as the command-line tool chooses it.
  ASSERT_TRUE(browse->setMode(mail_mode::kSender));
  EXPECT_TRUE(browse->choosePerson(me));
  EXPECT_EQ(shown(), (std::vector<uint32_t>{c1, b1}));
  EXPECT_EQ(browse->title(), " Mail database: Home Mail [2]");  // the owner's FROMCOUNT
}

TEST_F(MailBrowseTest, LocatorsFindDateAndTypedPrefix) {
  addMails();
  openBrowse();
  browse->setPageSize(2);
  EXPECT_TRUE(browse->locateDate(80002));
  EXPECT_EQ(currentId(), b1);
  EXPECT_TRUE(browse->locateDate(80010));  // newer than all: the newest
  EXPECT_EQ(currentId(), c1);

  ASSERT_TRUE(browse->setMode(mail_mode::kSubject));
  EXPECT_TRUE(browse->typeLocator('g', 1000));
  EXPECT_EQ(currentId(), t1);
  EXPECT_TRUE(browse->typeLocator('a', 1500));  // "ga" still Gamma
  EXPECT_EQ(browse->locatorText(), "ga");
  EXPECT_TRUE(browse->typeLocator('b', 4000));  // after the delay (1.5 s) a new prefix
  EXPECT_EQ(browse->locatorText(), "b");
  EXPECT_EQ(currentId(), b2);
}

TEST_F(MailBrowseTest, StatusKeysAndColours) {
  addMails();
  openBrowse();
  ASSERT_TRUE(browse->setMode(mail_mode::kPartner));
  ASSERT_EQ(browse->chooseByText("Baker"), MailBrowse::Choice::kTaken);
  // b2 keep, then its partner delete: b2 stays keep, b1 turns delete.
  ASSERT_EQ(browse->setStatusKey(kStatusKeep), StatusResult::kSet);
  EXPECT_EQ(browse->lines()[0].MAILCHECK, kStatusKeep);
  ASSERT_EQ(browse->setStatusChoice(statusChoice(kStatusPartner, kStatusDelete)),
            StatusResult::kSet);
  ASSERT_EQ(browse->lines().size(), 2u);
  EXPECT_EQ(browse->lines()[0].shownStatus, kStatusKeep);
  EXPECT_EQ(browse->lines()[1].shownStatus, kStatusDelete);
  EXPECT_EQ(browse->lines()[1].PARTNERCHECK, kStatusDelete);
  EXPECT_EQ(browse->lineColour(browse->lines()[0]), 8388608);
  EXPECT_EQ(browse->lineColour(browse->lines()[1]), 255);
  EXPECT_EQ(readBack<Mail>(kMail, Mail::IdKey, [&](Mail& m) { m.MAILID = b2; }).DUMMY, kStatusKeep);

  // The mailbox set to keep: lines without a status of their own show keep.
  ASSERT_TRUE(browse->setMode(mail_mode::kDate));
  ASSERT_EQ(browse->setStatusChoice(statusChoice(kStatusMailbox, kStatusKeep)), StatusResult::kSet);
  EXPECT_EQ(browse->lines()[0].shownStatus, kStatusKeep);  // c1
  EXPECT_EQ(browse->lineColour(browse->lines()[0]), 8388608);
  // Shift+N on c1 leaves it normal; the mailbox still colours it.
  browse->select(0);
  ASSERT_EQ(browse->setStatusKey(kStatusNormal), StatusResult::kSet);
  EXPECT_EQ(browse->lines()[0].shownStatus, kStatusKeep);
}

TEST_F(MailBrowseTest, DatabaseMarkedDeleteAsksOnOpening) {
  addMails();
  ASSERT_EQ(setDatabaseStatus(*s, kStatusDelete), StatusResult::kSet);
  runtime.answer(kButtonNo);
  openBrowse();
  EXPECT_EQ(s->dbStatus, kStatusNormal);
  EXPECT_EQ(runtime.shown().back().text, kRemoveMarkedDb);
  browse->close();

  ASSERT_EQ(setDatabaseStatus(*s, kStatusDelete), StatusResult::kSet);
  runtime.answer(kButtonYes);
  events.deliverAll();
  frameEvents.clear();
  MailBrowse second(*s, &events);
  EXPECT_FALSE(second.open());
  events.deliverAll();
  EXPECT_EQ(frameEvents, std::vector<int>{frame_event::kDatabaseRemoved});
  EXPECT_FALSE(runtime.windowOpen(kMailBrowseName));
}

TEST_F(MailBrowseTest, SearchResultsInsideTheLimitAndSorted) {
  addMails();
  openBrowse();
  ASSERT_TRUE(browse->setMode(mail_mode::kPartner));
  ASSERT_EQ(browse->chooseByText("Baker"), MailBrowse::Choice::kTaken);
  // Every result outside the chosen partner: none kept, back to the date mode.
  EXPECT_FALSE(browse->showSearchResults({a1, t1}));
  EXPECT_EQ(browse->mode(), mail_mode::kDate);
  EXPECT_FALSE(browse->searchTabVisible());
  EXPECT_EQ(runtime.shown().back().text, kNoSearchResults);

  EXPECT_TRUE(browse->showSearchResults({c1, a1, a1, b2}, {"ALPHA"}));
  EXPECT_EQ(browse->mode(), mail_mode::kSearch);
  EXPECT_TRUE(browse->searchTabVisible());
  EXPECT_EQ(shown(), (std::vector<uint32_t>{a1, b2, c1}));  // by number, repeats dropped
  EXPECT_EQ(browse->title(), " Mail database: Home Mail [3]");
  EXPECT_EQ(currentId(), a1);
  // The viewer shows the subject line with the hit in it.
  EXPECT_EQ(browse->viewer().shownText().substr(0, 14), "Subject: Alpha");
  EXPECT_EQ(browse->viewer().hits().size(), 1u);

  EXPECT_TRUE(browse->sortSearch(5));
  EXPECT_EQ(shown(), (std::vector<uint32_t>{a1, b2, c1}));  // Alpha, Beta, Delta
  EXPECT_TRUE(browse->sortSearch(1));
  EXPECT_EQ(shown(), (std::vector<uint32_t>{c1, b2, a1}));
  EXPECT_EQ(browse->sortMenu(),
            "+Sort by date|Sort by partner|Sort by sender|Sort by receiver|Sort by subject");
  // A second search inside this result set keeps only what both hold.
  EXPECT_TRUE(browse->showSearchResults({b2, t1}));
  EXPECT_EQ(shown(), std::vector<uint32_t>{b2});
}

TEST_F(MailBrowseTest, TopicModeListsTheTopicsMailAndFallsBackWhenCancelled) {
  addMails();
  OP_CLOSE(*s, kOpOpenShared, {kCodes, kSIndex});
  StoreFile& codes = *s->file(kCodes);
  codes.clear();
  codes.rec<Codes>().TYPE = 2;
  setField(codes.rec<Codes>().INDEX, "Travel");
  codes.rec<Codes>().ID = 4711;
  codes.rec<Codes>().COUNT = 2;
  ASSERT_EQ(codes.add(), kStoreOk);
  for (uint32_t id : {b1, t1}) {
    StoreFile& sin = *s->file(kSIndex);
    sin.clear();
    sin.rec<SIndex>().ID = 4711;
    sin.rec<SIndex>().MSGNUMBER = id;
    ASSERT_EQ(sin.add(), kStoreOk);
  }
  OP_CLOSE(*s, kOpClose, {kCodes, kSIndex});
  openBrowse();

  ASSERT_TRUE(browse->setMode(mail_mode::kTopic));
  EXPECT_TRUE(browse->lookupPending());
  browse->cancelLookup();  // nothing chosen: back to the date mode
  EXPECT_EQ(browse->mode(), mail_mode::kDate);

  ASSERT_TRUE(browse->setMode(mail_mode::kTopic));
  EXPECT_EQ(browse->chooseByText("tr"), MailBrowse::Choice::kTaken);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{t1, b1}));  // newest number first
  EXPECT_EQ(browse->title(), " Mail database: Home Mail [2]");
  EXPECT_EQ(browse->chosenText(), "Travel");
}

TEST_F(MailBrowseTest, KeyWordModeListsTheWordsMailWithItsHits) {
  addMails();
  addMail({.date = 80006,
           .subject = "Moon",
           .from = adams,
           .pair = adams,
           .pairAlpha = "Adams",
           .text = "a lunar eclipse"});
  const uint32_t lunch1 = addMail({.date = 80007,
                                   .subject = "Plans",
                                   .from = clark,
                                   .pair = clark,
                                   .pairAlpha = "Clark",
                                   .text = "lunch at noon, lunch again"});
  const uint32_t lunch2 = addMail({.date = 80008,
                                   .subject = "Lunch",
                                   .from = baker,
                                   .pair = baker,
                                   .pairAlpha = "Baker",
                                   .text = "no"});
  IndexBookkeeping book;
  IndexRun run(*s, true, 40, book);
  while (run.tick()) {
  }
  ASSERT_EQ(run.result(), IndexRun::kDone);
  openBrowse();

  ASSERT_TRUE(browse->setMode(mail_mode::kKeyWord));
  EXPECT_TRUE(browse->lookupPending());
  EXPECT_TRUE(browse->lines().empty());
  EXPECT_EQ(browse->chooseByText("lun"), MailBrowse::Choice::kLookup);  // LUNAR and LUNCH
  ASSERT_EQ(browse->lookupRows().size(), 2u);
  EXPECT_EQ(browse->chooseByText("lunc"), MailBrowse::Choice::kTaken);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{lunch1, lunch2}));
  EXPECT_EQ(browse->title(), " Mail database: Home Mail [2]");
  EXPECT_EQ(browse->chosenText(), "LUNCH");
  // The viewer shows the subject line and marks the word in it and in the text.
  EXPECT_EQ(browse->viewer().hits().size(), 2u);
  browse->nextRecord();
  EXPECT_EQ(browse->viewer().shownText().substr(0, 14), "Subject: Lunch");
  EXPECT_EQ(browse->viewer().hits().size(), 1u);
}

TEST_F(MailBrowseTest, BookmarkReturnsToModePartnerAndMail) {
  addMails();
  openBrowse();
  ASSERT_TRUE(browse->setMode(mail_mode::kPartner));
  ASSERT_EQ(browse->chooseByText("Baker"), MailBrowse::Choice::kTaken);
  browse->select(1);  // b1
  browse->bookmark();
  EXPECT_TRUE(browse->bookmarkSet());
  ASSERT_TRUE(browse->nextValue());
  ASSERT_TRUE(browse->setMode(mail_mode::kSubject));
  browse->bookmark();
  EXPECT_FALSE(browse->bookmarkSet());
  EXPECT_EQ(browse->mode(), mail_mode::kPartner);
  EXPECT_EQ(browse->context().XPAIRID, baker);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{b2, b1}));
  EXPECT_EQ(currentId(), b1);
}

TEST_F(MailBrowseTest, ListLinesForTheCommandLine) {
  addMails();
  struct Case {
    MailListRequest request;
    std::vector<uint32_t> ids;
  };
  const Case cases[] = {
      {{.mode = mail_mode::kDate}, {c1, t1, b2, b1, a1}},
      {{.mode = mail_mode::kDate, .fromDate = 80003, .limit = 2}, {b2, b1}},
      {{.mode = mail_mode::kSender, .sender = baker}, {b2}},
      {{.mode = mail_mode::kPartner, .partner = baker}, {b2, b1}},
      {{.mode = mail_mode::kReceiver}, {b1, c1, t1, b2, a1}},
  };
  for (const Case& c : cases) {
    std::vector<MailLine> lines;
    std::string error;
    ASSERT_TRUE(mailBrowseLines(*s, c.request, lines, error)) << error;
    std::vector<uint32_t> ids;
    for (const MailLine& l : lines) ids.push_back(l.MAILID);
    EXPECT_EQ(ids, c.ids) << c.request.mode;
  }
  std::vector<MailLine> lines;
  std::string error;
  EXPECT_FALSE(
      mailBrowseLines(*s, {.mode = mail_mode::kReceiver, .receiver = adams}, lines, error));
  EXPECT_EQ(error, "person " + std::to_string(adams) + " has no mail as receiver");
  EXPECT_FALSE(mailBrowseLines(*s, {.mode = mail_mode::kKeyWord}, lines, error));
  EXPECT_FALSE(runtime.windowOpen(kMailBrowseName));
}

TEST_F(MailBrowseTest, ListLinesPageThroughMoreThanOnePage) {
  for (int i = 0; i < 450; ++i) addMail({.date = 70000 + i});
  std::vector<MailLine> lines;
  std::string error;
  ASSERT_TRUE(mailBrowseLines(*s, {}, lines, error)) << error;
  ASSERT_EQ(lines.size(), 450u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].DATE + 1, lines[i - 1].DATE);
}

}  // namespace
}  // namespace qv
