// The reader of "From " separated files: Winvn news spools, and the Generic Mail Type 2 and
// Poco Mail mailboxes that share its cutting.
#include "readers/internet/winvn_reader.h"

#include <utility>

namespace qv {
namespace {

// "From " after anything but a letter: a possible separator, even in the middle of a line.
bool atSeparator(const InputWindow& w) {
  return w.at() == 'F' && w.startsWith("From ") && !isAsciiLetter(w.previous());
}

// A "From " separator at the start of a line. It ends a header block: a header that runs into
// the next separator was cut short, and the separator still starts the next message.
bool atLineStartSeparator(const InputWindow& w) {
  return w.previous() == '\n' && atSeparator(w);
}

class WinvnReader : public ReaderFrame {
 public:
  WinvnReader(ReadSink& sink, const std::string& path, int format)
      : ReaderFrame(sink, path, format, true), news_(format == source_format::kWinvn) {}

 private:
  void startFile() override {
    rules_ = LineRules{};
    rules_.lfStyle = detectLfStyle();
    started_ = false;
    done_ = false;
    current_.clear();
  }

  bool readMessage() override {
    if (done_) return false;
    if (!started_) {
      if (!findFirstSeparator()) {
        done_ = true;
        return false;
      }
      started_ = true;
      skipLine(rules_);
      readHeaderBlock(current_);
    }
    while (true) {
      LineRead body = readLine(current_, rules_, atSeparator);
      if (body.end == LineEnd::kEndOfFile) {
        deliver(true);
        done_ = true;
        return true;
      }
      if (body.end != LineEnd::kStopped) continue;
      LineList block;
      readLine(block, rules_);
      size_t separatorEntries = block.size();
      HeaderSet headers = readHeaderBlock(block);
      if (startsMessage(headers)) {
        deliver(false);
        current_.clear();
        for (size_t i = separatorEntries + 1; i <= block.size(); ++i)
          addEntry(current_, block.line(i), block.isSplit(i));
        return true;
      }
      appendToCurrent(block, body.midLine);
    }
  }

  // The first message starts at a "From " line that names an address within its first 100
  // characters; anything before it is not part of a message.
  bool findFirstSeparator() {
    InputWindow& w = window();
    while (!w.atEnd()) {
      if (atSeparator(w)) {
        for (size_t i = 5; i < 100; ++i) {
          int c = w.at(i);
          if (c < 0 || c == '\n' || c == '\r') break;
          if (c == '@') return true;
        }
      }
      w.advance();
    }
    return false;
  }

  // Reads the lines after a separator line up to an empty line, while each line can belong to
  // a header block; the line that ends the block is read too.
  HeaderSet readHeaderBlock(LineList& lines) {
    HeaderSet headers;
    while (true) {
      size_t before = lines.size();
      LineRead r = readLine(lines, rules_, atLineStartSeparator);
      if (lines.size() == before) break;
      const std::string& line = lines.line(before + 1);
      if (line.empty() || IsHeaderLike(line) != 0) break;
      headers.addLine(line);
      if (r.end != LineEnd::kBreak) break;
    }
    return headers;
  }

  bool startsMessage(const HeaderSet& headers) const {
    if (news_) return headers.has(kNewsgroupsHeader) && headers.mainCount() >= 3;
    return headers.mainCount() >= 3;
  }

  // A separator that starts no message is text of the current one. When it stood in the middle
  // of a line, the line is put together again.
  void appendToCurrent(const LineList& block, bool midLine) {
    size_t i = 1;
    if (midLine && !current_.empty() && !block.empty()) {
      TQ& last = current_.entry(current_.size());
      if (last.SPLITLINE == 0) {
        if (last.LINE.size() + block.line(1).size() <= kLineWidth) {
          last.LINE += block.line(1);
          last.SPLITLINE = block.entry(1).SPLITLINE;
          i = 2;
        } else {
          last.SPLITLINE = 1;
        }
      }
    }
    for (; i <= block.size(); ++i) addEntry(current_, block.line(i), block.isSplit(i));
  }

  void deliver(bool endOfData) {
    if (news_)
      deliverNews(current_, nullptr, endOfData);
    else
      deliverMail(current_, endOfData);
  }

  bool news_;
  LineRules rules_;
  bool started_ = false;
  bool done_ = false;
  LineList current_;
};

}  // namespace

std::unique_ptr<ReaderFrame> makeWinvnReader(ReadSink& sink, const std::string& path, int format) {
  return std::make_unique<WinvnReader>(sink, path, format);
}

}  // namespace qv
