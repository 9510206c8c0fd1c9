// The message browse: list lines, modes and their limits, filter values, the bookmark, the
// search result set, newsgroup databases, status colours, and reads bounded by the page.
#include "browse/message_browse.h"

#include "../../bench/forum_data.h"
#include "app/frame.h"
#include "browse/thread_tree.h"
#include "browse_fixture.h"
#include "mail_archive.h"
#include "runtime/events.h"
#include "storage/dates.h"
#include "support/cli_run.h"
#include "wordindex/indexer.h"
#include "wordindex/search.h"

namespace qv {
namespace {

// Tests MessageBrowse against a small forum built by the fixture, covering its list lines, tabs
// and filter values, the bookmark, searches bounded by the current limit, newsgroup and mail
// databases, status colours, frame events, the thread tree, page-bounded reads and the list
// command. RecordingView serves as the browse's view: it counts change notices and records each
// lookup, answering with whatever `answer` holds, where an empty answer acts as a cancelled lookup
// list. Each test builds its data first (makeForum or the fixture helpers) and then calls
// openBrowse, which attaches the view before opening and then delivers the queued events so
// frameEvents holds what the frame heard. Searches need index() to have run first, since the
// engine reads the word index that it builds.
struct RecordingView : BrowseView {
  int changes = 0;
  std::vector<std::pair<LookupKind, std::string>> lookups;
  std::optional<uint32_t> answer;  // what the lookup list returns
  void changed() override { ++changes; }
  // Every call is recorded in order, so a test can count lookups to tell whether a value was taken
  // at once or went through the list.
  std::optional<uint32_t> lookUp(LookupKind kind, const std::string& text) override {
    lookups.emplace_back(kind, text);
    return answer;
  }
};

class MessageBrowseTest : public test::BrowseFixture {
 protected:
  // The browse posts its frame notices here; they reach the handler only when a test calls
  // deliverAll.
  EventQueue events;
  RecordingView view;
  // Codes posted to the frame name, in delivery order, filled by the handler set in SetUp.
  std::vector<int> frameEvents;
  // Record ids filled by makeForum; they stay zero in tests that build their own data.
  uint32_t secGeneral = 0, secHardware = 0;
  uint32_t adams = 0, baker = 0, bakerman = 0, carter = 0;
  uint32_t apples = 0, bananas = 0, cherries = 0;
  uint32_t m1 = 0, m2 = 0, m3 = 0, m4 = 0, m5 = 0;

  void SetUp() override {
    ArchiveFixture::SetUp();
    // The int64 payload of each event is ignored; only the code is kept.
    events.setHandler(kFrameName, [this](int code, int64_t) { frameEvents.push_back(code); });
  }

  // Three threads in two sections; one person is known by address only.
  void makeForum(uint8_t type = kDbForum) {
    makeDatabase(type, "Tech Forum");
    secGeneral = section(3, "General");
    secHardware = section(12, "Hardware");
    adams = person("Adams", "Ann", "ann@x.org");
    baker = person("Baker", "Bob", "bob@x.org");
    bakerman = person("Bakerman", "Bea", "bea@x.org");
    carter = person("", "", "carol@x.org");
    // Threads are created in this order, and thread mode lists them that way in the tests below.
    apples = newThread("Apples and pears", secGeneral);
    bananas = newThread("Bananas", secGeneral);
    cherries = newThread("Cherries", secHardware);
    // Dates rise from m1 to m5, so date order (newest first) is m5..m1, m2 replies to m1 and m5 to
    // m4, and only m1 and m3 contain "apple" for the search tests.
    m1 = message(apples, adams, baker, 80100, 0, 0, "an apple pie");
    m2 = message(apples, baker, adams, 80101, m1, 0, "pears");
    m3 = message(bananas, carter, adams, 80102, 0, 0, "banana split with apple");
    // Baker and Bakerman share the prefix "bak", which gives the two-match lookup case; carter has
    // no name, so sorting by sender puts m3 first.
    m4 = message(cherries, bakerman, carter, 80103);
    m5 = message(cherries, adams, bakerman, 80104, m4);
  }

  std::unique_ptr<MessageBrowse> openBrowse() {
    // The view is set before open so the change notices from opening reach it.
    auto b = std::make_unique<MessageBrowse>(*s, &events);
    b->setView(&view);
    // The argument is the page length: ReadsOnlyThePagesItShows opens with 30 and gets 30 lines.
    EXPECT_TRUE(b->open(20));
    // Delivering here makes the kBrowseActive notice from open visible before the test inspects
    // frameEvents.
    events.deliverAll();
    return b;
  }

  static std::vector<uint32_t> numbers(const MessageBrowse& b) {
    std::vector<uint32_t> out;
    // Message numbers in list order, so a comparison checks both membership and order.
    for (const BrowseLine& l : b.lines()) out.push_back(l.MSGNUMBER);
    return out;
  }

