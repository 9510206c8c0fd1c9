// The reader of Pegasus mail folders (.PMM): messages ended by Ctrl-Z after a line end, each
// starting at its first header line.
#include "readers/internet/pegasus_reader.h"

#include <string>

namespace qv {
namespace {

constexpr int kCtrlZ = 26;
constexpr size_t kHeaderLookahead = 50;

bool atMessageEnd(const InputWindow& w) {
  return w.at() == kCtrlZ && (w.previous() == '\n' || w.previous() == '\r');
}

// Whether the line that begins at the current position is a header line: it holds a ":" and
// its first characters are a header that ClassifyHeader knows.
bool atHeaderLine(const InputWindow& w) {
  std::string text;
  bool colon = false;
  for (size_t i = 0; i < kHeaderLookahead; ++i) {
    int c = w.at(i);
    if (c < 0 || c == '\r' || c == '\n' || c == 0) break;
    colon = colon || c == ':';
    text.push_back(static_cast<char>(c));
  }
  return colon && ClassifyHeader(text) != kNotAHeader;
}

class PegasusReader : public ReaderFrame {
 public:
  PegasusReader(ReadSink& sink, const std::string& path)
      : ReaderFrame(sink, path, source_format::kPegasus, false) {}

 private:
  bool readMessage() override {
    if (!findHeaderLine()) return false;
    LineList lines;
    LineRead read;
    do {
      read = readLine(lines, rules_, atMessageEnd);
    } while (read.end == LineEnd::kBreak);
    if (read.end == LineEnd::kStopped) {
      window().advance();  // the Ctrl-Z
      // A lone CR before the Ctrl-Z is that line's end, not its text.
      if (!lines.empty() && lines.line(lines.size()).ends_with('\r'))
        lines.entry(lines.size()).LINE.pop_back();
    }
    deliverMail(lines, read.end == LineEnd::kEndOfFile);
    return true;
  }

  // Moves to the first header line of the next message. Lines start after a LF or a NUL (the
  // folder's binary fields are NUL padded), and right after the Ctrl-Z that ended the message
  // before: a header standing directly behind it is the next message's first line.
  bool findHeaderLine() {
    InputWindow& w = window();
    while (!w.atEnd()) {
      int before = w.previous();
      bool lineStart = before < 0 || before == '\n' || before == 0 || before == kCtrlZ;
      if (lineStart && atHeaderLine(w)) return true;
      w.advance();
    }
    return false;
  }

  LineRules rules_;
};

}  // namespace

std::unique_ptr<ReaderFrame> makePegasusReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<PegasusReader>(sink, path);
}

}  // namespace qv
