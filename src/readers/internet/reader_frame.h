// The common frame of the mailbox and news file readers: the input window over the source
// file's 10000-byte blocks, line assembly into the line list, slices, and the steps every
// message goes through on its way to the temporary import file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "import/reader_api.h"
#include "readers/internet/headers.h"
#include "readers/internet/line_list.h"
#include "readers/internet/mime.h"

namespace qv {

// Where the bytes of a source file come from.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Opens the source and takes its size; false when it cannot be read at all.
  virtual bool open() = 0;
  virtual uint64_t size() const = 0;
  // Reads up to `count` bytes; the number read, or -1 on a read error.
  virtual long read(char* buffer, size_t count) = 0;
};

// The regular file at `path`; a directory or a missing file does not open.
std::unique_ptr<BlockSource> fileBlockSource(std::string path);

// The current block of the file and the next one, with a position in them. Moving past the
// first block drops it and loads the block after the next, so at least one block of lookahead
// is always in memory and never more than two blocks.
class InputWindow {
 public:
  static constexpr size_t kBlockSize = 10000;

  // Resets the window to the start of `source` (which must outlive the window) and loads the
  // first two blocks. False when the source cannot be opened or its first blocks not read.
  bool open(BlockSource& source);

  // The character `offset` places after the current one (offset < kBlockSize), -1 beyond the
  // end of the file.
  int at(size_t offset = 0) const {
    size_t i = pos_ + offset;
    return i < buffer_.size() ? static_cast<unsigned char>(buffer_[i]) : -1;
  }
  bool atEnd() const { return pos_ >= buffer_.size(); }
  void advance(size_t count = 1);
  // Whether the text at the current position begins with `text` (case as written).
  bool startsWith(std::string_view text) const;
  // The character before the current one, -1 at the start of the file.
  int previous() const { return previous_; }
  // 1-based position of the current character in the file.
  uint64_t filePosition() const { return base_ + pos_ + 1; }
  uint64_t fileSize() const { return size_; }
  // A block could not be read: the window ends where the readable data ended.
  bool failed() const { return failed_; }

 private:
  void loadBlock();

  BlockSource* source_ = nullptr;
  std::string buffer_;
  size_t pos_ = 0;
  uint64_t base_ = 0;    // file offset of buffer_[0]
  uint64_t loaded_ = 0;  // bytes of the file read so far
  uint64_t size_ = 0;
  int previous_ = -1;
  bool failed_ = false;
};

// How a reader turns characters into lines.
struct LineRules {
  bool lfStyle = false;           // LF ends a line; otherwise CR LF does
  bool quotedPrintable = true;    // soft line breaks and "=" escapes are decoded while reading
  bool encodedBlankEnds = false;  // "=20" just before a line end is dropped and ends the line
};

enum class LineEnd : uint8_t {
  kBreak,      // the line end was read
  kEndOfFile,  // the file ended (or could not be read further)
  kStopped,    // the reader's stop test matched at the current position
};

struct LineRead {
  LineEnd end = LineEnd::kBreak;
  bool midLine = false;  // characters of this source line were read before the stop
};

// Which of the main headers (From, Date, To, Subject, Newsgroups, Message-ID) a header block
// holds, as ClassifyHeader names them.
class HeaderSet {
 public:
  void add(uint8_t kind) {
    if (kind >= kFromHeader && kind <= kMessageIdHeader) bits_ |= uint8_t(1u << kind);
  }
  void addLine(std::string_view line) { add(ClassifyHeader(line)); }
  bool has(uint8_t kind) const { return (bits_ >> kind) & 1u; }
  // How many of From, Date, To and Subject the block holds.
  int mainCount() const {
    return has(kFromHeader) + has(kDateHeader) + has(kToHeader) + has(kSubjectHeader);
  }

 private:
  uint8_t bits_ = 0;
};

inline bool isAsciiLetter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Checked before each character of a line; true stops the line at the current position.
using StopTest = std::function<bool(const InputWindow&)>;

// The frame every mailbox and news reader is built on. step() opens the file at status 199
// and then calls readMessage() until a slice of messages has been handled or the file ends.
class ReaderFrame : public Reader {
 public:
  uint8_t step(uint8_t& status, double& position) final;

  // Reads from `source` instead of the file at the path (set before the start).
  void useSource(std::unique_ptr<BlockSource> source) { source_ = std::move(source); }

  // A message longer than this many line entries keeps only its first entries: the stored text
  // is far shorter, and hostile input must not fill the memory.
  static constexpr size_t kMaxEntries = 25000;

 protected:
  // `eighthSlices`: the reader handles one eighth of the speed setting's slice per call.
  ReaderFrame(ReadSink& sink, std::string path, int format, bool eighthSlices);

  // Called after the window was filled at status 199.
  virtual void startFile() {}
  // The most messages one call handles, below the speed setting's slice; no limit by default.
  virtual uint32_t messagesPerCall() const { return UINT32_MAX; }
  // Reads the next message and hands it to deliverMail or deliverNews; false when the file
  // holds no further message.
  virtual bool readMessage() = 0;

  InputWindow& window() { return window_; }
  ReadSink& sink() { return sink_; }

  // The line-end style of the file from its first 10000 characters: true (LF) when the first
  // LF has no CR before it; CR LF when it has, or when there is no LF at all.
  bool detectLfStyle() const;

  // Reads the characters of one source line into `lines` (entries of at most 400 characters,
  // all but the last of a longer line marked split) and consumes its line end. An empty line
  // gives an empty entry; a line cut by the end of the file or by `stop` gives an entry only
  // when it holds characters.
  LineRead readLine(LineList& lines, const LineRules& rules, const StopTest& stop = nullptr);

  // Skips the rest of the current source line and its line end.
  void skipLine(const LineRules& rules);

  // Whether the message holds the empty line that ends its header. A header that runs to the
  // end of the message was cut short (a truncated file, a header that never ends); such a
  // message is skipped rather than stored without its text.
  static bool headerEnded(const LineList& lines);

  // Adds an entry unless the list is full (kMaxEntries).
  static void addEntry(LineList& lines, std::string_view text, bool split);

  // Per-message steps of a mail: header parse, the mail fields, target lookup, text, write.
  // Everything not taken is counted as skipped. `endOfData`: the message ran to the end of the
  // readable data, so after a read error it is incomplete and skipped.
  void deliverMail(LineList& lines, bool endOfData);
  // The same for a news article (only when the import takes newsgroup messages).
  void deliverNews(LineList& lines, const NewsOverview* overview, bool endOfData);

  int format() const { return format_; }

 private:
  bool writeOrSkip(LineList& lines, NHR& nhr, uint8_t contentClass, size_t firstBodyLine,
                   uint8_t kind);
  size_t lineEndAt(size_t offset, const LineRules& rules) const;

  ReadSink& sink_;
  std::string path_;
  int format_;
  bool eighthSlices_;
  MimeBody body_;
  std::unique_ptr<BlockSource> source_;
  InputWindow window_;
  bool open_ = false;
  bool ended_ = false;
};

}  // namespace qv
