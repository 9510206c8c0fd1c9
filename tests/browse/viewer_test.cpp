// The message viewer: page cuts, hit lists from every source, stepping through hits across
// pages, and the show command.
#include "browse/viewer.h"

#include "support/cli_run.h"
#include "wordindex/archive_fixture.h"
#include "wordindex/tokenizer.h"

namespace qv {
namespace {

// A text of `length` characters "x" with blanks at the given 1-based positions.
std::string filler(size_t length, std::initializer_list<size_t> blanks = {}) {
  std::string t(length, 'x');
  for (size_t p : blanks) t[p - 1] = ' ';
  return t;
}

// The run of the current page's text that the viewer selects.
std::string selected(const MessageViewer& v) {
  return v.currentPageText().substr(v.selectionFirst(), v.selectionLength());
}

// Records what the viewer tells its view.
struct RecordingView : ViewerView {
  std::vector<std::string> calls;
  std::string text;
  ViewerControls controls;
  void showText(std::string_view t) override {
    text = t;
    calls.push_back("text");
  }
  void showSelection(size_t first, size_t length) override {
    calls.push_back("select " + std::to_string(first) + "+" + std::to_string(length));
  }
  void showControls(const ViewerControls& c) override {
    controls = c;
    calls.push_back("controls");
  }
};

class ViewerTest : public test::ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    makeDatabase(kDbForum, "Viewer Forum");
  }
  HitList phrase(std::string_view text, std::vector<std::string> words) {
    return phraseHits(text, words, sessionTables(*s));
  }
};

TEST(ViewerPagingTest, CutsByLengthAndBlanks) {
  struct Case {
    size_t length;
    std::initializer_list<size_t> blanks;
    std::vector<size_t> starts;  // 0-based first character of each page
  };
  const Case cases[] = {
      {24000, {100, 23960}, {0}},
      {24001, {23960, 23970}, {0, 23959}},
      {24001, {23950}, {0, 23949}},
      {24001, {23980}, {0, 23979}},
      {30000, {23949, 23990}, {0, 23980}},  // no blank in 23950-23980: cut at 23981
      {48000, {}, {0, 23980}},
      {48001, {}, {0, 23980, 47100}},
      {60000, {23955, 47060, 47080}, {0, 23954, 47059}},
      {60000, {47059, 47101}, {0, 23980, 47100}},
      {64111, {}, {0, 23980, 47100}},  // a subject line over 64000: the rest stays on page 3
  };
  for (const Case& c : cases) {
    const std::string text = filler(c.length, c.blanks);
    const std::vector<ViewerPage> pages = cutPages(text);
    std::vector<size_t> starts;
    std::string joined;
    for (size_t i = 0; i < pages.size(); ++i) {
      starts.push_back(pages[i].first);
      EXPECT_EQ(pages[i].last, i + 1 < pages.size() ? pages[i + 1].first : c.length);
      std::string page = pageText(text, pages, i);
      const bool last = i + 1 == pages.size();
      EXPECT_EQ(page.starts_with(kContinuedMark), i > 0) << c.length << " page " << i + 1;
      EXPECT_EQ(page.ends_with(kMoreMark), !last) << c.length << " page " << i + 1;
      if (i > 0) page.erase(0, kContinuedMark.size());
      if (!last) page.erase(page.size() - kMoreMark.size());
      joined += page;
    }
    EXPECT_EQ(starts, c.starts) << c.length;
    EXPECT_EQ(joined, text) << c.length;  // nothing lost or doubled at the cuts
  }
}