  void index() {
    setWordSetting(kSetNoFootersForum, 0);
    IndexBookkeeping book;
    IndexRun run(*s, true, 40, book);
    // Each tick does one step of indexing; the loop runs until the run reports that it has
    // finished.
    while (run.tick()) {
    }
    // Stops the test if indexing did not complete, since every later search would fail.
    ASSERT_EQ(run.result(), IndexRun::kDone);
  }
  void query(SearchEngine& engine, const std::string& word) {
    ASSERT_TRUE(engine.open());
    IndexFiles::Word w;
    // The streamed word names the missing word in the failure message.
    ASSERT_EQ(engine.files().findWord(word, w), IndexFiles::kOk) << word;
    // Adds the word as one AND term of the engine's query.
    engine.andQ.push_back({false, w.word, w.count, w.id, false});
  }
};

TEST_F(MessageBrowseTest, OpensInDateOrderWithLinesOfEveryColumn) {
  makeForum();
  auto b = openBrowse();
  // The bracketed count is the number of messages in the current list.
  EXPECT_EQ(b->title(), " Forum database: Tech Forum Messages [5]");
  EXPECT_EQ(b->label(), " Search Date ");
  // Date mode lists the newest first.
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m5, m4, m3, m2, m1}));
  // The newest message becomes current and is also loaded into the viewer.
  ASSERT_EQ(b->currentMessage(), m5);
  EXPECT_EQ(b->viewer().messageNumber(), m5);
  // Exactly one frame notice after opening a non-empty list.
  EXPECT_EQ(frameEvents, std::vector<int>{frame_event::kBrowseActive});
  EXPECT_TRUE(s->runtime().windowOpen(kBrowseName));

  // Index 4 is the oldest line in date order, m1.
  const BrowseLine& l1 = b->lines()[4];
  EXPECT_EQ(l1.HEADER, "Apples and pears");
  EXPECT_EQ(l1.FROMSTRING, "Adams,Ann <ann@x.org>");
  EXPECT_EQ(l1.TOSTRING, "Baker,Bob <bob@x.org>");
  EXPECT_EQ(l1.SECDESC, "03 General");
  EXPECT_EQ(b->lines()[2].FROMSTRING, "<carol@x.org>");  // no name: the address in both formats
  EXPECT_EQ(b->lines()[1].SECDESC, "12 Hardware");
  // On a forum database modes 1 to 8 all have visible tabs, and the search tab appears only after
  // a successful search.
  for (int mode = 1; mode <= 8; ++mode) EXPECT_TRUE(b->tabVisible(mode)) << mode;
  EXPECT_FALSE(b->tabVisible(kModeSearch));
  EXPECT_TRUE(b->sectionColumnVisible());

  // Changing tabs publishes the mode and the current message.
  b->selectTab(kModeNumber);
  // The published context carries the sort mode and the current message id.
  auto ctx = publishedContext(*s);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->SORTORDER, kModeNumber);
  EXPECT_EQ(uint32_t{ctx->XMSGID}, m5);
  EXPECT_EQ(b->label(), " Find MsgNo ");
  // Locating by number moves the current line and publishes the new message.
  b->locateNumber(m3);
  EXPECT_EQ(b->currentMessage(), m3);
  EXPECT_EQ(uint32_t{publishedContext(*s)->XMSGID}, m3);

  // Closing posts kBrowseInactive and closes the browse window.
  b->close();
  events.deliverAll();
  EXPECT_EQ(frameEvents.back(), frame_event::kBrowseInactive);
  EXPECT_FALSE(s->runtime().windowOpen(kBrowseName));

  // The name-only format.
  SettingValue v{1, ""};
  // Display setting 38 set to 1 switches names to the name-only format; the browse is reopened so
  // its lines are built with the new setting.
  ASSERT_TRUE(Konfig(*s, kKonfigDisplaySet, 38, v));
  b = openBrowse();
  EXPECT_EQ(b->lines()[4].FROMSTRING, "Adams,Ann");
  // A person without a name still shows the address in the name-only format.
  EXPECT_EQ(b->lines()[2].FROMSTRING, "<carol@x.org>");
}

