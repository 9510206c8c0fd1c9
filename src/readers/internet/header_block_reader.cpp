// Readers that cut a file where a complete header block begins.
#include "readers/internet/header_block_reader.h"

#include <utility>

namespace qv {

HeaderBlockReader::HeaderBlockReader(ReadSink& sink, const std::string& path, int format,
                                     bool eighthSlices, const HeaderBlockRules& rules)
    : ReaderFrame(sink, path, format, eighthSlices), rules_(rules) {}

void HeaderBlockReader::startFile() {
  lineRules_ = rules_.lines;
  if (rules_.detectLineStyle) lineRules_.lfStyle = detectLfStyle();
  current_.clear();
  haveCurrent_ = false;
  done_ = false;
}

bool HeaderBlockReader::readMessage() {
  if (done_) return false;
  while (true) {
    LineList line;
    LineRead read = readLine(line, lineRules_);
    if (line.empty()) {
      // Every line end gives an entry, so nothing read means the end of the file.
      done_ = true;
      if (!haveCurrent_) return false;
      deliver(true);
      return true;
    }
    size_t start = blockStart(line);
    if (start == 0) {
      append(line, 1, line.size());
      continue;
    }
    append(line, 1, start - 1);
    LineList block;
    LineEnd end = read.end;
    HeaderSet headers = readBlock(line, start, block, end);
    if (!rules_.complete(headers)) {
      append(block, 1, block.size());
      continue;
    }
    bool delivered = haveCurrent_;
    if (delivered) deliver(false);
    current_ = std::move(block);
    haveCurrent_ = true;
    if (delivered) return true;
  }
}

size_t HeaderBlockReader::blockStart(const LineList& line) const {
  for (size_t i = 1; i <= line.size(); ++i) {
    if (i > 1) {
      // The continuation of a long line counts as a line of its own unless it goes on a word.
      if (!rules_.splitEntriesStart) break;
      const std::string& before = line.line(i - 1);
      if (before.empty() || isAsciiLetter(static_cast<unsigned char>(before.back()))) continue;
    }
    if (ClassifyHeader(line.line(i)) != kNotAHeader) return i;
  }
  return 0;
}

HeaderSet HeaderBlockReader::readBlock(const LineList& line, size_t first, LineList& block,
                                       LineEnd& end) {
  HeaderSet headers;
  for (size_t i = first; i <= line.size(); ++i) addEntry(block, line.line(i), line.isSplit(i));
  headers.addLine(line.line(first));
  while (end != LineEnd::kEndOfFile) {
    size_t before = block.size();
    end = readLine(block, lineRules_).end;
    if (block.size() == before) break;
    // A long line is judged by its first entry.
    const std::string& text = block.line(before + 1);
    if (text.empty()) break;
    if (rules_.endsAtNonHeaderLine && IsHeaderLike(text) != 0) break;
    headers.addLine(text);
  }
  return headers;
}

void HeaderBlockReader::append(const LineList& from, size_t first, size_t last) {
  // Text before the first message belongs to none.
  if (!haveCurrent_) return;
  for (size_t i = first; i <= last; ++i) addEntry(current_, from.line(i), from.isSplit(i));
}

void HeaderBlockReader::deliver(bool endOfData) {
  if (rules_.news)
    deliverNews(current_, nullptr, endOfData);
  else
    deliverMail(current_, endOfData);
  current_.clear();
}

}  // namespace qv