TEST(ViewerFindTest, CaseAndWholeWords) {
  struct Case {
    const char* text;
    FindSettings find;
    HitList want;
  };
  const Case cases[] = {
      {"Gear and GEAR and gearbox", {"gear", false, false}, {{1, 4}, {10, 13}, {19, 22}}},
      {"Gear and GEAR and gearbox", {"gear", true, false}, {{19, 22}}},
      {"Gear and GEAR and gearbox", {"gear", false, true}, {{1, 4}, {10, 13}}},
      {"gear2 gear1 gear-x", {"gear", false, true}, {{13, 16}}},
      {"1234 and 123 and x123y", {"123", false, true}, {{10, 12}, {19, 21}}},
      {"caf\xE9 CAF\xC9", {"caf\xE9", false, false}, {{1, 4}, {6, 9}}},
      {"aaaa", {"aa", false, false}, {{1, 2}, {3, 4}}},  // hits do not overlap
      {"anything", {"   ", false, false}, {}},
      {"ab", {"abc", false, false}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(findHits(c.text, c.find), c.want) << c.text;
}

TEST_F(ViewerTest, PhrasePositionFinder) {
  EXPECT_EQ(phrase("A B A B", {"A", "B"}), (HitList{{1, 3}, {5, 7}}));
  // The second A breaks the partial match and is not a new start.
  EXPECT_EQ(phrase("A A B", {"A", "B"}), HitList{});
  EXPECT_EQ(phrase("A A B A B", {"A", "B"}), (HitList{{7, 9}}));
  EXPECT_EQ(phrase("see: filters, for... lenses filters for", {"FILTERS", "FOR"}),
            (HitList{{6, 17}, {29, 39}}));
  EXPECT_EQ(phrase("filters for", {"filters                 ", "for"}), (HitList{{1, 11}}));
  EXPECT_EQ(phrase("filters for", {}), HitList{});
}

TEST_F(ViewerTest, LongMessagePagesAndANewMessageStartsOnPageOne) {
  const std::string text = filler(30000, {23949, 23990});
  const uint32_t longOne = addMessage(text);
  const uint32_t shortOne = addMessage("short");
  MessageViewer v(*s);
  RecordingView view;
  v.setView(&view);
  ASSERT_TRUE(v.showMessage(longOne));
  EXPECT_EQ(v.pageCount(), 2);
  EXPECT_EQ(view.text, text.substr(0, 23980) + " ..........<MORE>>");
  EXPECT_EQ(view.controls, (ViewerControls{true, false, true, false, false, false, 0}));
  EXPECT_FALSE(v.previousPage());
  ASSERT_TRUE(v.nextPage());
  EXPECT_EQ(view.text, "<CONTINUED>> \r\n" + text.substr(23980));
  EXPECT_EQ(view.controls, (ViewerControls{true, true, false, false, false, false, 0}));
  EXPECT_FALSE(v.nextPage());
  ASSERT_TRUE(v.showMessage(longOne));
  EXPECT_EQ(v.currentPage(), 1);
  ASSERT_TRUE(v.showMessage(shortOne));
  EXPECT_EQ(view.text, "short");
  EXPECT_EQ(view.controls, ViewerControls{});  // one page, no hits: every button hidden

  const uint32_t exact = addMessage(filler(24000));
  ASSERT_TRUE(v.showMessage(exact));
  EXPECT_EQ(v.pageCount(), 1);
  EXPECT_EQ(v.currentPageText(), filler(24000));
}

TEST_F(ViewerTest, SubjectLineAndItsFindHit) {
  const uint32_t m = addMessage("We talk about camera gear here.", "  Gear talk  ");
  MessageViewer v(*s);
  RecordingView view;
  v.setView(&view);
  ASSERT_TRUE(
      v.showMessage(m, std::string("  Gear talk  "), HitSource::fromFind({"gear", false, true})));
  EXPECT_EQ(v.shownText(), "Subject: Gear talk\r\n\r\nWe talk about camera gear here.");
  ASSERT_EQ(v.hits(), (HitList{{10, 13}, {44, 47}}));
  EXPECT_EQ(v.currentHit(), 1);
  EXPECT_EQ(v.selectionFirst(), 9u);
  EXPECT_EQ(selected(v), "Gear");
  EXPECT_EQ(view.calls.back(), "controls");
  EXPECT_EQ(view.calls[view.calls.size() - 2], "select 9+4");
  EXPECT_EQ(view.controls, (ViewerControls{false, false, false, true, false, true, 2}));
  ASSERT_TRUE(v.nextHit());
  EXPECT_EQ(selected(v), "gear");
  EXPECT_EQ(view.controls, (ViewerControls{false, false, false, true, true, false, 2}));
  EXPECT_FALSE(v.nextHit());
  ASSERT_TRUE(v.previousHit());
  EXPECT_FALSE(v.previousHit());

  // Without a subject there is no subject line; one hit leaves both hit buttons disabled.
  ASSERT_TRUE(v.showMessage(m, std::nullopt, HitSource::fromKeyWord("GEAR")));
  EXPECT_EQ(v.hits(), (HitList{{22, 25}}));
  EXPECT_EQ(view.controls, (ViewerControls{false, false, false, true, false, false, 1}));
  ASSERT_TRUE(v.showMessage(m, std::string("Gear talk"), HitSource::fromSearch({"TALK", "HERE"})));
  EXPECT_EQ(v.hits(), (HitList{{15, 18}, {26, 29}, {49, 52}}));
  ASSERT_TRUE(v.showMessage(m, std::string("x"), HitSource::fromKeyWord("absent")));
  EXPECT_EQ(view.controls, ViewerControls{});
}

TEST_F(ViewerTest, HitsOnEveryPageTurnThePages) {
  // Key word hits on all three pages, one of them right after the first cut's blank, a word
  // found only on page 3, and a find hit that runs over the first cut (at the blank 23960).
  std::string text = filler(60000, {23940, 23960, 47070});
  auto putWord = [&](size_t position, std::string_view word) {
    text.replace(position - 1, word.size(), word);
    text[position - 2] = ' ';
    text[position - 1 + word.size()] = ' ';
  };
  putWord(100, "lens");
  putWord(23961, "lens");
  putWord(47071, "lens");
  putWord(59000, "zoom");
  text.replace(23957 - 1, 3, "pan");
  const uint32_t m = addMessage(text);
  MessageViewer v(*s);
  ASSERT_TRUE(v.showMessage(m, std::nullopt, HitSource::fromKeyWord("lens")));
  ASSERT_EQ(v.pageCount(), 3);
  ASSERT_EQ(v.pages()[1].first, 23959u);
  ASSERT_EQ(v.hits().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      ASSERT_TRUE(v.nextHit());
    }
    EXPECT_EQ(v.currentPage(), i + 1);
    EXPECT_EQ(selected(v), "lens") << "hit " << i + 1;
  }
  // On page 2 the hit stands after the "<CONTINUED>> " line and the cut's blank.
  ASSERT_TRUE(v.previousHit());
  EXPECT_EQ(v.currentPage(), 2);
  EXPECT_EQ(v.selectionFirst(), kContinuedMark.size() + 1);
  ASSERT_TRUE(v.previousHit());
  EXPECT_EQ(v.currentPage(), 1);

  // Turning pages by hand keeps the current hit, selected only on its own page; the next hit
  // turns back to the page it is on.
  ASSERT_TRUE(v.nextPage());
  ASSERT_TRUE(v.nextPage());
  EXPECT_EQ(v.selectionLength(), 0u);
  EXPECT_EQ(v.currentHit(), 1);
  ASSERT_TRUE(v.nextHit());
  EXPECT_EQ(v.currentPage(), 2);
  EXPECT_EQ(selected(v), "lens");

  // A hit that runs over the cut is marked up to the end of its page's own text.
  ASSERT_TRUE(v.showMessage(m, std::nullopt, HitSource::fromFind({"pan lens", false, false})));
  ASSERT_EQ(v.hits(), (HitList{{23957, 23964}}));
  EXPECT_EQ(v.currentPage(), 1);
  EXPECT_EQ(selected(v), "pan");
  EXPECT_EQ(v.currentPageText().substr(v.selectionFirst() + v.selectionLength()), kMoreMark);

  // A message whose first hit lies on page 3 opens there.
  ASSERT_TRUE(v.showMessage(m, std::nullopt, HitSource::fromPhrase({"ZOOM"})));
  EXPECT_EQ(v.currentPage(), 3);
  EXPECT_EQ(selected(v), "zoom");
}

TEST_F(ViewerTest, EmptyAndMissingTexts) {
  const uint32_t empty = addMessage("");
  MessageViewer v(*s);
  RecordingView view;
  v.setView(&view);
  ASSERT_TRUE(v.showMessage(empty));
  EXPECT_EQ(v.pageCount(), 1);
  EXPECT_EQ(view.text, "");
  ASSERT_TRUE(v.showMessage(empty, std::string(""), HitSource::fromFind({"subject", false, true})));
  EXPECT_EQ(view.text, "Subject: \r\n\r\n");
  EXPECT_EQ(selected(v), "Subject");

  EXPECT_FALSE(v.showMessage(empty + 1000, std::string("gone"),
                             HitSource::fromFind({"gone", false, false})));
  EXPECT_EQ(view.text, "");
  EXPECT_EQ(view.controls, ViewerControls{});
  EXPECT_EQ(v.pageCount(), 0);
  EXPECT_FALSE(v.nextPage());
  EXPECT_FALSE(v.nextHit());
  EXPECT_FALSE(v.goToPage(1));
}

TEST_F(ViewerTest, MailTextsComeFromTheTextFileToo) {
  makeDatabase(kDbMail, "Mail");
  const uint32_t m = addMessage("Dear reader,\r\nthe mail body.", "Hello");
  MessageViewer v(*s);
  ASSERT_TRUE(v.showMessage(m, std::string("Hello"), HitSource::fromSearch({"MAIL"})));
  EXPECT_EQ(v.hits(), (HitList{{37, 40}}));
}

class ShowCommandTest : public test::ArchiveFixture {
 protected:
  std::string out, err;
  int run(std::vector<std::string> args) {
    s->closeAllFiles();
    test::CliRun r = test::runCli(root, std::move(args));
    out = r.out;
    err = r.err;
    return r.status;
  }
};

TEST_F(ShowCommandTest, PrintsPagesAndRefusesWhatIsNotThere) {
  makeDatabase(kDbForum, "Show Forum");
  const std::string db = std::to_string(s->dbId);
  const uint32_t small = addMessage("Caf\xE9 talk\r\nsecond line");
  const uint32_t big = addMessage(filler(50000, {23960, 47080}) + "\r\nthe end");

  ASSERT_EQ(run({"show", std::to_string(small), "--db", db}), 0) << err;
  EXPECT_EQ(out, "Caf\xC3\xA9 talk\nsecond line\n");
  ASSERT_EQ(run({"show", std::to_string(big), "--db", db, "--page", "3"}), 0) << err;
  EXPECT_EQ(out, "<CONTINUED>> \n" + filler(2921, {1}) + "\nthe end\n");
  EXPECT_EQ(err, "page 3 of 3\n");
  ASSERT_EQ(run({"--json", "show", std::to_string(big), "--db", db, "--page", "2"}), 0) << err;
  EXPECT_TRUE(out.starts_with("{\"message\": " + std::to_string(big) +
                              ", \"page\": 2, \"pages\": 3, \"text\": \"<CONTINUED>> \\r\\n x"))
      << out.substr(0, 80);

  ASSERT_EQ(run({"show", std::to_string(big), "--db", db, "--page", "4"}), 1);
  EXPECT_EQ(err, "quorvane: message " + std::to_string(big) + " has 3 pages; there is no page 4\n");
  ASSERT_EQ(run({"show", "12345", "--db", db}), 1);
  EXPECT_EQ(err, "quorvane: the database has no message 12345\n");
  ASSERT_EQ(run({"show", std::to_string(small), "--db", db, "--page", "0"}), 2);
  ASSERT_EQ(run({"show", "--db", db}), 2);
  ASSERT_EQ(run({"show", std::to_string(small), "--db", "no such base"}), 1);
}

}  // namespace
}  // namespace qv