TEST_F(MessageBrowseTest, SenderModeWithAndWithoutAChosenSender) {
  makeForum();
  auto b = openBrowse();
  b->selectTab(kModeSender);
  // No sender chosen: every message, by sender (the nameless one first), newest first.
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m3, m5, m1, m2, m4}));
  EXPECT_EQ(b->count(), 5u);
  EXPECT_EQ(b->currentMessage(), m5);  // the current message stays current
  b->typeChar('b');  // the incremental locator: the first sender from "B" on
  b->typeChar('a');
  // "ba" lands on Baker's message, m2, which sorts before Bakerman's.
  EXPECT_EQ(b->currentMessage(), m2);
  // Each character restarts the reset timer with the configured delay.
  EXPECT_EQ(runtime.runningTimers(), 1u);
  EXPECT_EQ(runtime.timerInterval(2), 1500);
  // When the timer fires, the typed prefix is cleared.
  runtime.runTimers();
  EXPECT_EQ(b->typedPrefix(), "");

  b->chooseValue("ada");  // one match: taken at once
  EXPECT_TRUE(view.lookups.empty());
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m5, m1}));
  EXPECT_EQ(b->title(), " Forum database: Tech Forum Messages [2]");
  EXPECT_EQ(b->entry(kModeSender), "Adams");
  // Taking a sender also publishes that sender's id.
  EXPECT_EQ(uint32_t{publishedContext(*s)->XSENDID}, adams);

  view.answer = baker;  // two matches: the lookup list decides
  b->chooseValue("bak");
  ASSERT_EQ(view.lookups.size(), 1u);
  EXPECT_EQ(view.lookups[0].first, LookupKind::kSender);
  EXPECT_EQ(view.lookups[0].second, "bak");
  // The view answered with baker, so only Bob's message is left, not Bakerman's.
  EXPECT_EQ(numbers(*b), std::vector<uint32_t>{m2});

  // Both the empty string and the "(all senders)" text clear the sender limit.
  for (const char* clearing : {"", "(all senders)"}) {
    b->chooseValue("Adams");
    b->chooseValue(clearing);
    EXPECT_EQ(numbers(*b).size(), 5u) << clearing;
    EXPECT_EQ(b->entry(kModeSender), "");
  }

  view.answer.reset();  // a cancelled lookup removes the limit
  b->chooseValue("Adams");
  // "zz" matches nobody, the lookup goes to the view, and its empty answer clears the limit while
  // the mode stays on sender.
  b->chooseValue("zz");
  EXPECT_EQ(numbers(*b).size(), 5u);
  EXPECT_EQ(b->mode(), kModeSender);

  // Filter takes the current message's sender; next and previous walk the senders.
  b->first();
  b->selectLine(1);  // m5, Adams
  b->filter();
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m5, m1}));
  // nextValue steps to the next sender in sort order: Baker, then Bakerman.
  b->nextValue();
  EXPECT_EQ(numbers(*b), std::vector<uint32_t>{m2});
  b->nextValue();
  EXPECT_EQ(numbers(*b), std::vector<uint32_t>{m4});
  const int beeps = runtime.beeps();
  // Past the last sender the browse beeps and leaves the list as it was.
  b->nextValue();
  EXPECT_EQ(runtime.beeps(), beeps + 1);
  EXPECT_EQ(numbers(*b), std::vector<uint32_t>{m4});
  b->previousValue();
  EXPECT_EQ(numbers(*b), std::vector<uint32_t>{m2});
}

TEST_F(MessageBrowseTest, NextThreadOnTheLastThreadBeepsAndKeepsTheList) {
  makeForum();
  auto b = openBrowse();
  b->selectTab(kModeThread);
  // Thread mode lists the threads in creation order, with each thread's messages oldest first.
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m1, m2, m3, m4, m5}));
  b->filter();  // the thread of m5
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m4, m5}));
  EXPECT_EQ(b->count(), 2u);
  const int beeps = runtime.beeps();
  // Cherries is the last thread, so stepping on beeps and keeps its two lines.
  b->nextValue();
  EXPECT_EQ(runtime.beeps(), beeps + 1);
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m4, m5}));
  EXPECT_EQ(b->entry(kModeThread), "Cherries");
  // Stepping back goes through Bananas to Apples; one more step back beeps at the first thread.
  b->previousValue();
  EXPECT_EQ(numbers(*b), std::vector<uint32_t>{m3});
  b->previousValue();
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m1, m2}));
  b->previousValue();
  EXPECT_EQ(runtime.beeps(), beeps + 2);
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m1, m2}));

  // An empty thread entry removes the limit.
  b->chooseValue("");
  EXPECT_EQ(numbers(*b).size(), 5u);
}

TEST_F(MessageBrowseTest, SectionModeShowsOneSectionAndStepsThroughItsThreads) {
  makeForum();
  auto b = openBrowse();
  b->selectLine(4);  // m1, General
  b->selectTab(kModeSection);
  // All three messages of General, in thread order.
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m1, m2, m3}));
  EXPECT_EQ(b->currentMessage(), m1);
  b->nextValue();
  EXPECT_EQ(b->currentMessage(), m3);  // the first message of the next thread in the section
  const int beeps = runtime.beeps();
  b->nextValue();  // no further thread in General
  EXPECT_EQ(runtime.beeps(), beeps + 1);
  view.answer.reset();
  b->chooseValue("zz");  // cancelled: the first section by number
  EXPECT_EQ(b->entry(kModeSection), "General");
  b->typeChar('h');  // the incremental locator chooses by description
  // 'h' chooses Hardware, whose messages are m4 and m5.
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m4, m5}));
  EXPECT_EQ(runtime.runningTimers(), 1u);
  runtime.runTimers();
  EXPECT_EQ(b->typedPrefix(), "");
}

