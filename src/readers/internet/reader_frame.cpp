// The common frame of the mailbox and news file readers.
#include "readers/internet/reader_frame.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "storage/text.h"

namespace qv {
namespace {

// Reads a file in binary mode; its size is taken from the file system at open and bounds what the
// window loads.
class FileBlockSource : public BlockSource {
 public:
  explicit FileBlockSource(std::string path) : path_(std::move(path)) {}
  ~FileBlockSource() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Any handle from an earlier open is closed first, so a second open restarts at offset 0.
  bool open() override {
    if (file_ != nullptr) {
      std::fclose(file_);
      file_ = nullptr;
    }
    std::error_code ec;
    // A missing path or a directory makes open fail before any file is opened.
    if (!std::filesystem::is_regular_file(path_, ec)) return false;
    uintmax_t size = std::filesystem::file_size(path_, ec);
    if (ec) return false;
    file_ = std::fopen(path_.c_str(), "rb");
    if (file_ == nullptr) return false;
    size_ = size;
    return true;
  }
  uint64_t size() const override { return size_; }
  // -1 means no open file or a stream error; 0 means end of file.
  long read(char* buffer, size_t count) override {
    if (file_ == nullptr) return -1;
    size_t n = std::fread(buffer, 1, count, file_);
    if (n < count && std::ferror(file_)) return -1;
    return static_cast<long>(n);
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<BlockSource> fileBlockSource(std::string path) {
  return std::make_unique<FileBlockSource>(std::move(path));
}

// Every field is reset so a window can be reopened; two blocks are loaded so at() can look ahead
// across one block boundary. An empty file opens with an empty buffer.
bool InputWindow::open(BlockSource& source) {
  source_ = &source;
  buffer_.clear();
  pos_ = 0;
  base_ = 0;
  loaded_ = 0;
  previous_ = -1;
  failed_ = false;
  size_ = 0;
  if (!source.open()) return false;
  size_ = source.size();
  loadBlock();
  loadBlock();
  return !failed_ || !buffer_.empty();
}

void InputWindow::loadBlock() {
  if (failed_ || loaded_ >= size_) return;
  // At most kBlockSize bytes are appended, never past the size taken at open; short reads are
  // repeated until the block is full or the source returns nothing.
  size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockSize, size_ - loaded_));
  size_t start = buffer_.size();
  buffer_.resize(start + want);
  size_t got = 0;
  while (got < want) {
    long n = source_->read(buffer_.data() + start + got, want - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // A short block (a read error, or a file that shrank) ends the readable data here.
  if (got < want) failed_ = true;
  buffer_.resize(start + got);
  loaded_ += got;
}

// Once pos_ passes the first block and more than one block is buffered, that block is dropped and
// the next loaded, so the buffer holds about two blocks; previous_ keeps the last consumed byte
// across the drop.
void InputWindow::advance(size_t count) {
  for (; count > 0 && pos_ < buffer_.size(); --count) {
    previous_ = static_cast<unsigned char>(buffer_[pos_]);
    ++pos_;
    if (pos_ >= kBlockSize && buffer_.size() > kBlockSize) {
      buffer_.erase(0, kBlockSize);
      pos_ -= kBlockSize;
      base_ += kBlockSize;
      loadBlock();
    }
  }
}

bool InputWindow::startsWith(std::string_view text) const {
  for (size_t i = 0; i < text.size(); ++i)
    if (at(i) != static_cast<unsigned char>(text[i])) return false;
  return true;
}

ReaderFrame::ReaderFrame(ReadSink& sink, std::string path, int format, bool eighthSlices)
    : sink_(sink),
      path_(std::move(path)),
      format_(format),
      eighthSlices_(eighthSlices),
      body_(format) {}

// The first call opens the source and calls startFile; each later call reads up to `slice`
// messages and returns 1 once readMessage reports the end.
uint8_t ReaderFrame::step(uint8_t& status, double& position) {
  if (status == kReaderStart) {
    ended_ = false;
    if (!source_) source_ = fileBlockSource(path_);
    open_ = window_.open(*source_);
    position = 0;
    if (!open_) {
      ended_ = true;
      return 1;
    }
    startFile();
    status = kReaderContinue;
    return 0;
  }
  if (!open_ || ended_) {
    // After the end the position is the file size, so progress completes.
    position = open_ ? static_cast<double>(window_.fileSize()) : 0;
    return 1;
  }
  uint32_t slice = sink_.sliceSize();
  if (eighthSlices_) slice /= 8;
  // Example: sliceSize 20 with eighthSlices gives 2, then capped by messagesPerCall and raised to
  // at least 1.
  slice = std::max<uint32_t>(std::min(slice, messagesPerCall()), 1);
  for (uint32_t handled = 0; handled < slice && !ended_; ++handled) {
    if (!readMessage()) ended_ = true;
  }
  position = static_cast<double>(std::min(window_.filePosition() - 1, window_.fileSize()));
  return ended_ ? 1 : 0;
}

// LF style is chosen when the first LF in the first block has no CR before it; a block without any
// LF means CRLF.
bool ReaderFrame::detectLfStyle() const {
  for (size_t i = 0; i < InputWindow::kBlockSize; ++i) {
    int c = window_.at(i);
    if (c < 0) break;
    if (c == '\n') return i == 0 || window_.at(i - 1) != '\r';
  }
  return false;
}

// The length of the line end at `offset`: 1 or 0 in LF style, 2 or 0 otherwise, where a lone CR is
// ordinary text.
size_t ReaderFrame::lineEndAt(size_t offset, const LineRules& rules) const {
  if (rules.lfStyle) return window_.at(offset) == '\n' ? 1 : 0;
  return window_.at(offset) == '\r' && window_.at(offset + 1) == '\n' ? 2 : 0;
}

// Only a whole blank line counts; a blank piece of a cut long line does not end the header.
bool ReaderFrame::headerEnded(const LineList& lines) {
  for (size_t i = 1; i <= lines.size(); ++i)
    if (isBlankLine(lines.line(i)) && !lines.isSplit(i)) return true;
  return false;
}

// Entries beyond kMaxEntries are dropped, but their text is still consumed from the window.
void ReaderFrame::addEntry(LineList& lines, std::string_view text, bool split) {
  if (lines.size() < kMaxEntries) lines.addEntry(text, split);
}

// Returns at end of file, when `stop` holds, or after a line end, which is consumed and not
// stored; a line end always adds its entry, even an empty one.
LineRead ReaderFrame::readLine(LineList& lines, const LineRules& rules, const StopTest& stop) {
  std::string line;
  LineRead result;
  auto append = [&](char c) {
    // The entry is cut only when a 401st character arrives, so that a line of exactly 400
    // characters is not followed by an empty entry (which would read as a header's end).
    if (line.size() == kLineWidth) {
      addEntry(lines, line, true);
      line.clear();
    }
    line.push_back(c);
    result.midLine = true;
  };
  while (true) {
    if (window_.atEnd()) {
      if (!line.empty()) addEntry(lines, line, false);
      result.end = LineEnd::kEndOfFile;
      return result;
    }
    if (stop && stop(window_)) {
      if (!line.empty()) addEntry(lines, line, false);
      result.end = LineEnd::kStopped;
      return result;
    }
    if (size_t n = lineEndAt(0, rules)) {
      window_.advance(n);
      addEntry(lines, line, false);
      result.end = LineEnd::kBreak;
      return result;
    }
    int c = window_.at();
    if (c == '=' && rules.quotedPrintable) {
      // "?=" closes an encoded word; a line end after it is a real one.
      bool afterQuestion = window_.previous() == '?';
      // "=" before a line end is a soft break: both are dropped and the next line joins this one.
      if (size_t n = lineEndAt(1, rules); n != 0 && !afterQuestion) {
        window_.advance(1 + n);
        continue;
      }
      // With encodedBlankEnds, "=20" right before a line end ends the line, and the encoded blank
      // is not kept.
      if (rules.encodedBlankEnds && window_.at(1) == '2' && window_.at(2) == '0') {
        if (size_t n = lineEndAt(3, rules)) {
          window_.advance(3 + n);
          addEntry(lines, line, false);
          result.end = LineEnd::kBreak;
          return result;
        }
      }
      int c1 = window_.at(1);
      int c2 = window_.at(2);
      if (c1 >= 0 && c2 >= 0) {
        // A pair that QpPair does not decode (0) leaves the "=" as plain text.
        if (uint8_t decoded = QpPair(static_cast<char>(c1), static_cast<char>(c2))) {
          append(static_cast<char>(decoded));
          window_.advance(3);
          continue;
        }
      }
    }
    append(static_cast<char>(c));
    window_.advance();
  }
}

// Consumes up to and including the next line end, or to the end of the file.
void ReaderFrame::skipLine(const LineRules& rules) {
  while (!window_.atEnd()) {
    if (size_t n = lineEndAt(0, rules)) {
      window_.advance(n);
      return;
    }
    window_.advance();
  }
}

// False only when the target refuses the record; a failed write still returns true (not counted as
// skipped) but ends reading of the file.
bool ReaderFrame::writeOrSkip(LineList& lines, NHR& nhr, uint8_t contentClass, size_t firstBodyLine,
                              uint8_t kind) {
  TargetResult target = sink_.lookupTarget(nhr, kind);
  if (!target.takes(sink_.settings())) return false;
  // Mail (kind 2) is marked TO and numbered from the run's counter; news keeps the numbers its
  // header parse set.
  if (kind == 2) {
    setField(nhr.RECIPTYPE, "TO");
    nhr.MSGNUMBER = sink_.runCounter()++;
    nhr.REFNUMBER = nhr.MSGNUMBER;
  }
  std::string text = body_.BuildBody(lines, contentClass, firstBodyLine, lines.size());
  // A failed write aborts the run; the reader stops reading this file.
  if (!sink_.writeMessage(nhr, text)) ended_ = true;
  return true;
}

namespace {

bool holdsText(const LineList& lines) {
  for (size_t i = 1; i <= lines.size(); ++i)
    if (!isBlankLine(lines.line(i))) return true;
  return false;
}

}  // namespace

// A message is counted as skipped when it was cut off at a failed read, holds only blank lines,
// has no blank line ending its header, or its header does not parse.
void ReaderFrame::deliverMail(LineList& lines, bool endOfData) {
  // A message cut short by a read error is not stored half.
  if ((endOfData && window_.failed()) || !holdsText(lines) || !headerEnded(lines)) {
    sink_.countSkipped();
    return;
  }
  NHR nhr{};
  MessageContext msg{lines, nhr, body_, sink_};
  MailHeaderResult header = ParseMailHeader(msg, 1);
  if (!header.ok) {
    sink_.countSkipped();
    return;
  }
  setField(nhr.FOR_DESCRIPTION, std::string_view(sink_.ownerName()).substr(0, 40));
  if (!writeOrSkip(lines, nhr, header.contentClass, header.firstBodyLine, 2)) sink_.countSkipped();
}

void ReaderFrame::deliverNews(LineList& lines, const NewsOverview* overview, bool endOfData) {
  // News is also skipped when the settings turn news off.
  if ((endOfData && window_.failed()) || !holdsText(lines) || !headerEnded(lines) ||
      !sink_.settings().news) {
    sink_.countSkipped();
    return;
  }
  NHR nhr{};
  MessageContext msg{lines, nhr, body_, sink_};
  NewsHeaderResult header = ParseNewsHeader(msg, 1, overview, sink_.runCounter());
  // Without a newsgroup name the lookup would make a database without a name.
  if (trimmed(nhr.FOR_DESCRIPTION).empty() ||
      !writeOrSkip(lines, nhr, header.contentClass, header.firstBodyLine, 3))
    sink_.countSkipped();
}

}  // namespace qv
