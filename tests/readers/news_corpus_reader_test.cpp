// Real news articles of the shared corpora, joined into Unix News and Agent News files, read
// back: every article once, with its newsgroup, Message-ID, reference and date, checked against
// what the article files say, read here without the readers' code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "readers/fake_sink.h"
#include "readers/internet/virtual_access_reader.h"
#include "storage/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::corpus;
using testing::FakeSink;
using testing::readFile;

struct Expected {
  std::string file;
  std::string groups;  // the Newsgroups value
  std::string messageId;
  std::string reference;  // the last ID of References
  int32_t date = 0;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string value(const std::string& line) {
  size_t colon = line.find(':');
  std::string v = line.substr(colon + 1);
  v.erase(0, v.find_first_not_of(" \t"));
  v.erase(v.find_last_not_of(" \t") + 1);
  return v;
}

int32_t dateOf(const std::string& v) {
  static const std::regex date(
      R"((\d{1,2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\d{2,4}))");
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::smatch m;
  if (!std::regex_search(v, m, date)) return 0;
  int month = 1 + int(std::find(std::begin(months), std::end(months), m[2].str()) - months);
  int year = std::stoi(m[3]);
  if (year < 100) year += year < 80 ? 2000 : 1900;
  return dateFromYmd(year, month, std::stoi(m[1]));
}

// The articles of the corpora that a news reader can file: a header that names a newsgroup and
// ends in an empty line.
std::vector<std::filesystem::path> articleFiles() {
  std::vector<std::filesystem::path> out;
  for (const char* dir :
       {"inn/articles", "utzoo-samples", "thunderbird-mailnews/news-postings", "mimekit/yenc"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus(dir)))
      if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string withEol(const std::string& text, const char* eol) {
  return std::regex_replace(text, std::regex("\r?\n"), eol);
}

class NewsCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(QV_CORPORA)) GTEST_SKIP() << "no corpora";
  }

  // Joins every article into one file with `separator` lines before each, and notes what
  // each article that names a newsgroup must give.
  std::string join(const std::string& separator, const char* eol, std::vector<Expected>& expected,
                   size_t& articles) {
    std::string file;
    articles = 0;
    for (const auto& path : articleFiles()) {
      std::string text = withEol(test::readFile(path), eol);
      if (!text.empty() && text.back() != '\n') text += eol;
      std::vector<std::string> lines = linesOf(text);
      // An article line that would read as a separator would cut it in two.
      for (const std::string& line : lines) {
        EXPECT_NE(line, "========") << path;
        EXPECT_FALSE(line.starts_with("From ") && line.find('@') < 100) << path;
      }
      Expected e;
      e.file = path.string();
      // The header ends at the first line of nothing but blanks; folded lines are joined.
      std::vector<std::string> fields;
      bool ended = false;
      for (const std::string& line : lines) {
        if (line.find_first_not_of(' ') == std::string::npos) {
          ended = true;
          break;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
          size_t start = line.find_first_not_of(" \t");
          if (start != std::string::npos) fields.back() += " " + line.substr(start);
        } else
          fields.push_back(line);
      }
      for (const std::string& line : fields) {
        std::string name = upper1252(line.substr(0, line.find(':')));
        if (name == "NEWSGROUPS") e.groups = value(line);
        if (name == "MESSAGE-ID") e.messageId = value(line);
        if (name == "DATE") e.date = dateOf(value(line));
        if (name == "REFERENCES") {
          std::string v = value(line);
          size_t blank = v.find_last_of(" \t");
          e.reference = blank == std::string::npos ? v : v.substr(blank + 1);
        }
      }
      if (ended && !e.groups.empty()) expected.push_back(e);
      ++articles;
      file += separator + eol + text;
    }
    return file;
  }

  void check(uint8_t format, const std::string& separator, const char* eol) {
    std::vector<Expected> expected;
    size_t articles = 0;
    std::string file = join(separator, eol, expected, articles);
    test::TempDir dir;
    test::writeFile(dir / "news", file);
    FakeSink sink;
    // The wizard offers newsgroup messages only for these formats.
    sink.importSettings.mail = false;
    readFile(format, sink, dir / "news");
    EXPECT_GE(expected.size(), 20u);
    // Every article is either filed or counted as skipped, none twice.
    EXPECT_EQ(sink.written.size() + sink.skipped, articles);
    ASSERT_EQ(sink.written.size(), expected.size());
    std::map<uint32_t, std::string> ids;
    for (const auto& [id, n] : sink.ids) ids[n] = id;
    std::set<std::string> known;
    for (size_t i = 0; i < expected.size(); ++i) {
      const Expected& e = expected[i];
      const auto& w = sink.written[i];
      SCOPED_TRACE(e.file);
      // A cross-posted article goes to the first of its groups already seen, else the first.
      std::vector<std::string> groups;
      std::stringstream list(e.groups);
      for (std::string g; std::getline(list, g, ',');) groups.push_back(g);
      std::string group = groups.front();
      for (const std::string& g : groups)
        if (known.count(upper1252(g))) {
          group = g;
          break;
        }
      known.insert(upper1252(group));
      EXPECT_EQ(w.group(), group);
      EXPECT_EQ(w.nhr.MSGNUMBER == 0 ? "" : ids[w.nhr.MSGNUMBER], e.messageId);
      EXPECT_EQ(w.nhr.REFNUMBER == 0 ? "" : ids[w.nhr.REFNUMBER], e.reference);
      EXPECT_EQ(+w.nhr.DATE, e.date);
    }
  }
};

TEST_F(NewsCorpus, UnixNewsFileOfEqualsSeparatedArticles) {
  check(source_format::kUnixNews, "========", "\n");
}

TEST_F(NewsCorpus, AgentNewsFileOfFromSeparatedArticles) {
  check(source_format::kAgentNews, "From news@example.org Sat Mar  6 21:39:44 2004", "\r\n");
}

}  // namespace
}  // namespace qv