TEST_F(MessageBrowseTest, SearchKeepsOnlyResultsInsideTheLimit) {
  makeForum();
  runtime.clearShown();
  {
    auto b = openBrowse();
    SearchEngine engine(*s);
    EXPECT_FALSE(b->search(engine));  // no index yet
    ASSERT_EQ(runtime.shown().size(), 1u);
    // Exactly one message box is shown, with the not-indexed text.
    EXPECT_EQ(runtime.shown()[0].text, kNotIndexedText);
  }
  index();
  runtime.clearShown();
  auto b = openBrowse();
  b->selectTab(kModeThread);
  // last() makes m5 current, so filter limits the list to m5's thread, Cherries.
  b->last();
  b->filter();  // Cherries: no apple in it
  SearchEngine engine(*s);
  query(engine, "APPLE");
  // When no result lies inside the limit, the browse falls back to date mode, keeps the search tab
  // hidden and shows the no-results text.
  EXPECT_FALSE(b->search(engine));
  EXPECT_EQ(b->mode(), kModeDate);
  EXPECT_FALSE(b->tabVisible(kModeSearch));
  ASSERT_EQ(runtime.shown().size(), 1u);
  EXPECT_EQ(runtime.shown()[0].text, kNoResultsText);

  b->selectTab(kModeThread);
  b->chooseValue("Bananas");
  // A fresh engine is used for each search.
  SearchEngine again(*s);
  query(again, "APPLE");
  ASSERT_TRUE(b->search(again));
  EXPECT_EQ(b->mode(), kModeSearch);
  EXPECT_TRUE(b->tabVisible(kModeSearch));
  // Only m3 of the two apple messages lies inside the Bananas thread.
  EXPECT_EQ(numbers(*b), std::vector<uint32_t>{m3});
  EXPECT_EQ(b->title(), " Forum database: Tech Forum Messages [1]");
  // The result's text starts with its subject and marks the hit word.
  EXPECT_EQ(b->viewer().shownText().rfind("Subject: Bananas\r\n\r\n", 0), 0u);
  // One hit marked, for the single "apple" in m3.
  ASSERT_EQ(b->viewer().hits().size(), 1u);

  // Without a limit both apples are found, oldest number first.
  b->selectTab(kModeDate);
  SearchEngine all(*s);
  query(all, "APPLE");
  // With date mode there is no limit, and the results come in ascending number order.
  ASSERT_TRUE(b->search(all));
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m1, m3}));
}

// Answers every popup menu with one item and keeps the items offered.
struct PopupRuntime : HeadlessRuntime {
  int item = 0;
  std::vector<std::string> offered;
  // Records every menu string and answers with `item`, whatever the items are.
  int popupMenu(std::string_view items) override {
    offered.emplace_back(items);
    return item;
  }
};

TEST_F(MessageBrowseTest, SortMenuReordersTheSearchResults) {
  makeForum();
  index();
  PopupRuntime rt;
  // A second session over the same root, whose popup menus are answered by rt.
  Session other(root, rt);
  ASSERT_TRUE(AutoPath(other, 1));
  ASSERT_TRUE(WSVars(other, 1));
  // The second session selects the same database the fixture's session built.
  ASSERT_TRUE(SelectDatabase(other, s->dbId));
  // This browse has no event queue and no view.
  MessageBrowse b(other);
  ASSERT_TRUE(b.open());
  SearchEngine engine(other);
  ASSERT_TRUE(engine.open());
  IndexFiles::Word w;
  ASSERT_EQ(engine.files().findWord("APPLE", w), IndexFiles::kOk);
  engine.andQ.push_back({false, w.word, w.count, w.id, false});
  ASSERT_TRUE(b.search(engine));
  ASSERT_EQ(numbers(b), (std::vector<uint32_t>{m1, m3}));
  rt.item = 1;  // by date: the newest first
  b.sortMenu();
  EXPECT_EQ(numbers(b), (std::vector<uint32_t>{m3, m1}));
  EXPECT_EQ(b.currentMessage(), m1);  // the list stays on its message
  rt.item = 4;  // by sender: the nameless sender of m3 first
  b.sortMenu();
  // With the nameless sender sorting first, m3 again comes before m1.
  EXPECT_EQ(numbers(b), (std::vector<uint32_t>{m3, m1}));
  ASSERT_EQ(rt.offered.size(), 2u);
  EXPECT_EQ(rt.offered[0], kSortMenu);
  // The second menu shows the mark on the date sort chosen by the first call.
  EXPECT_EQ(rt.offered[1],
            "+Sort by date|Sort by thread|Sort by section|Sort by sender|Sort by receiver");
  b.close();
  // The second session's files are closed before it is destroyed.
  other.closeAllFiles();
}

