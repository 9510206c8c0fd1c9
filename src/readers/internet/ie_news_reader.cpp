// The reader of IE News and Outlook Express 4 News cache files.
#include "readers/internet/ie_news_reader.h"

#include <algorithm>
#include <string_view>

#include "storage/text.h"

namespace qv {
namespace {

constexpr uint32_t kNoLineCount = 1000000;
// An overview field ends in a NUL within this many characters, or it is not taken.
constexpr size_t kFieldLimit = 400;

bool atRecordHead(const InputWindow& w, size_t offset = 0) {
  return w.at(offset) == kNewsRecordHeadMark && w.at(offset + kNewsRecordHeadSize) == '<';
}

// An upper-case letter where "From:" or "Date:" begins, or "Newsg", "Subje" or "Messa" with a
// colon within the next 50 characters: an article without a record head.
bool atTextStart(const InputWindow& w) {
  int c = w.at();
  if (c < 'A' || c > 'Z') return false;
  if (w.startsWith("From:") || w.startsWith("Date:")) return true;
  if (!w.startsWith("Newsg") && !w.startsWith("Subje") && !w.startsWith("Messa")) return false;
  for (size_t i = 5; i < 55; ++i) {
    int d = w.at(i);
    if (d < 0) return false;
    if (d == ':') return true;
  }
  return false;
}

bool atNulPadding(const InputWindow& w) {
  for (size_t i = 0; i < 6; ++i)
    if (w.at(i) != 0) return false;
  return true;
}

// The count of a "Lines:" header (columns 8 on), when the line is long enough to hold one.
uint32_t announcedLines(std::string_view line) {
  line = trimRight(line);
  if (line.size() < 8) return kNoLineCount;
  uint32_t count = 0;
  size_t digits = 0;
  for (size_t i = 7; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 7; ++i) {
    count = count * 10 + static_cast<uint32_t>(line[i] - '0');
    ++digits;
  }
  return digits == 0 ? kNoLineCount : count;
}

// NUL padding, or the record head of the next article. A record head ends an article even
// before its announced lines were read: a wrong count must not swallow the next article.
// Once the announced lines were read the article ends there, so a text start in the body
// (a quoted header) never cuts it.
bool atArticleEnd(const InputWindow& w) {
  return atNulPadding(w) || atRecordHead(w);
}

class IeNewsReader : public ReaderFrame {
 public:
  IeNewsReader(ReadSink& sink, const std::string& path, int format)
      : ReaderFrame(sink, path, format, false) {
    rules_.quotedPrintable = false;
  }

 private:
  void startFile() override { calls_ = 0; }

  // The reader keeps its own count of articles per call; the frame calls it once per step.
  uint32_t messagesPerCall() const override { return 1; }

  // The first call of a file reads one article, each further call one more, up to the slice.
  // Articles skipped count too, so that a call always ends after a bounded number of them.
  bool readMessage() override {
    ++calls_;
    uint32_t limit = std::max<uint32_t>(std::min(calls_, sink().sliceSize()), 1);
    for (uint32_t n = 0; n < limit; ++n)
      if (!readArticle()) return false;
    return true;
  }

  enum class Head : uint8_t { kTaken, kDropped, kEnd };

  // Reads the overview fields of the record head under the window and moves on to the article
  // text. kDropped when another record head stands inside them or before the text.
  Head readRecordHead(NewsOverview& overview) {
    InputWindow& w = window();
    w.advance(kNewsRecordHeadSize);
    std::string* targets[] = {&overview.messageId, &overview.subject, &overview.from,
                              &overview.references, &overview.newsgroups};
    static constexpr size_t kWidths[] = {60, 50, 100, 400, 100};
    for (size_t f = 0; f < 5; ++f) {
      size_t end = 0;
      bool found = false;
      for (; end < kFieldLimit; ++end) {
        int c = w.at(end);
        if (c < 0) return Head::kEnd;
        if (atRecordHead(w, end)) {
          w.advance(end);
          return Head::kDropped;
        }
        if (c == 0) {
          found = true;
          break;
        }
      }
      // A field without its NUL is not taken, nor are the fields after it.
      if (!found) break;
      std::string value;
      for (size_t i = 0; i < end; ++i) value.push_back(static_cast<char>(w.at(i)));
      w.advance(end + 1);
      if (f == 3) {
        size_t lt = value.rfind('<');
        value = lt == std::string::npos ? std::string() : value.substr(lt);
      } else if (f == 4) {
        size_t blank = value.find(' ');
        value = blank == std::string::npos ? std::string() : value.substr(blank + 1);
        value = value.substr(0, value.find(':'));
      }
      *targets[f] = value.substr(0, kWidths[f]);
    }
    while (!w.atEnd()) {
      if (atRecordHead(w)) return Head::kDropped;
      if (w.at() == '\r' && w.at(1) == '\n') {
        w.advance(2);
        return Head::kTaken;
      }
      if (w.startsWith("From:") || w.startsWith("Newsgroups:")) return Head::kTaken;
      w.advance();
    }
    return Head::kEnd;
  }

  // Finds and reads the next article; false when the file holds none.
  bool readArticle() {
    InputWindow& w = window();
    NewsOverview overview;
    LineList lines;
    while (true) {
      if (w.atEnd()) return false;
      bool headed = false;
      if (atRecordHead(w)) {
        overview = NewsOverview{};
        Head head = readRecordHead(overview);
        if (head == Head::kEnd) return false;
        if (head == Head::kDropped) continue;
        headed = true;
      } else if (atTextStart(w)) {
        overview = NewsOverview{};
      } else {
        w.advance();
        continue;
      }
      lines.clear();
      readLine(lines, rules_, atArticleEnd);
      // After a record head, only a header line begins the article.
      if (headed && (lines.empty() || lines.line(1).find(':') == std::string::npos)) continue;
      break;
    }

    uint32_t announced = kNoLineCount;
    bool inBody = false;
    uint32_t bodyLines = 0;
    if (!lines.empty() && lines.line(1).starts_with("Lines:"))
      announced = announcedLines(lines.line(1));
    LineRead read;
    read.end = LineEnd::kBreak;
    while (read.end == LineEnd::kBreak && !w.atEnd()) {
      if (inBody && bodyLines >= announced) break;
      size_t before = lines.size();
      read = readLine(lines, rules_, atArticleEnd);
      if (read.end == LineEnd::kStopped) break;
      if (lines.size() == before) break;
      const std::string& line = lines.line(before + 1);
      if (!inBody) {
        if (line.empty()) {
          inBody = true;
        } else if (line.starts_with("Lines:")) {
          announced = announcedLines(line);
        }
      } else if (read.end == LineEnd::kBreak || read.midLine) {
        ++bodyLines;
      }
    }
    deliverNews(lines, &overview, w.atEnd());
    return true;
  }

  LineRules rules_;
  uint32_t calls_ = 0;
};

}  // namespace

std::unique_ptr<ReaderFrame> makeIeNewsReader(ReadSink& sink, const std::string& path, int format) {
  return std::make_unique<IeNewsReader>(sink, path, format);
}

}  // namespace qv
