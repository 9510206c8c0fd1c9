// The reader of Outlook Express 5 message stores (.DBX): the file is scanned for the first
// block of each message, and the message text is joined from its chain of blocks.
#include "readers/internet/dbx_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string_view>

#include "storage/text.h"

namespace qv {
namespace {

// A block with its largest data part: the next block of a chain starts at least this far on.
constexpr uint64_t kBlockSpan = kDbxBlockHeaderSize + kDbxMaxBlockData;
// A first block must leave at least this many bytes in the file.
constexpr uint64_t kMinFirstBlockRest = 65;
constexpr size_t kChunkSize = 32000;
constexpr size_t kLookahead = 64;

class FileRandomAccessSource : public RandomAccessSource {
 public:
  explicit FileRandomAccessSource(std::string path) : path_(std::move(path)) {}
  ~FileRandomAccessSource() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool open() override {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) return false;
    size_ = std::filesystem::file_size(path_, ec);
    if (ec) return false;
    file_ = std::fopen(path_.c_str(), "rb");
    return file_ != nullptr;
  }
  uint64_t size() const override { return size_; }
  bool readAt(uint64_t offset, char* buffer, size_t count) override {
    if (file_ == nullptr || offset > size_ || count > size_ - offset) return false;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, count, file_) == count;
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct BlockHeader {
  uint32_t self = 0;
  uint32_t size = 0;
  uint32_t count = 0;
  uint32_t next = 0;
};

BlockHeader parseBlockHeader(const unsigned char* p) {
  return {le32(p), le32(p + 4), le32(p + 8), le32(p + 12)};
}

// The next block of a chain must lie behind the whole of this one, so a chain can neither loop
// nor point back into itself.
bool validNext(const BlockHeader& h, uint64_t offset) {
  return h.next == 0 || h.next >= offset + kBlockSpan;
}

// The data bytes of one message's chain of blocks, read in chunks, as a stream of characters.
class ChainCursor {
 public:
  ChainCursor(RandomAccessSource& source, uint64_t fileSize, uint64_t first,
              std::set<uint64_t>& claimed)
      : source_(source), fileSize_(fileSize), next_(first), claimed_(claimed) {}

  // The character `k` places on (k < 3), -1 after the chain's end.
  int at(size_t k) {
    while (pos_ + k >= buffer_.size() && fill()) {
    }
    return pos_ + k < buffer_.size() ? static_cast<unsigned char>(buffer_[pos_ + k]) : -1;
  }
  void advance(size_t n) {
    for (; n > 0 && at(0) >= 0; --n) previous_ = static_cast<unsigned char>(buffer_[pos_++]);
  }
  int previous() const { return previous_; }
  // A block inside the file could not be read: the message is incomplete.
  bool failed() const { return failed_; }

 private:
  // Appends the blocks up to the next chunk's worth; false when the chain has ended.
  bool fill() {
    if (next_ == 0) return false;
    buffer_.erase(0, pos_);
    pos_ = 0;
    bool added = false;
    while (next_ != 0 && buffer_.size() < kChunkSize) added = appendBlock() || added;
    return added;
  }

  // Reads the block at next_. A block that breaks the rules, or lies outside the file, ends
  // the chain there.
  bool appendBlock() {
    uint64_t offset = next_;
    next_ = 0;
    unsigned char raw[kDbxBlockHeaderSize];
    if (offset + kDbxBlockHeaderSize > fileSize_) return false;
    if (!source_.readAt(offset, reinterpret_cast<char*>(raw), sizeof raw)) {
      failed_ = true;
      return false;
    }
    BlockHeader h = parseBlockHeader(raw);
    uint64_t dataStart = offset + kDbxBlockHeaderSize;
    if (h.self != offset || h.count > kDbxMaxBlockData || !validNext(h, offset) ||
        h.count > fileSize_ - dataStart)
      return false;
    size_t start = buffer_.size();
    buffer_.resize(start + h.count);
    if (!source_.readAt(dataStart, buffer_.data() + start, h.count)) {
      buffer_.resize(start);
      failed_ = true;
      return false;
    }
    if (!first_) claimed_.insert(offset);
    first_ = false;
    next_ = h.next;
    return h.count > 0 || next_ != 0;
  }

