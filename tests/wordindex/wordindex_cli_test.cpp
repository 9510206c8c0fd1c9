// The index, search, words and stopwords commands, run in-process on a small archive.
#include <algorithm>
#include <map>
#include <sstream>

#include "archive_fixture.h"
#include "cli/cli.h"
#include "support/cli_run.h"
#include "wordindex/search.h"

namespace qv {
namespace {

// Runs the command-line program in-process against the fixture's root and keeps its two output
// streams for the assertions.
class WordIndexCliTest : public test::ArchiveFixture {
 protected:
  std::string out, err;
  int run(std::vector<std::string> args) {
    // Closes the fixture session's files first so the command starts with no file held open by the
    // test.
    s->closeAllFiles();
    test::CliRun r = test::runCli(root, std::move(args));
    out = r.out;
    err = r.err;
    return r.status;
  }
};

TEST_F(WordIndexCliTest, IndexSearchWordsAndStopwords) {
  makeDatabase(kDbForum, "Photo Forum");
  setWordSetting(kSetNoFootersForum, 0);
  uint32_t a = addMessage("lenses and filters", "gear talk");
  uint32_t b = addMessage("filters for lenses", "more gear");
  uint32_t c = addMessage("tripod heads", "support");
  const std::string db = std::to_string(s->dbId);

  // Searching before any index exists fails with status 1.
  ASSERT_EQ(run({"search", "--db", db, "--and", "lenses"}), 1);
  EXPECT_NE(err.find("This database is not indexed."), std::string::npos) << err;

  // The first run finds no index and does a full one; the second finds nothing to do.
  ASSERT_EQ(run({"index", "--db", db}), 0) << err;
  EXPECT_NE(out.find("Full indexing needed!"), std::string::npos);
  // Not a terminal: no bar redrawn in place.
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  EXPECT_EQ(err.find("] 100% "), std::string::npos) << err;
  ASSERT_EQ(run({"index", "--db", db}), 0) << err;
  EXPECT_NE(out.find("No indexing needed!"), std::string::npos);

  // LENSES is in messages a and b, and both subjects contain GEAR, so NOT GEAR leaves nothing:
  // empty output and status 1.
  ASSERT_EQ(run({"search", "--db", db, "--and", "lenses", "--not", "gear"}), 1) << err;
  EXPECT_EQ(out, "");  // both messages with LENSES have GEAR in their subject
  EXPECT_NE(err.find("No Messages Match your Search Criteria. Sorry!"), std::string::npos);
  ASSERT_EQ(run({"search", "--db", db, "--or", "tri*", "--or", "filters", "--json"}), 0) << err;
  std::string want;
  // Expected order is c, b, a: TRI* matches c, FILTERS matches b and a.
  for (uint32_t m : {c, b, a}) want += "\"message\": " + std::to_string(m);
  std::string got;
  // Collects each "message": field up to its comma, so got lists message numbers in printed order.
  for (size_t p = out.find("\"message\": "); p != std::string::npos;
       p = out.find("\"message\": ", p + 1))
    got += out.substr(p, out.find(',', p) - p);
  EXPECT_EQ(got, want);
  ASSERT_EQ(run({"search", "--db", db, "--phrase", "filters for"}), 0) << err;
  // Only b has "filters for" as adjacent words; each output line begins with the message number
  // before a tab.
  EXPECT_EQ(out.substr(0, out.find('\t')), std::to_string(b));

  // Bad input: the system's message and a failing exit status.
  ASSERT_EQ(run({"search", "--db", db, "--and", std::string(41, 'x')}), 1);
  EXPECT_NE(err.find("No valid searchwords"), std::string::npos);
  ASSERT_EQ(run({"search", "--db", db, "--and", "br*", "--lookup", "soundex"}), 1);
  EXPECT_NE(err.find("Wildcards can not be used in"), std::string::npos);
  ASSERT_EQ(run({"search", "--db", db}), 2);

  ASSERT_EQ(run({"words", "--db", db, "--by-count", "--limit", "2"}), 0);
  // GEAR and LENSES both appear in two messages; the tie keeps the order in which the words were
  // met.
  EXPECT_EQ(out, "2\tGEAR\n2\tLENSES\n");  // ties in the order the words came

  ASSERT_EQ(run({"stopwords", "add", "lenses"}), 0);
  // Adding a word already listed fails with status 1, and removing one not listed fails the same
  // way.
  ASSERT_EQ(run({"stopwords", "add", "lenses"}), 1);
  ASSERT_EQ(run({"stopwords", "list"}), 0);
  EXPECT_EQ(out, "LENSES\n");
  ASSERT_EQ(run({"search", "--db", db, "--and", "lenses"}), 1);
  // A stop word is reported as non-indexed rather than searched.
  EXPECT_NE(err.find("The word: LENSES is a Non-Indexed Word."), std::string::npos);
  ASSERT_EQ(run({"stopwords", "remove", "lenses"}), 0);
  ASSERT_EQ(run({"stopwords", "remove", "lenses"}), 1);

  s->closeAllFiles();
  addMessage("new lenses", "x");
  ASSERT_EQ(run({"index", "--db", db}), 0) << err;
  // One message added after indexing makes the command recommend a partial run, which reads just
  // that message.
  EXPECT_NE(out.find("Partial indexing recommended!"), std::string::npos);
  EXPECT_NE(out.find("partial indexing: 1 messages read"), std::string::npos);
  // Without --yes the full-reindex warning is answered no and the command exits 1; with it all
  // four messages are read.
  ASSERT_EQ(run({"index", "--db", db, "--full"}), 1);  // the warning defaults to no
  ASSERT_EQ(run({"index", "--db", db, "--full", "--yes"}), 0) << err;
  EXPECT_NE(out.find("full indexing: 4 messages read"), std::string::npos);
}

TEST_F(WordIndexCliTest, SearchQueriesAndOrder) {
  makeDatabase(kDbForum, "Notes");
  setWordSetting(kSetNoFootersForum, 0);
  // Message numbers follow import; the dates do not.
  std::map<std::string, uint32_t> m;
  m["mail"] = addMessage("we sent an e-mail to the list.", "notes", 80005);
  m["x"] = addMessage("don't forget the xray and xenon", "misc", 80001);
  m["xylo"] = addMessage("xylophone lessons was fun", "music", 80009);
  m["usual"] = addMessage("usual feedback", "reply", 80003);
  m["wasUsual"] = addMessage("was usual", "status", 80002);
  // Four fillers make WAS more common than USUAL or FEEDBACK, which sets up the first case.
  for (int i = 0; i < 4; ++i)
    m["was" + std::to_string(i)] = addMessage("was here", "filler", 80004);
  const std::string db = std::to_string(s->dbId);
  ASSERT_EQ(run({"index", "--db", db}), 0) << err;

  struct Case {
    std::vector<std::string> query;
    std::vector<std::string> want;  // in the order printed
  } cases[] = {
      // The OR words are rarer than WAS: the scan reads them, and WAS is still needed.
      {{"--and", "was", "--or", "usual", "--or", "feedback"}, {"wasUsual"}},
      // A wildcard word under AND asks for any of its words.
      {{"--and", "x*"}, {"xylo", "x"}},
      {{"--and", "x*", "--and", "lessons"}, {"xylo"}},
      {{"--and", "xylofone", "--lookup", "approx", "--diff", "2"}, {"xylo"}},
      // Typed words are cut as the texts were.
      {{"--and", "e-mail"}, {"mail"}},
      {{"--and", "list."}, {"mail"}},
      {{"--and", "don't"}, {"x"}},
      {{"--phrase", "the list."}, {"mail"}},
      // Newest first by date, whatever the numbers.
      {{"--or", "usual", "--or", "xenon", "--or", "xylophone", "--or", "e-mail"},
       {"xylo", "mail", "usual", "wasUsual", "x"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"search", "--db", db};
    args.insert(args.end(), c.query.begin(), c.query.end());
    std::string shown;
    // The query text is kept only to label a failing case.
    for (const std::string& a : c.query) shown += a + " ";
    ASSERT_EQ(run(args), 0) << shown << err;
    std::string want;
    for (const std::string& name : c.want) want += std::to_string(m.at(name)) + " ";
    std::string got;
    std::istringstream lines(out);
    // Takes the message number before the first tab of each line, so got and want compare as
    // space-separated lists.
    for (std::string line; std::getline(lines, line);) got += line.substr(0, line.find('\t')) + " ";
    EXPECT_EQ(got, want) << shown;
  }
}

TEST_F(WordIndexCliTest, DumpShowsTheWordIndexAsItsRecords) {
  makeDatabase(kDbForum, "Notes");
  setWordSetting(kSetNoFootersForum, 0);
  uint32_t a = addMessage("zulu yankee", "xray");
  uint32_t b = addMessage("yankee", "xray");
  const std::string db = std::to_string(s->dbId);
  // Before indexing there are no word records, so dump fails with status 1.
  ASSERT_EQ(run({"dump", "WordList", "--db", db}), 1);
  EXPECT_NE(err.find("no word index"), std::string::npos) << err;
  ASSERT_EQ(run({"index", "--db", db}), 0) << err;

  // Words are numbered as the indexer met them: the subject first, then the text.
  ASSERT_EQ(run({"dump", "WordList", "--db", db, "--key", "by_theWord"}), 0) << err;
  // IDs follow first sight: XRAY 1 from the subject, ZULU 2 and YANKEE 3 from a's text; the key
  // orders rows by word and both messages give XRAY and YANKEE a count of 2.
  EXPECT_EQ(out,
            "{\"WOR:WORDID\": 1, \"WOR:THEWORD\": \"XRAY\", \"WOR:WORDCOUNT\": 2}\n"
            "{\"WOR:WORDID\": 3, \"WOR:THEWORD\": \"YANKEE\", \"WOR:WORDCOUNT\": 2}\n"
            "{\"WOR:WORDID\": 2, \"WOR:THEWORD\": \"ZULU\", \"WOR:WORDCOUNT\": 1}\n");
  // The file is named by number and the key carries a prefix; with limit 1 exactly one line, a
  // count-2 word, is printed.
  ASSERT_EQ(run({"dump", "28", "--db", db, "--key", "WOR:by_WordCount", "--limit", "1"}), 0);
  EXPECT_NE(out.find("\"WOR:WORDCOUNT\": 2}"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);

  // Dumps the link records and renders each as "message:word"; 8 and 9 are the lengths of the
  // SYSID": and WORDID": markers, skipped to reach the values.
  auto links = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"dump", "MasIdx", "--db", db});
    EXPECT_EQ(run(args), 0) << err;
    std::string got;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t m = line.find("SYSID\": ") + 8, w = line.find("WORDID\": ") + 9;
      got +=
          line.substr(m, line.find(',', m) - m) + ":" + line.substr(w, line.find('}', w) - w) + " ";
    }
    return got;
  };
  const std::string sa = std::to_string(a), sb = std::to_string(b);
  // Default order runs by message then word; by_WordId groups by word, so word 1 lists a then b.
  EXPECT_EQ(links({}), sa + ":1 " + sa + ":2 " + sa + ":3 " + sb + ":1 " + sb + ":3 ");
  EXPECT_EQ(links({"--key", "by_WordId"}),
            sa + ":1 " + sb + ":1 " + sa + ":2 " + sa + ":3 " + sb + ":3 ");
  // Reversed, the default order ends b:3, b:1, and limit 2 keeps just those two.
  EXPECT_EQ(links({"--reverse", "--limit", "2"}), sb + ":3 " + sb + ":1 ");
  ASSERT_EQ(run({"dump", "PUR", "--db", db}), 0) << err;
  // No word was purged, so the dump prints nothing.
  EXPECT_EQ(out, "");
}

