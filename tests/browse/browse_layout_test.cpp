// What the browses keep between sessions (place, list columns, splitter), the splitter's
// limits, and dates typed in the configured display format.
#include "browse/browse_layout.h"

#include "browse/mail_browse.h"
#include "browse/message_browse.h"
#include "browse_fixture.h"
#include "mail_archive.h"
#include "storage/dates.h"

namespace qv {
namespace {

// The layout a fresh session on the archive finds under `slots`.
BrowseLayout storedLayout(const std::string& root, const BrowseLayoutSlots& slots, bool large) {
  HeadlessRuntime rt;
  Session other(root, rt);
  StoredLayout l(slots);
  EXPECT_TRUE(l.restore(other, large));
  return l.layout();
}

class BrowseLayoutTest : public test::BrowseFixture {
 protected:
  void forumWithOneMessage() {
    makeDatabase(kDbForum, "Layout Forum");
    const uint32_t ann = person("Adams", "Ann", "ann@x.org");
    message(newThread("Hello"), ann, 0, 80100);
  }
};

TEST_F(BrowseLayoutTest, MessageBrowseStoresOnCloseWhatTheNextSessionRestores) {
  forumWithOneMessage();
  // Nothing stored yet: the window lays itself out.
  EXPECT_EQ(storedLayout(root, kMessageBrowseLayout, true), BrowseLayout{});
  {
    MessageBrowse b(*s);
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.layout().restore(*s, true));
    EXPECT_EQ(b.layout().windowNumber(), 5);
    b.layout().update({{30, 40, 900, 700}, {91, 300, 150, 160, 120}, 250, 380});
    // The section column hidden (0) and the window minimised to nothing keep the old values.
    b.layout().update({{0, 0, 0, 0}, {95, 310, 155, 165, 0}, 0, 0});
    b.close();
  }
  const BrowseLayout want{{30, 40, 900, 700}, {95, 310, 155, 165, 120}, 250, 380};
  EXPECT_EQ(storedLayout(root, kMessageBrowseLayout, true), want);
  // A small screen keeps its own place and splitter (window 6) and shares the columns; the
  // mail browse has slots of its own.
  EXPECT_EQ(storedLayout(root, kMessageBrowseLayout, false),
            (BrowseLayout{{}, want.columns, 0, 0}));
  EXPECT_EQ(storedLayout(root, kMailBrowseLayout, true), BrowseLayout{});
}

TEST_F(BrowseLayoutTest, MailBrowseStoresUnderItsOwnWindowNumbersButNotAsAList) {
  makeDatabase(kDbMail, "Layout Mail");
  const BrowseLayout before = storedLayout(root, kMessageBrowseLayout, false);
  {
    MailBrowse b(*s);
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.layout().restore(*s, false));
    EXPECT_EQ(b.layout().windowNumber(), 19);
    b.layout().update({{5, 6, 800, 500}, {70, 50, 260, 230, 200}, 200, 240});
    b.close();
  }
  const BrowseLayout want{{5, 6, 800, 500}, {70, 50, 260, 230, 200}, 200, 240};
  EXPECT_EQ(storedLayout(root, kMailBrowseLayout, false), want);
  EXPECT_EQ(storedLayout(root, kMessageBrowseLayout, false), before);
  // The command-line tool's list opens no window and stores nothing.
  {
    MailBrowse b(*s);
    ASSERT_TRUE(b.openList());
    b.layout().restore(*s, false);
    b.layout().update({{1, 1, 300, 300}, {}, 10, 10});
    b.close();
  }
  EXPECT_EQ(storedLayout(root, kMailBrowseLayout, false), want);
}

TEST_F(BrowseLayoutTest, SplitterStopsAtTheLimitsAndBeepsOncePerExcursion) {
  SplitterLimit limit(runtime, 66, 60);  // 400 pixels shared: the list may have 66-340
  struct Step {
    int requested, allowed, beeps;
  } steps[] = {{200, 200, 0}, {70, 70, 0}, {50, 66, 1}, {10, 66, 1}, {120, 120, 1},
               {341, 340, 2}, {390, 340, 2}, {340, 340, 2}};
  const int before = runtime.beeps();
  for (const Step& st : steps) {
    EXPECT_EQ(limit.drag(st.requested, 400), st.allowed) << st.requested;
    EXPECT_EQ(runtime.beeps() - before, st.beeps) << st.requested;
  }
  // Staying beyond is quiet; a new drag that goes beyond beeps again.
  limit.drag(500, 400);
  limit.drag(520, 400);
  EXPECT_EQ(runtime.beeps() - before, 3);
  limit.release();
  limit.drag(500, 400);
  EXPECT_EQ(runtime.beeps() - before, 4);
}

