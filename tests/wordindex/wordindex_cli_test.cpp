// The index, search, words and stopwords commands, run in-process on a small archive.
#include <sstream>

#include "archive_fixture.h"
#include "cli/cli.h"

namespace qv {
namespace {

class WordIndexCliTest : public test::ArchiveFixture {
 protected:
  std::string out, err;
  int run(std::vector<std::string> args) {
    s->closeAllFiles();
    args.insert(args.begin(), {"--archive", root});
    std::ostringstream o, e;
    int rc = cli::run(args, o, e);
    out = o.str();
    err = e.str();
    return rc;
  }
};

TEST_F(WordIndexCliTest, IndexSearchWordsAndStopwords) {
  makeDatabase(kDbForum, "Photo Forum");
  setWordSetting(kSetNoFootersForum, 0);
  uint32_t a = addMessage("lenses and filters", "gear talk");
  uint32_t b = addMessage("filters for lenses", "more gear");
  uint32_t c = addMessage("tripod heads", "support");
  const std::string db = std::to_string(s->dbId);

  ASSERT_EQ(run({"search", "--db", db, "--and", "lenses"}), 1);
  EXPECT_NE(err.find("This database is not indexed."), std::string::npos) << err;

  ASSERT_EQ(run({"index", "--db", db}), 0) << err;
  EXPECT_NE(out.find("Full indexing needed!"), std::string::npos);
  EXPECT_NE(err.find("[" + std::string(30, '#') + "] 100% "), std::string::npos) << err;
  ASSERT_EQ(run({"index", "--db", db}), 0) << err;
  EXPECT_NE(out.find("No indexing needed!"), std::string::npos);

  ASSERT_EQ(run({"search", "--db", db, "--and", "lenses", "--not", "gear"}), 1) << err;
  EXPECT_EQ(out, "");  // both messages with LENSES have GEAR in their subject
  EXPECT_NE(err.find("No Messages Match your Search Criteria. Sorry!"), std::string::npos);
  ASSERT_EQ(run({"search", "--db", db, "--or", "tri*", "--or", "filters", "--json"}), 0) << err;
  std::string want;
  for (uint32_t m : {c, b, a}) want += "\"message\": " + std::to_string(m);
  std::string got;
  for (size_t p = out.find("\"message\": "); p != std::string::npos;
       p = out.find("\"message\": ", p + 1))
    got += out.substr(p, out.find(',', p) - p);
  EXPECT_EQ(got, want);
  ASSERT_EQ(run({"search", "--db", db, "--phrase", "filters for"}), 0) << err;
  EXPECT_EQ(out.substr(0, out.find('\t')), std::to_string(b));

  // Bad input: the system's message and a failing exit status.
  ASSERT_EQ(run({"search", "--db", db, "--and", std::string(41, 'x')}), 1);
  EXPECT_NE(err.find("No valid searchwords"), std::string::npos);
  ASSERT_EQ(run({"search", "--db", db, "--and", "br*", "--lookup", "soundex"}), 1);
  EXPECT_NE(err.find("Wildcards can not be used in"), std::string::npos);
  ASSERT_EQ(run({"search", "--db", db}), 2);

  ASSERT_EQ(run({"words", "--db", db, "--by-count", "--limit", "2"}), 0);
  EXPECT_EQ(out, "2\tGEAR\n2\tLENSES\n");  // ties in the order the words came

  ASSERT_EQ(run({"stopwords", "add", "lenses"}), 0);
  ASSERT_EQ(run({"stopwords", "add", "lenses"}), 1);
  ASSERT_EQ(run({"stopwords", "list"}), 0);
  EXPECT_EQ(out, "LENSES\n");
  ASSERT_EQ(run({"search", "--db", db, "--and", "lenses"}), 1);
  EXPECT_NE(err.find("The word: LENSES is a Non-Indexed Word."), std::string::npos);
  ASSERT_EQ(run({"stopwords", "remove", "lenses"}), 0);
  ASSERT_EQ(run({"stopwords", "remove", "lenses"}), 1);

  s->closeAllFiles();
  addMessage("new lenses", "x");
  ASSERT_EQ(run({"index", "--db", db}), 0) << err;
  EXPECT_NE(out.find("Partial indexing recommended!"), std::string::npos);
  EXPECT_NE(out.find("partial indexing: 1 messages read"), std::string::npos);
  ASSERT_EQ(run({"index", "--db", db, "--full"}), 1);  // the warning defaults to no
  ASSERT_EQ(run({"index", "--db", db, "--full", "--yes"}), 0) << err;
  EXPECT_NE(out.find("full indexing: 4 messages read"), std::string::npos);
}

}  // namespace
}  // namespace qv