TEST_F(MessageBrowseTest, KeyWordModeListsTheWordsMessagesAndFallsBackWhenCancelled) {
  makeForum();
  index();
  auto b = openBrowse();
  view.answer.reset();
  b->selectTab(kModeKeyWord);  // nothing chosen: the lookup opens, cancelled
  // The cancelled lookup leaves the browse in date mode.
  EXPECT_EQ(b->mode(), kModeDate);
  ASSERT_EQ(view.lookups.size(), 1u);
  EXPECT_EQ(view.lookups[0].first, LookupKind::kKeyWord);

  IndexFiles idx;
  // The index files are opened on their own to read APPLE's id, then closed before the browse uses
  // the index.
  ASSERT_EQ(idx.open(*s, false), IndexFiles::kOk);
  IndexFiles::Word apple;
  ASSERT_EQ(idx.findWord("APPLE", apple), IndexFiles::kOk);
  idx.close();
  // The lookup list now answers with APPLE's word id.
  view.answer = static_cast<uint32_t>(apple.id);
  b->selectTab(kModeKeyWord);
  EXPECT_EQ(b->mode(), kModeKeyWord);
  EXPECT_EQ(b->entry(kModeKeyWord), "APPLE");
  // The messages holding APPLE, m1 and m3, oldest first.
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m1, m3}));
  EXPECT_EQ(b->count(), 2u);
  EXPECT_EQ(b->viewer().hits().size(), 1u);  // the word marked in the text
  b->chooseValue("pi");  // a unique prefix of the word list
  // The count stays at two: the unique prefix was taken without another lookup.
  EXPECT_EQ(view.lookups.size(), 2u);
  EXPECT_EQ(b->entry(kModeKeyWord), "PIE");
  EXPECT_EQ(numbers(*b), std::vector<uint32_t>{m1});
}

TEST_F(MessageBrowseTest, BookmarkReturnsToTheSavedTabThreadAndMessage) {
  makeForum();
  auto b = openBrowse();
  b->selectTab(kModeThread);
  // "Apples" is a prefix of one thread name, so that thread is taken at once.
  b->chooseValue("Apples");
  // From m1 the next record is m2.
  b->nextRecord();
  ASSERT_EQ(b->currentMessage(), m2);
  // The first call sets the bookmark; the tip then offers to reset it.
  b->bookmark();
  EXPECT_EQ(b->bookmarkTip(), kResetBookmark);

  // The sender and thread are changed so that returning has to restore both.
  b->selectTab(kModeSender);
  b->chooseValue("Bakerman");
  b->selectTab(kModeThread);
  b->chooseValue("Cherries");
  ASSERT_EQ(numbers(*b), (std::vector<uint32_t>{m4, m5}));

  // The second call returns to the bookmark, restoring the thread tab, its entry and current
  // message, clearing the sender limit set meanwhile and turning the tip back to setting.
  b->bookmark();
  EXPECT_EQ(b->bookmarkTip(), kSetBookmark);
  EXPECT_EQ(b->mode(), kModeThread);
  EXPECT_EQ(b->entry(kModeThread), "Apples and pears");
  EXPECT_EQ(numbers(*b), (std::vector<uint32_t>{m1, m2}));
  EXPECT_EQ(b->currentMessage(), m2);
  EXPECT_EQ(b->entry(kModeSender), "");
}

TEST_F(MessageBrowseTest, NewsgroupDatabasesHideSectionsUnlessTheyReceiveRedirectedGroups) {
  makeForum(kDbNewsgroup);
  {
    auto b = openBrowse();
    EXPECT_EQ(b->title(), " Newsgroup database: Tech Forum Messages [5]");
    EXPECT_FALSE(b->sectionColumnVisible());
    // A newsgroup database also hides the number fields and the number tab.
    EXPECT_FALSE(b->numberFieldsVisible());
    EXPECT_FALSE(b->tabVisible(kModeSection));
    EXPECT_FALSE(b->tabVisible(kModeNumber));
    EXPECT_TRUE(b->tabVisible(kModeThread));
    // Without visible sections the section text is empty.
    EXPECT_EQ(b->lines()[0].SECDESC, "");
    b->selectTab(kModeSection);  // a hidden tab cannot be chosen
    EXPECT_EQ(b->mode(), kModeDate);
  }
  // Once the database receives redirected groups, sections become visible, but the number tab
  // stays hidden.
  s->dbTargetNg = 1;
  auto b = openBrowse();
  EXPECT_TRUE(b->sectionColumnVisible());
  EXPECT_TRUE(b->tabVisible(kModeSection));
  EXPECT_FALSE(b->tabVisible(kModeNumber));
  EXPECT_EQ(b->lines()[0].SECDESC, "Hardware");  // the group's name without a number
}