TEST(EntryDate, ReadsTheConfiguredFormatAndAlwaysIso) {
  LocaleFormats locale = LocaleFormats::iso();
  locale.shortDate = "%d/%m/%Y";
  locale.longDate = "%e %B %Y";
  const int32_t xmas = dateFromYmd(2001, 12, 25);
  struct Case {
    const char* text;
    const char* picture;
    int32_t want;
  } cases[] = {
      {"12-25-2001", "@D2", xmas},     {"25-12-2001", "@D6", xmas},
      {" 25.12.2001 ", "@D6", xmas},   {"2001-12-25", "@D10", xmas},
      {"2001-12-25", "@D2", xmas},     {"2001-12-25", "@D6", xmas},
      {"25/12/2001", "@D17", xmas},    {"25 December 2001", "@D18", xmas},
      {"25 December 2001", "@D17", xmas},  // the other locale form is tried too
      {"2001-12-25", "@D17", xmas},
      {"25-12-2001", "@D2", 0},        // month 25
      {"31-04-2001", "@D6", 0},        // no 31 April
      {"25-12-01", "@D6", 0},          // two-digit years are not guessed
      {"25/12/2001x", "@D17", 0},      {"yesterday", "@D10", 0},
      {"", "@D10", 0},                 {"12-25-2001", "@D10", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseEntryDate(c.text, c.picture, locale), c.want) << c.text << " " << c.picture;
}

TEST_F(BrowseLayoutTest, MessageBrowseShowsAndTakesDatesInTheConfiguredFormat) {
  makeDatabase(kDbForum, "Dates");
  const uint32_t ann = person("Adams", "Ann", "ann@x.org");
  const uint32_t t = newThread("Days");
  const uint32_t older = message(t, ann, 0, 80100);  // 18 April 2020
  message(t, ann, 0, 80104);                         // 22 April 2020
  SettingValue dd{6, ""};  // dd-mm-yyyy
  ASSERT_TRUE(Konfig(*s, kKonfigSet, 10, dd));
  MessageBrowse b(*s);
  ASSERT_TRUE(b.open());
  ASSERT_EQ(b.lines().size(), 2u);
  EXPECT_EQ(b.lines()[1].DATE, "18-04-2020");
  EXPECT_TRUE(b.enterDate("20-04-2020"));  // the newest of that date or older
  EXPECT_EQ(b.currentMessage(), older);
  EXPECT_EQ(b.entry(kModeDate), "20-04-2020");
  EXPECT_TRUE(b.enterDate("2020-04-19"));
  EXPECT_EQ(b.entry(kModeDate), "19-04-2020");
  const int beeps = runtime.beeps();
  EXPECT_FALSE(b.enterDate("04-31-2020"));
  EXPECT_EQ(runtime.beeps(), beeps + 1);
  EXPECT_EQ(b.entry(kModeDate), "19-04-2020");
  EXPECT_STREQ(b.helpTopic(), "~Browsing_Usenet_Newsgroup_Messages");
}

class MailDatesTest : public test::MailArchive {};

TEST_F(MailDatesTest, MailBrowseShowsAndTakesDatesInTheConfiguredFormat) {
  makeDatabase(kDbMail, "Dated Mail");
  const uint32_t me = addPerson("Owner", "Olga", "me@example.org", 1, 1);
  const uint32_t bob = addPerson("Baker", "Bob", "bob@b.org", 1, 1);
  const uint32_t older = addMail({.date = 80001, .subject = "Old", .from = bob, .to = me,
                                  .pair = bob, .fromAlpha = "Baker", .toAlpha = "Owner",
                                  .pairAlpha = "Baker"});
  addMail({.date = 80004, .subject = "New", .from = me, .to = bob, .pair = bob,
           .fromAlpha = "Owner", .toAlpha = "Baker", .pairAlpha = "Baker"});
  SettingValue md{2, ""};  // mm-dd-yyyy
  ASSERT_TRUE(Konfig(*s, kKonfigSet, 10, md));
  MailBrowse b(*s);
  ASSERT_TRUE(b.open());
  ASSERT_EQ(b.lines().size(), 2u);
  EXPECT_EQ(b.lines()[1].dateText, "01-10-2020");
  EXPECT_TRUE(b.enterDate("01-12-2020"));
  EXPECT_EQ(b.current()->MAILID, older);
  EXPECT_EQ(b.chosenText(), "01-12-2020");
  EXPECT_TRUE(b.enterDate("2020-01-11"));
  EXPECT_EQ(b.chosenText(), "01-11-2020");
  const int beeps = runtime.beeps();
  EXPECT_FALSE(b.enterDate("13-01-2020"));
  EXPECT_EQ(runtime.beeps(), beeps + 1);
}

}  // namespace
}  // namespace qv