  RandomAccessSource& source_;
  uint64_t fileSize_;
  uint64_t next_;
  std::set<uint64_t>& claimed_;
  std::string buffer_;
  size_t pos_ = 0;
  int previous_ = -1;
  bool first_ = true;
  bool failed_ = false;
};

// Reads one CR LF line of the chain into `lines` (400-character entries), decoding soft line
// breaks and "=" escapes. The number of entries added; 0 at the chain's end.
size_t readChainLine(ChainCursor& c, LineList& lines) {
  size_t before = lines.size();
  std::string line;
  auto add = [&](bool split) {
    if (lines.size() < ReaderFrame::kMaxEntries) lines.addEntry(line, split);
    line.clear();
  };
  while (true) {
    int ch = c.at(0);
    if (ch < 0) {
      if (!line.empty()) add(false);
      return lines.size() - before;
    }
    if (ch == '\r' && c.at(1) == '\n') {
      c.advance(2);
      add(false);
      // A full list still reports the line as read.
      return std::max<size_t>(lines.size() - before, 1);
    }
    if (ch == '=') {
      if (c.previous() != '?' && c.at(1) == '\r' && c.at(2) == '\n') {
        c.advance(3);
        continue;
      }
      int c1 = c.at(1), c2 = c.at(2);
      if (c1 >= 0 && c2 >= 0) {
        if (uint8_t decoded = QpPair(static_cast<char>(c1), static_cast<char>(c2))) {
          if (line.size() == kLineWidth) add(true);
          line.push_back(static_cast<char>(decoded));
          c.advance(3);
          continue;
        }
      }
    }
    if (line.size() == kLineWidth) add(true);
    line.push_back(static_cast<char>(ch));
    c.advance(1);
  }
}

bool holdsText(const LineList& lines) {
  for (size_t i = 1; i <= lines.size(); ++i)
    if (!isBlankLine(lines.line(i))) return true;
  return false;
}

class DbxReader : public ReaderFrame {
 public:
  DbxReader(ReadSink& sink, const std::string& path, int format,
            std::unique_ptr<RandomAccessSource> blocks)
      : ReaderFrame(sink, path, format, true),
        news_(format == source_format::kOutlookExpress5News),
        blocks_(blocks ? std::move(blocks) : fileRandomAccessSource(path)),
        body_(format) {}

 private:
  void startFile() override {
    claimed_.clear();
    valid_ = blocks_->open();
  }

  bool readMessage() override {
    if (!valid_) return false;
    InputWindow& w = window();
    while (!w.atEnd()) {
      uint64_t p = w.filePosition() - 1;
      if (w.fileSize() - p < kMinFirstBlockRest) return false;
      while (!claimed_.empty() && *claimed_.begin() < p) claimed_.erase(claimed_.begin());
      bool firstBlock = atFirstBlock(w, p);
      w.advance();
      if (firstBlock) return readChain(p);
    }
    return false;
  }

  // Whether a message's first block starts at the current position `p`.
  bool atFirstBlock(const InputWindow& w, uint64_t p) const {
    if (w.at(0) != int(p & 0xFF)) return false;
    unsigned char raw[kDbxBlockHeaderSize + kLookahead];
    size_t have = 0;
    for (; have < sizeof raw; ++have) {
      int c = w.at(have);
      if (c < 0) break;
      raw[have] = static_cast<unsigned char>(c);
    }
    if (have < kDbxBlockHeaderSize) return false;
    BlockHeader h = parseBlockHeader(raw);
    if (h.self != p || h.size != kDbxFirstBlockSize || h.count > kDbxMaxBlockData ||
        !validNext(h, p) || claimed_.count(p) != 0)
      return false;
    // A block whose data runs past the end of a cut file still starts a message; reading its
    // chain then fails and the message is counted as skipped.
    // The data must open a message: a mailbox separator or a known header line.
    std::string first;
    for (size_t i = kDbxBlockHeaderSize; i < have && i < kDbxBlockHeaderSize + h.count; ++i) {
      if (raw[i] == '\r' || raw[i] == '\n') break;
      first.push_back(static_cast<char>(raw[i]));
    }
    return first.starts_with("From -") || ClassifyHeader(first) != kNotAHeader;
  }