TEST_F(MessageBrowseTest, StatusColoursTakeTheFirstStatusThatIsNotNormal) {
  makeDatabase(kDbForum, "Colours");
  // The third argument is a status; in the cases below, 1 draws as keep and 2 as delete.
  const uint32_t keepSection = section(1, "Kept", 1);
  const uint32_t plainSection = section(2, "Plain");
  const uint32_t doomed = newThread("Doomed", plainSection, 2);
  const uint32_t kept = newThread("Kept thread", keepSection);
  const uint32_t plain = newThread("Plain thread", plainSection);
  const uint32_t p = person("Doe", "Jo", "jo@x.org");
  struct Case {
    uint32_t thread;
    uint8_t status;
    LineColour want;
  };
  const Case cases[] = {
      {doomed, 0, LineColour::kDelete},  // a thread set to delete colours its messages
      {doomed, 1, LineColour::kKeep},    // a message set to keep inside it stays keep
      {kept, 0, LineColour::kKeep},      // the section decides when message and thread are normal
      {kept, 2, LineColour::kDelete},
      {plain, 0, LineColour::kNormal},
  };
  std::map<uint32_t, LineColour> want;
  int32_t date = 90000;
  // One message per case with rising dates, keyed by its number so each line can be checked
  // against its case.
  for (const Case& c : cases) want[message(c.thread, p, 0, date++, 0, c.status)] = c.want;
  auto b = openBrowse();
  ASSERT_EQ(b->lines().size(), want.size());
  for (const BrowseLine& l : b->lines())
    EXPECT_EQ(static_cast<int>(l.colour), static_cast<int>(want[l.MSGNUMBER])) << l.MSGNUMBER;
  // With message, thread and section all normal, the database status decides.
  EXPECT_EQ(lineColour(0, 0, 0, 2), LineColour::kDelete);  // the database last

  // Shift+K on a message drawn for its thread's delete status keeps it.
  int doomedLine = -1;
  // Finds the Doomed message whose own status is still normal, the one coloured only by its
  // thread.
  for (size_t i = 0; i < b->lines().size(); ++i)
    if (b->lines()[i].THREADNUMBER == doomed && b->lines()[i].MSGCHECK == 0)
      doomedLine = static_cast<int>(i);
  ASSERT_GE(doomedLine, 0);
  b->selectLine(doomedLine);
  // Setting keep on it updates both its status and its colour in the list in place.
  b->setStatus(1);
  EXPECT_EQ(b->lines()[static_cast<size_t>(doomedLine)].MSGCHECK, 1);
  EXPECT_EQ(b->lines()[static_cast<size_t>(doomedLine)].colour, LineColour::kKeep);
}

TEST_F(MessageBrowseTest, ADatabaseMarkedDeleteIsRemovedOrKept) {
  makeForum();
  auto markDelete = [&] {
    // Reopens the forums file shared, finds this database's record by key, sets its DUMMY field to
    // 2 and writes it back.
    OP_CLOSE(*s, kOpOpenShared, {kForums});
    StoreFile& f = *s->file(kForums);
    f.clear();
    f.rec<Forums>().ID = s->dbId;
    ASSERT_EQ(f.get(Forums::ForumKey), kStoreOk);
    f.rec<Forums>().DUMMY = 2;
    ASSERT_EQ(f.put(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kForums});
    // The session's own copy of the status is set to match the stored record.
    s->dbStatus = 2;
  };
  markDelete();
  // The No answer keeps the database: it opens, its status goes back to 0 and its messages draw
  // normal.
  runtime.answer(kButtonNo);
  {
    auto b = openBrowse();
    EXPECT_TRUE(b->isOpen());
    EXPECT_EQ(s->dbStatus, 0);
    EXPECT_EQ(b->lines()[0].colour, LineColour::kNormal);
  }
  markDelete();
  // The Yes answer removes the database: open fails, the frame hears kDatabaseRemoved and no
  // browse window stays open.
  runtime.answer(kButtonYes);
  MessageBrowse b(*s, &events);
  EXPECT_FALSE(b.open());
  events.deliverAll();
  EXPECT_NE(std::find(frameEvents.begin(), frameEvents.end(), frame_event::kDatabaseRemoved),
            frameEvents.end());
  EXPECT_FALSE(s->runtime().windowOpen(kBrowseName));
}

TEST_F(MessageBrowseTest, AnEmptyListTellsTheFrameTheBrowseIsInactive) {
  makeForum();
  auto b = openBrowse();
  ASSERT_EQ(frameEvents, std::vector<int>{frame_event::kBrowseActive});
  // A thread with no messages, created after the browse opened.
  const uint32_t empty = newThread("Nobody wrote here", secGeneral);
  b->selectTab(kModeThread);
  // Choosing it by id leaves an empty list.
  ASSERT_TRUE(b->chooseId(empty));
  events.deliverAll();
  EXPECT_TRUE(b->lines().empty());
  EXPECT_EQ(b->viewer().messageNumber(), 0u);  // the text box is cleared
  // An empty list tells the frame the browse is inactive.
  EXPECT_EQ(frameEvents.back(), frame_event::kBrowseInactive);
  const int beeps = runtime.beeps();
  b->nextValue();  // nothing to move from
  b->filter();
  b->setStatus(2);
  // Only one beep across the three calls on the empty list.
  EXPECT_EQ(runtime.beeps(), beeps + 1);
  // Clearing the limit brings back all five messages and the frame hears the browse is active
  // again.
  b->chooseValue("");
  events.deliverAll();
  EXPECT_EQ(b->lines().size(), 5u);
  EXPECT_EQ(frameEvents.back(), frame_event::kBrowseActive);
}

