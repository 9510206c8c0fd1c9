// The reader of IE Mail, Outlook Express 4 Mail and Netscape Mail files.
#include "readers/internet/mbx_mail_reader.h"

namespace qv {
namespace {

bool atMarkBytes(const InputWindow& w) {
  return w.at() == 0x7F && w.at(1) == 0x00 && w.at(2) == 0x7F;
}

bool atFromDash(const InputWindow& w) {
  return w.at() == 'F' && w.startsWith("From - ");
}

bool atHeaderStart(const InputWindow& w) {
  switch (w.at()) {
    case 'F':
      return w.startsWith("From:");
    case 'D':
      return w.startsWith("Date:");
    case 'T':
      return w.startsWith("To:");
    case 'S':
      return w.startsWith("Subject:");
    default:
      return false;
  }
}

class MbxMailReader : public ReaderFrame {
 public:
  MbxMailReader(ReadSink& sink, const std::string& path, int format)
      : ReaderFrame(sink, path, format, true), netscape_(format == source_format::kNetscapeMail) {
    rules_.encodedBlankEnds = !netscape_;
    mark_ = netscape_ ? atFromDash : atMarkBytes;
    stop_ = mark_;
    markLength_ = netscape_ ? 7 : 3;
  }

 private:
  bool readMessage() override {
    InputWindow& w = window();
    while (!w.atEnd() && !mark_(w)) w.advance();
    if (w.atEnd()) return false;
    w.advance(markLength_);
    // What stands between the mark and the first header line (a date, status bytes) is not
    // part of the message.
    while (!w.atEnd() && !atHeaderStart(w) && !mark_(w)) w.advance();
    if (w.atEnd()) return false;
    if (mark_(w)) {
      // A mark without a header before the next one: nothing to read.
      sink().countSkipped();
      return true;
    }
    LineList lines;
    LineRead read;
    do {
      read = readLine(lines, rules_, stop_);
    } while (read.end == LineEnd::kBreak);
    deliverMail(lines, read.end == LineEnd::kEndOfFile);
    return true;
  }

  bool netscape_;
  LineRules rules_;
  bool (*mark_)(const InputWindow&);
  StopTest stop_;
  size_t markLength_;
};

}  // namespace

std::unique_ptr<ReaderFrame> makeMbxMailReader(ReadSink& sink, const std::string& path,
                                               int format) {
  return std::make_unique<MbxMailReader>(sink, path, format);
}

}  // namespace qv