  bool readChain(uint64_t first) {
    ChainCursor cursor(*blocks_, window().fileSize(), first, claimed_);
    LineList lines;
    HeaderSet headers;
    // The header lines, up to the first empty line. A header that the chain ends in (a chain
    // broken there) is cut short: the message is skipped.
    bool headerEnds = false;
    while (true) {
      size_t before = lines.size();
      size_t added = readChainLine(cursor, lines);
      if (added == 0) break;
      if (lines.size() == before + 1 && lines.line(before + 1).empty()) {
        headerEnds = true;
        break;
      }
      for (size_t i = before + 1; i <= lines.size(); ++i) headers.addLine(lines.line(i));
      if (lines.size() == before) break;  // the list is full
    }
    if (cursor.failed() || !holdsText(lines) || !headerEnds) {
      sink().countSkipped();
      return true;
    }
    NHR nhr{};
    MessageContext msg{lines, nhr, body_, sink()};
    uint8_t contentClass = kPlainText;
    if (news_) {
      if (!sink().settings().news) {
        sink().countSkipped();
        return true;
      }
      NewsHeaderResult header = ParseNewsHeader(msg, 1, nullptr, sink().runCounter());
      if (header.kind != 3 || trimmed(nhr.FOR_DESCRIPTION).empty()) {
        sink().countSkipped();
        return true;
      }
      contentClass = header.contentClass;
    } else {
      MailHeaderResult header;
      if (headers.mainCount() >= 3) header = ParseMailHeader(msg, 1);
      if (!header.ok) {
        sink().countSkipped();
        return true;
      }
      contentClass = header.contentClass;
    }
    size_t firstBody = lines.size() + 1;
    readBody(cursor, lines, firstBody);
    // A message cut short by a read error is not stored half.
    if (cursor.failed()) {
      sink().countSkipped();
      return true;
    }
    if (!body_.boundary().empty()) contentClass = body_.FilterParts(lines, firstBody);
    return deliver(lines, nhr, contentClass, firstBody);
  }

  // The body lines; a multipart body keeps only the lines of its first text part.
  void readBody(ChainCursor& cursor, LineList& lines, size_t firstBody) {
    bool filter = !body_.boundary().empty();
    bool leading = news_;  // blank lines between an article's header and its body are dropped
    LineList one;
    while (lines.size() < kMaxEntries) {
      one.clear();
      if (readChainLine(cursor, one) == 0) break;
      if (leading && one.size() == 1 && isBlankLine(one.line(1))) continue;
      leading = false;
      uint8_t decision = filter ? body_.FilterPartLine(one.line(1)) : 1;
      if (decision == 3) break;
      if (decision == 2) lines.truncate(firstBody - 1);
      if (decision != 1) continue;
      for (size_t i = 1; i <= one.size(); ++i) addEntry(lines, one.line(i), one.isSplit(i));
    }
  }

  // False when the write failed: the run aborts and the file is not read further.
  bool deliver(LineList& lines, NHR& nhr, uint8_t contentClass, size_t firstBody) {
    uint8_t kind = news_ ? 3 : 2;
    if (!news_) setField(nhr.FOR_DESCRIPTION, std::string_view(sink().ownerName()).substr(0, 40));
    TargetResult target = sink().lookupTarget(nhr, kind);
    if (!target.takes(sink().settings())) {
      sink().countSkipped();
      return true;
    }
    if (!news_) {
      setField(nhr.RECIPTYPE, "TO");
      nhr.MSGNUMBER = sink().runCounter()++;
      nhr.REFNUMBER = nhr.MSGNUMBER;
    }
    return sink().writeMessage(nhr, body_.BuildBody(lines, contentClass, firstBody, lines.size()));
  }

  bool news_;
  std::unique_ptr<RandomAccessSource> blocks_;
  MimeBody body_;
  bool valid_ = false;
  // Offsets of following blocks already read, ahead of the scan: they start no message.
  std::set<uint64_t> claimed_;
};

}  // namespace

std::unique_ptr<RandomAccessSource> fileRandomAccessSource(std::string path) {
  return std::make_unique<FileRandomAccessSource>(std::move(path));
}

std::unique_ptr<ReaderFrame> makeDbxReader(ReadSink& sink, const std::string& path, int format,
                                           std::unique_ptr<RandomAccessSource> blocks) {
  return std::make_unique<DbxReader>(sink, path, format, std::move(blocks));
}

}  // namespace qv