TEST_F(MessageBrowseTest, FrameCommandsWithoutAWindowAreIgnoredAndCloseRequestsClose) {
  makeForum();
  auto b = openBrowse();
  // Both commands are posted to the browse, which, without a window, records them as ignored.
  events.post(kBrowseName, browse_command::kClassify);
  events.post(kBrowseName, browse_command::kPrint);
  // The close request, delivered after the two commands, closes the browse.
  events.post(kBrowseName, kEventCloseRequest);
  events.deliverAll();
  EXPECT_EQ(b->ignoredCommands(),
            (std::vector<int>{browse_command::kClassify, browse_command::kPrint}));
  EXPECT_FALSE(b->isOpen());
}

TEST(ThreadTreeTest, RepliesFollowTheirParentsOneLevelDown) {
  // 10 is its own parent and so a root; 14's parent 99 is absent, and 20 and 21 reply to each
  // other.
  std::vector<TreeMessage> in = {
      {10, 10, "", "", 0}, {11, 10, "", "", 0}, {12, 11, "", "", 0}, {13, 10, "", "", 0},
      {14, 99, "", "", 0},                         // the parent is not in the thread
      {20, 21, "", "", 0}, {21, 20, "", "", 0},    // a circle of replies
  };
  // The input is reversed so the expected order cannot come from the input order.
  std::reverse(in.begin(), in.end());
  struct Want {
    uint32_t number;
    int level;
    bool folder;
  };
  // Level 1 is the top of the tree, and folder is true for each message that has a reply listed
  // under it.
  const Want want[] = {{10, 1, true}, {11, 2, true}, {12, 3, false}, {13, 2, false},
                       {14, 1, false}, {20, 1, true}, {21, 2, false}};
  const std::vector<TreeLine> lines = buildThreadTree(in);
  ASSERT_EQ(lines.size(), std::size(want));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].number, want[i].number) << i;
    EXPECT_EQ(lines[i].level, want[i].level) << i;
    EXPECT_EQ(lines[i].folder, want[i].folder) << i;
  }
  const TreeMessage m{123, 0, "Ann", "Adams", 0};
  // Form 1 gives the names only; form 2 adds the message number after two spaces.
  EXPECT_EQ(treeLineText(m, 1, "@D10"), "Ann Adams");
  EXPECT_EQ(treeLineText(m, 2, "@D10"), "Ann Adams  123");
}

TEST_F(MessageBrowseTest, ThreadTreeShowsTheThreadOfTheCurrentMessage) {
  makeForum();
  auto b = openBrowse();
  ThreadTree tree(*s);
  // The tree shows the thread of m2: m1 at the top, with m2 one level down as its reply.
  ASSERT_TRUE(tree.show(m2));
  ASSERT_EQ(tree.lines().size(), 2u);
  EXPECT_EQ(tree.lines()[0].number, m1);
  EXPECT_TRUE(tree.lines()[0].folder);
  EXPECT_EQ(tree.lines()[1].level, 2);
  // Tree text puts the first name before the surname.
  EXPECT_EQ(tree.lines()[1].text.rfind("Bob Baker", 0), 0u);
}

