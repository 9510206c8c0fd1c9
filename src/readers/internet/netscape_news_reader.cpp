// The reader of Netscape News folder files (.SNM).
#include "readers/internet/netscape_news_reader.h"

namespace qv {
namespace {

constexpr uint32_t kNoLineCount = 1000000;

// An upper-case letter where "From:" or "Date:" begins, or "Newsg", "Subje" or "Messa" with a
// colon soon after: the first header line of an article.
bool atArticleStart(const InputWindow& w) {
  int c = w.at();
  if (c < 'A' || c > 'Z') return false;
  if (w.startsWith("From:") || w.startsWith("Date:")) return true;
  if (!w.startsWith("Newsg") && !w.startsWith("Subje") && !w.startsWith("Messa")) return false;
  for (size_t i = 5; i < 50; ++i) {
    int d = w.at(i);
    if (d < 0) return false;
    if (d == ':') return true;
  }
  return false;
}

bool atNulPadding(const InputWindow& w) {
  if (w.at() != 0) return false;
  for (size_t i = 1; i < 6; ++i)
    if (w.at(i) != 0) return false;
  return true;
}

// The count of a "Lines:" header, from column 8 on.
uint32_t announcedLines(const std::string& line) {
  uint32_t count = 0;
  size_t i = 7;
  while (i < line.size() && line[i] == ' ') ++i;
  size_t digits = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 7; ++i, ++digits)
    count = count * 10 + static_cast<uint32_t>(line[i] - '0');
  return digits == 0 ? kNoLineCount : count;
}

class NetscapeNewsReader : public ReaderFrame {
 public:
  NetscapeNewsReader(ReadSink& sink, const std::string& path)
      : ReaderFrame(sink, path, source_format::kNetscapeNews, false) {
    rules_.quotedPrintable = false;
  }

 private:
  bool readMessage() override {
    InputWindow& w = window();
    while (!w.atEnd() && !atArticleStart(w)) w.advance();
    if (w.atEnd()) return false;

    LineList lines;
    uint32_t announced = kNoLineCount;
    LineRead read;
    // The header, up to the empty line that starts the body. NUL padding ends the article
    // here too: its header was cut short, and the article is skipped.
    while (true) {
      size_t before = lines.size();
      read = readLine(lines, rules_, atNulPadding);
      if (read.end != LineEnd::kBreak || lines.size() == before) break;
      const std::string& line = lines.line(before + 1);
      if (line.empty()) break;
      if (line.starts_with("Lines:")) announced = announcedLines(line);
    }
    // The body: the announced number of lines, unless NUL padding or the end of the file
    // comes first. What follows an article that says fewer lines than it has is searched for
    // the next article.
    uint32_t bodyLines = 0;
    while (read.end == LineEnd::kBreak && bodyLines < announced) {
      read = readLine(lines, rules_, atNulPadding);
      if (read.end == LineEnd::kBreak || read.midLine) ++bodyLines;
    }
    NewsOverview overview;
    deliverNews(lines, &overview, read.end == LineEnd::kEndOfFile);
    return true;
  }

  LineRules rules_;
};

}  // namespace

std::unique_ptr<ReaderFrame> makeNetscapeNewsReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<NetscapeNewsReader>(sink, path);
}

}  // namespace qv
