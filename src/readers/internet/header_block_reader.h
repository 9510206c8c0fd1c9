// Readers that cut a file where a complete header block begins (Generic Mail Type 1, Becky
// Mail, Agent Mail, Gravity): the block and the lines after it up to the next complete block are
// one message; an incomplete block is text of the message it stands in.
#pragma once

#include <string>

#include "readers/internet/reader_frame.h"

namespace qv {

struct HeaderBlockRules {
  LineRules lines;
  bool detectLineStyle = false;      // take LF or CR LF from the start of the file
  bool splitEntriesStart = false;    // the continuation entry of a long line may start a block
  bool endsAtNonHeaderLine = false;  // a line that cannot be a header line ends the block
  bool news = false;                 // news articles, else mails
  // Whether a block holding these headers starts a new message.
  bool (*complete)(const HeaderSet& headers) = nullptr;
};

class HeaderBlockReader : public ReaderFrame {
 public:
  HeaderBlockReader(ReadSink& sink, const std::string& path, int format, bool eighthSlices,
                    const HeaderBlockRules& rules);

 private:
  void startFile() override;
  bool readMessage() override;

  // The index of the first entry of `line` (one source line) where a block may begin, or 0.
  size_t blockStart(const LineList& line) const;
  // Reads the rest of a block that began with the entries `first`.. of `line`.
  HeaderSet readBlock(const LineList& line, size_t first, LineList& block, LineEnd& end);
  void append(const LineList& from, size_t first, size_t last);
  void deliver(bool endOfData);

  HeaderBlockRules rules_;
  LineRules lineRules_;
  LineList current_;
  bool haveCurrent_ = false;
  bool done_ = false;
};

}  // namespace qv