// Opening, the last page and a date locate read a page's worth of records, not the file.
TEST_F(MessageBrowseTest, ReadsOnlyThePagesItShows) {
  makeDatabase(kDbForum, "Large");
  constexpr uint32_t kMessages = 200000;
  try {
    // The generator can throw FatalStop; its text is reported as the failure.
    ASSERT_TRUE(bench::generateForum(*s, kMessages));
  } catch (const FatalStop& stop) {
    FAIL() << stop.text;
  }
  MessageBrowse b(*s, &events);
  // recordsRead is a running total, so each step is measured as a difference.
  uint64_t before = b.recordsRead();
  ASSERT_TRUE(b.open(30));
  const uint64_t opening = b.recordsRead() - before;
  EXPECT_EQ(b.count(), kMessages);
  EXPECT_EQ(b.lines().size(), 30u);

  before = b.recordsRead();
  b.last();
  const uint64_t last = b.recordsRead() - before;
  // The last page ends at the oldest message, numbered 1000000.
  EXPECT_EQ(b.lines().back().MSGNUMBER, 1000000u);  // the oldest

  before = b.recordsRead();
  // The date is 200 days after 70000.
  b.locateDate(70000 + 200);
  const uint64_t located = b.recordsRead() - before;
  ASSERT_FALSE(b.lines().empty());
  EXPECT_EQ(b.current()->date, 70000 + 200);
  // This expects 500 messages a day, numbered upward from 1000000 from day 70000: days 0 to 200
  // span 201 × 500 numbers, so the day's newest is 1000000 + 100500 - 1.
  EXPECT_EQ(b.current()->MSGNUMBER, 1000000u + 201 * 500 - 1);  // the newest of that day

  // A page of 30 lines reads each line's message, thread, section and two persons.
  for (uint64_t n : {opening, last, located}) EXPECT_LT(n, 1000u);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(MessageBrowseTest, ListCommandPrintsTheBrowseLines) {
  makeForum();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the first line printed, or the start of the message
  } cases[] = {
      {{"--limit", "2"}, 0, std::to_string(m5) + "\t"},
      {{"--sender", "Adams"}, 0, std::to_string(m5) + "\t"},
      {{"--mode", "thread", "--thread", "Ban"}, 0, std::to_string(m3) + "\t"},
      {{"--sender", "Bak"}, 1, "quorvane: no single sender matches \"Bak\""},
      {{"--mode", "partner"}, 1, "quorvane: the partner mode is for mail databases"},
      {{"--mode", "colour"}, 2, "quorvane: unknown mode colour"},
      {{"--mode", "thread", "--sender", "Adams"}, 2, "quorvane: --sender limits the sender mode"},
      {{"--from-date", "2099-13-01"}, 2, "quorvane: --from-date takes a date"},
  };
  // Status 0 is success, 1 is no match, 2 a bad argument.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--db", "Tech Forum"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CliRun r = test::runCli(root, args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
    // Errors are checked on stderr and successes on stdout, each by prefix only.
    const std::string& shown = c.status ? r.err : r.out;
    EXPECT_EQ(shown.substr(0, c.out.size()), c.out) << shown;
  }
  const test::CliRun two = test::runCli(root, {"list", "--db", "Tech Forum", "--limit", "2"});
  // --limit 2 prints exactly two lines.
  EXPECT_EQ(std::count(two.out.begin(), two.out.end(), '\n'), 2);
  const test::CliRun adams =
      test::runCli(root, {"--json", "list", "--db", "Tech Forum", "--sender", "Adams"});
  // JSON records carry the sender in the full name-and-address format.
  EXPECT_NE(adams.out.find("\"sender\": \"Adams,Ann <ann@x.org>\""), std::string::npos);
  // Adams wrote m5 in Hardware, which comes first, and m1; so two lines.
  EXPECT_NE(adams.out.find("\"section\": \"12 Hardware\""), std::string::npos);
  EXPECT_EQ(std::count(adams.out.begin(), adams.out.end(), '\n'), 2);

  // The date locator starts the list at the newest message of that day or older.
  int y, mo, d;
  // Converts m3's day number into a date for the --from-date argument.
  ymdFromDate(80102, y, mo, d);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, mo, d);
  const test::CliRun from = test::runCli(root, {"list", "--db", "Tech Forum", "--from-date", date});
  EXPECT_EQ(from.out.substr(0, from.out.find('\t')), std::to_string(m3));
  // From m3's day down: m3, m2, m1.
  EXPECT_EQ(std::count(from.out.begin(), from.out.end(), '\n'), 3);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

class MailListTest : public test::MailArchive {};

TEST_F(MailListTest, ListCommandListsMailByPartner) {
  makeDatabase(kDbMail, "Home Mail");
  const uint32_t adams = addPerson("Adams", "Ann", "ann@a.org", 1, 0);
  const uint32_t baker = addPerson("Baker", "Bob", "bob@b.org", 1, 1);
  const uint32_t a1 = addMail({.date = 80001, .subject = "Alpha", .from = adams, .pair = adams,
                               .fromAlpha = "Adams", .pairAlpha = "Adams"});
  const uint32_t b1 = addMail({.date = 80002, .subject = "Beta", .from = baker, .pair = baker,
                               .fromAlpha = "Baker", .pairAlpha = "Baker"});
  const uint32_t b2 = addMail({.date = 80003, .subject = "Gamma", .to = baker, .pair = baker,
                               .toAlpha = "Baker", .pairAlpha = "Baker"});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<uint32_t> mails;
  } cases[] = {
      {{}, 0, {b2, b1, a1}},
      {{"--partner", "bak"}, 0, {b2, b1}},
      {{"--mode", "partner", "--partner", std::to_string(adams)}, 0, {a1}},
      {{"--partner", "zz"}, 1, {}},
      {{"--mode", "thread"}, 2, {}},
      {{"--section", "x"}, 2, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--db", "Home Mail"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CliRun r = test::runCli(root, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<uint32_t> got;
    std::istringstream lines(r.out);
    // Reads the number before the first tab of each line; error runs print no lines, so they give
    // an empty list.
    for (std::string line; std::getline(lines, line);)
      got.push_back(static_cast<uint32_t>(std::stoul(line.substr(0, line.find('\t')))));
    EXPECT_EQ(got, c.mails) << (c.args.empty() ? "" : c.args[0]);
  }
}

}  // namespace
}  // namespace qv