TEST_F(WordIndexCliTest, SearchBesideABrowsesResults) {
  makeDatabase(kDbForum, "Notes");
  setWordSetting(kSetNoFootersForum, 0);
  uint32_t a = addMessage("lenses", "gear");
  const std::string db = std::to_string(s->dbId);
  ASSERT_EQ(run({"index", "--db", db}), 0) << err;
  // Another program's browse holds its search results open.
  HeadlessRuntime otherRuntime;
  otherRuntime.setThrowOnStop(true);
  Session other(root, otherRuntime);
  ASSERT_TRUE(AutoPath(other, 1));
  // The other session's search file holds two records, 42 and 43, and stays open in that session.
  ASSERT_TRUE(writeSearchFile(other, {42, 43}));
  OP_CLOSE(other, kOpOpenShared, {kSearch});
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(run({"search", "--db", db, "--and", "lenses"}), 0) << err;
    EXPECT_EQ(out.substr(0, out.find('\t')), std::to_string(a));
  }
  // Unsaved searches succeed twice and leave the other session's two records untouched.
  EXPECT_EQ(other.file(kSearch)->records(), 2);  // the browse's results stay its own
  // Asked to keep its results, a search does not take the browse's file from it.
  EXPECT_NE(run({"search", "--db", db, "--and", "lenses", "--save"}), 0);
  EXPECT_EQ(other.file(kSearch)->records(), 2);
  other.closeAllFiles();
  // Once no browse holds it, the results become the search result set.
  ASSERT_EQ(run({"search", "--db", db, "--and", "lenses", "--save"}), 0) << err;
  ASSERT_EQ(run({"dump", "Search"}), 0) << err;
  // The saved result holds one record: message a with sort position 1.
  EXPECT_EQ(out, "{\"SEA:SORT\": 1, \"SEA:ID\": " + std::to_string(a) + "}\n");
}

}  // namespace
}  // namespace qv
